// talofile import, run as an operator runs it: a miniSEED recording turned
// into an event file, that file replayed by the built talo (FILE mode,
// headless) until the station records an event of it, and the recorded event
// read back with the event format library; and recordings it refuses.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <libmseed.h>

#include "MiniSeedFiles.h"
#include "StationTest.h"
#include "common/eventformat/EventFormat.h"

#ifndef TALOFILE_PROGRAM
#error "TALOFILE_PROGRAM must name the built talofile; the e2e_tests target defines it"
#endif

namespace {

using e2e::RunOptions;
using e2e::RunResult;
using e2e::StationOptions;
using platform::signals::test::TraceSpec;
using platform::signals::test::WriteMiniSeed;

// A recording of kPoints samples fills an event exactly, so RecordedEnd, one past the last used
// word, is 100 + 25000 = 25100 in the checks below.
constexpr int kPoints = 25000;  // a whole event: words 100 to 25099
// Sample indexes, not words. At 100 Hz the quake starts at 20000 / 100 = 200 s and lasts 600
// samples, or 6 s. kQuakeLast is one past its end.
constexpr int kQuakeFirst = 20000;
constexpr int kQuakeLast = 20600;

// 250 s at 100 Hz: a murmur of a few counts, and from 200 s a quake a
// hundred times as large, decaying.
std::vector<std::int32_t> Recording() {
    // The values are computed from the index alone, so each run imports the same samples. The
    // offset of 5000 lies far outside the -2048 to 2047 the import writes by default, which means
    // a test passes only if the offset is taken out.
    std::vector<std::int32_t> samples;
    for (int i = 0; i < kPoints; ++i) {
        double value = 5000 + 8 * std::sin(i * 0.37) + 5 * std::sin(i * 1.1);
        if (i >= kQuakeFirst && i < kQuakeLast) {
            // t counts seconds from the quake's start. The amplitude falls from 1000 counts at t =
            // 0 to 1000 * exp(-3), about 50, at its end, while the murmur stays within 8 + 5 = 13
            // counts.
            const double t = (i - kQuakeFirst) / 100.0;
            value += 1000 * std::exp(-t / 2) * std::sin(i * 0.9);
        }
        samples.push_back(static_cast<std::int32_t>(std::lround(value)));
    }
    return samples;
}

// Reads and decodes an event file. A file that does not decode fails the test but does not stop
// it: the caller carries on with a default image, because a function that returns a value cannot
// use the ASSERT macros.
eventformat::EventImage ReadImage(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration. istreambuf_iterator passes whitespace bytes through unchanged, which a binary
    // file needs.
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    const auto image = eventformat::DecodeEventImage(bytes);
    if (!image) {
        ADD_FAILURE() << path << " is no event file";
        return {};
    }
    return *image;
}

class TalofileImportTest : public e2e::StationTest {
  protected:
    // Runs the built talofile on the test's own folder. The arguments name files relative to the
    // work folder, and the tests open the same files through Path().
    RunResult Talofile(std::vector<std::string> arguments) const {
        RunOptions run;
        run.arguments = std::move(arguments);
        return e2e::RunProgram(TALOFILE_PROGRAM, folder_, run);
    }
    std::filesystem::path Path(const std::string& name) const { return folder_.Work() / name; }
};

TEST_F(TalofileImportTest, ImportedRecordingReplaysRecordsAnEventAndKeepsItsSamples) {
    // The start is given a quarter of a second past the full second, so the header check also
    // covers how a fraction is dropped.
    WriteMiniSeed(Path("quake.mseed"), {TraceSpec{"BHZ", 100, 0.25, Recording()}});
    RunResult result = Talofile({"import", "quake.mseed", "--out", "QUAKES/IMPORT.DAT"});
    ASSERT_EQ(result.status, 0) << result.Describe();
    EXPECT_EQ(result.errors, "");

    const eventformat::EventImage imported = ReadImage(Path("QUAKES/IMPORT.DAT"));
    // The message indexes the list of problems, which is sound because it is evaluated only when
    // the assertion fails and the list therefore has an entry.
    ASSERT_TRUE(eventformat::Problems(imported).empty()) << eventformat::Problems(imported)[0];
    const eventformat::EventHeader& h = imported.header;
    EXPECT_EQ(h.FileFormatCode, eventformat::kFileFormatNew);
    EXPECT_EQ(h.RecordedEnd, 100 + kPoints);
    EXPECT_EQ((std::vector<int>{h.Year, h.Month, h.Day}), (std::vector<int>{2023, 11, 14}));
    // 22:13:20.25 and 250 s of points later.
    EXPECT_EQ((std::vector<int>{h.StartHour, h.StartMinute, h.StartSecond}),
              (std::vector<int>{22, 13, 20}));
    EXPECT_EQ((std::vector<int>{h.EndHour, h.EndMinute, h.EndSecond}),
              (std::vector<int>{22, 17, 30}));
    EXPECT_EQ(h.OrientationCode, 'Z');
    EXPECT_EQ(h.StationName, "TEST");
    EXPECT_EQ(
        (std::vector<int>{h.AdcValueAtZeroVoltsAgain, h.AdcValueAtMinVolts, h.AdcValueAtMaxVolts}),
        (std::vector<int>{0, -2048, 2047}));
    // Word 47 marks a recording brought in: it has no trigger and no pre-event half-buffers.
    EXPECT_EQ(imported.words.at(47), 1);
    // Copied out so that the points can be compared with the replayed and the exported ones
    // further down.
    const std::vector<std::int16_t> points(imported.Points().begin(), imported.Points().end());
    // The quake's largest swing is 90% of the converter's half range; the murmur stays small.
    const auto [low, high] = std::minmax_element(points.begin(), points.end());
    // 90% of 2047 is 1842.3, which gives 1842. The larger of the two sides is taken because the
    // quake's biggest swing may be downwards. Negating an int16_t yields an int, hence the cast on
    // the other argument.
    EXPECT_EQ(std::max(-*low, static_cast<int>(*high)), 1842);
    EXPECT_EQ(h.SeismometerMinimum, *low);
    EXPECT_EQ(h.SeismometerMaximum, *high);
    // The highest point must lie inside the quake, which shows that the samples kept their
    // positions and were not just scaled to the right size.
    EXPECT_GE(high - points.begin(), kQuakeFirst);
    EXPECT_LT(high - points.begin(), kQuakeLast);
    // Point 100 is murmur. At most 13 counts, scaled by 1842 over a swing of about 1000, come to
    // roughly 25. A leftover of the 5000 offset would go far beyond the limit of 30.
    EXPECT_LT(std::abs(points[100]), 30);

    // Replayed: the quake is reported (a key takes the report), and the event
    // recorded at the end of the pass holds the replayed points one for one.
    StationOptions options = StationOptions::Random();
    // Pinned for this test, while the rest of the options are whatever Random() gives. It has to
    // be set before the text is written to TALO.OPT, and that file has to be there before the
    // station starts.
    options.Set("SampleCountToSaveFile", "10");
    folder_.Write("TALO.OPT", options.Text(e2e::kDosLineEnd));
    RunOptions run;
    run.arguments = {"/I", "QUAKES\\IMPORT.DAT"};
    run.keyScript = "key x\nwait 300\nkey F10\ntype y\n";
    result = RunTalo(run);
    ASSERT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    // The 440 Hz tone among the recorded tones is taken as the sign that the quake was reported.
    EXPECT_NE(result.tones.find("440 Hz"), std::string::npos) << "no quake reported\n"
                                                              << result.Describe();
    std::vector<std::string> saved;
    for (const std::string& line : LogLines()) {
        // The text searched for is 12 characters long with its two spaces, so the file name starts
        // at `at + 12` and runs to the end of the line.
        const std::size_t at = line.find(" Saved file ");
        if (at == std::string::npos) continue;
        std::string name = line.substr(at + 12);
        // The log writes paths with backslashes. They are turned into slashes so that Path() and
        // talofile can open the file on the host.
        std::replace(name.begin(), name.end(), '\\', '/');
        saved.push_back(name);
    }
    // Exactly one event may be saved. The assertion also guards the uses of saved[0] that follow.
    ASSERT_EQ(saved.size(), 1U) << result.Describe();
    const eventformat::EventImage recorded = ReadImage(Path(saved[0]));
    EXPECT_TRUE(eventformat::Problems(recorded).empty());
    EXPECT_EQ(recorded.header.RecordedEnd, 100 + kPoints);
    // The recorded event has to carry the same converter range as the import. Otherwise equal
    // point values would stand for different swings.
    EXPECT_EQ(recorded.header.AdcValueAtZeroVolts, 0);
    EXPECT_EQ(recorded.header.AdcValueAtMinVolts, -2048);
    EXPECT_EQ(recorded.header.AdcValueAtMaxVolts, 2047);
    EXPECT_EQ(recorded.words.at(47), 0) << "the station's own recording has its trigger";
    const std::vector<std::int16_t> replayed(recorded.Points().begin(), recorded.Points().end());
    // Sizes have to agree before the loop, which indexes both vectors with one counter.
    ASSERT_EQ(replayed.size(), points.size());
    int mismatches = 0;
    // Stops after five mismatches: a shift by one point would otherwise print thousands of
    // failures.
    for (std::size_t i = 0; i < points.size() && mismatches < 5; ++i) {
        if (replayed[i] != points[i]) {
            ADD_FAILURE() << "point " << i << " recorded as " << replayed[i] << ", imported as "
                          << points[i];
            ++mismatches;
        }
    }

    // And out again: the recorded event exported to miniSEED holds the same samples.
    const RunResult exported = Talofile({"export", "--format", "mseed", "--rate", "100", saved[0]});
    ASSERT_EQ(exported.status, 0) << exported.Describe();
    MSTraceGroup* group = nullptr;
    // The -1 arguments let libmseed detect the record length and use its default time and rate
    // tolerances. The last 1 asks for the samples to be unpacked; without it datasamples would
    // stay empty.
    ASSERT_EQ(ms_readtraces(&group, Path(saved[0] + ".mseed").c_str(), -1, -1.0, -1.0, 0, 1, 1, 0),
              MS_NOERROR);
    ASSERT_NE(group, nullptr);
    ASSERT_NE(group->traces, nullptr);
    const MSTrace& trace = *group->traces;
    EXPECT_EQ(trace.samprate, 100);
    // Type 'i' means 32-bit integers. It is asserted before the cast of datasamples below, which
    // would misread any other type.
    ASSERT_EQ(trace.sampletype, 'i');
    ASSERT_EQ(static_cast<std::size_t>(trace.numsamples), points.size());
    const auto* samples = static_cast<const std::int32_t*>(trace.datasamples);
    EXPECT_TRUE(std::equal(points.begin(), points.end(), samples,
                           [](std::int16_t a, std::int32_t b) { return a == b; }))
        << "the exported samples differ from the imported ones";
    // Frees the traces along with their samples, so `trace` and `samples` must not be used after
    // this.
    mst_freegroup(&group);
}

TEST_F(TalofileImportTest, LongRecordingIsCutToAnEventWithANote) {
    std::vector<std::int32_t> samples = Recording();
    // The 5000 samples added past the event's end sit at the recording's own offset with no
    // murmur. The quake is still the largest swing, and it lies wholly within the part that is
    // kept.
    samples.resize(30000, 5000);
    WriteMiniSeed(Path("long.mseed"), {TraceSpec{"HH2", 100, 0, samples, "LONGSTATION"}});
    const RunResult result =
        Talofile({"import", "long.mseed", "--out", "LONG.DAT", "--null", "2048", "--min", "0",
                  "--max", "4095", "--station", "Far Away", "--latitude", "-0.5"});
    ASSERT_EQ(result.status, 0) << result.Describe();
    // The cut is a note and not an error: it goes to standard error while the status stays 0. The
    // whole text is compared, so any further output fails the test.
    EXPECT_EQ(result.errors,
              "talofile import: long.mseed: the recording spans 30000 samples; an event file "
              "holds 25000, so its first 25000 are imported\n");
    const eventformat::EventImage image = ReadImage(Path("LONG.DAT"));
    EXPECT_EQ(image.header.RecordedEnd, 25100);
    EXPECT_EQ(image.header.OrientationCode, 'E');  // HH2
    EXPECT_EQ(image.header.StationName, "Far Away");
    // -0.5 degrees has a whole part of 0, which cannot carry a sign, so the sign has to be on the
    // thousandths: 0 and -500.
    EXPECT_EQ(image.header.LatitudeDegrees, 0);
    EXPECT_EQ(image.header.LatitudeThousandths, -500);
    EXPECT_EQ(image.header.AdcValueAtZeroVolts, 2048);
    // 90% of 2047, the smaller side of the range.
    EXPECT_EQ(
        std::max(2048 - image.header.SeismometerMinimum, image.header.SeismometerMaximum - 2048),
        1842);
}

TEST_F(TalofileImportTest, OneOfSeveralChannelsIsChosen) {
    // The channels differ in length as well as in values, so that picking the wrong one shows up
    // in the points or in their count.
    WriteMiniSeed(Path("three.mseed"),
                  {TraceSpec{"BHZ", 100, 0, {1, 2, 3}}, TraceSpec{"BHN", 100, 0, {5, -5, 5, -5}},
                   TraceSpec{"BHE", 100, 0, {7, 8}}});
    RunResult result = Talofile({"import", "three.mseed", "--out", "N.DAT", "--channel", "BHN"});
    ASSERT_EQ(result.status, 0) << result.Describe();
    const eventformat::EventImage image = ReadImage(Path("N.DAT"));
    EXPECT_EQ(image.header.OrientationCode, 'N');
    // The mean of 5, -5, 5, -5 is 0 and the largest swing is 5, which is scaled to 1842, so each
    // point becomes plus or minus 1842.
    EXPECT_EQ(std::vector<std::int16_t>(image.Points().begin(), image.Points().end()),
              (std::vector<std::int16_t>{1842, -1842, 1842, -1842}));
    // A stream is named in full as network, station, location and channel. The location is empty
    // here, which leaves the two dots side by side.
    result = Talofile({"import", "three.mseed", "--out", "E.DAT", "--stream", "XX.TEST..BHE"});
    ASSERT_EQ(result.status, 0) << result.Describe();
    EXPECT_EQ(ReadImage(Path("E.DAT")).header.PointCount(), 2);
}

// A recording refused: the one line on standard error, the status, no file left.
struct Refusal {
    const char* name;
    // Placed between "import" and the "--out OUT.DAT" that the test adds. The recording's name
    // comes first.
    std::vector<std::string> options;
    // Without its line end, which the test appends. It is compared with the whole of standard
    // error.
    std::string error;
    // 1 where the recording is refused, 2 where the options themselves do not make sense.
    int status;
};

// Found by GoogleTest through the argument's type, so it has to stay in the type's namespace.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const Refusal& c, std::ostream* out) {
    *out << c.name;
}

class TalofileImportRefusalTest : public TalofileImportTest,
                                  public ::testing::WithParamInterface<Refusal> {};

TEST_P(TalofileImportRefusalTest, SaysWhatIsWrongAndLeavesNoFile) {
    // All the recordings are written for each case, and the case's options pick one. The one named
    // none.mseed is left out on purpose of this set.
    WriteMiniSeed(Path("two.mseed"),
                  {TraceSpec{"BHZ", 100, 0, {1, 2, 3}}, TraceSpec{"BHN", 100, 0, {1, 2}}});
    platform::signals::test::WriteLogRecord(Path("log.mseed"));
    folder_.Write("text.mseed", "station log\nnothing but words\n");
    folder_.Write("empty.mseed", "");
    // A record whose header claims 5000 samples in its 512 bytes.
    WriteMiniSeed(Path("damaged.mseed"), {TraceSpec{"BHZ", 100, 0, {1, 2, 3}}});
    std::string damaged = folder_.Read("damaged.mseed");
    // Bytes 30 and 31 of a miniSEED header hold the number of samples, high byte first: 5000 is
    // 0x1388, stored as 0x13 and 0x88.
    damaged[30] = static_cast<char>(5000 >> 8);
    damaged[31] = static_cast<char>(5000 & 0xFF);
    folder_.Write("damaged.mseed", damaged);
    // A record whose first blockette would stand in its last byte, its chain
    // leading out of the file (libmseed would follow it).
    std::string chain = folder_.Read("damaged.mseed");
    // Puts the true count of 3 back, so that the blockette is all that is wrong with this record.
    chain[30] = 0;
    chain[31] = 3;
    // Bytes 46 and 47 hold the offset of the first blockette. For a file of 512 bytes the last
    // byte is at 511, or 0x01FF, so even the blockette's 4-byte head runs past the end.
    chain[46] = static_cast<char>((chain.size() - 1) >> 8);
    chain[47] = static_cast<char>((chain.size() - 1) & 0xFF);
    folder_.Write("chain.mseed", chain);

    std::vector<std::string> arguments = {"import"};
    arguments.insert(arguments.end(), GetParam().options.begin(), GetParam().options.end());
    arguments.insert(arguments.end(), {"--out", "OUT.DAT"});
    const RunResult result = Talofile(arguments);
    EXPECT_EQ(result.status, GetParam().status) << result.Describe();
    EXPECT_EQ(result.errors, GetParam().error + "\n");
    EXPECT_FALSE(folder_.Exists("OUT.DAT"));
    // A refused import must not leave a partly written file either, so names containing ".part"
    // are looked for as well.
    for (const auto& entry : std::filesystem::directory_iterator(folder_.Work())) {
        EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos);
    }
}

// The case names become part of the test names, so they have to be unique and made of letters,
// digits or underscores. BadRange leaves --min at its default: -2048 < 5000 holds but 5000 < 100
// does not.
INSTANTIATE_TEST_SUITE_P(
    Recordings, TalofileImportRefusalTest,
    ::testing::Values(
        Refusal{"SeveralChannels",
                {"two.mseed"},
                "talofile import: two.mseed: holds 2 channels (XX.TEST..BHZ, XX.TEST..BHN): "
                "choose one with --channel CODE or --stream NET.STA.LOC.CHA",
                1},
        Refusal{"NoSuchChannel",
                {"two.mseed", "--channel", "BHE"},
                "talofile import: two.mseed: holds no channel BHE; it holds XX.TEST..BHZ, "
                "XX.TEST..BHN",
                1},
        Refusal{"NoData",
                {"log.mseed"},
                "talofile import: log.mseed: holds no samples: there is nothing to import",
                1},
        Refusal{"Empty",
                {"empty.mseed"},
                "talofile import: empty.mseed: is empty: it holds no samples",
                1},
        Refusal{"NotMiniSeed",
                {"text.mseed"},
                "talofile import: text.mseed: is not miniSEED that libmseed reads (No SEED "
                "data detected)",
                1},
        Refusal{"DamagedRecord",
                {"damaged.mseed"},
                "talofile import: damaged.mseed: is not miniSEED that libmseed reads (the "
                "record at byte 0 claims more samples than it holds)",
                1},
        Refusal{"BlocketteOutsideTheRecord",
                {"chain.mseed"},
                "talofile import: chain.mseed: is not miniSEED that libmseed reads (the "
                "record at byte 0 has a blockette outside it)",
                1},
        Refusal{"Missing", {"none.mseed"}, "talofile import: none.mseed: no such file", 1},
        Refusal{"BadRange",
                {"two.mseed", "--null", "5000", "--max", "100"},
                "talofile import: the converter needs --min < --null < --max (they are -2048, "
                "5000 and 100); talofile import --help tells how",
                2}),
    [](const auto& test) { return std::string(test.param.name); });

// One 512-byte record of 112 samples from the fixed moment (2023-11-14
// 22:13:20 UTC) whose header gives the rate as `factor` and `multiplier` and,
// with `actual_hz`, a blockette 100 that gives it again as a float. libmseed
// packs the record at 1 Hz, and the rate fields are written over after it.
std::string RateRecord(std::int16_t factor, std::int16_t multiplier,
                       std::optional<float> actual_hz) {
    // Built with libmseed directly because the tests need control of the raw rate fields.
    MSRecord* record = msr_init(nullptr);
    std::strcpy(record->network, "XX");
    std::strcpy(record->station, "TEST");
    std::strcpy(record->channel, "BHZ");
    record->dataquality = 'D';
    record->starttime = MS_EPOCH2HPTIME(1700000000);
    record->samprate = 1;
    record->reclen = 512;
    record->encoding = DE_STEIM2;
    record->byteorder = 1;
    constexpr int kSamples = 112;
    // Allocated with malloc because msr_free releases the samples with the record, using free.
    record->datasamples = std::malloc(kSamples * sizeof(std::int32_t));
    auto* samples = static_cast<std::int32_t*>(record->datasamples);
    for (int i = 0; i < kSamples; ++i) samples[i] = (i * 37) % 50;
    record->numsamples = kSamples;
    record->sampletype = 'i';
    if (actual_hz) {
        // A zeroed blockette 100 is added before packing to make room for it in the record's
        // chain. Its rate is filled in afterwards, which allows values such as NaN.
        blkt_100_s blockette{};
        msr_addblockette(record, reinterpret_cast<char*>(&blockette), sizeof blockette, 100, 0);
    }
    std::string bytes;
    std::int64_t packed = 0;
    // libmseed calls this for each record it packs, with `into` pointing at `bytes`. It captures
    // nothing, so it can be passed as a plain function pointer.
    const auto keep = [](char* data, int length, void* into) {
        static_cast<std::string*>(into)->append(data, static_cast<std::size_t>(length));
    };
    // The 1 flushes the packing buffer, so a record is written even if the samples do not fill it.
    const int records = msr_pack(record, keep, &bytes, &packed, 1, 0);
    msr_free(&record);
    // The code below writes at fixed offsets, so it must run only on one complete record.
    if (records != 1 || bytes.size() != 512) {
        ADD_FAILURE() << "libmseed packed " << records << " records";
        return bytes;
    }
    // Writes the low `size` bytes of `value`, high byte first as the record is packed. A factor of
    // -3600 is 0xF1F0 and is stored as 0xF1, 0xF0.
    const auto put = [&](std::size_t at, std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) {
            bytes[at + static_cast<std::size_t>(i)] =
                static_cast<char>(value >> (8 * (size - 1 - i)) & 0xFF);
        }
    };
    const auto word = [&](std::size_t at) {
        return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at]) << 8 |
                                        static_cast<unsigned char>(bytes[at + 1]));
    };
    put(32, static_cast<std::uint16_t>(factor), 2);
    put(34, static_cast<std::uint16_t>(multiplier), 2);
    // Walks the blockette chain from the offset at byte 46. A blockette starts with its type, then
    // the offset of the next one, with 0 ending the chain. In a blockette 100 the rate follows at
    // byte 4.
    for (std::size_t at = word(46); at != 0 && actual_hz; at = word(at + 2)) {
        if (word(at) == 100) put(at + 4, std::bit_cast<std::uint32_t>(*actual_hz), 4);
    }
    return bytes;
}

// A sampling rate of a recording: the event file made of it, or the line
// that refuses it; and the event file exported and read back by libmseed.
struct RateCase {
    const char* name;
    std::int16_t factor;
    std::int16_t multiplier;
    // Where present, it overrides the rate given by factor and multiplier.
    std::optional<float> actual_hz = std::nullopt;  // a blockette 100
    // Compared in full, line end included. Empty means the import must say nothing.
    std::string errors = "";                        // what the import says
    // An event file made: its points and end time, what the export says of
    // the rate it estimates (with `exportOptions`), and the rate read back.
    int points = 0;
    std::array<int, 3> end = {};
    // Needed where the header's whole seconds do not tell the rate.
    std::vector<std::string> exportOptions = {};
    // Empty means that the export must not speak of an estimate at all.
    std::string estimate = "";
    double rate_hz = 0;
};

void PrintTo(const RateCase& c, std::ostream* out) {
    *out << c.name;
}

class TalofileImportRateTest : public TalofileImportTest,
                               public ::testing::WithParamInterface<RateCase> {};

TEST_P(TalofileImportRateTest, HeldRatesGiveTheirEndAndExportRateOthersAreRefused) {
    const RateCase& c = GetParam();
    folder_.Write("rate.mseed", RateRecord(c.factor, c.multiplier, c.actual_hz));
    const RunResult result = Talofile({"import", "rate.mseed", "--out", "RATE.DAT"});
    EXPECT_EQ(result.errors, c.errors);
    // No points marks a refused rate: nothing was made, so there is nothing to export.
    if (c.points == 0) {
        EXPECT_EQ(result.status, 1) << result.Describe();
        EXPECT_FALSE(folder_.Exists("RATE.DAT"));
        return;
    }
    ASSERT_EQ(result.status, 0) << result.Describe();
    const eventformat::EventImage image = ReadImage(Path("RATE.DAT"));
    const eventformat::EventHeader& h = image.header;
    EXPECT_EQ(h.PointCount(), c.points);
    EXPECT_EQ((std::array<int, 3>{h.StartHour, h.StartMinute, h.StartSecond}),
              (std::array<int, 3>{22, 13, 20}));
    EXPECT_EQ((std::array<int, 3>{h.EndHour, h.EndMinute, h.EndSecond}), c.end);

    std::vector<std::string> arguments = {"export", "--format", "mseed"};
    arguments.insert(arguments.end(), c.exportOptions.begin(), c.exportOptions.end());
    arguments.push_back("RATE.DAT");
    const RunResult exported = Talofile(arguments);
    ASSERT_EQ(exported.status, 0) << exported.Describe();
    if (c.estimate.empty()) {
        // Only the note that a bare event file's times are whole seconds.
        EXPECT_NE(exported.errors.find("RATE.DAT: its times are the header's whole seconds"),
                  std::string::npos)
            << exported.errors;
        EXPECT_EQ(exported.errors.find("estimated"), std::string::npos) << exported.errors;
    } else {
        EXPECT_NE(exported.errors.find(c.estimate), std::string::npos) << exported.errors;
    }
    MSTraceGroup* group = nullptr;
    ASSERT_EQ(ms_readtraces(&group, Path("RATE.DAT.mseed").c_str(), -1, -1.0, -1.0, 0, 1, 1, 0),
              MS_NOERROR);
    ASSERT_NE(group, nullptr);
    ASSERT_NE(group->traces, nullptr);
    const MSTrace& trace = *group->traces;
    EXPECT_EQ(trace.next, nullptr) << "the export is more than one trace";
    // The tolerance is relative, because the rates run from 1/3600 Hz to 30000 Hz.
    EXPECT_NEAR(trace.samprate, c.rate_hz, c.rate_hz * 1e-9);
    EXPECT_EQ(trace.numsamples, c.points);
    EXPECT_EQ(trace.starttime, MS_EPOCH2HPTIME(1700000000));
    // The last sample one interval before the header's end.
    const double seconds = (c.points - 1) / c.rate_hz;
    // endtime is the time of the last sample, while the header's end is one interval later. At 1
    // Hz, 112 points give 111 s here against 112 s in the header.
    EXPECT_NEAR(static_cast<double>(trace.endtime - trace.starttime) / HPTMODULUS, seconds, 1e-5);
    mst_freegroup(&group);
}

// Follows the rate in the refusals below. Unlike Refusal::error it ends with the line end, since
// the rate test compares without adding one.
const std::string kNotHeld =
    " Hz, which an event file cannot hold: it holds from 1 sample in 86399 s (its end time is a "
    "time of day) to 1000000 samples a second\n";

// A negative factor counts seconds per sample, so -3600 with 1 is 1/3600 Hz. Hourly keeps 23
// points because 24 would span 86400 s and end at the time of day it started; 23 h after 22:13:20
// is 21:13:20. The cases with a blockette 100 have fields that say a valid 1 Hz, so their refusal
// shows that the float is the rate used. 32767 x 32767 is about 1.07368e+09.
INSTANTIATE_TEST_SUITE_P(
    Rates, TalofileImportRateTest,
    ::testing::Values(
        // 112 hours: an end time of day holds 23 of them; the export reads the rate back.
        RateCase{.name = "Hourly",
                 .factor = -3600,
                 .multiplier = 1,
                 .errors = "talofile import: rate.mseed: the recording spans 112 samples, 403200 "
                           "s; an event file's end time is a time of day, so it holds less than "
                           "a day of them: its first 23 are imported\n",
                 .points = 23,
                 .end = {21, 13, 20},
                 .estimate = "RATE.DAT: 0.0002778 Hz, estimated from 23 points in 82800 s",
                 .rate_hz = 1.0 / 3600},
        RateCase{.name = "OneHertz",
                 .factor = -1,
                 .multiplier = 1,
                 .points = 112,
                 .end = {22, 15, 12},
                 .estimate = "RATE.DAT: 1 Hz, estimated from 112 points in 112 s",
                 .rate_hz = 1},
        // 112 / (1 / 11 Hz) falls a hair short of 1232 s: the end is the second it means.
        RateCase{.name = "EveryElevenSeconds",
                 .factor = -11,
                 .multiplier = 1,
                 .points = 112,
                 .end = {22, 33, 52},
                 .estimate = "RATE.DAT: 0.09091 Hz, estimated from 112 points in 1232 s",
                 .rate_hz = 1.0 / 11},
        // Within a second its times cannot tell the rate: the import says so.
        RateCase{.name = "WithinOneSecond",
                 .factor = 30000,
                 .multiplier = 1,
                 .errors = "talofile import: rate.mseed: the recording lasts 0.003733 s: an event "
                           "file's start and end are whole seconds, here the same, so it does not "
                           "tell the rate; talofile export needs --rate 30000 for it\n",
                 .points = 112,
                 .end = {22, 13, 20},
                 .exportOptions = {"--rate", "30000"},
                 .rate_hz = 30000},
        RateCase{"Zero", 0, 1, std::nullopt,
                 "talofile import: rate.mseed: XX.TEST..BHZ has the sampling rate 0" + kNotHeld},
        RateCase{"NotANumber", 1, 1, std::numeric_limits<float>::quiet_NaN(),
                 "talofile import: rate.mseed: XX.TEST..BHZ has the sampling rate nan" + kNotHeld},
        RateCase{"Infinite", 1, 1, std::numeric_limits<float>::infinity(),
                 "talofile import: rate.mseed: XX.TEST..BHZ has the sampling rate inf" + kNotHeld},
        RateCase{"Negative", 1, 1, -1.0F,
                 "talofile import: rate.mseed: XX.TEST..BHZ has the sampling rate -1" + kNotHeld},
        // Both negative: a sample in 3600 x 3600 s, some five months.
        RateCase{"SlowerThanADay", -3600, -3600, std::nullopt,
                 "talofile import: rate.mseed: XX.TEST..BHZ has the sampling rate 7.71605e-08" +
                     kNotHeld},
        RateCase{"FasterThanAMicrosecond", 32767, 32767, std::nullopt,
                 "talofile import: rate.mseed: XX.TEST..BHZ has the sampling rate 1.07368e+09" +
                     kNotHeld}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
