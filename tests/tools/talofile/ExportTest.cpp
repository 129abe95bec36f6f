// The traces talofile exports: times, rates and codes worked out from an
// event file's header (common/eventexport), and the miniSEED, SAC and CSV
// bytes, read back.

#include <gtest/gtest.h>
#include <libmseed.h>

#include <bit>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/eventexport/ExportTrace.h"
#include "tools/talofile/Cli.h"
#include "tools/talofile/TraceFormats.h"

namespace talofile {
namespace {

using eventexport::BandCode;
using eventexport::CivilFromSeconds;
using eventexport::CivilTime;
using eventexport::ComponentCode;
using eventexport::DaysFromCivil;
using eventexport::EncodeMiniSeed;
using eventexport::MakeTrace;
using eventexport::StationCode;
using eventexport::Trace;
using eventexport::TraceOptions;

// An event image as the station writes it: the header, then `points`.
eventformat::EventImage MakeImage(eventformat::EventHeader header,
                                  const std::vector<std::int16_t>& points) {
    // The header and points go through the encoder and back, so MakeTrace is tested on an image
    // decoded from bytes and not on the header struct itself. The result is dereferenced at once,
    // so a caller must pass a header and points that encode to a decodable image.
    return *eventformat::DecodeEventImage(eventformat::EncodeEvent(header, points));
}

// The recording runs 10 s, from 14:37:00 to 14:37:10, so a test picks the estimated rate by its
// number of points: 500 give 50 Hz, 2500 give 250 Hz. Degrees and thousandths each carry the sign:
// -35 and -250 make -35.25. Tests that need another header change their own copy.
eventformat::EventHeader DemoHeader() {
    eventformat::EventHeader h;
    h.Year = 2026;
    h.Month = 3;
    h.Day = 27;
    h.StartHour = 14;
    h.StartMinute = 37;
    h.StartSecond = 0;
    h.EndHour = 14;
    h.EndMinute = 37;
    h.EndSecond = 10;
    h.OrientationCode = 'Z';
    h.LatitudeDegrees = -35;
    h.LatitudeThousandths = -250;
    h.LongitudeDegrees = 149;
    h.LongitudeThousandths = 125;
    h.StationName = "Kez-1 Ridge";
    return h;
}

// The points climb by 37 from -952 (2048 - 3000) to 6411 (199 * 37 - 952) and start again every
// 200 points. A trace so has small steps and, at each restart, a drop of 7363 counts. The SAC test
// relies on -952 being the lowest value.
std::vector<std::int16_t> Ramp(std::size_t count) {
    std::vector<std::int16_t> points(count);
    for (std::size_t i = 0; i < count; ++i) {
        points[i] = static_cast<std::int16_t>(2048 + static_cast<int>(i % 200) * 37 - 3000);
    }
    return points;
}

// Each date is turned into days since 1970-01-01 and back again, the way back with a time of day
// added, so the two functions are checked against fixed numbers and not just against each other.
TEST(ExportTime, CivilDatesBothWays) {
    struct Case {
        int year, month, day, dayOfYear;
        std::int64_t days;
    };
    // The dates sit where calendars go wrong: the leap day of 2000 (31 + 29 = day 60), the last
    // day of a leap year (366), the day before the epoch (-1), and 2100, which is no leap year, so
    // that March 1 is again day 60 (31 + 28 + 1).
    const Case cases[] = {{1970, 1, 1, 1, 0},         {2000, 2, 29, 60, 11016},
                          {2024, 12, 31, 366, 20088}, {2026, 3, 27, 86, 20539},
                          {1969, 12, 31, 365, -1},    {2100, 3, 1, 60, 47541}};
    for (const Case& c : cases) {
        EXPECT_EQ(DaysFromCivil(c.year, c.month, c.day), c.days) << c.year << "-" << c.month;
        // 3723 s are 1 h 2 min 3 s. For 1969-12-31 the sum is -86400 + 3723 = -82677, so the day
        // has to be rounded down: a division that cuts toward zero would give day 0 and a negative
        // time of day.
        const CivilTime t = CivilFromSeconds(c.days * 86400 + 3723);
        EXPECT_EQ(t.year, c.year);
        EXPECT_EQ(t.month, c.month);
        EXPECT_EQ(t.day, c.day);
        EXPECT_EQ(t.dayOfYear, c.dayOfYear);
        EXPECT_EQ(t.hour, 1);
        EXPECT_EQ(t.minute, 2);
        EXPECT_EQ(t.second, 3);
    }
}

TEST(ExportCodes, BandStationAndComponent) {
    // The short-period bands of the station's seismometers.
    const std::pair<double, char> bands[] = {
        {5000, 'G'}, {1000, 'G'}, {999, 'D'},  {250, 'D'},   {100, 'E'},  {80, 'E'},
        {79.9, 'S'}, {10, 'S'},   {9.9, 'M'},  {1.01, 'M'},  {1, 'L'},    {0.5, 'L'},
        {0.1, 'V'},  {0.05, 'V'}, {0.01, 'U'}, {0.005, 'U'}, {0.001, 'R'}};
    // The pairs stand on both sides of the limits. A rate equal to the lower limit belongs to the
    // band above at 1000, 250, 80 and 10 Hz, but 1 Hz itself is already L, and only a rate over it
    // is M.
    for (const auto& [rate, band] : bands) EXPECT_EQ(BandCode(rate), band) << rate;
    // Only letters and digits stay, in capitals, and the code is cut to five characters, the width
    // of a SEED station code: "Kez-1 Ridge" becomes KEZ1RIDGE, then KEZ1R.
    EXPECT_EQ(StationCode("Kez-1 Ridge"), "KEZ1R");
    EXPECT_EQ(StationCode("ab"), "AB");
    // A name that leaves no usable character gets the fixed code TALO, whether it was empty or
    // just blanks and dashes.
    EXPECT_EQ(StationCode(" -- "), "TALO");
    EXPECT_EQ(StationCode(""), "TALO");
    // The accented letters are two bytes each in UTF-8. None of those bytes is an ASCII letter or
    // digit, so they drop out and the t alone remains.
    EXPECT_EQ(StationCode("\xC3\xA9t\xC3\xA9"), "T");
    EXPECT_EQ(ComponentCode('Z'), 'Z');
    EXPECT_EQ(ComponentCode('n'), 'N');
    EXPECT_EQ(ComponentCode('e'), 'E');
    EXPECT_EQ(ComponentCode('v'), 'V');
    EXPECT_EQ(ComponentCode('1'), '1');
    // X stands in for a code that is no letter or digit, here a blank and a value too wide for one
    // character. Letters are made capitals and digits pass as they are.
    EXPECT_EQ(ComponentCode(' '), 'X');
    EXPECT_EQ(ComponentCode(0x2D00), 'X');
}

// With no options given, everything comes from the header: 500 points over 10 s give 50 Hz, which
// lies in band S (10 to below 80 Hz), so orientation Z makes the channel SHZ. The header's clock
// is taken as UTC, and the network falls back to XX.
TEST(ExportTrace, FromTheHeaderWithTheRateEstimated) {
    const eventformat::EventImage image = MakeImage(DemoHeader(), Ramp(500));
    const Trace trace = MakeTrace("A.ABC", image, {});
    EXPECT_EQ(trace.samples.size(), 500U);
    // The counts are exported as recorded, negative ones included: the second point is -915.
    EXPECT_EQ(trace.samples[1], 2048 + 37 - 3000);
    EXPECT_TRUE(trace.rateEstimated);
    EXPECT_DOUBLE_EQ(trace.rate, 50.0);
    EXPECT_EQ(trace.headerSeconds, 10);
    EXPECT_EQ(trace.startSeconds, DaysFromCivil(2026, 3, 27) * 86400 + 14 * 3600 + 37 * 60);
    EXPECT_EQ(trace.endSeconds, trace.startSeconds + 10);
    EXPECT_EQ(trace.network, "XX");
    EXPECT_EQ(trace.station, "KEZ1R");
    EXPECT_EQ(trace.location, "");
    EXPECT_EQ(trace.channel, "SHZ");
    EXPECT_NEAR(trace.latitude, -35.25, 1e-9);
    EXPECT_NEAR(trace.longitude, 149.125, 1e-9);
}

// Options take precedence over what the header would give. A rate of 100 switches the estimate off
// and also moves the band from S to E, so the channel is EHZ although no channel was named.
TEST(ExportTrace, OptionsAndTheUtcOffset) {
    TraceOptions options;
    options.rate = 100;
    options.utcOffsetSeconds = 2 * 3600 + 1800;  // the clock 2.5 hours ahead of UTC
    options.network = "AM";
    options.station = "R0CAF";
    options.location = "00";
    const Trace trace = MakeTrace("A.ABC", MakeImage(DemoHeader(), Ramp(50)), options);
    EXPECT_FALSE(trace.rateEstimated);
    EXPECT_EQ(trace.rate, 100);
    EXPECT_EQ(trace.channel, "EHZ");
    EXPECT_EQ(trace.station, "R0CAF");
    // The offset is how far the clock runs ahead, so it is subtracted: 14:37 less 2:30 is 12:07
    // UTC.
    const CivilTime start = CivilFromSeconds(trace.startSeconds);
    EXPECT_EQ(start.hour, 12);
    EXPECT_EQ(start.minute, 7);
    // A channel given whole also decides the component: its last letter N wins over the header's
    // orientation Z.
    options.channel = "EHN";
    EXPECT_EQ(MakeTrace("A.ABC", MakeImage(DemoHeader(), Ramp(50)), options).component, 'N');
}

// An end earlier in the day than the start is taken to be on the next day: 23:59:55 to 00:00:05 is
// 10 s, and 1000 points in it make 100 Hz. Without that step the length would be negative and no
// rate could be estimated.
TEST(ExportTrace, ARecordingOverMidnightEndsTheDayAfter) {
    eventformat::EventHeader h = DemoHeader();
    h.StartHour = 23;
    h.StartMinute = 59;
    h.StartSecond = 55;
    h.EndHour = 0;
    h.EndMinute = 0;
    h.EndSecond = 5;
    const Trace trace = MakeTrace("A.ABC", MakeImage(h, Ramp(1000)), {});
    EXPECT_EQ(trace.headerSeconds, 10);
    EXPECT_DOUBLE_EQ(trace.rate, 100);
}

// MakeTrace must throw FileError for a header it can't turn into times, with a message that names
// the file and the part at fault. The plain function pointers work because the lambdas capture
// nothing.
TEST(ExportTrace, HeadersItCannotExport) {
    struct Case {
        const char* what;
        void (*change)(eventformat::EventHeader&);
        const char* message;
    };
    // The last case has valid times, but start and end fall in the same second, so there is no
    // length to divide the points by. Only that case depends on no rate being given in the
    // options.
    const Case cases[] = {
        {"month 13", [](eventformat::EventHeader& h) { h.Month = 13; }, "A.ABC: the header's date"},
        {"Feb 30", [](eventformat::EventHeader& h) { h.Month = 2, h.Day = 30; }, "no date"},
        {"hour 24", [](eventformat::EventHeader& h) { h.StartHour = 24; }, "start time"},
        {"second 60", [](eventformat::EventHeader& h) { h.EndSecond = 60; }, "end time"},
        {"no time to estimate from",
         [](eventformat::EventHeader& h) { h.EndMinute = 37, h.EndSecond = 0; }, "give --rate"},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh header, so that one case's change can't cause the next
        // one's error.
        eventformat::EventHeader h = DemoHeader();
        c.change(h);
        try {
            MakeTrace("A.ABC", MakeImage(h, Ramp(10)), {});
            // Reached only when MakeTrace returned without throwing. ADD_FAILURE doesn't end the
            // test, so the remaining cases still run.
            ADD_FAILURE() << c.what << ": no error";
        } catch (const FileError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
                << c.what << ": " << error.what();
        }
    }
}

// One trace put together again from its run of records. The start, in libmseed's microseconds
// since 1970, and the rate are those of the first record. The samples are 32-bit because that is
// what libmseed decodes Steim2 into.
struct ReadBack {
    std::string source;  // NET_STA_LOC_CHAN
    hptime_t start = 0;
    double rate = 0;
    std::vector<std::int32_t> samples;
};

// Splits the bytes into 512-byte records, lets libmseed unpack each, and appends its samples to
// the current trace as long as the source name stays the same. Two neighbouring traces with equal
// codes would therefore come back as one, so a test with several traces must give them different
// channels.
std::vector<ReadBack> ReadMiniSeed(const std::vector<std::uint8_t>& bytes) {
    std::vector<ReadBack> traces;
    EXPECT_EQ(bytes.size() % 512, 0U);
    for (std::size_t at = 0; at + 512 <= bytes.size(); at += 512) {
        // msr_unpack allocates the record itself when the pointer is null, so each turn starts
        // with null and ends with msr_free.
        MSRecord* msr = nullptr;
        // libmseed wants a writable char buffer and keeps a pointer to it in the MSRecord, so the
        // copy has to live until msr_free.
        std::vector<char> record(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                 bytes.begin() + static_cast<std::ptrdiff_t>(at + 512));
        EXPECT_EQ(msr_unpack(record.data(), 512, &msr, 1, 0), MS_NOERROR);
        // EXPECT_EQ only notes a failure and goes on, and ASSERT_EQ can't be used in a function
        // that returns a value, so this check keeps a failed unpack from being dereferenced.
        if (msr == nullptr) break;
        EXPECT_EQ(msr->encoding, DE_STEIM2);
        char source[64];
        // The last argument, 0, leaves the quality letter out of the name. An empty location shows
        // as two underscores in a row, as in XX_KEZ1R__DHZ.
        msr_srcname(msr, source, 0);
        if (traces.empty() || traces.back().source != source) {
            // msr_nomsamprate works the rate out from the factor and multiplier of the record's
            // fixed header, so the tests check those two fields.
            traces.push_back({source, msr->starttime, msr_nomsamprate(msr), {}});
        }
        const auto* samples = static_cast<const std::int32_t*>(msr->datasamples);
        // The samples belong to msr and go away with msr_free, so they are copied first.
        traces.back().samples.insert(traces.back().samples.end(), samples,
                                     samples + msr->numsamples);
        msr_free(&msr);
    }
    return traces;
}

// Two traces go into one byte stream and must come back in order, each with its own codes and
// every sample. 2500 points in 10 s are 250 Hz, the lowest rate of band D, hence DHZ and DHN.
TEST(ExportMiniSeed, SamplesTimeRateAndCodesReadBack) {
    Trace z = MakeTrace("A.ABC", MakeImage(DemoHeader(), Ramp(2500)), {});
    eventformat::EventHeader north = DemoHeader();
    north.OrientationCode = 'N';
    Trace n = MakeTrace("B.ABC", MakeImage(north, Ramp(2500)), {});
    // The two ends of the 16-bit range side by side make a difference of 65535. That overflows
    // 16-bit arithmetic and is too wide for Steim2's 15-bit differences, so the encoder has to use
    // its 30-bit form here.
    n.samples[7] = -32768;
    n.samples[8] = 32767;
    const std::vector<ReadBack> traces = ReadMiniSeed(EncodeMiniSeed({z, n}));
    ASSERT_EQ(traces.size(), 2U);
    EXPECT_EQ(traces[0].source, "XX_KEZ1R__DHZ");
    EXPECT_EQ(traces[1].source, "XX_KEZ1R__DHN");
    EXPECT_EQ(traces[0].start, MS_EPOCH2HPTIME(z.startSeconds));
    EXPECT_DOUBLE_EQ(traces[0].rate, 250.0);
    EXPECT_EQ(traces[0].samples, z.samples);
    EXPECT_EQ(traces[1].samples, n.samples);
}

// 500 / 7 is 71.428571... Hz, which the fixed header can hold only as a pair of 16-bit integers,
// factor and multiplier. The rate read back is therefore compared within 1e-4 and not for
// equality.
TEST(ExportMiniSeed, AnEstimatedRateThatIsNoWholeNumber) {
    eventformat::EventHeader h = DemoHeader();
    h.EndSecond = 7;  // 500 points in 7 s
    const Trace trace = MakeTrace("A.ABC", MakeImage(h, Ramp(500)), {});
    const std::vector<ReadBack> traces = ReadMiniSeed(EncodeMiniSeed({trace}));
    ASSERT_EQ(traces.size(), 1U);
    EXPECT_NEAR(traces[0].rate, 500.0 / 7, 1e-4);
    EXPECT_EQ(traces[0].samples.size(), 500U);
}

// The archive's times to the microsecond and its clock's state (its
// records' blockette 1001 and "clock locked" flag) in the records of an
// event exported or downloaded with them; the event file's whole seconds
// alone give records of the fixed header only.
TEST(ExportMiniSeed, TheArchivesMicrosecondsAndClockStateGoIntoTheRecords) {
    struct Case {
        const char* what;
        std::int64_t microseconds;
        std::optional<miniseed::RecordTiming> clock;
    };
    // SEED's start time counts in steps of 100 us, so 123456 us are 1234 steps and 56 us left
    // over, which blockette 1001 has to carry. 999999 us is one short of the next second and must
    // not be rounded up into it. An unsynchronised clock still gets the blockette, with quality 0
    // and the flag clear.
    for (const Case& c : {Case{"the header's whole second", 0, std::nullopt},
                          Case{"the archive's 123456 us, synchronised", 123'456, {{90, true}}},
                          Case{"the archive's 999999 us, unsynchronised", 999'999, {{0, false}}}}) {
        Trace trace = MakeTrace("A.ABC", MakeImage(DemoHeader(), Ramp(2500)), {});
        // MakeTrace has only the event file's whole seconds, so the finer time and the clock's
        // state are set on the finished trace, before it is encoded.
        trace.startMicroseconds = c.microseconds;
        trace.clock = c.clock;
        const std::vector<std::uint8_t> bytes = EncodeMiniSeed({trace});
        const std::vector<ReadBack> traces = ReadMiniSeed(bytes);
        ASSERT_EQ(traces.size(), 1U) << c.what;
        EXPECT_EQ(traces[0].start, MS_EPOCH2HPTIME(trace.startSeconds) + c.microseconds) << c.what;
        EXPECT_EQ(traces[0].samples, trace.samples) << c.what;
        // ReadMiniSeed keeps only the first record's start and no blockettes, so the records are
        // walked again here. 2500 points need more than one record, and each must carry the
        // clock's state.
        for (std::size_t at = 0; at + 512 <= bytes.size(); at += 512) {
            std::vector<char> record(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                     bytes.begin() + static_cast<std::ptrdiff_t>(at + 512));
            MSRecord* msr = nullptr;
            // A data flag of 0 unpacks the headers alone, which is enough for the blockette and
            // the flags.
            ASSERT_EQ(msr_unpack(record.data(), 512, &msr, 0, 0), MS_NOERROR);
            // The blockette must be there exactly when a clock was set. ASSERT_EQ ends the test on
            // a mismatch, so the dereference below never meets a null pointer.
            ASSERT_EQ(msr->Blkt1001 != nullptr, c.clock.has_value()) << c.what << " at " << at;
            if (c.clock) {
                EXPECT_EQ(msr->Blkt1001->timing_qual, c.clock->quality) << c.what;
                EXPECT_EQ((msr->fsdh->io_flags & miniseed::kClockLockedFlag) != 0,
                          c.clock->clockLocked)
                    << c.what;
            }
            msr_free(&msr);
        }
    }
}

// Reads four bytes, lowest first, as the SAC file is written. The top byte is made unsigned before
// the shift, since as a plain int a byte of 0x80 or more would be shifted into the sign bit. The
// caller must keep at + 3 within the bytes.
std::int32_t Int32At(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::int32_t>(bytes[at] | (bytes[at + 1] << 8U) | (bytes[at + 2] << 16U) |
                                     (static_cast<std::uint32_t>(bytes[at + 3]) << 24U));
}
// bit_cast keeps the 32 bits and reads them as a float; a normal conversion would turn the bit
// pattern into a large number.
float FloatAt(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return std::bit_cast<float>(Int32At(bytes, at));
}
// SAC texts have a fixed width, are padded with blanks and have no closing zero, so the padding is
// part of what is compared.
std::string TextAt(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t length) {
    return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
}

// A SAC header is 632 bytes: 70 floats from byte 0, 40 integers from byte 280 and the texts from
// byte 440. Hence the offsets 4 * n for floats and 280 + 4 * n for integers. The samples follow as
// floats.
TEST(ExportSac, HeaderWordsAndSamples) {
    TraceOptions options;
    options.rate = 100;
    // A clock one hour behind UTC: 14:37 in the header has to appear as 15:37 in the SAC time
    // words.
    options.utcOffsetSeconds = -3600;
    const Trace trace = MakeTrace("A.ABC", MakeImage(DemoHeader(), Ramp(300)), options);
    const std::vector<std::uint8_t> sac = EncodeSac(trace);
    // ASSERT_EQ and not EXPECT_EQ, because the readers below index the bytes without checking the
    // length.
    ASSERT_EQ(sac.size(), 632U + 4 * 300);
    EXPECT_FLOAT_EQ(FloatAt(sac, 4 * 0), 0.01F);                  // DELTA
    EXPECT_FLOAT_EQ(FloatAt(sac, 4 * 5), 0.0F);                   // B
    // The time of the last sample, not the end of the recording: 299 intervals of 0.01 s.
    EXPECT_FLOAT_EQ(FloatAt(sac, 4 * 6), 2.99F);                  // E
    EXPECT_FLOAT_EQ(FloatAt(sac, 4 * 31), -35.25F);               // STLA
    EXPECT_FLOAT_EQ(FloatAt(sac, 4 * 32), 149.125F);              // STLO
    EXPECT_FLOAT_EQ(FloatAt(sac, 4 * 1), -952.0F);                // DEPMIN
    EXPECT_FLOAT_EQ(FloatAt(sac, 4 * 58), 0.0F);                  // CMPINC of Z
    // SAC marks a field without a value by -12345, as a number here and as text in KHOLE below.
    EXPECT_FLOAT_EQ(FloatAt(sac, 4 * 3), -12345.0F);              // SCALE undefined
    // SAC gives the date as year and day of the year, so March 27 is 31 + 28 + 27 = 86. Seconds
    // and milliseconds are the two zeros, and 6 is the header version.
    const std::int32_t expected[] = {2026, 86, 15, 37, 0, 0, 6};  // NZYEAR .. NVHDR
    for (int i = 0; i < 7; ++i) EXPECT_EQ(Int32At(sac, 280 + 4 * i), expected[i]) << i;
    EXPECT_EQ(Int32At(sac, 280 + 4 * 9), 300);   // NPTS
    EXPECT_EQ(Int32At(sac, 280 + 4 * 15), 1);    // IFTYPE ITIME
    EXPECT_EQ(Int32At(sac, 280 + 4 * 35), 1);    // LEVEN
    EXPECT_EQ(TextAt(sac, 440, 8), "KEZ1R   ");  // KSTNM
    EXPECT_EQ(TextAt(sac, 464, 8), "-12345  ");  // KHOLE undefined
    EXPECT_EQ(TextAt(sac, 600, 8), "EHZ     ");  // KCMPNM
    EXPECT_EQ(TextAt(sac, 608, 8), "XX      ");  // KNETWK
    // Equality is right for these floats: each 16-bit count fits exactly into a float's 24-bit
    // mantissa.
    for (std::size_t i = 0; i < 300; ++i) {
        ASSERT_EQ(FloatAt(sac, 632 + 4 * i), static_cast<float>(trace.samples[i])) << i;
    }
}

// At 4 Hz the points are 0.25 s apart, so five points starting at 23:59:59 reach 00:00:00 of the
// next day. The fifth row shows that the date is worked out for each row and not copied from the
// header.
TEST(ExportCsv, TimesAndCounts) {
    TraceOptions options;
    options.rate = 4;
    eventformat::EventHeader h = DemoHeader();
    h.StartHour = 23;
    h.StartMinute = 59;
    h.StartSecond = 59;
    const std::string csv = EncodeCsv(MakeTrace("A.ABC", MakeImage(h, {1, -2, 3, 4, 5}), options));
    EXPECT_EQ(csv,
              "seconds,time,counts\n"
              "0.000000,2026-03-27T23:59:59.000000Z,1\n"
              "0.250000,2026-03-27T23:59:59.250000Z,-2\n"
              "0.500000,2026-03-27T23:59:59.500000Z,3\n"
              "0.750000,2026-03-27T23:59:59.750000Z,4\n"
              "1.000000,2026-03-28T00:00:00.000000Z,5\n");
}

}  // namespace
}  // namespace talofile
