// The archive's day files: each record appended to its stream's day file in
// the SDS layout by the day of its first sample, whole records only; a torn
// last record cut back and the file continued; a write that fails or falls
// short drops the record, says so, and leaves the file whole, and its number
// is kept for a restart all the same; a day file removed while written is
// said and made anew; a record that starts before the newest of its stream
// is said and appended.

#include "talo/archive/DayFiles.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TemporaryFolder.h"
#include "common/miniseed/MiniSeedRecords.h"
#include "talo/archive/RecordFeed.h"

namespace talo::archive {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kDay_ns = 86'400'000'000'000;
constexpr std::int64_t kStart_ns = 1'798'070'400'000'000'000;  // 2026-12-24 00:00:00 UTC
constexpr std::int64_t kInterval_ns = 10'000'000;

struct Collected : RecordSink {
    std::vector<Record> records;
    void Take(const Record& record) override { records.push_back(record); }
};

// The records of `count` samples of one stream from `first_ns`, at 100 Hz
// unless `rate_hz` says otherwise.
std::vector<Record> Records(std::int64_t first_ns, int count, const std::string& channel = "EHZ",
                            double rate_hz = 100) {
    events::PointFeed events;
    Collected sink;
    FeedSetup setup;
    setup.codes = StreamCodes{"XX", "BEN", ""};
    setup.streams = {{channel, rate_hz}};
    RecordFeed feed(events, setup);
    feed.AddSink(sink);
    const auto interval_ns = static_cast<std::int64_t>(1e9 / rate_hz);
    for (int n = 0; n < count; ++n) {
        events.PublishPoint({first_ns + n * interval_ns, 0, static_cast<std::int16_t>(n % 3000)});
    }
    feed.Stop();
    return sink.records;
}

std::vector<char> ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path DayFile(const fs::path& root, const std::string& channel, int year, int day) {
    return DayFilePath(root, StreamCodes{"XX", "BEN", ""}, channel, year, day);
}

TEST(DayFilesTest, RecordsGoToTheirStreamsDayFilesWholeAndReadBack) {
    test_support::TemporaryFolder folder("talo-days");
    // Across midnight of the 24th (day 358), and a second stream.
    const std::vector<Record> z = Records(kStart_ns + kDay_ns - 30 * 100 * kInterval_ns, 6000);
    const std::vector<Record> n = Records(kStart_ns, 1000, "EHN");
    {
        DayFiles files(folder.Path() / "new" / "archive");
        for (const Record& record : z) files.Take(record);
        for (const Record& record : n) files.Take(record);
        EXPECT_EQ(files.RecordsWritten(), z.size() + n.size());
        EXPECT_EQ(files.RecordsDropped(), 0U);
    }
    const fs::path root = folder.Path() / "new" / "archive";
    const fs::path before = DayFile(root, "EHZ", 2026, 358);
    const fs::path after = DayFile(root, "EHZ", 2026, 359);
    ASSERT_TRUE(fs::exists(before));
    ASSERT_TRUE(fs::exists(after));
    ASSERT_TRUE(fs::exists(DayFile(root, "EHN", 2026, 358)));
    EXPECT_EQ(fs::file_size(before) + fs::file_size(after), z.size() * kRecordBytes);
    std::int64_t samples = 0;
    for (const fs::path& file : {before, after}) {
        const std::vector<char> bytes = ReadBytes(file);
        ASSERT_EQ(bytes.size() % kRecordBytes, 0U);
        const miniseed::TraceGroup group = miniseed::ReadRecords(bytes);
        ASSERT_EQ(group->numtraces, 1) << file;
        for (std::int64_t i = 0; i < group->traces->numsamples; ++i, ++samples) {
            ASSERT_EQ(miniseed::SampleAt(*group->traces, i), samples % 3000);
        }
    }
    EXPECT_EQ(samples, 6000);
    EXPECT_EQ(UtcDayOf(kStart_ns).dayOfYear, 358);
    EXPECT_EQ(UtcDayOf(kStart_ns - 1).dayOfYear, 357);
    EXPECT_EQ(UtcDayOf(0).year, 1970);
}

// A station killed in the middle of writing a record leaves a torn last
// record: the next start cuts it back, says so, and goes on in the same file.
TEST(DayFilesTest, ATornLastRecordIsCutBackAndTheFileContinued) {
    test_support::TemporaryFolder folder("talo-days");
    const std::vector<Record> records = Records(kStart_ns, 4000);
    const std::size_t half = records.size() / 2;
    const fs::path file = DayFile(folder.Path(), "EHZ", 2026, 358);
    {
        DayFiles files(folder.Path());
        for (std::size_t i = 0; i < half; ++i) files.Take(records[i]);
    }
    {
        std::ofstream torn(file, std::ios::binary | std::ios::app);
        torn << std::string(200, 'x');
    }
    testing::internal::CaptureStderr();
    {
        DayFiles files(folder.Path());
        for (std::size_t i = half; i < records.size(); ++i) files.Take(records[i]);
    }
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find("ended in a torn record (200 bytes"), std::string::npos) << told;
    const std::vector<char> bytes = ReadBytes(file);
    ASSERT_EQ(bytes.size(), records.size() * kRecordBytes);
    const miniseed::TraceGroup group = miniseed::ReadRecords(bytes);
    ASSERT_EQ(group->numtraces, 1) << "the second run continues the first without a gap";
    EXPECT_EQ(group->traces->numsamples, 4000);
    EXPECT_EQ(CutBackTornRecord(folder.Path() / "missing"), 0U);
}

// Through the write seam: a full disk, then a write cut short, then writes
// that succeed. The records that failed are dropped, told at most once a
// second, and the file holds only the whole ones.
TEST(DayFilesTest, AFailedWriteDropsTheRecordAndLeavesTheFileWhole) {
    test_support::TemporaryFolder folder("talo-days");
    const std::vector<Record> records = Records(kStart_ns, 4000);
    ASSERT_GE(records.size(), 5U);
    int call = 0;
    const WriteCall write = [&call](int fd, const void* bytes, std::size_t count) -> ssize_t {
        ++call;
        if (call == 2 || call == 3) {
            errno = ENOSPC;
            return -1;
        }
        if (call == 4) return ::write(fd, bytes, count / 3);  // the disk took part of it
        return ::write(fd, bytes, count);
    };
    testing::internal::CaptureStderr();
    {
        DayFiles files(folder.Path(), write);
        for (const Record& record : records) files.Take(record);
        EXPECT_EQ(files.RecordsDropped(), 3U);
        EXPECT_EQ(files.RecordsWritten(), records.size() - 3);
    }
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find("No space left on device; the record is dropped"), std::string::npos)
        << told;
    EXPECT_NE(told.find("acquisition goes on"), std::string::npos) << told;
    EXPECT_NE(told.find("2 more records could not be written"), std::string::npos) << told;
    const std::vector<char> bytes = ReadBytes(DayFile(folder.Path(), "EHZ", 2026, 358));
    ASSERT_EQ(bytes.size(), (records.size() - 3) * kRecordBytes);
    const miniseed::TraceGroup group = miniseed::ReadRecords(bytes);
    ASSERT_EQ(group->numtraces, 2) << "a gap where the three records were dropped";
}

// The disk full from the fifth record on: the records it refused are not in
// the day file, but their numbers were given (the live feed served them), so
// a restart goes on after the last number given, not the last one written.
TEST(DayFilesTest, TheNumbersOfRecordsTheDiskRefusedAreNotGivenAgain) {
    test_support::TemporaryFolder folder("talo-days");
    const std::vector<Record> records = Records(kStart_ns, 8000);
    ASSERT_GE(records.size(), 8U);
    int appended = 0;
    // A full disk takes no new block: records fail, a write in place goes.
    const WriteCall full = [&appended](int fd, const void* bytes, std::size_t count) -> ssize_t {
        if (count == kRecordBytes && ++appended > 4) {
            errno = ENOSPC;
            return -1;
        }
        return ::write(fd, bytes, count);
    };
    testing::internal::CaptureStderr();
    {
        DayFiles files(folder.Path(), full);
        for (const Record& record : records) files.Take(record);
        EXPECT_EQ(files.RecordsWritten(), 4U);
    }
    (void)testing::internal::GetCapturedStderr();
    EXPECT_EQ(fs::file_size(DayFile(folder.Path(), "EHZ", 2026, 358)), 4U * kRecordBytes);
    EXPECT_EQ(NewestSequence(folder.Path(), StreamCodes{"XX", "BEN", ""}), records.back().sequence);
}

// The sequence file holds the number of the last record taken, whatever was
// in its place before; one removed alone is made anew, and one that cannot
// be written is said while the records go on.
TEST(DayFilesTest, TheSequenceFileHoldsTheLastNumberTaken) {
    const StreamCodes codes{"XX", "BEN", ""};
    struct Case {
        const char* what;
        std::function<void(const fs::path& file)> before;  // before the first record
        std::function<void(const fs::path& file)> during;  // after the first half
        const char* told;                                  // "": nothing said
        bool kept;
    };
    const Case cases[] = {
        {"a new archive", {}, {}, "", true},
        {"a longer file in its place",
         [](const fs::path& file) { test_support::WriteFile(file, "000001\nand more text\n"); },
         {},
         "",
         true},
        {"removed alone",
         {},
         [](const fs::path& file) {
             fs::remove(file);
             // It is looked at once a second.
             std::this_thread::sleep_for(std::chrono::milliseconds(1100));
         },
         "was removed while the station wrote it: it is made anew",
         true},
        {"a folder in its place",
         [](const fs::path& file) { fs::create_directories(file / "x"); },
         {},
         "cannot keep the number of the record in the sequence file",
         false},
    };
    const std::vector<Record> records = Records(kStart_ns, 4000);
    for (const Case& c : cases) {
        test_support::TemporaryFolder folder("talo-days");
        const fs::path file = SequenceFilePath(folder.Path(), codes);
        if (c.before) c.before(file);
        testing::internal::CaptureStderr();
        {
            DayFiles files(folder.Path());
            for (std::size_t i = 0; i < records.size(); ++i) {
                if (i == records.size() / 2 && c.during) c.during(file);
                files.Take(records[i]);
            }
            EXPECT_EQ(files.RecordsWritten(), records.size()) << c.what;
        }
        const std::string told = testing::internal::GetCapturedStderr();
        if (*c.told == '\0') {
            EXPECT_EQ(told, "") << c.what;
        } else {
            EXPECT_NE(told.find(c.told), std::string::npos) << c.what << ": " << told;
        }
        if (c.kept) {
            EXPECT_EQ(test_support::ReadFile(file), SequenceFileText(records.back().sequence))
                << c.what;
        }
    }
}

// Removed while the station writes: said, and the folders and the day file
// made anew with the record that found it gone and those after it. Moved
// away: said within a second, the records so far where it went and the next
// in a day file made anew.
TEST(DayFilesTest, ADayFileRemovedWhileWrittenIsMadeAnewAndSaidSo) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& root, const fs::path& file)> remove;
        const char* told;
        bool moved;  // the records before are where it went, the record after it in the new file
    };
    const Case cases[] = {
        {"the archive folder removed",
         [](const fs::path& root, const fs::path&) { fs::remove_all(root); },
         "was removed while the station wrote it: the folders and the day file are made anew",
         false},
        {"the day file removed", [](const fs::path&, const fs::path& file) { fs::remove(file); },
         "was removed while the station wrote it", false},
        {"the archive folder moved away",
         [](const fs::path& root, const fs::path&) {
             fs::rename(root, root.string() + ".old");
             // Its path is looked at once a second.
             std::this_thread::sleep_for(std::chrono::milliseconds(1100));
         },
         "is no longer at its path (the archive folder moved away?)", true},
    };
    const std::vector<Record> z = Records(kStart_ns, 4000);
    const std::vector<Record> n = Records(kStart_ns, 4000, "EHN");
    const std::size_t half = z.size() / 2;
    for (const Case& c : cases) {
        test_support::TemporaryFolder folder("talo-days");
        const fs::path root = folder.Path() / "archive";
        testing::internal::CaptureStderr();
        {
            DayFiles files(root);
            for (std::size_t i = 0; i < z.size(); ++i) {
                if (i == half) c.remove(root, DayFile(root, "EHZ", 2026, 358));
                files.Take(z[i]);
                if (i < n.size()) files.Take(n[i]);
            }
            EXPECT_EQ(files.RecordsWritten(), z.size() + n.size()) << c.what;
            EXPECT_EQ(files.RecordsDropped(), 0U) << c.what;
        }
        const std::string told = testing::internal::GetCapturedStderr();
        EXPECT_NE(told.find(c.told), std::string::npos) << c.what << ": " << told;
        // The record that found the file gone, or the one after it.
        const std::size_t first = c.moved ? half + 1 : half;
        const std::vector<char> bytes = ReadBytes(DayFile(root, "EHZ", 2026, 358));
        ASSERT_EQ(bytes.size(), (z.size() - first) * kRecordBytes) << c.what;
        EXPECT_EQ(std::memcmp(bytes.data(), z[first].bytes.data(), kRecordBytes), 0)
            << c.what << ": the new day file goes on from there";
        if (c.moved) {
            EXPECT_EQ(fs::file_size(DayFile(root.string() + ".old", "EHZ", 2026, 358)),
                      first * kRecordBytes)
                << c.what;
        }
        EXPECT_TRUE(fs::exists(SequenceFilePath(root, StreamCodes{"XX", "BEN", ""}))) << c.what;
        EXPECT_EQ(NewestSequence(root, StreamCodes{"XX", "BEN", ""}), z.back().sequence) << c.what;
    }
}

// A record that starts before the end of the newest record of its stream
// (the station's clock set back, before a restart or while it runs) is said,
// once each time the stream goes back, and appended all the same; a restart
// that goes on after the newest says nothing.
TEST(DayFilesTest, ARecordBeforeTheNewestOfItsStreamIsToldAndAppended) {
    constexpr std::int64_t kHour_ns = 3'600'000'000'000;
    struct Case {
        const char* what;
        std::int64_t first_ns;  // the first run's first sample, then one a second
        int firstSamples;
        std::int64_t second_ns;  // the second run's
        bool restart;            // the second run by new day files (a restart), else the same
        const char* told;        // nullptr: nothing said
    };
    const Case cases[] = {
        {"a restart with the clock set back four hours", kStart_ns, 6 * 3600,
         kStart_ns + 2 * kHour_ns, true,
         "starts 14399 s before the end of its newest record in the archive"},
        {"a restart that goes on", kStart_ns, 3600, kStart_ns + kHour_ns, true, nullptr},
        {"a restart an hour on", kStart_ns, 3600, kStart_ns + 2 * kHour_ns, true, nullptr},
        {"the clock set back while it runs", kStart_ns, 3600, kStart_ns + kHour_ns / 2, false,
         "starts 1799 s before"},
        {"a restart set back into the day before", kStart_ns + kHour_ns, 600, kStart_ns - kHour_ns,
         true, "starts 7799 s before"},
    };
    for (const Case& c : cases) {
        test_support::TemporaryFolder folder("talo-days");
        const std::vector<Record> first = Records(c.first_ns, c.firstSamples, "EHZ", 1);
        const std::vector<Record> second = Records(c.second_ns, 3600, "EHZ", 1);
        ASSERT_GT(second.size(), 3U) << c.what;
        const UtcDay day = UtcDayOf(c.second_ns);
        const fs::path file = DayFile(folder.Path(), "EHZ", day.year, day.dayOfYear);
        testing::internal::CaptureStderr();
        std::uintmax_t before = 0;
        {
            auto files = std::make_unique<DayFiles>(folder.Path());
            for (const Record& record : first) files->Take(record);
            if (c.restart) files = std::make_unique<DayFiles>(folder.Path());
            before = fs::exists(file) ? fs::file_size(file) : 0;
            for (const Record& record : second) files->Take(record);
        }
        const std::string told = testing::internal::GetCapturedStderr();
        EXPECT_EQ(fs::file_size(file), before + second.size() * kRecordBytes) << c.what;
        if (c.told == nullptr) {
            EXPECT_EQ(told, "") << c.what;
            continue;
        }
        EXPECT_NE(told.find(c.told), std::string::npos) << c.what << ": " << told;
        EXPECT_NE(told.find("XX.BEN..EHZ"), std::string::npos) << c.what << ": " << told;
        EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1)
            << c.what << ": once, not for every record: " << told;
    }
}

TEST(DayFilesTest, AnArchiveThatCannotBeMadeIsRefused) {
    test_support::TemporaryFolder folder("talo-days");
    folder.Write("plain", "a file");
    try {
        DayFiles files(folder.Path() / "plain" / "archive");
        FAIL() << "a folder under a file was made";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("cannot make the archive folder"),
                  std::string::npos)
            << error.what();
    }
}

}  // namespace
}  // namespace talo::archive
