// What the continuous archive keeps: a RANDOM station on the virtual clock
// with TALO_ARCHIVE_KEEP_DAYS keeps the day files of its last days only, and
// under the free-space floor (TALO_ARCHIVE_MIN_FREE, the free space given by
// TALO_FAULTS's free:BYTES) it removes the oldest day files first, never the
// one being written, never an event file, never a file that is no day file
// of the station. Each removal is a notice.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StationTest.h"

namespace {

namespace fs = std::filesystem;
using e2e::RunOptions;
using e2e::RunResult;
using e2e::StationOptions;

constexpr int kTenDays_s = 10 * 86400;

// The notices of a run that say a day file was removed, in their order: the
// file names they give.
std::vector<std::string> RemovedInNotices(const std::string& errors) {
    std::vector<std::string> removed;
    std::istringstream lines(errors);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find("archive: removed the day file ");
        if (at == std::string::npos) continue;
        const std::size_t start = at + std::string("archive: removed the day file ").size();
        const std::string path = line.substr(start, line.find(' ', start) - start);
        removed.push_back(fs::path(path).filename().string());
    }
    return removed;
}

class ArchiveRetentionTest : public e2e::StationTest {
  protected:
    ArchiveRetentionTest() {
        folder_.Write("TALO.OPT", StationOptions::Random().Text(e2e::kDosLineEnd));
    }

    fs::path Archive() const { return folder_.Root() / "archive"; }
    // The name of the station's day file of a channel and a day of 2026.
    static std::string DayFileName(const std::string& channel, int day) {
        char name[64];
        std::snprintf(name, sizeof name, "XX.ABC..%s.D.2026.%03d", channel.c_str(), day);
        return name;
    }
    fs::path DayFile(const std::string& channel, int day) const {
        return Archive() / "2026" / "XX" / "ABC" / (channel + ".D") / DayFileName(channel, day);
    }
    // Every plain file under the archive, by its path relative to it.
    std::set<std::string> ArchiveFiles() const {
        std::set<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(Archive())) {
            if (entry.is_regular_file()) files.insert(fs::relative(entry, Archive()).string());
        }
        return files;
    }
    // A file of `bytes` bytes at `path`, its folders made.
    static void Plant(const fs::path& path, std::size_t bytes) {
        fs::create_directories(path.parent_path());
        test_support::WriteFile(path, std::string(bytes, '\0'));
    }
};

// Forty days of a station restarted every ten (a station that runs on the
// virtual clock at its slowest rate, 0.01 conversions a second: each run's
// points fit the record feed's ring whole). Each start and each new day
// removes the day files older than 30 days: the last 30 days' files remain.
TEST_F(ArchiveRetentionTest, FortyDaysWithKeepDaysThirtyKeepTheLastThirtyDaysFilesOnly) {
    // What is no day file of the station stays, however old.
    Plant(Archive() / "QUAKES" / "25001AZ.ABC", 50207);
    Plant(Archive() / "2025" / "XX" / "ABC" / "notes.txt", 10);
    Plant(Archive() / "2025" / "XX" / "OTHER" / "UHZ.D" / "XX.OTHER..UHZ.D.2025.001", 512);
    std::vector<std::string> removed;
    const char* starts[] = {"2026-01-01T12:00:00", "2026-01-11T12:01:00", "2026-01-21T12:02:00",
                            "2026-01-31T12:03:00"};
    for (const char* start : starts) {
        RunOptions run;
        run.keyScript = "wait " + std::to_string(kTenDays_s) + "\nkey F10\ntype y\n";
        run.environment = {{"TALO_ARCHIVE", Archive().string()},
                           {"TALO_ARCHIVE_KEEP_DAYS", "30"},
                           {"TALO_CLOCK", start},
                           {"TALO_RATE", "0.01"}};
        const RunResult result = RunTalo(run);
        ASSERT_EQ(result.status, kOrdinaryEnd) << start << "\n" << result.Describe();
        EXPECT_EQ(result.errors.find("points lost"), std::string::npos) << result.errors;
        for (const std::string& name : RemovedInNotices(result.errors)) removed.push_back(name);
    }
    // The last run ends on 2026-02-10 (day 41): days 12 to 41 remain.
    std::set<std::string> expected = {"QUAKES/25001AZ.ABC", "2025/XX/ABC/notes.txt",
                                      "2025/XX/OTHER/UHZ.D/XX.OTHER..UHZ.D.2025.001",
                                      ".XX.ABC.sequence"};
    for (int day = 12; day <= 41; ++day) {
        expected.insert("2026/XX/ABC/UHZ.D/" + DayFileName("UHZ", day));
    }
    EXPECT_EQ(ArchiveFiles(), expected);
    // Each of days 1 to 11 was removed once, in order, each with its notice.
    std::vector<std::string> days;
    for (int day = 1; day <= 11; ++day) days.push_back(DayFileName("UHZ", day));
    EXPECT_EQ(removed, days);
    // The event files of the runs are all there.
    int events = 0;
    for (const auto& entry : fs::directory_iterator(folder_.Work() / "QUAKES")) {
        if (entry.path().extension() == ".ABC") ++events;
    }
    int saved = 0;
    for (const std::string& message : LogMessages()) {
        if (message.rfind("Saved file QUAKES\\", 0) == 0) ++saved;
    }
    EXPECT_EQ(events, saved);
}

// Under the free-space floor the oldest day files go first, of every stream,
// until the floor is met; with a floor it cannot meet, every day file but the
// one being written goes, with one notice saying so. Event files beside and
// inside the archive, and files that are no day files, stay.
TEST_F(ArchiveRetentionTest, UnderTheFreeSpaceFloorTheOldestDayFilesGoFirstAndNoEventFile) {
    struct Case {
        const char* floor;
        std::vector<std::string> removed;  // in order
        bool reached;
    };
    const Case cases[] = {
        // Free 0 and three files of 5 kB: 12 kB is met after the third.
        {"12K", {DayFileName("EHZ", 1), DayFileName("EHN", 2), DayFileName("EHZ", 2)}, true},
        {"1G",
         {DayFileName("EHZ", 1), DayFileName("EHN", 2), DayFileName("EHZ", 2),
          DayFileName("EHZ", 3), DayFileName("EHN", 5)},
         false},
    };
    for (const Case& c : cases) {
        fs::remove_all(Archive());
        for (const int day : {1, 2, 3}) Plant(DayFile("EHZ", day), 5 * 1024);
        for (const int day : {2, 5}) Plant(DayFile("EHN", day), 5 * 1024);
        Plant(Archive() / "QUAKES" / "26001AZ.ABC", 50207);
        Plant(Archive() / "2026" / "XX" / "ABC" / "EHZ.D" / (DayFileName("EHZ", 1) + ".old"), 512);
        folder_.Write("QUAKES/26001AZ.ABC", std::string(50207, '\0'));
        RunOptions run;
        run.keyScript = "wait 120\nkey F10\ntype y\n";
        run.environment = {{"TALO_ARCHIVE", Archive().string()},
                           {"TALO_ARCHIVE_MIN_FREE", c.floor},
                           {"TALO_FAULTS", "free:0"}};
        const RunResult result = RunTalo(run);
        ASSERT_EQ(result.status, kOrdinaryEnd) << c.floor << "\n" << result.Describe();
        EXPECT_EQ(RemovedInNotices(result.errors), c.removed) << c.floor << "\n" << result.errors;
        for (const std::string& name : c.removed) {
            const std::string channel = name.substr(8, 3);
            EXPECT_FALSE(fs::exists(DayFile(channel, std::stoi(name.substr(name.size() - 3)))))
                << name;
        }
        // Today, 2026-03-27, is day 86: its file is written and stays.
        EXPECT_GT(fs::file_size(DayFile("EHZ", 86)), 0U) << c.floor;
        EXPECT_TRUE(fs::exists(Archive() / "QUAKES" / "26001AZ.ABC")) << c.floor;
        EXPECT_TRUE(fs::exists(DayFile("EHZ", 1).string() + ".old")) << c.floor;
        EXPECT_TRUE(folder_.Exists("QUAKES/26001AZ.ABC")) << c.floor;
        const bool saidUnreachable =
            result.errors.find("no day file is left to remove") != std::string::npos;
        EXPECT_EQ(saidUnreachable, !c.reached) << c.floor << "\n" << result.errors;
    }
}

}  // namespace
