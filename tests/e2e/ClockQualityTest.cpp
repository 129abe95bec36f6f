// The clock's state in the station's records: a RANDOM station on the
// virtual clock whose kernel answer (TALO_CLOCK_STATE) is a file that F5
// rewrites while it runs. Every record of the archive carries blockette 1001
// and, while the clock is synchronised, the "clock locked" flag; the loss of
// synchronisation is a notice, and the records after it say so.

#include <libmseed.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StationTest.h"

namespace {

namespace fs = std::filesystem;
using e2e::RunOptions;
using e2e::RunResult;
using e2e::StationOptions;

constexpr int kRecordBytes = 512;
constexpr std::uint8_t kClockLocked = 0x20;  // bit 5 of the I/O and clock flags

// One archived record as libmseed reads it.
struct ReadRecord {
    int sequence = 0;
    bool locked = false;
    bool hasTiming = false;  // blockette 1001
    int quality = -1;
    int frames = -1;
};

std::vector<ReadRecord> ArchivedRecords(const fs::path& archive) {
    std::vector<ReadRecord> records;
    for (const auto& entry : fs::recursive_directory_iterator(archive)) {
        if (!entry.is_regular_file() || entry.path().filename().string().starts_with(".")) {
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
        EXPECT_EQ(bytes.size() % kRecordBytes, 0U) << entry.path();
        for (std::size_t at = 0; at + kRecordBytes <= bytes.size(); at += kRecordBytes) {
            std::string record = bytes.substr(at, kRecordBytes);
            MSRecord* read = nullptr;
            if (msr_unpack(record.data(), kRecordBytes, &read, 0, 0) != MS_NOERROR) {
                ADD_FAILURE() << entry.path() << ": libmseed cannot read the record at " << at;
                msr_free(&read);
                continue;
            }
            ReadRecord told;
            told.sequence = read->sequence_number;
            told.locked = (read->fsdh->io_flags & kClockLocked) != 0;
            if (read->Blkt1001 != nullptr) {
                told.hasTiming = true;
                told.quality = read->Blkt1001->timing_qual;
                told.frames = read->Blkt1001->framecnt;
            }
            records.push_back(told);
            msr_free(&read);
        }
    }
    std::sort(records.begin(), records.end(),
              [](const ReadRecord& a, const ReadRecord& b) { return a.sequence < b.sequence; });
    return records;
}

class ClockQualityTest : public e2e::StationTest {};

TEST_F(ClockQualityTest, RecordsTellTheClockStateAndItsLossIsANotice) {
    const fs::path clockFile = folder_.Work() / "CLOCK.TXT";
    folder_.Write("CLOCK.TXT", "synced:250\n");
    RunOptions run;
    // Four minutes synchronised, then F5 makes the kernel say otherwise; the
    // station reads the clock's state once a minute. A record tells the state
    // when it is packed, on the record feed's thread in real time: a first F5
    // runs `sleep 2` (the virtual clock follows the real one meanwhile), so
    // that the feed has packed the four minutes' records before the change.
    run.keyScript =
        "wait 240\nkey F5\nwait 0.3\ntype sleep 2\nwait 3\nkey x\n"
        "wait 1\nkey F5\nwait 0.3\ntype echo unsynced > CLOCK.TXT\nwait 0.5\nkey x\n"
        "wait 240\nkey F10\ntype y\n";
    run.environment["TALO_ARCHIVE"] = (folder_.Root() / "archive").string();
    run.environment["TALO_CLOCK_STATE"] = "file:" + clockFile.string();
    run.timeout = std::chrono::seconds(60);
    const RunResult result = RunTalo(StationOptions::Random(), run, e2e::kDosLineEnd);
    ASSERT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    EXPECT_EQ(folder_.Read("CLOCK.TXT"), "unsynced\n");

    // One notice, on the loss; the first reading tells nothing.
    const auto notices = [&](const std::string& part) {
        std::size_t count = 0;
        for (std::size_t at = result.errors.find(part); at != std::string::npos;
             at = result.errors.find(part, at + 1)) {
            ++count;
        }
        return count;
    };
    EXPECT_EQ(notices("talo: "), 1U) << result.errors;
    EXPECT_EQ(notices("clock: lost its synchronisation"), 1U) << result.errors;

    const std::vector<ReadRecord> records = ArchivedRecords(folder_.Root() / "archive");
    ASSERT_GT(records.size(), 30U);
    std::size_t locked = 0;
    std::size_t firstUnlocked = records.size();
    for (std::size_t i = 0; i < records.size(); ++i) {
        const ReadRecord& record = records[i];
        ASSERT_TRUE(record.hasTiming) << "record " << record.sequence << " has no blockette 1001";
        EXPECT_GE(record.frames, 1) << record.sequence;
        EXPECT_LE(record.frames, 7) << record.sequence;
        if (record.locked) {
            ++locked;
            // 250 us: the second decade of errors.
            EXPECT_EQ(record.quality, 90) << record.sequence;
            EXPECT_LT(i, firstUnlocked)
                << "record " << record.sequence << " is locked after an unlocked one";
        } else {
            EXPECT_EQ(record.quality, 0) << record.sequence;
            firstUnlocked = std::min(firstUnlocked, i);
        }
    }
    // Four minutes each way, the loss seen within the minute after F5.
    EXPECT_GT(locked, records.size() / 3) << "records of the synchronised clock";
    EXPECT_GT(records.size() - locked, records.size() / 4) << "records after the loss";
}

}  // namespace
