// The station's one record set-up: libmseed packs a stream's samples into
// 512-byte big-endian Steim-2 records of quality D under the stream's codes,
// holding back what a record could still take until the samples are flushed;
// the archive's records also tell the clock's quality (blockette 1001 and
// the "clock locked" flag) and hold the same samples as records without.

#include "common/miniseed/RecordPacking.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace miniseed {
namespace {

constexpr std::int64_t kSamples = 2000;

void Keep(char* record, int length, void* handlerData) {
    static_cast<std::vector<std::string>*>(handlerData)->emplace_back(record, length);
}

// A trace of `count` samples of `step` counts' spread, from 2026-12-24 00:00:00.000123 UTC.
PackedTrace Trace(std::int64_t count, int step) {
    PackedTrace trace = MakePackedTrace({"XX", "BEN", "00"}, "EHZ", 100);
    trace->starttime = MS_EPOCH2HPTIME(1'798'070'400) + 123;
    trace->datasamples = std::malloc(static_cast<std::size_t>(count) * sizeof(std::int32_t));
    for (std::int64_t i = 0; i < count; ++i) {
        static_cast<std::int32_t*>(trace->datasamples)[i] =
            static_cast<std::int32_t>(i * 7919 % step) - step / 2;
    }
    trace->numsamples = count;
    trace->samplecnt = count;
    return trace;
}

TEST(RecordPacking, HoldsBackARecordsWorthUntilTheFlushAndWritesTheStationsRecords) {
    const PackedTrace trace = MakePackedTrace({"XX", "BEN", "00"}, "EHZ", 100);
    ASSERT_TRUE(trace);
    const hptime_t start = MS_EPOCH2HPTIME(1'798'070'400);  // 2026-12-24 00:00:00 UTC
    trace->starttime = start;
    trace->datasamples = std::malloc(kSamples * sizeof(std::int32_t));
    ASSERT_NE(trace->datasamples, nullptr);
    std::vector<std::int32_t> samples;
    for (std::int64_t i = 0; i < kSamples; ++i) {
        // Differences of a few hundred counts, so that a record holds far fewer than 2000.
        samples.push_back(static_cast<std::int32_t>(i * 7919 % 613) - 300);
        static_cast<std::int32_t*>(trace->datasamples)[i] = samples.back();
    }
    trace->numsamples = kSamples;
    trace->samplecnt = kSamples;

    std::vector<std::string> records;
    std::int64_t packed = 0;
    const int whole = PackRecords(*trace, false, Keep, &records, packed);
    ASSERT_GT(whole, 0);
    EXPECT_EQ(static_cast<std::size_t>(whole), records.size());
    EXPECT_EQ(trace->numsamples, kSamples - packed);
    // What is held may fill a record, so it stays until the flush: at most the
    // 735 Steim-2 samples of a record's 7 frames.
    EXPECT_GT(trace->numsamples, 0);
    EXPECT_LE(trace->numsamples, 735);
    std::int64_t rest = 0;
    EXPECT_GE(PackRecords(*trace, true, Keep, &records, rest), 1);
    EXPECT_EQ(packed + rest, kSamples);
    EXPECT_EQ(trace->numsamples, 0);

    std::vector<std::int32_t> readBack;
    for (std::string& bytes : records) {
        ASSERT_EQ(bytes.size(), static_cast<std::size_t>(kRecordBytes));
        MSRecord* record = nullptr;
        ASSERT_EQ(msr_unpack(bytes.data(), kRecordBytes, &record, 1, 0), MS_NOERROR);
        char source[64];
        msr_srcname(record, source, 0);
        EXPECT_EQ(std::string(source), "XX_BEN_00_EHZ");
        EXPECT_EQ(record->dataquality, 'D');
        EXPECT_EQ(record->reclen, kRecordBytes);
        EXPECT_EQ(record->byteorder, 1) << "big-endian";
        EXPECT_EQ(record->encoding, DE_STEIM2);
        EXPECT_DOUBLE_EQ(msr_nomsamprate(record), 100);
        if (readBack.empty()) {
            EXPECT_EQ(record->starttime, start);
        }
        const auto* values = static_cast<const std::int32_t*>(record->datasamples);
        readBack.insert(readBack.end(), values, values + record->numsamples);
        msr_free(&record);
    }
    EXPECT_EQ(readBack, samples);
}

TEST(RecordPacking, TimingQualityFallsByTenADecadeOfErrorAndIsZeroUnsynchronised) {
    struct Case {
        bool synchronised;
        std::int64_t error_us;
        int quality;
    };
    for (const Case c :
         {Case{true, 0, 100}, Case{true, 100, 100}, Case{true, 101, 90}, Case{true, 250, 90},
          Case{true, 1'000, 90}, Case{true, 9'999, 80}, Case{true, 100'000, 70},
          Case{true, 16'000'000, 40}, Case{true, std::int64_t{1} << 60, 10}, Case{false, 0, 0},
          Case{false, 250, 0}}) {
        EXPECT_EQ(TimingQuality(c.synchronised, c.error_us), c.quality)
            << c.synchronised << " " << c.error_us;
    }
}

TEST(RecordPacking, TimedRecordsTellTheClockAndHoldTheSamplesOfPlainOnes) {
    for (const RecordTiming timing : {RecordTiming{90, true}, RecordTiming{0, false}}) {
        // Quiet samples and noisy ones: many samples a frame, and few.
        for (const int step : {9, 60'000}) {
            PackedTrace plain = Trace(kSamples, step);
            PackedTrace timed = Trace(kSamples, step);
            const RecordHeader header = MakeTimedHeader(*timed);
            ASSERT_TRUE(header);
            std::vector<std::string> plainRecords;
            std::vector<std::string> timedRecords;
            std::int64_t packed = 0;
            ASSERT_GT(PackRecords(*plain, true, Keep, &plainRecords, packed), 0);
            // The header serves one call after another, as the archive's streams use it.
            ASSERT_GT(PackTimedRecords(*timed, *header, timing, false, Keep, &timedRecords, packed),
                      0);
            ASSERT_GT(PackTimedRecords(*timed, *header, timing, true, Keep, &timedRecords, packed),
                      0);
            ASSERT_EQ(timedRecords.size(), plainRecords.size()) << step;
            for (std::size_t r = 0; r < timedRecords.size(); ++r) {
                std::string& bytes = timedRecords[r];
                MSRecord* record = nullptr;
                ASSERT_EQ(msr_unpack(bytes.data(), kRecordBytes, &record, 1, 0), MS_NOERROR);
                MSRecord* before = nullptr;
                ASSERT_EQ(msr_unpack(plainRecords[r].data(), kRecordBytes, &before, 1, 0),
                          MS_NOERROR);
                EXPECT_EQ(record->samplecnt, before->samplecnt) << "record " << r;
                EXPECT_EQ(record->fsdh->data_offset, 64) << "record " << r;
                EXPECT_EQ(record->starttime, before->starttime + 23)
                    << "the microseconds the header's time cannot hold";
                EXPECT_EQ(
                    std::memcmp(bytes.data() + 64, plainRecords[r].data() + 64, kRecordBytes - 64),
                    0)
                    << "the data of record " << r;
                EXPECT_EQ((record->fsdh->io_flags & kClockLockedFlag) != 0, timing.clockLocked);
                ASSERT_NE(record->Blkt1001, nullptr) << "record " << r;
                EXPECT_EQ(record->Blkt1001->timing_qual, timing.quality);
                EXPECT_EQ(record->Blkt1001->framecnt, FramesUsed(bytes.data(), kRecordBytes));
                EXPECT_EQ(record->Blkt1000->reclen, 9) << "512 bytes";
                // Whole records use all 7 frames; the last may use fewer.
                if (r + 1 < timedRecords.size()) {
                    EXPECT_EQ(record->Blkt1001->framecnt, 7);
                }
                EXPECT_GE(record->Blkt1001->framecnt, 1);
                msr_free(&record);
                msr_free(&before);
            }
        }
    }
}

TEST(RecordPacking, FramesUsedEndAtTheLastFrameThatHoldsData) {
    std::string record(kRecordBytes, '\0');
    record[44] = 0;
    record[45] = 64;  // the data offset
    EXPECT_EQ(FramesUsed(record.data(), kRecordBytes), 0);
    record[64] = 1;
    EXPECT_EQ(FramesUsed(record.data(), kRecordBytes), 1);
    record[64 + 3 * 64 + 17] = 1;
    EXPECT_EQ(FramesUsed(record.data(), kRecordBytes), 4);
    record[kRecordBytes - 1] = 1;
    EXPECT_EQ(FramesUsed(record.data(), kRecordBytes), 7);
}

}  // namespace
}  // namespace miniseed
