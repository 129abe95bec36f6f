/*
 * Finds the location file, reads at most three lines and turns them into a first location or a
 * text saying why there is none. ReadLocationFile does the file access and hands the lines to
 * ParseLocationLines, which touches no file. A DosError is turned into such a text too, so the
 * caller can go on and ask for the point.
 */
#include "arclen/LocationFile.h"

#include <array>
#include <vector>

#include "common/templates/Number.h"
#include "platform/DosError.h"

namespace arclen {

namespace {

constexpr std::size_t kLineCount = 3;

// What each line holds, for the messages about a file that cannot be used.
constexpr std::array<std::string_view, kLineCount> kLineContent = {
    "the location name", "the latitude in degrees", "the longitude in degrees"};

constexpr std::string_view kAskInstead = "; the first location will be asked for.";

std::string LineProblem(std::string_view fileName, std::size_t index, std::string_view what) {
    return std::string(fileName) + " line " + std::to_string(index + 1) + ": " + std::string(what) +
           std::string(kAskInstead);
}

}  // namespace

std::string Get1File(const platform::Files& files, std::string_view name) {
    platform::Files::Search search = files.FindFirst(name, false);
    std::optional<platform::FoundEntry> entry = search.Next();
    return entry ? entry->name : std::string();
}

LocationFileReading ParseLocationLines(std::string_view fileName,
                                       std::span<const std::string> lines) {
    LocationFileReading reading;
    reading.foundFileName = std::string(fileName);
    if (lines.size() < kLineCount) {
        reading.problem =
            LineProblem(fileName, lines.size(),
                        "missing, where " + std::string(kLineContent[lines.size()]) + " belongs");
        return reading;
    }
    std::array<double, 2> values{};
    for (std::size_t index = 1; index < kLineCount; ++index) {
        const common::NumberReading number = common::ReadNumber(lines[index]);
        if (!number.found || !AngleFits(number.value)) {
            reading.problem =
                LineProblem(fileName, index,
                            "\"" + lines[index] + "\" is not " + std::string(kLineContent[index]));
            return reading;
        }
        values[index - 1] = number.value;
    }
    // Set only after both numbers have passed, so a caller never sees a half-filled location.
    reading.first = FirstLocation{lines[0], {values[0], values[1]}};
    return reading;
}

LocationFileReading ReadLocationFile(const platform::Files& files) {
    std::string foundFileName;
    try {
        foundFileName = Get1File(files, kDataFileName);
        // The second name is tried only when the first is absent. An "ARCLEN.DAT" with bad
        // contents gives its problem and does not lead on to "ARCLEN.LOC".
        if (foundFileName.empty()) foundFileName = Get1File(files, kLocFileName);
        if (foundFileName.empty()) return {};

        // The stored name is opened, so that of two names differing only in
        // case the one reported is the one read.
        platform::TextReader reader = files.OpenText(foundFileName);
        std::vector<std::string> lines;
        std::string line;
        while (lines.size() < kLineCount && reader.ReadLine(line)) lines.push_back(line);
        return ParseLocationLines(foundFileName, lines);
    } catch (const platform::DosError& error) {
        LocationFileReading reading;
        reading.foundFileName = foundFileName;
        // The name is still empty when the search itself failed, before a file was found; the
        // message then names "ARCLEN.DAT".
        reading.problem = (foundFileName.empty() ? std::string(kDataFileName) : foundFileName) +
                          " could not be read (" + error.what() + ")" + std::string(kAskInstead);
        return reading;
    }
}

}  // namespace arclen
