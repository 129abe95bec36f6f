// The archive's records for a resume: the headers of the station's records
// read as libmseed reads them.

#include "talo/seedlink/ArchiveRecords.h"

#include <gtest/gtest.h>
#include <libmseed.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "SeedLinkRecords.h"
#include "TemporaryFolder.h"
#include "common/miniseed/MiniSeedRecords.h"
#include "talo/archive/RecordFeed.h"

namespace talo::seedlink {
namespace {

using testing::kStart_ns;
using testing::MakeRecord;

constexpr std::int64_t kSecond_ns = 1'000'000'000;
constexpr std::int64_t kDay_ns = 86'400 * kSecond_ns;

// What libmseed reads of a record's header; nothing when it reads none.
std::optional<RecordHeader> LibmseedHeader(const std::array<std::uint8_t, 512>& bytes) {
    const miniseed::LogCapture quiet;  // its warnings about the changed headers
    std::array<std::uint8_t, 512> copy = bytes;
    MSRecord* record = nullptr;
    if (msr_unpack(reinterpret_cast<char*>(copy.data()), 512, &record, 0, 0) != MS_NOERROR) {
        msr_free(&record);
        return std::nullopt;
    }
    RecordHeader header;
    header.sequence = static_cast<std::uint32_t>(record->sequence_number);
    header.start_ns = static_cast<std::int64_t>(record->starttime) * 1000;
    header.end_ns = static_cast<std::int64_t>(msr_endtime(record)) * 1000;
    header.location = record->location;
    header.channel = record->channel;
    msr_free(&record);
    return header;
}

void ExpectSameHeader(const std::optional<RecordHeader>& read,
                      const std::optional<RecordHeader>& reference, const std::string& what) {
    ASSERT_TRUE(reference) << what << ": libmseed reads no header";
    ASSERT_TRUE(read) << what << ": no header read";
    EXPECT_EQ(read->sequence, reference->sequence) << what;
    EXPECT_EQ(read->start_ns, reference->start_ns) << what;
    EXPECT_EQ(read->end_ns, reference->end_ns) << what;
    EXPECT_EQ(read->location, reference->location) << what;
    EXPECT_EQ(read->channel, reference->channel) << what;
}

struct Collected : archive::RecordSink {
    std::vector<archive::Record> records;
    void Take(const archive::Record& record) override { records.push_back(record); }
};

// The records the station's record feed makes of three seismometers' points
// at `rate_hz`, from 40 s before a UTC midnight for 80 s, with a gap of a
// second at its middle.
std::vector<archive::Record> StationRecords(double rate_hz, const std::string& location,
                                            std::uint32_t lastSequence) {
    archive::FeedSetup setup;
    setup.codes = {"XX", "TALO", location};
    setup.streams = {{"EHZ", rate_hz}, {"EHN", rate_hz}, {"EHE", rate_hz}};
    setup.lastSequence = lastSequence;
    setup.idle_ms = 1;
    events::StationEvents events;
    Collected sink;
    archive::RecordFeed feed(events, setup);
    feed.AddSink(sink);
    feed.Start();
    const std::int64_t midnight_ns = kStart_ns - kStart_ns % kDay_ns + kDay_ns;
    const auto points = static_cast<std::int64_t>(80 * rate_hz);
    for (std::int64_t n = 0; n < points; ++n) {
        const auto offset = std::llround(static_cast<double>(n) * 1e9 / rate_hz);
        if (n >= points / 4 && n < points / 4 + static_cast<std::int64_t>(rate_hz)) continue;
        for (int seismometer = 0; seismometer < 3; ++seismometer) {
            const auto value = static_cast<std::int16_t>((n * 37 + seismometer * 11) % 2000 - 1000);
            events.PublishPoint({midnight_ns - 40 * kSecond_ns + offset, seismometer, value}, 3);
        }
    }
    feed.Stop();
    return sink.records;
}

TEST(SeedLinkRecordHeader, TheStationsRecordsReadAsLibmseedReadsThem) {
    struct Case {
        double rate_hz;
        std::string location;
        std::uint32_t lastSequence;
    };
    const std::vector<Case> cases = {
        {100, "", 0},
        {500.0 / 3, "00", 999'980},  // start times between the 0.0001 s of the header
        {100.0 / 3, "", 5000},
        {1000, "10", 0},
    };
    for (const Case& c : cases) {
        const std::vector<archive::Record> records =
            StationRecords(c.rate_hz, c.location, c.lastSequence);
        ASSERT_GT(records.size(), 6u) << c.rate_hz;
        for (const archive::Record& record : records) {
            const std::string what =
                std::to_string(c.rate_hz) + " Hz, record " + std::to_string(record.sequence);
            const std::optional<RecordHeader> read = ReadRecordHeader(record.bytes);
            ExpectSameHeader(read, LibmseedHeader(record.bytes), what);
            if (!read) continue;
            EXPECT_EQ(read->sequence, record.sequence) << what;
            EXPECT_EQ(read->start_ns, record.start_ns) << what;
        }
    }
}

// A station's record with one change to its header: read as libmseed reads
// it, or not read at all when it is not a record of the station's.
TEST(SeedLinkRecordHeader, ChangedHeadersReadAsLibmseedOrNotAtAll) {
    const archive::Record station = MakeRecord(123'456, "HHZ", kStart_ns + 1'234'500'000);
    const auto word = [](std::array<std::uint8_t, 512>& bytes, std::size_t at, std::uint16_t v) {
        bytes[at] = static_cast<std::uint8_t>(v >> 8);
        bytes[at + 1] = static_cast<std::uint8_t>(v);
    };
    // A blockette after the record's blockette 1000 (at 48), at 56.
    const auto addBlockette = [&](std::array<std::uint8_t, 512>& bytes, std::uint16_t type) {
        word(bytes, 50, 56);
        word(bytes, 56, type);
        word(bytes, 58, 0);
        bytes[39] = 2;
    };
    using Change = std::function<void(std::array<std::uint8_t, 512>&)>;
    struct Case {
        const char* what;
        Change change;
        bool read;
    };
    const std::vector<Case> cases = {
        {"as made", [](auto&) {}, true},
        {"a time correction not yet applied",
         [&](auto& b) {
             word(b, 40, 0);
             word(b, 42, 1234);
         },
         true},
        {"a time correction applied",
         [&](auto& b) {
             word(b, 42, 1234);
             b[36] |= 0x02;
         },
         true},
        {"a negative time correction", [&](auto& b) { word(b, 40, 0xffff), word(b, 42, 0xff00); },
         true},
        {"a leap second within the record", [](auto& b) { b[36] |= 0x10; }, true},
        {"microseconds of blockette 1001",
         [&](auto& b) {
             addBlockette(b, 1001);
             b[61] = 37;
         },
         true},
        {"negative microseconds of blockette 1001",
         [&](auto& b) {
             addBlockette(b, 1001);
             b[61] = static_cast<std::uint8_t>(-20);
         },
         true},
        {"the rate of blockette 100",
         [&](auto& b) {
             addBlockette(b, 100);
             const float rate = 250.0f;
             std::uint32_t bits = 0;
             std::memcpy(&bits, &rate, 4);
             word(b, 60, static_cast<std::uint16_t>(bits >> 16));
             word(b, 62, static_cast<std::uint16_t>(bits));
         },
         true},
        {"a rate of 0.5 Hz", [&](auto& b) { word(b, 32, 0xfffe), word(b, 34, 0xffff); }, true},
        {"no rate", [&](auto& b) { word(b, 32, 0); }, true},
        {"no samples", [&](auto& b) { word(b, 30, 0); }, true},
        {"a location and spaces", [](auto& b) { std::memcpy(b.data() + 13, "0 H Z", 5); }, true},
        {"a space, then a 0", [](auto& b) { std::memcpy(b.data() + 13, " \0 \0 ", 5); }, true},
        {"quality R, reserved 0",
         [](auto& b) {
             b[6] = 'R';
             b[7] = 0;
         },
         true},
        {"the last second of a leap-second minute", [](auto& b) { b[26] = 60; }, true},
        {"day 366", [&](auto& b) { word(b, 22, 366); }, true},
        {"a number with a space", [](auto& b) { b[5] = ' '; }, false},
        {"the number 0", [](auto& b) { std::memcpy(b.data(), "000000", 6); }, false},
        {"quality X", [](auto& b) { b[6] = 'X'; }, false},
        {"reserved byte not a space", [](auto& b) { b[7] = 'A'; }, false},
        {"year 1899", [&](auto& b) { word(b, 20, 1899); }, false},
        {"day 0", [&](auto& b) { word(b, 22, 0); }, false},
        {"hour 24", [](auto& b) { b[24] = 24; }, false},
        {"fraction 10000", [&](auto& b) { word(b, 28, 10000); }, false},
        {"little-endian", [](auto& b) { std::swap(b[20], b[21]), std::swap(b[22], b[23]); }, false},
        {"no blockette 1000", [&](auto& b) { word(b, 46, 0); }, false},
        {"a record length of 4096", [](auto& b) { b[54] = 12; }, false},
        {"a blockette chain back to itself", [&](auto& b) { word(b, 50, 48); }, false},
        {"a blockette out of the record", [&](auto& b) { word(b, 50, 510); }, false},
        {"a blockette of another kind", [&](auto& b) { addBlockette(b, 200); }, false},
        {"two blockettes 1000", [&](auto& b) { addBlockette(b, 1000), b[62] = 9; }, false},
        {"a span of samples of millennia",
         [&](auto& b) {
             word(b, 32, 0x8001);
             word(b, 34, 0x8001);
         },
         false},
    };
    for (const Case& c : cases) {
        std::array<std::uint8_t, 512> bytes = station.bytes;
        c.change(bytes);
        const std::optional<RecordHeader> read = ReadRecordHeader(bytes);
        if (c.read) {
            ExpectSameHeader(read, LibmseedHeader(bytes), c.what);
        } else {
            EXPECT_FALSE(read) << c.what;
        }
    }
}

}  // namespace
}  // namespace talo::seedlink
