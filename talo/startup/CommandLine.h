#pragma once
// The command line of the station: how it is taken from the host, the values
// of its options, and the help screen.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace talo {
struct Talo;
}

namespace talo::startup {

// The command tail from the program's arguments (without the program name):
// joined with blanks, leading blanks removed, the letters a to z upper-cased.
std::string BuildCommandLine(std::span<const char* const> arguments);

// True when `option` occurs anywhere in the command line, letter case ignored.
bool HasOption(std::string_view commandLine, std::string_view option);

// The value that follows an option, deciding only.
struct CommandLineValue {
    std::string value;              // empty when the option is absent or has none
    bool missingParameter = false;  // a value-taking option ends the command line
};
// The value after the first occurrence of `optionName`: blanks after the option
// are skipped; the value ends before the next blank or "/", but the command
// line's last character always belongs to it. Nothing but the option (or the
// option and one blank) at the end is a missing parameter, except for "/I" and
// "/W", which then give the empty text.
CommandLineValue FindCommandLineValue(std::string_view commandLine, std::string_view optionName);

// As FindCommandLineValue on talo.commandLine; a missing parameter prints
// `optionName` + " found on command line without subsequent parameter" and ends
// the program with an error status.
std::string GetCommandLineValue(Talo& talo, std::string_view optionName);

// The lines of the help screen: the 21 rows of the original screen, then /P,
// /NUMCONV and where the rest is told (the manual page), 24 rows in all.
std::vector<std::string> HelpScreenLines(std::string_view versionText);

// Whether the command line asks for the help screen: "?" anywhere, or the
// host's "--help" or "-h" as a word of it.
bool AsksForHelp(std::string_view commandLine);

// Clears the screen, shows the help screen and ends the program.
[[noreturn]] void ShowHelpScreen(Talo& talo);

}  // namespace talo::startup
