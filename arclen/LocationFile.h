#pragma once
// The location file: the first location of a station that measures distances
// from its own site, so that its coordinates need not be typed every time.
// Three lines: the location's name (free text), its latitude and its longitude
// in decimal degrees. "ARCLEN.DAT" is looked for first, then "ARCLEN.LOC",
// both in the current folder and without regard to letter case.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "arclen/GreatCircle.h"
#include "platform/Files.h"

namespace arclen {

inline constexpr std::string_view kDataFileName = "ARCLEN.DAT";
inline constexpr std::string_view kLocFileName = "ARCLEN.LOC";

struct FirstLocation {
    std::string name;  // line 1, whole
    Location location;
};

struct LocationFileReading {
    std::string foundFileName;           // as stored; empty when there is none or it was bypassed
    std::optional<FirstLocation> first;  // set when the file gave all three lines
    std::string problem;                 // why a file that was found is not used; empty otherwise
};

// GET1FILE: the name, as the file system stores it, of the first plain file
// matching `name`; empty when there is none.
std::string Get1File(const platform::Files& files, std::string_view name);

// Deciding: the lines read from the file `fileName` (fewer than three when the
// file is short). Lines 2 and 3 must each start with a number (leading blanks
// allowed); anything after that number, a second number included, is ignored.
// A number too large to be an angle (AngleFits) counts as no number.
LocationFileReading ParseLocationLines(std::string_view fileName,
                                       std::span<const std::string> lines);

// Doing: finds "ARCLEN.DAT", else "ARCLEN.LOC", and reads its first three lines.
// No file gives an empty reading; a file that cannot be read gives a problem.
LocationFileReading ReadLocationFile(const platform::Files& files);

}  // namespace arclen
