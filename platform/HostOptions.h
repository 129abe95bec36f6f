#pragma once
// The options every Linux program answers, beside a program's own: "--help"
// (or "-h") asks for the help screen, as the program's own "?" does, and
// "--version" for the name and version on one line.

#include <span>
#include <string_view>

namespace platform {

// Whether a blank-separated word of the command tail (upper-cased, as DOS
// passes it) is "--HELP" or "-H".
inline bool AsksForHostHelp(std::string_view commandLine) {
    while (!commandLine.empty()) {
        const std::size_t start = commandLine.find_first_not_of(' ');
        if (start == std::string_view::npos) break;
        commandLine.remove_prefix(start);
        const std::string_view word = commandLine.substr(0, commandLine.find(' '));
        if (word == "--HELP" || word == "-H") return true;
        commandLine.remove_prefix(word.size());
    }
    return false;
}

// Whether one of the program's arguments is "--version".
inline bool AsksForVersion(std::span<const char* const> arguments) {
    for (const char* argument : arguments) {
        if (std::string_view(argument) == "--version") return true;
    }
    return false;
}

}  // namespace platform
