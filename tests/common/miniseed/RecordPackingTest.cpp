// The station's one record set-up: libmseed packs a stream's samples into
// 512-byte big-endian Steim-2 records of quality D under the stream's codes,
// holding back what a record could still take until the samples are flushed.

#include "common/miniseed/RecordPacking.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace miniseed {
namespace {

constexpr std::int64_t kSamples = 2000;

void Keep(char* record, int length, void* handlerData) {
    static_cast<std::vector<std::string>*>(handlerData)->emplace_back(record, length);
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

}  // namespace
}  // namespace miniseed
