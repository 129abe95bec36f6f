#pragma once
// ARCLEN: the great-circle distance between two points, in degrees of arc,
// statute miles and kilometres. The first point comes from the location file
// when there is one, else it is typed in; the second is always typed in.

#include <span>
#include <string>
#include <string_view>

#include "platform/Files.h"
#include "platform/LineInput.h"

namespace arclen {

inline constexpr std::string_view kVersionText = "V6.1";

// The command line as the program reads it: the arguments after the program
// name joined by blanks, leading blanks removed, letters upper-cased.
std::string CommandLineFrom(std::span<const char* const> arguments);

struct CommandLineOptions {
    bool help = false;        // "?" anywhere
    bool bypassFile = false;  // "/M" anywhere: ask for both locations
};

// The options of an upper-cased command line.
CommandLineOptions ParseCommandLine(std::string_view commandLine);

// The whole run: help, or the location file and the questions, then the
// distance. Returns the exit status; an input that ends early ends the program
// through platform::ProgramEnd.
int RunArclen(std::string_view commandLine, platform::Console& console,
              const platform::Files& files);

}  // namespace arclen
