// The station's miniSEED 3 records: a miniSEED 2 record of RecordPacking
// rewrapped field by field (the header's offsets, the same Steim-2 frames,
// the clock's quality of its blockette 1001 as an extra header and its flags,
// the CRC-32C over the whole), the FDSN source identifiers, and CRC-32C's
// check value.

#include "common/miniseed/MiniSeed3.h"

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/miniseed/MiniSeedRecords.h"
#include "common/miniseed/RecordPacking.h"

namespace miniseed {
namespace {

void Keep(char* record, int length, void* handlerData) {
    static_cast<std::vector<std::string>*>(handlerData)->emplace_back(record, length);
}

// The station's record of `count` samples at 100 Hz from 2026-12-24
// 14:37:05.250 UTC: partial, as a live record is. With `timing` it tells the
// clock's state as the station's feeds pack it (blockette 1001), and
// `dataQualityFlags` go into its fixed header.
std::string StationRecord(int count, const std::optional<RecordTiming>& timing = std::nullopt,
                          std::uint8_t dataQualityFlags = 0) {
    const PackedTrace trace = MakePackedTrace({"XX", "TALO", ""}, "EHZ", 100);
    trace->starttime = MS_EPOCH2HPTIME(1'798'123'025) + 250'000;
    trace->datasamples = std::malloc(static_cast<std::size_t>(count) * sizeof(std::int32_t));
    for (int i = 0; i < count; ++i) {
        static_cast<std::int32_t*>(trace->datasamples)[i] = (i * 7919) % 613 - 300;
    }
    trace->numsamples = trace->samplecnt = count;
    std::vector<std::string> records;
    std::int64_t packed = 0;
    if (timing) {
        const RecordHeader header = MakeTimedHeader(*trace);
        header->fsdh->dq_flags = dataQualityFlags;
        EXPECT_EQ(PackTimedRecords(*trace, *header, *timing, true, Keep, &records, packed), 1);
    } else {
        EXPECT_EQ(PackRecords(*trace, true, Keep, &records, packed), 1);
    }
    return records.empty() ? std::string() : records.front();
}

template <typename T>
T Little(const std::string& bytes, std::size_t at) {
    T value{};
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

std::span<const std::uint8_t> Span(const std::string& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

TEST(MiniSeed3, CrcIsCastagnolis) {
    EXPECT_EQ(Crc32c(Span("123456789")), 0xE3069283U);
    EXPECT_EQ(Crc32c({}), 0U);
}

TEST(MiniSeed3, SourceIdentifiersOfTheStationsStreams) {
    struct Case {
        StreamCodes codes;
        std::string channel;
        std::string id;
    };
    const std::vector<Case> cases = {
        {{"XX", "TALO", ""}, "EHZ", "FDSN:XX_TALO__E_H_Z"},
        {{"XX", "KEZ", "00"}, "GHN", "FDSN:XX_KEZ_00_G_H_N"},
        {{"X", "A", "1"}, "L", "FDSN:X_A_1_L__"},
    };
    for (const Case& c : cases) EXPECT_EQ(SourceIdentifier(c.codes, c.channel), c.id);
}

TEST(MiniSeed3, AStationRecordRewrappedFieldByField) {
    struct Case {
        int samples;
        std::optional<RecordTiming> timing;  // none: no blockette 1001
        std::uint8_t dataQualityFlags;
        std::string extra;
        std::uint8_t flags;
    };
    const std::vector<Case> cases = {
        {100, std::nullopt, 0, "", 0},
        {1, std::nullopt, 0, "", 0},
        {100, RecordTiming{87, true}, 0, R"({"FDSN":{"Time":{"Quality":87}}})", 0x04},
        {300, RecordTiming{0, false}, 0, R"({"FDSN":{"Time":{"Quality":0}}})", 0},
        {20, RecordTiming{100, true}, 0x80, R"({"FDSN":{"Time":{"Quality":100}}})", 0x06},
    };
    for (const Case& c : cases) {
        const std::string record = StationRecord(c.samples, c.timing, c.dataQualityFlags);
        ASSERT_EQ(record.size(), 512U);
        const std::string id = "FDSN:XX_TALO__E_H_Z";
        const std::optional<std::string> three = MiniSeed3FromRecord(Span(record), id);
        ASSERT_TRUE(three) << c.samples;
        const std::string& r = *three;
        EXPECT_EQ(r.substr(0, 2), "MS");
        EXPECT_EQ(Little<std::uint8_t>(r, 2), 3);
        EXPECT_EQ(Little<std::uint8_t>(r, 3), c.flags) << c.samples;
        EXPECT_EQ(Little<std::uint32_t>(r, 4), 250'000'000U);
        EXPECT_EQ(Little<std::uint16_t>(r, 8), 2026);
        EXPECT_EQ(Little<std::uint16_t>(r, 10), 358);  // 24 December
        EXPECT_EQ(Little<std::uint8_t>(r, 12), 14);
        EXPECT_EQ(Little<std::uint8_t>(r, 13), 37);
        EXPECT_EQ(Little<std::uint8_t>(r, 14), 5);
        EXPECT_EQ(Little<std::uint8_t>(r, 15), 11);
        EXPECT_EQ(Little<double>(r, 16), 100.0);
        EXPECT_EQ(Little<std::uint32_t>(r, 24), static_cast<std::uint32_t>(c.samples));
        EXPECT_EQ(Little<std::uint8_t>(r, 32), 1);
        EXPECT_EQ(Little<std::uint8_t>(r, 33), id.size());
        EXPECT_EQ(Little<std::uint16_t>(r, 34), c.extra.size());
        const auto payload = Little<std::uint32_t>(r, 36);
        EXPECT_EQ(r.size(), kFixedHeader3Bytes + id.size() + c.extra.size() + payload);
        EXPECT_EQ(r.substr(40, id.size()), id);
        EXPECT_EQ(r.substr(40 + id.size(), c.extra.size()), c.extra);
        // The miniSEED 2 record's own frames (from its data offset, 64), those that hold samples.
        EXPECT_EQ(payload % 64, 0U);
        EXPECT_GE(payload, 64U);
        EXPECT_LT(payload, 448U + 1);
        EXPECT_EQ(r.substr(r.size() - payload), record.substr(64, payload)) << c.samples;
        EXPECT_TRUE(record.substr(64 + payload).find_first_not_of('\0') == std::string::npos);
        // The CRC: of the record with its own field zero.
        std::string zeroed = r;
        std::memset(zeroed.data() + 28, 0, 4);
        EXPECT_EQ(Little<std::uint32_t>(r, 28), Crc32c(Span(zeroed))) << c.samples;
    }
}

TEST(MiniSeed3, WhatIsNoStationRecordIsRefused) {
    const LogCapture quiet;  // libmseed says why; the refusal is the answer here
    std::string record = StationRecord(100);
    EXPECT_FALSE(MiniSeed3FromRecord(Span(std::string(512, 'x')), "FDSN:XX_TALO__E_H_Z"));
    EXPECT_FALSE(MiniSeed3FromRecord(Span(record.substr(0, 40)), "FDSN:XX_TALO__E_H_Z"));
    EXPECT_FALSE(MiniSeed3FromRecord(Span(record), std::string(300, 'I')));
}

}  // namespace
}  // namespace miniseed
