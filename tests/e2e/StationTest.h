#pragma once
// The base of the end-to-end tests of talo: a run folder of the test's own with
// the save folder QUAKES in it, runs of the built program on an options file,
// the program's exit statuses, and readers of the screen and the activity log.

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ProgramRun.h"
#include "StationOptions.h"

#ifndef TALO_PROGRAM
#error "TALO_PROGRAM must name the built talo; the e2e_tests target defines it"
#endif

namespace e2e {

// The bytes of a whole event file: the 7-byte prefix and 25101 words.
inline constexpr std::uintmax_t kCompleteEventBytes = 50207;

// The lines of an activity log, without their ends.
inline std::vector<std::string> LogLines(const std::string& log) {
    std::vector<std::string> lines;
    std::istringstream text(log);
    for (std::string line; std::getline(text, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The messages of an activity log: its lines without the date and time before them.
inline std::vector<std::string> LogMessages(const std::string& log) {
    std::vector<std::string> messages;
    for (const std::string& line : LogLines(log)) {
        messages.push_back(line.size() > 20 ? line.substr(20) : line);
    }
    return messages;
}

class StationTest : public ::testing::Test {
  protected:
    // How talo ends.
    static constexpr int kOrdinaryEnd = 0;        // F10, help, skeleton, an answer that ends
    static constexpr int kErrorEnd = 1;           // an error the program reports
    static constexpr int kBadMachineSetting = 2;  // a TALO_* setting it cannot use
    static constexpr int kNoKeysLeft = 3;         // it waited for a key the script did not have

    StationTest() { folder_.MakeFolder("QUAKES"); }

    // Runs the built talo in the work folder.
    RunResult RunTalo(const RunOptions& run) const {
        return RunProgram(TALO_PROGRAM, folder_, run);
    }
    // Writes `options` to TALO.OPT, each line ended by `lineEnd`, and runs talo.
    RunResult RunTalo(const StationOptions& options, const RunOptions& run,
                      const std::string& lineEnd) const {
        folder_.Write("TALO.OPT", options.Text(lineEnd));
        return RunTalo(run);
    }

    // The activity log TALO.LOG of the work folder, by lines and by messages.
    std::vector<std::string> LogLines() const { return e2e::LogLines(folder_.Read("TALO.LOG")); }
    std::vector<std::string> LogMessages() const {
        return e2e::LogMessages(folder_.Read("TALO.LOG"));
    }

    // Expects the rows of the screen, from `first`, to hold exactly `lines`.
    static void ExpectRows(const RunResult& result, int first,
                           const std::vector<std::string>& lines) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(result.ScreenRow(first + static_cast<int>(i)), lines[i])
                << "row " << first + static_cast<int>(i) << "\n"
                << result.Describe();
        }
    }

    RunFolder folder_;
};

}  // namespace e2e
