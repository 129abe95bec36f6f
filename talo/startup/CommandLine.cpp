/*
 * Joins the arguments into one upper-cased line and finds options in it by plain text search, so
 * an option also matches inside a longer word. FindCommandLineValue only decides what follows an
 * option; GetCommandLineValue applies it to talo.commandLine and ends the program when the
 * parameter is missing. The help check uses the same search for its question mark, and showing the
 * help screen ends the program too.
 */
#include "talo/startup/CommandLine.h"

#include "platform/HostOptions.h"
#include "platform/ProgramEnd.h"
#include "talo/services/TextHelpers.h"
#include "talo/state/Talo.h"

namespace talo::startup {

// Argument borders are lost in the joining: "/O" and "A B" become "/O A B", from which
// FindCommandLineValue takes just "A".
std::string BuildCommandLine(std::span<const char* const> arguments) {
    std::string line;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) line += ' ';
        line += arguments[i];
    }
    const std::size_t start = line.find_first_not_of(' ');
    return services::UpperCase(start == std::string::npos ? std::string_view{}
                                                          : std::string_view(line).substr(start));
}

bool HasOption(std::string_view commandLine, std::string_view option) {
    return services::UpperCase(commandLine).find(services::UpperCase(option)) != std::string::npos;
}

CommandLineValue FindCommandLineValue(std::string_view commandLine, std::string_view optionName) {
    // Upper-casing keeps the length, so a position found in `line` also holds in `commandLine`,
    // from which the value is cut in its given letter case.
    const std::string line = services::UpperCase(commandLine);
    const std::string option = services::UpperCase(optionName);
    const std::size_t found = line.find(option);
    if (found == std::string::npos) return {};

    // Positions count from 1, as the rule is written.
    const std::size_t length = commandLine.size();
    const std::size_t p = found + 1;
    auto at = [&](std::size_t position) { return commandLine[position - 1]; };

    std::size_t s = p + option.size();
    while (s <= length) {
        // For a two-character option, "/O" and "/O " run past the end and count as missing, while
        // "/O" with two blanks stops on the last blank, which becomes the value.
        if (at(s) != ' ' || (s == length && s > p + 2)) break;
        ++s;
    }
    if (s > length) {
        if (option == "/I" || option == "/W") return {};
        return {{}, true};
    }
    std::size_t e = s;
    while (e <= length) {
        if (at(e) == ' ' || at(e) == '/' || e == length) break;
        ++e;
    }
    // The end stands on a delimiter and steps back, except at the last character, which is kept:
    // "/O A /W" gives "A", but "/O A/" gives "A/".
    if (e != length) --e;
    // A "/" right after the blanks leaves nothing: "/O /W" gives the empty text, without counting
    // as missing.
    if (e < s) return {};
    return {std::string(commandLine.substr(s - 1, e - s + 1)), false};
}

std::string GetCommandLineValue(Talo& talo, std::string_view optionName) {
    CommandLineValue found = FindCommandLineValue(talo.commandLine, optionName);
    if (found.missingParameter) {
        const std::string message =
            std::string(optionName) + " found on command line without subsequent parameter";
        talo.machine.Screen().PrintLine(message);
        platform::EndProgram(platform::kExitError, message);
    }
    return std::move(found.value);
}

std::vector<std::string> HelpScreenLines(std::string_view versionText) {
    return {
        "       T A L O S C O P E",
        "Seismic Data Acquisition System for the IBM PC, version " + std::string(versionText),
        "Free software for seismograph stations; use, copy and share it freely.",
        "",
        "Invocation: TALO [options]",
        "",
        "Options:",
        "   /O filename.ext - obtain initialization options from this file.",
        "       If not specified, file 'TALO.OPT' is assumed.",
        "",
        "   /I filename.ext - obtain input data from this file instead of a seismometer",
        "       If not specified, may be forced by specifying 'OperatingMode=File' in",
        "       the OPT file, in which case you will be prompted for a name.",
        "",
        "   /SKEL   Emergency use only, in case all copies of TALO.OPT file have",
        "       been erased or destroyed.  Specifying this option causes TALO to",
        "       create a skeleton OPT file containing all keywords supported by",
        "       this level of the program.",
        "",
        "   /W  Wait after displaying OPT file values",
        "",
        "More options, the machine settings (TALO_*), keys and files: manual page talo(1)",
    };
}

// A question mark inside a value, as in "/O A?.OPT", asks for help too.
bool AsksForHelp(std::string_view commandLine) {
    return HasOption(commandLine, "?") || platform::AsksForHostHelp(commandLine);
}

void ShowHelpScreen(Talo& talo) {
    platform::DisplayState& screen = talo.machine.Screen();
    screen.Clear();
    for (const std::string& line : HelpScreenLines(talo.versionText)) screen.PrintLine(line);
    platform::EndProgram(platform::kExitOrdinary);
}

}  // namespace talo::startup
