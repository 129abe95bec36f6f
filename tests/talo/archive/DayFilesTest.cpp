// The archive's day files: each record appended to its stream's day file in
// the SDS layout by the day of its first sample, whole records only; a torn
// last record cut back and the file continued; a write that fails or falls
// short drops the record, says so, and leaves the file whole.

#include "talo/archive/DayFiles.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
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

// The records of `count` samples of one 100 Hz stream from `first_ns`.
std::vector<Record> Records(std::int64_t first_ns, int count, const std::string& channel = "EHZ") {
    events::StationEvents events;
    Collected sink;
    FeedSetup setup;
    setup.codes = StreamCodes{"XX", "BEN", ""};
    setup.streams = {{channel, 100}};
    RecordFeed feed(events, setup);
    feed.AddSink(sink);
    for (int n = 0; n < count; ++n) {
        events.PublishPoint({first_ns + n * kInterval_ns, 0, static_cast<std::int16_t>(n % 3000)});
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
