// talofile: the station's event files in today's seismology tools.

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "tools/talofile/Cli.h"
#include "tools/talofile/Subcommands.h"

namespace {

using talofile::Subcommand;

// Picks a subcommand by the first command-line word and turns its outcome into the exit status.
// The main function answers the general help and version words itself, then looks the word up in
// the table that also feeds the help listing. The remaining words become the Arguments handed to
// the subcommand's run function, whose return value is the exit status. Exceptions that derive
// from std::exception end here as one line on stderr.
constexpr std::string_view kVersion = "talofile 6.1";

// The order here is the order of the help listing. A new subcommand needs an entry and a larger
// array size.
const std::array<const Subcommand*, 5> kSubcommands = {&talofile::kInfo, &talofile::kExport,
                                                       &talofile::kImport, &talofile::kPlot,
                                                       &talofile::kStationXml};

void PrintOverview(std::ostream& out) {
    out << "Usage: talofile SUBCOMMAND [OPTIONS] FILE...\n"
           "The station's event files in today's seismology tools.\n\n"
           "Subcommands:\n";
    for (const Subcommand* subcommand : kSubcommands) {
        std::string name(subcommand->name);
        // Pads to a column of 10, but leaves at least one space: a 4-letter name gets 6 spaces, a
        // 10-letter name grows to 11.
        name.resize(std::max<std::size_t>(10, name.size() + 1), ' ');
        out << "  " << name << subcommand->summary << '\n';
    }
    out << "\n  --help     this help; talofile SUBCOMMAND --help tells about one\n"
           "  --version  the version\n\n"
           "Exit status: 0 when every file was done, 1 when a file failed (the others\n"
           "are done all the same), 2 for a command line that is wrong.\n\n"
           "The manual page talofile(1) tells every subcommand and option.\n";
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> words(argv + 1, argv + argc);
    if (words.empty()) {
        // Goes to stderr, since a bare call counts as a usage error; help that was asked for goes
        // to stdout.
        PrintOverview(std::cerr);
        return talofile::kExitUsage;
    }
    if (words.front() == "--help" || words.front() == "-h") {
        PrintOverview(std::cout);
        return talofile::kExitSuccess;
    }
    if (words.front() == "--version") {
        std::cout << kVersion << '\n';
        return talofile::kExitSuccess;
    }
    const Subcommand* chosen = nullptr;
    for (const Subcommand* subcommand : kSubcommands) {
        if (subcommand->name == words.front()) chosen = subcommand;
    }
    if (chosen == nullptr) {
        std::cerr << "talofile: unknown subcommand \"" << words.front()
                  << "\"; talofile --help lists them\n";
        return talofile::kExitUsage;
    }
    words.erase(words.begin());
    // Looks for help before Arguments is built, so help works even beside options that are wrong.
    // Words after "--" are not searched, so a file there may be named "-h".
    for (const std::string& word : words) {
        if (word == "--") break;
        if (word == "--help" || word == "-h") {
            std::cout << chosen->help;
            return talofile::kExitSuccess;
        }
    }
    try {
        // Built inside the try block so that errors from its constructor are reported like those
        // from run.
        talofile::Arguments arguments(std::move(words));
        return chosen->run(arguments);
    } catch (const talofile::UsageError& error) {
        std::cerr << "talofile " << chosen->name << ": " << error.what() << "; talofile "
                  << chosen->name << " --help tells how\n";
        return talofile::kExitUsage;
    } catch (const talofile::FileError& error) {
        std::cerr << "talofile " << chosen->name << ": " << error.what() << '\n';
        return talofile::kExitFileFailed;
    } catch (const std::exception& error) {
        std::cerr << "talofile " << chosen->name << ": " << error.what() << '\n';
        return talofile::kExitFileFailed;
    }
}
