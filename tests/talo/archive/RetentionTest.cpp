// What the archive keeps: the plan (the days kept, then the free-space floor,
// oldest first, never a file written nor one of today) as one table; only
// the station's own day files at their exact paths are ever removed, never
// through a link; the disk is read once a minute, the files listed only
// under the floor; and the day files keep the days while they write.

#include "talo/archive/Retention.h"

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TemporaryFolder.h"
#include "talo/archive/DayFiles.h"
#include "talo/archive/RecordFeed.h"

namespace talo::archive {
namespace {

namespace fs = std::filesystem;

const StreamCodes kCodes{"XX", "BEN", ""};
constexpr std::int64_t kDay_ns = 86'400'000'000'000;
constexpr std::int64_t kStart_ns = 1'798'070'400'000'000'000;  // 2026-12-24 00:00:00 UTC

ArchiveRetention Rules(int keepDays, std::uint64_t minFree_bytes = 0, double percent = 0) {
    ArchiveRetention rules;
    rules.keepDays = keepDays;
    rules.minFree_bytes = minFree_bytes;
    rules.minFree_percent = percent;
    rules.minFreeText = "floor";
    return rules;
}

// Day files of 2026 named "CHAN/DAY" ("EHZ/3"), 1000 bytes each.
std::vector<SizedDayFile> Files(const std::vector<std::string>& names) {
    std::vector<SizedDayFile> files;
    for (const std::string& name : names) {
        const std::string channel = name.substr(0, 3);
        const int day = std::stoi(name.substr(4));
        SizedDayFile file;
        file.file.path = DayFilePath("/archive", kCodes, channel, 2026, day);
        file.file.stream = "XX.BEN.." + channel;
        file.file.year = 2026;
        file.file.dayOfYear = day;
        file.day = DaysSince1970(2026, day);
        file.bytes = 1000;
        files.push_back(file);
    }
    return files;
}

TEST(Retention, ThePlanKeepsTheDaysThenTheFloorOldestFirst) {
    struct Case {
        const char* name;
        std::vector<std::string> files;
        int today;  // day of 2026
        std::vector<std::string> writing;
        ArchiveRetention rules;
        std::optional<DiskSpace> space;
        std::vector<std::string> removed;  // "CHAN/DAY a" (age) or "CHAN/DAY f" (free space)
        bool floorMet;
    };
    const std::vector<std::string> week = {"EHZ/7", "EHZ/1", "EHN/1", "EHZ/2",
                                           "EHZ/3", "EHN/4", "EHZ/5", "EHZ/6"};
    const Case cases[] = {
        {"days: today and the 2 before stay",
         week,
         7,
         {},
         Rules(3),
         std::nullopt,
         {"EHN/1 a", "EHZ/1 a", "EHZ/2 a", "EHZ/3 a", "EHN/4 a"},
         true},
        {"days: one day keeps today's only",
         week,
         7,
         {},
         Rules(1),
         std::nullopt,
         {"EHN/1 a", "EHZ/1 a", "EHZ/2 a", "EHZ/3 a", "EHN/4 a", "EHZ/5 a", "EHZ/6 a"},
         true},
        {"days: nothing is old enough", week, 7, {}, Rules(30), std::nullopt, {}, true},
        {"days: a file written stays",
         week,
         7,
         {"EHZ/2"},
         Rules(3),
         std::nullopt,
         {"EHN/1 a", "EHZ/1 a", "EHZ/3 a", "EHN/4 a"},
         true},
        {"days: a clock set back keeps the days after it",
         week,
         2,
         {},
         Rules(1),
         std::nullopt,
         {"EHN/1 a", "EHZ/1 a"},
         true},
        {"floor: the oldest go until it is met",
         week,
         7,
         {},
         Rules(0, 3500),
         DiskSpace{1000, 100'000},
         {"EHN/1 f", "EHZ/1 f", "EHZ/2 f"},
         true},
        {"floor: met already", week, 7, {}, Rules(0, 3500), DiskSpace{3500, 100'000}, {}, true},
        {"floor: a share of the disk",
         week,
         7,
         {},
         Rules(0, 0, 2.5),
         DiskSpace{1000, 100'000},
         {"EHN/1 f", "EHZ/1 f"},
         true},
        {"floor: never today's or a file written, and said unmet",
         week,
         7,
         {"EHZ/5"},
         Rules(0, 1'000'000),
         DiskSpace{0, 100'000},
         {"EHN/1 f", "EHZ/1 f", "EHZ/2 f", "EHZ/3 f", "EHN/4 f", "EHZ/6 f"},
         false},
        {"floor: the disk unread, nothing for it",
         week,
         7,
         {},
         Rules(0, 1'000'000),
         std::nullopt,
         {},
         true},
        {"both: the old days go first and count for the floor",
         week,
         7,
         {},
         Rules(5, 4500),
         DiskSpace{1000, 100'000},
         {"EHN/1 a", "EHZ/1 a", "EHZ/2 a", "EHZ/3 f"},
         true},
    };
    for (const Case& c : cases) {
        const std::vector<SizedDayFile> files = Files(c.files);
        std::set<fs::path> writing;
        for (const SizedDayFile& file : Files(c.writing)) writing.insert(file.file.path);
        const RetentionPlan plan =
            PlanRetention(files, DaysSince1970(2026, c.today), writing, c.rules, c.space);
        std::vector<std::string> removed;
        for (const Removal& removal : plan.removals) {
            const SizedDayFile& file = files[removal.file];
            removed.push_back(file.file.stream.substr(8) + "/" +
                              std::to_string(file.file.dayOfYear) +
                              (removal.reason == RemovalReason::kAge ? " a" : " f"));
        }
        EXPECT_EQ(removed, c.removed) << c.name;
        EXPECT_EQ(plan.floorMet, c.floorMet) << c.name;
    }
    EXPECT_EQ(DateText(DaysSince1970(2026, 358)), "2026-12-24");
    EXPECT_EQ(DateText(DaysSince1970(2024, 366)), "2024-12-31");
    EXPECT_EQ(DaysSince1970(1970, 1), 0);
}

// Only the station's own day files at their exact paths go; a link is never
// followed out of the archive, nor any other file touched; the folders left
// empty go, the archive's own folder never.
TEST(Retention, OnlyTheStationsOwnDayFilesAtTheirExactPathsAreRemoved) {
    test_support::TemporaryFolder folder("talo-retention");
    const fs::path root = folder.Path() / "archive";
    const fs::path outside = folder.Path() / "outside";
    const auto plant = [](const fs::path& path) {
        fs::create_directories(path.parent_path());
        test_support::WriteFile(path, std::string(512, '\0'));
    };
    const fs::path own = DayFilePath(root, kCodes, "EHZ", 2026, 1);
    const fs::path ownWithLocation = DayFilePath(root, {"XX", "BEN", "00"}, "SHZ", 2026, 2);
    plant(own);
    plant(ownWithLocation);
    // Decoys: named like day files, but not at their own paths or not plain files.
    const std::vector<fs::path> decoys = {
        root / "2026/XX/BEN/EHN.D/XX.BEN..EHZ.D.2026.003",  // in another channel's folder
        root / "2025/XX/BEN/EHZ.D/XX.BEN..EHZ.D.2026.004",  // in another year's folder
        root / "2026/XX/BEN/EHZ.D/XX.BEN..EHZ.D.2026.005.old",
        root / "2026/XX/OTHER/EHZ.D/XX.OTHER..EHZ.D.2026.006",  // another station
        root / "2026/XX/BEN/EHZ.D/26007AZ.ABC",                 // an event file
        root / "QUAKES/26008AZ.ABC",
        outside / "2024/XX/BEN/EHZ.D/XX.BEN..EHZ.D.2024.001",  // reached through a link
        outside / "target",
    };
    for (const fs::path& decoy : decoys) plant(decoy);
    fs::create_symlink(outside / "2024", root / "2024");
    fs::create_symlink(outside / "target", root / "2026/XX/BEN/EHZ.D/XX.BEN..EHZ.D.2026.009");
    fs::create_directories(root / "2026/XX/BEN/EHZ.D/XX.BEN..EHZ.D.2026.010");  // a folder

    std::set<fs::path> listed;
    for (const StationDayFile& file : OwnDayFiles(root, kCodes)) listed.insert(file.path);
    EXPECT_EQ(listed, (std::set<fs::path>{own, ownWithLocation}));

    testing::internal::CaptureStderr();
    Retention retention(root, Rules(1));
    retention.Look(kCodes, DaysSince1970(2026, 100), {});
    const std::string notices = testing::internal::GetCapturedStderr();
    EXPECT_EQ(retention.FilesRemoved(), 2U) << notices;
    EXPECT_FALSE(fs::exists(own));
    EXPECT_FALSE(fs::exists(ownWithLocation));
    for (const fs::path& decoy : decoys) EXPECT_TRUE(fs::exists(decoy)) << decoy;
    EXPECT_TRUE(fs::is_symlink(root / "2024"));
    EXPECT_NE(notices.find("archive: removed the day file " + own.string() +
                           " of 2026-01-01: TALO_ARCHIVE_KEEP_DAYS=1 keeps the days from "
                           "2026-04-10 on"),
              std::string::npos)
        << notices;
    // The channel folder left empty goes; the others stay for what they hold.
    EXPECT_FALSE(fs::exists(ownWithLocation.parent_path()));
    EXPECT_TRUE(fs::exists(own.parent_path()));
    EXPECT_TRUE(fs::exists(root));
}

// A folder made a link between the listing and the removal is not followed.
TEST(Retention, ARemovalFollowsNoLinkPutInAFoldersPlace) {
    test_support::TemporaryFolder folder("talo-retention");
    const fs::path root = folder.Path() / "archive";
    const fs::path outside = folder.Path() / "outside" / "2026" / "XX";
    StationDayFile file;
    file.path = DayFilePath(root, kCodes, "EHZ", 2026, 1);
    file.stream = "XX.BEN..EHZ";
    file.year = 2026;
    file.dayOfYear = 1;
    const fs::path target = DayFilePath(folder.Path() / "outside", kCodes, "EHZ", 2026, 1);
    fs::create_directories(target.parent_path());
    test_support::WriteFile(target, "outside");
    fs::create_directories(root / "2026");
    fs::create_symlink(outside, root / "2026" / "XX");
    EXPECT_NE(RemoveDayFile(root, file), "");
    EXPECT_TRUE(fs::exists(target));
    StationDayFile elsewhere = file;
    elsewhere.path = folder.Path() / "2026/XX/BEN/EHZ.D/XX.BEN..EHZ.D.2026.001";
    EXPECT_EQ(RemoveDayFile(root, elsewhere), "it is no day file under the archive's folder");
}

// The disk is read at the first look, at each new day and once a minute,
// the files listed only under the floor; an unmet floor is said once until
// it is met again.
TEST(Retention, TheDiskIsReadOnceAMinuteAndAnUnmetFloorSaidOnce) {
    test_support::TemporaryFolder folder("talo-retention");
    const fs::path root = folder.Path();
    for (const int day : {1, 2}) {
        const fs::path file = DayFilePath(root, kCodes, "EHZ", 2026, day);
        fs::create_directories(file.parent_path());
        test_support::WriteFile(file, std::string(1000, '\0'));
    }
    std::int64_t now_ms = 0;
    int reads = 0;
    std::uint64_t free = 0;
    Retention retention(
        root, Rules(0, 5000),
        [&](const fs::path&, std::uint64_t removed) -> std::optional<DiskSpace> {
            ++reads;
            return DiskSpace{free + removed, 1'000'000};
        },
        [&] { return now_ms; });
    const std::int64_t today = DaysSince1970(2026, 10);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(retention.Due(today));
    retention.Look(kCodes, today, {});
    EXPECT_EQ(retention.FilesRemoved(), 2U);
    EXPECT_FALSE(retention.Due(today));
    now_ms = 59'999;
    EXPECT_FALSE(retention.Due(today));
    now_ms = 60'000;
    EXPECT_TRUE(retention.Due(today));
    retention.Look(kCodes, today, {});  // unmet still: not said again
    free = 10'000;
    now_ms = 120'000;
    retention.Look(kCodes, today, {});  // met
    free = 0;
    now_ms = 180'000;
    retention.Look(kCodes, today, {});  // unmet again: said again
    EXPECT_TRUE(retention.Due(today + 1));
    const std::string notices = testing::internal::GetCapturedStderr();
    EXPECT_EQ(reads, 4);
    std::size_t unmet = 0;
    for (std::size_t at = notices.find("no day file is left to remove"); at != std::string::npos;
         at = notices.find("no day file is left to remove", at + 1)) {
        ++unmet;
    }
    EXPECT_EQ(unmet, 2U) << notices;
    EXPECT_NE(notices.find("(1000 bytes), the oldest: the archive's disk had 0 bytes free, less "
                           "than TALO_ARCHIVE_MIN_FREE=floor"),
              std::string::npos)
        << notices;
}

struct Collected : RecordSink {
    std::vector<Record> records;
    void Take(const Record& record) override { records.push_back(record); }
};

// Three days of records with two days kept: at the third day's first record
// the first day's file goes; under a floor it cannot meet the files written
// stay whatever the disk says.
TEST(Retention, TheDayFilesKeepTheDaysAndNeverTheFileTheyWrite) {
    events::PointFeed events;
    Collected sink;
    FeedSetup setup;
    setup.codes = kCodes;
    setup.streams = {{"EHZ", 0.05}};
    RecordFeed feed(events, setup);
    feed.AddSink(sink);
    for (std::int64_t n = 0; n < 3 * 86400 / 20; ++n) {
        events.PublishPoint({kStart_ns + n * 20'000'000'000, 0, static_cast<std::int16_t>(n)});
    }
    feed.Stop();
    for (const auto& [rules, removedFirst] :
         {std::pair{Rules(2), true}, std::pair{Rules(0, 1ULL << 40), true}}) {
        test_support::TemporaryFolder folder("talo-retention");
        testing::internal::CaptureStderr();
        {
            DayFiles files(folder.Path());
            files.Keep(rules, [](const fs::path&, std::uint64_t) {
                return DiskSpace{0, 1ULL << 41};
            });
            for (const Record& record : sink.records) files.Take(record);
            EXPECT_EQ(files.RecordsDropped(), 0U);
        }
        const std::string notices = testing::internal::GetCapturedStderr();
        EXPECT_EQ(fs::exists(DayFilePath(folder.Path(), kCodes, "EHZ", 2026, 358)), !removedFirst)
            << notices;
        EXPECT_TRUE(fs::exists(DayFilePath(folder.Path(), kCodes, "EHZ", 2026, 360))) << notices;
    }
}

}  // namespace
}  // namespace talo::archive
