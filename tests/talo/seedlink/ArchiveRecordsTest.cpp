// The archive's records for a resume: the headers of the station's records
// read as libmseed reads them, and resumes read in batches that give the
// same records in the same order whatever the batch, round the sequence's
// wrap, over files whose numbers jump back, and with records added while the
// resume goes on.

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
#include "talo/seedlink/Cursor.h"
#include "talo/seedlink/Packets.h"

namespace talo::seedlink {
namespace {

using testing::Archive;
using testing::kStart_ns;
using testing::MakeRecord;

constexpr std::int64_t kSecond_ns = 1'000'000'000;
constexpr std::int64_t kDay_ns = 86'400 * kSecond_ns;

// What libmseed reads of a record's header; nothing when it reads none.
std::optional<RecordHeader> LibmseedHeader(const std::array<std::uint8_t, 512>& bytes) {
    const miniseed::LogCapture quiet;  // its warnings about the changed headers
    // msr_unpack takes a pointer to bytes it may change, so it is given a copy and the caller's
    // record stays as it was.
    std::array<std::uint8_t, 512> copy = bytes;
    MSRecord* record = nullptr;
    if (msr_unpack(reinterpret_cast<char*>(copy.data()), 512, &record, 0, 0) != MS_NOERROR) {
        // The unpacking can fail after the record was allocated, so it is freed on this path too.
        msr_free(&record);
        return std::nullopt;
    }
    RecordHeader header;
    header.sequence = static_cast<std::uint32_t>(record->sequence_number);
    // libmseed counts time in microseconds, the header read by the station in nanoseconds, hence
    // the factor of 1000.
    header.start_ns = static_cast<std::int64_t>(record->starttime) * 1000;
    // msr_endtime gives the time of the last sample, not the time just after it; `end_ns` must
    // mean the same.
    header.end_ns = static_cast<std::int64_t>(msr_endtime(record)) * 1000;
    header.location = record->location;
    header.channel = record->channel;
    msr_free(&record);
    return header;
}

// A failed ASSERT leaves only this helper, and the calling test goes on. The two at the top keep
// the comparisons from dereferencing an empty optional, but a caller that uses `read` afterwards
// must check it again.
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
    events::PointFeed events;
    // The sink and the point feed are declared before the record feed that uses them, so they are
    // destroyed after it.
    Collected sink;
    archive::RecordFeed feed(events, setup);
    feed.AddSink(sink);
    feed.Start();
    // The remainder takes kStart_ns back to the start of its UTC day, and one day more gives the
    // next midnight. The points start 40 s before it, so the records lie on both sides of the
    // change of day.
    const std::int64_t midnight_ns = kStart_ns - kStart_ns % kDay_ns + kDay_ns;
    const auto points = static_cast<std::int64_t>(80 * rate_hz);
    for (std::int64_t n = 0; n < points; ++n) {
        // Each time is worked out from n and not by adding up rounded steps, so the rounding does
        // not build up over the run.
        const auto offset = std::llround(static_cast<double>(n) * 1e9 / rate_hz);
        // At 100 Hz there are 8000 points, and 2000 to 2099 are left out: the second that starts
        // 20 s into the run.
        if (n >= points / 4 && n < points / 4 + static_cast<std::int64_t>(rate_hz)) continue;
        for (int seismometer = 0; seismometer < 3; ++seismometer) {
            // Values run from -1000 to 999, so they fit 16 bits, and the 11 between seismometers
            // keeps the three channels from holding the same samples.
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
        // Guards the loop below, which would pass without checking anything if the feed had made
        // no records.
        ASSERT_GT(records.size(), 6u) << c.rate_hz;
        for (const archive::Record& record : records) {
            const std::string what =
                std::to_string(c.rate_hz) + " Hz, record " + std::to_string(record.sequence);
            const std::optional<RecordHeader> read = ReadRecordHeader(record.bytes);
            ExpectSameHeader(read, LibmseedHeader(record.bytes), what);
            // ExpectSameHeader has already reported a missing header; this only avoids reading
            // from it. The checks after it compare with what the feed says of its own record, so a
            // mistake shared with libmseed would show as well.
            if (!read) continue;
            EXPECT_EQ(read->sequence, record.sequence) << what;
            EXPECT_EQ(read->start_ns, record.start_ns) << what;
        }
    }
}

// A station's record with one change to its header: read as libmseed reads
// it, or not read at all when it is not a record of the station's.
TEST(SeedLinkRecordHeader, ChangedHeadersReadAsLibmseedOrNotAtAll) {
    // The start is 1.2345 s after kStart_ns, so the header's fraction field, which counts 0.0001
    // s, is not zero and takes part in the comparison.
    const archive::Record station = MakeRecord(123'456, "HHZ", kStart_ns + 1'234'500'000);
    // Writes 16 bits high byte first, the byte order of the station's headers: 366 becomes 0x01
    // 0x6e.
    const auto word = [](std::array<std::uint8_t, 512>& bytes, std::size_t at, std::uint16_t v) {
        bytes[at] = static_cast<std::uint8_t>(v >> 8);
        bytes[at + 1] = static_cast<std::uint8_t>(v);
    };
    // A blockette after the record's blockette 1000 (at 48), at 56.
    const auto addBlockette = [&](std::array<std::uint8_t, 512>& bytes, std::uint16_t type) {
        // Byte 50 is where blockette 1000 says where the next one starts, byte 58 the same field
        // of the new one, with 0 ending the chain. Byte 39 holds the number of blockettes and has
        // to agree with the chain. The new blockette's own values start at byte 60 and are set by
        // each case.
        word(bytes, 50, 56);
        word(bytes, 56, type);
        word(bytes, 58, 0);
        bytes[39] = 2;
    };
    using Change = std::function<void(std::array<std::uint8_t, 512>&)>;
    // With `read` true the result must equal libmseed's; with false the header must be refused,
    // and libmseed is not asked.
    struct Case {
        const char* what;
        Change change;
        bool read;
    };
    const std::vector<Case> cases = {
        {"as made", [](auto&) {}, true},
        {"a time correction not yet applied",
         [&](auto& b) {
             // Bytes 40 to 43 are one signed 32-bit correction in units of 0.0001 s, so 1234 moves
             // the start by 0.1234 s. The negative case below, 0xffffff00, is -256 and moves it
             // back by 0.0256 s.
             word(b, 40, 0);
             word(b, 42, 1234);
         },
         true},
        {"a time correction applied",
         [&](auto& b) {
             word(b, 42, 1234);
             // This flag says the correction is already in the start time, so the reader must not
             // add it a second time.
             b[36] |= 0x02;
         },
         true},
        {"a negative time correction", [&](auto& b) { word(b, 40, 0xffff), word(b, 42, 0xff00); },
         true},
        {"a leap second within the record", [](auto& b) { b[36] |= 0x10; }, true},
        {"microseconds of blockette 1001",
         [&](auto& b) {
             addBlockette(b, 1001);
             // The sixth byte of blockette 1001 holds microseconds to add to the start, finer than
             // the header's 0.0001 s.
             b[61] = 37;
         },
         true},
        {"negative microseconds of blockette 1001",
         [&](auto& b) {
             addBlockette(b, 1001);
             // The byte is signed: -20 is stored as 236, and a reader taking it as unsigned would
             // be 256 us late.
             b[61] = static_cast<std::uint8_t>(-20);
         },
         true},
        {"the rate of blockette 100",
         [&](auto& b) {
             addBlockette(b, 100);
             // Blockette 100 gives the rate as a float, which replaces the one worked out from the
             // header's two rate words and so changes the end time. 250.0f is 0x437a0000, written
             // as the words 0x437a and 0x0000.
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
             // Both rate words are -32767, which means one sample every 32767 * 32767 s, about 34
             // years. Ten samples would already pass the 292 years that 64-bit nanoseconds can
             // hold, so the end time cannot be given and the header must be refused.
             word(b, 32, 0x8001);
             word(b, 34, 0x8001);
         },
         false},
    };
    for (const Case& c : cases) {
        // Each case changes a fresh copy, so no change carries over into the next.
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

// Records of numbers in the order written, the channels in turn, each a
// second after the one before on its channel; samples count from `first`.
struct Written {
    std::vector<std::uint32_t> numbers;
    std::int64_t start_ns = kStart_ns;
    // Lets a case mark a run of records: the older run starts at -100'000, so its samples are
    // negative and can be told from newer ones with the same sequence numbers.
    std::int32_t firstSample = 0;
    std::vector<std::string> channels = {"HHZ", "HHN", "HHE"};
};

std::vector<std::uint32_t> Numbers(std::uint32_t first, int count) {
    std::vector<std::uint32_t> numbers;
    // The step goes through NextSequence and not ++, so a run such as Numbers(999'980, 80) carries
    // on round the wrap.
    for (int i = 0; i < count; ++i, first = archive::NextSequence(first)) numbers.push_back(first);
    return numbers;
}

std::vector<std::uint32_t> Joined(std::vector<std::vector<std::uint32_t>> runs) {
    std::vector<std::uint32_t> all;
    for (const auto& run : runs) all.insert(all.end(), run.begin(), run.end());
    return all;
}

std::vector<archive::Record> Records(const Written& written) {
    std::vector<archive::Record> records;
    for (std::size_t i = 0; i < written.numbers.size(); ++i) {
        // With three channels, records 0 to 2 are step 0 and 3 to 5 step 1. In a run numbered from
        // 1, number 31 is record 30, so step 10: it starts 10 s after start_ns. The expected lists
        // below rest on this.
        const auto step = static_cast<std::int64_t>(i / written.channels.size());
        records.push_back(MakeRecord(written.numbers[i],
                                     written.channels[i % written.channels.size()],
                                     written.start_ns + step * kSecond_ns, 100,
                                     written.firstSample + static_cast<std::int32_t>(step)));
    }
    return records;
}

struct Drained {
    std::vector<std::uint32_t> sequences;
    std::vector<std::int32_t> firstSamples;
    Cursor::Step last = Cursor::Step::kWait;
    std::size_t mostHeld = 0;
    int refills = 0;
};

// Every packet of the cursor, refilled on kArchive, up to its first wait or end.
Drained Drain(Cursor& cursor, std::size_t bound) {
    Drained drained;
    std::string packets;
    // Read before the first Next(), as a new cursor may already hold a batch.
    drained.mostHeld = cursor.ArchiveLeft();
    // The bound ends a cursor that would never wait or end. `last` is then kPacket or kArchive,
    // which no case expects, so the test fails instead of hanging.
    for (std::size_t steps = 0; steps < bound; ++steps) {
        drained.last = cursor.Next(packets);
        if (drained.last == Cursor::Step::kArchive) {
            // kArchive brings no packet: it says the batch is used up, and the cursor gets further
            // only after Refill().
            cursor.Refill();
            ++drained.refills;
            drained.mostHeld = std::max(drained.mostHeld, cursor.ArchiveLeft());
        } else if (drained.last != Cursor::Step::kPacket) {
            break;
        }
    }
    // Next() adds to the end of `packets`, so the string holds the whole transfer and is cut here
    // into packets of equal size.
    for (std::size_t at = 0; at + kPacketBytes <= packets.size(); at += kPacketBytes) {
        const std::string packet = packets.substr(at, kPacketBytes);
        // A packet whose number cannot be read counts as 0, which is not a station's number, so
        // the comparison with the expected list fails.
        drained.sequences.push_back(PacketSequence(packet).value_or(0));
        const std::vector<std::int32_t> samples = testing::Samples(packet.substr(kHeaderBytes));
        drained.firstSamples.push_back(samples.empty() ? 0 : samples.front());
    }
    return drained;
}

TEST(SeedLinkArchiveBatches, EveryResumeGivesTheSameRecordsWhateverTheBatch) {
    TransferRequest chosen;
    chosen.sequence = 1;
    // HH? takes in the three channels and !HHN takes one out again, which leaves HHZ and HHE. The
    // begin time holds along with the sequence: from number 1, but nothing before the tenth
    // second.
    chosen.selectors = {*ParseSelector("HH?"), *ParseSelector("!HHN")};
    chosen.begin_ns = kStart_ns + 10 * kSecond_ns;
    TransferRequest window;
    window.mode = TransferMode::kWindow;
    window.begin_ns = kStart_ns + 10 * kSecond_ns;
    // The end falls within step 90, whose records start at 90 s and are still sent; those of step
    // 91 are not. Steps 10 to 90 are 81 steps of three records, the 243 numbers from 31 on.
    window.end_ns = kStart_ns + 90'500'000'000;
    const auto from = [](std::uint32_t sequence) {
        TransferRequest request;
        request.sequence = sequence;
        return request;
    };
    // 40 numbers in an order of many stretches: 1, 18, 35, 11, 28, ...
    std::vector<std::uint32_t> shuffled;
    // 41 is prime, so the products leave each of the remainders 1 to 40 exactly once and never 0.
    for (std::uint32_t i = 1; i <= 40; ++i) shuffled.push_back(i * 17 % 41);
    std::vector<std::uint32_t> chosenNumbers;
    for (std::uint32_t s = 31; s <= 300; ++s) {
        // Number s is record s - 1, so a remainder of 1 is HHZ, 2 is HHN and 0 is HHE; leaving out
        // 2 drops HHN.
        if (s % 3 != 2) chosenNumbers.push_back(s);  // HHZ and HHE from the 11th second
    }
    struct Case {
        const char* what;
        std::vector<Written> archive;  // written in turn
        std::size_t ring;              // the newest records the ring holds; 0: none
        TransferRequest request;
        std::vector<std::uint32_t> expected;
        Cursor::Step last = Cursor::Step::kWait;
    };
    // Records are expected in the order of their numbers, not of the file: with 1 to 20, 500 to
    // 520 and 21 to 40 written in turn, a resume from 1 gives 1 to 40 and then 500 to 520. The
    // first case starts 60 s before midnight, so its 400 records lie in two days. Asking for 10
    // where the oldest is 1000 gives all that is held. Only the time window ends; the others wait
    // for new records.
    const std::vector<Case> cases = {
        {"across midnight and the wrap",
         {{Numbers(999'900, 400), 1'774'655'940'000'000'000}},
         60,
         from(999'950),
         Numbers(999'950, 350)},
        {"older than all held", {{Numbers(1000, 90)}}, 30, from(10), Numbers(1000, 90)},
        {"an empty ring after a restart", {{Numbers(1, 60)}}, 0, from(31), Numbers(31, 30)},
        {"selectors and a begin time", {{Numbers(1, 300)}}, 50, chosen, chosenNumbers},
        {"a time window", {{Numbers(1, 300)}}, 60, window, Numbers(31, 243), Cursor::Step::kEnd},
        {"by time from before the archive",
         {{Numbers(1, 300)}},
         60,
         [] {
             TransferRequest r;
             r.begin_ns = kStart_ns - kDay_ns;
             return r;
         }(),
         Numbers(1, 300)},
        {"numbers that jump ahead and back in one file",
         {{Joined({Numbers(1, 20), Numbers(500, 21), Numbers(21, 20)}), kStart_ns, 0, {"HHZ"}}},
         0,
         from(1),
         Joined({Numbers(1, 40), Numbers(500, 21)})},
        {"numbers in no order", {{shuffled, kStart_ns, 0, {"HHZ"}}}, 0, from(1), Numbers(1, 40)},
        // The older records of 1 to 50, from before the sequence went round,
        // are left out for the newer ones.
        {"older records of the same numbers",
         {{Numbers(1, 50), kStart_ns, -100'000},
          {Numbers(999'980, 80), kStart_ns + 3600 * kSecond_ns}},
         20,
         from(999'985),
         Numbers(999'985, 75)},
    };
    for (const Case& c : cases) {
        test_support::TemporaryFolder folder("talo-batches");
        std::vector<archive::Record> all;
        for (const Written& written : c.archive) {
            for (const archive::Record& record : Records(written)) {
                Archive(folder.Path(), record);
                all.push_back(record);
            }
        }
        // A ring is made for one record at least, even where a case wants none; the loop below
        // then puts nothing in it. `c.ring` must not be greater than the number of records, or the
        // unsigned subtraction would wrap.
        RecordRing ring(std::max<std::size_t>(c.ring, 1));
        for (std::size_t i = all.size() - c.ring; i < all.size(); ++i) ring.Take(all[i]);
        // A batch of 1 needs a refill for each record, and 2 and 7 put the batch ends at different
        // places against the jumps and the change of day. The result must be the same for all
        // sizes.
        for (const std::size_t batch : {std::size_t{1}, std::size_t{2}, std::size_t{7},
                                        std::size_t{100}, kArchiveBatchRecords}) {
            const std::string what = std::string(c.what) + ", batches of " + std::to_string(batch);
            const ArchiveRecords archive(folder.Path(), testing::kCodes, batch);
            Cursor cursor(ring, &archive, c.request);
            // With batches of 1 a record takes about two steps, a refill and a packet, so four per
            // record is ample for a resume that works.
            const Drained drained = Drain(cursor, 4 * all.size() + 100);
            EXPECT_EQ(drained.sequences, c.expected) << what;
            EXPECT_EQ(drained.last, c.last) << what;
            // The cursor may hold one batch at most, whatever the length of the resume; this is
            // the point of reading in batches.
            EXPECT_LE(drained.mostHeld, batch) << what;
            EXPECT_TRUE(std::all_of(drained.firstSamples.begin(), drained.firstSamples.end(),
                                    [](std::int32_t sample) { return sample >= 0; }))
                << what << ": a record from before the wrap was sent";
        }
    }
}

// Records the station adds while a resume goes on are read by the resume's
// next batches once the ring has moved past them: at the end of the newest
// day's file, in an older day's file, where the station writes them when its
// clock was set back, and in the files of a day begun since.
TEST(SeedLinkArchiveBatches, RecordsAddedWhileAResumeGoesOnAreReadByItsNextBatches) {
    // The run is followed by hand here, without a cursor or a ring, so that files can be changed
    // between two batches.
    test_support::TemporaryFolder folder("talo-batches");
    const std::int64_t midnight_ns = kStart_ns - kStart_ns % kDay_ns + kDay_ns;
    const auto write = [&](const Written& written) {
        for (const archive::Record& record : Records(written)) Archive(folder.Path(), record);
    };
    write({Numbers(1, 30), midnight_ns - 3600 * kSecond_ns});  // the day before
    write({Numbers(31, 60), midnight_ns + 1800 * kSecond_ns});
    const ArchiveRecords archive(folder.Path(), testing::kCodes, 4);
    const Wants all = [](const RecordHeader&) { return true; };
    // The 91 is the number the run stops before: the archive holds 1 to 90 now, so 20 to 90 are
    // due, four at a time.
    ArchiveRun run = archive.FromSequence(20, {91, 10}, all);
    std::vector<std::uint32_t> sequences;
    const auto take = [&] {
        EXPECT_LE(run.entries.size(), 4u);
        for (const ArchiveEntry& entry : run.entries) sequences.push_back(entry.sequence);
    };
    take();
    // 71 records are due and a batch holds four, so the run cannot be over yet. Were it over, the
    // additions below would not be tested.
    ASSERT_TRUE(run.more);
    archive.NextBatch(run, {91, 10}, all);
    take();
    // The clock set back an hour over midnight, then on again.
    write({Numbers(91, 30), midnight_ns - 1800 * kSecond_ns});
    // After two full batches the run has given 20 to 27 and is still in the older day's file, to
    // which 91 to 120 have just been added. They must wait until 31 to 90 of the newer day have
    // been read. These next 30 go at the end of that day's file, and the last 30 into a day that
    // had no file when the run began.
    write({Numbers(121, 30), midnight_ns + 2000 * kSecond_ns});
    write({Numbers(151, 30), midnight_ns + kDay_ns});
    for (int batches = 0; run.more && batches < 100; ++batches) {
        // The stop moves from 91 to 171, so the same run must go on into the records added since
        // and leave 171 to 180 alone. The limit of 100 batches only ends a run that never
        // finishes; the 143 records left need 36 full ones.
        archive.NextBatch(run, {171, 10}, all);
        take();
    }
    EXPECT_FALSE(run.more);
    // 20 to 170 are 151 numbers, each once and in order, though 91 to 120 lie in an earlier file
    // than 31 to 90.
    EXPECT_EQ(sequences, Numbers(20, 151));
}

}  // namespace
}  // namespace talo::seedlink
