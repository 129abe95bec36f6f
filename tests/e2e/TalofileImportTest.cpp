// talofile import, run as an operator runs it: a miniSEED recording turned
// into an event file, that file replayed by the built talo (FILE mode,
// headless) until the station records an event of it, and the recorded event
// read back with the event format library; and recordings it refuses.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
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

constexpr int kPoints = 25000;  // a whole event: words 100 to 25099
// Sample indexes, the last one exclusive: from 200 s to 206 s at 100 Hz.
constexpr int kQuakeFirst = 20000;
constexpr int kQuakeLast = 20600;

// 250 s at 100 Hz: a murmur of a few counts, and from 200 s a quake a
// hundred times as large, decaying.
std::vector<std::int32_t> Recording() {
    std::vector<std::int32_t> samples;
    for (int i = 0; i < kPoints; ++i) {
        // The murmur swings at most 13 counts about a level of 5000. That level lies outside the
        // converter's default range of -2048 to 2047, so the import has to take it off.
        double value = 5000 + 8 * std::sin(i * 0.37) + 5 * std::sin(i * 1.1);
        if (i >= kQuakeFirst && i < kQuakeLast) {
            // Seconds since the quake began. The swing falls by a factor e every 2 s: from 1000
            // counts to about 368 after 2 s and 50 at the end.
            const double t = (i - kQuakeFirst) / 100.0;
            value += 1000 * std::exp(-t / 2) * std::sin(i * 0.9);
        }
        samples.push_back(static_cast<std::int32_t>(std::lround(value)));
    }
    return samples;
}

// When the bytes cannot be decoded, the failure is recorded and an empty image returned, so the
// calling test goes on and its own checks have something to look at.
eventformat::EventImage ReadImage(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as the
    // declaration of a function.
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    const auto image = eventformat::DecodeEventImage(bytes);
    if (!image) {
        ADD_FAILURE() << path << " is no event file";
        return {};
    }
    return *image;
}

// Talofile runs in the folder_ that the station also uses, so talo finds an imported file and
// talofile finds a recorded event without copying.
class TalofileImportTest : public e2e::StationTest {
  protected:
    RunResult Talofile(std::vector<std::string> arguments) const {
        RunOptions run;
        run.arguments = std::move(arguments);
        return e2e::RunProgram(TALOFILE_PROGRAM, folder_, run);
    }
    std::filesystem::path Path(const std::string& name) const { return folder_.Work() / name; }
};

// Each step feeds the next: import, replay by the station, export. The imported points are the
// reference all the way; both the recorded event and its export must hold them one for one.
TEST_F(TalofileImportTest, ImportedRecordingReplaysRecordsAnEventAndKeepsItsSamples) {
    // Starts a quarter of a second past the full second. The event header holds whole seconds, so
    // the checks below expect 20 and not 20.25.
    WriteMiniSeed(Path("quake.mseed"), {TraceSpec{"BHZ", 100, 0.25, Recording()}});
    RunResult result = Talofile({"import", "quake.mseed", "--out", "QUAKES/IMPORT.DAT"});
    ASSERT_EQ(result.status, 0) << result.Describe();
    EXPECT_EQ(result.errors, "");

    const eventformat::EventImage imported = ReadImage(Path("QUAKES/IMPORT.DAT"));
    // The message is evaluated only when the assertion fails, that is, when there is a first
    // problem to show.
    ASSERT_TRUE(eventformat::Problems(imported).empty()) << eventformat::Problems(imported)[0];
    const eventformat::EventHeader& h = imported.header;
    EXPECT_EQ(h.FileFormatCode, eventformat::kFileFormatNew);
    // One past the last recorded word: 25000 points from word 100 end before word 25100.
    EXPECT_EQ(h.RecordedEnd, 100 + kPoints);
    EXPECT_EQ((std::vector<int>{h.Year, h.Month, h.Day}), (std::vector<int>{2023, 11, 14}));
    // 22:13:20.25 and 250 s of points later.
    EXPECT_EQ((std::vector<int>{h.StartHour, h.StartMinute, h.StartSecond}),
              (std::vector<int>{22, 13, 20}));
    EXPECT_EQ((std::vector<int>{h.EndHour, h.EndMinute, h.EndSecond}),
              (std::vector<int>{22, 17, 30}));
    EXPECT_EQ(h.OrientationCode, 'Z');
    EXPECT_EQ(h.StationName, "TEST");
    // The range the import assumes when --null, --min and --max are not given.
    EXPECT_EQ(
        (std::vector<int>{h.AdcValueAtZeroVoltsAgain, h.AdcValueAtMinVolts, h.AdcValueAtMaxVolts}),
        (std::vector<int>{0, -2048, 2047}));
    const std::vector<std::int16_t> points(imported.Points().begin(), imported.Points().end());
    // The quake's largest swing is 90% of the converter's half range; the murmur stays small.
    const auto [low, high] = std::minmax_element(points.begin(), points.end());
    // The half range is the smaller side, 2047, and 90% of it is 1842.3, rounded to 1842. The
    // larger of the two swings must reach it. The cast gives std::max two arguments of the same
    // type.
    EXPECT_EQ(std::max(-*low, static_cast<int>(*high)), 1842);
    EXPECT_EQ(h.SeismometerMinimum, *low);
    EXPECT_EQ(h.SeismometerMaximum, *high);
    // The maximum must fall within the quake's samples; the checks of its size alone would not
    // show where it is.
    EXPECT_GE(high - points.begin(), kQuakeFirst);
    EXPECT_LT(high - points.begin(), kQuakeLast);
    // One second in, long before the quake. The murmur's 13 counts are scaled by about 1.9 like
    // everything else, which makes some 25.
    EXPECT_LT(std::abs(points[100]), 30);

    // Replayed: the quake is reported (a key takes the report), and the event
    // recorded at the end of the pass holds the replayed points one for one.
    StationOptions options = StationOptions::Random();
    // Set after the random choice, so this option is the same in each run while the others vary.
    // The file has to be written before talo starts.
    options.Set("SampleCountToSaveFile", "10");
    folder_.Write("TALO.OPT", options.Text(e2e::kDosLineEnd));
    RunOptions run;
    // The file written above as QUAKES/IMPORT.DAT, named with a backslash as the station's
    // operator would.
    run.arguments = {"/I", "QUAKES\\IMPORT.DAT"};
    run.keyScript = "key x\nwait 300\nkey F10\ntype y\n";
    result = RunTalo(run);
    ASSERT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    // The tone is the evidence that the quake was reported, separate from the saved file checked
    // next.
    EXPECT_NE(result.tones.find("440 Hz"), std::string::npos) << "no quake reported\n"
                                                              << result.Describe();
    std::vector<std::string> saved;
    for (const std::string& line : LogLines()) {
        // The text searched for is 12 characters long with its spaces, so the name starts 12 past
        // it and runs to the end of the line.
        const std::size_t at = line.find(" Saved file ");
        if (at == std::string::npos) continue;
        std::string name = line.substr(at + 12);
        // The log writes paths with backslashes; they must be slashes before the test can open the
        // file.
        std::replace(name.begin(), name.end(), '\\', '/');
        saved.push_back(name);
    }
    // One event for the whole pass. The checks that follow use saved[0] and need it to exist.
    ASSERT_EQ(saved.size(), 1U) << result.Describe();
    const eventformat::EventImage recorded = ReadImage(Path(saved[0]));
    EXPECT_TRUE(eventformat::Problems(recorded).empty());
    EXPECT_EQ(recorded.header.RecordedEnd, 100 + kPoints);
    // The imported converter range must come through the replay unchanged; the points mean the
    // same only together with it.
    EXPECT_EQ(recorded.header.AdcValueAtZeroVolts, 0);
    EXPECT_EQ(recorded.header.AdcValueAtMinVolts, -2048);
    EXPECT_EQ(recorded.header.AdcValueAtMaxVolts, 2047);
    const std::vector<std::int16_t> replayed(recorded.Points().begin(), recorded.Points().end());
    // Must hold before the loop, which uses one index for both lists.
    ASSERT_EQ(replayed.size(), points.size());
    int mismatches = 0;
    // Stops after five differences: a shift by one point would otherwise report thousands.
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
    // Joins the records that follow each other in time into one trace. The -1 values ask for
    // automatic record lengths and the default tolerances for time and rate; the two ones skip
    // what is no data and unpack the samples.
    ASSERT_EQ(ms_readtraces(&group, Path(saved[0] + ".mseed").c_str(), -1, -1.0, -1.0, 0, 1, 1, 0),
              MS_NOERROR);
    ASSERT_NE(group, nullptr);
    ASSERT_NE(group->traces, nullptr);
    const MSTrace& trace = *group->traces;
    EXPECT_EQ(trace.samprate, 100);
    ASSERT_EQ(trace.sampletype, 'i');
    // A gap would split the recording into several traces and leave this first one short. The
    // comparison below also relies on this count, since std::equal reads that many samples without
    // a check.
    ASSERT_EQ(static_cast<std::size_t>(trace.numsamples), points.size());
    const auto* samples = static_cast<const std::int32_t*>(trace.datasamples);
    EXPECT_TRUE(std::equal(points.begin(), points.end(), samples,
                           [](std::int16_t a, std::int32_t b) { return a == b; }))
        << "the exported samples differ from the imported ones";
    // Frees the traces and their samples too, so it comes after the last use of them.
    mst_freegroup(&group);
}

// A recording longer than an event file holds is no error: the status is 0, the first 25000
// samples are kept, and one line on standard error says so. The options given here replace the
// default range and the station's name from the recording.
TEST_F(TalofileImportTest, LongRecordingIsCutToAnEventWithANote) {
    std::vector<std::int32_t> samples = Recording();
    // Adds 5000 samples at rest level, all past the 25000 that fit. The quake lies before the cut
    // and still sets the scale.
    samples.resize(30000, 5000);
    WriteMiniSeed(Path("long.mseed"), {TraceSpec{"HH2", 100, 0, samples, "LONGSTATION"}});
    const RunResult result =
        Talofile({"import", "long.mseed", "--out", "LONG.DAT", "--null", "2048", "--min", "0",
                  "--max", "4095", "--station", "Far Away", "--latitude", "-0.5"});
    ASSERT_EQ(result.status, 0) << result.Describe();
    EXPECT_EQ(result.errors,
              "talofile import: long.mseed: the recording spans 30000 samples; an event file "
              "holds 25000, so its first 25000 are imported\n");
    const eventformat::EventImage image = ReadImage(Path("LONG.DAT"));
    EXPECT_EQ(image.header.RecordedEnd, 25100);
    EXPECT_EQ(image.header.OrientationCode, 'E');  // HH2
    EXPECT_EQ(image.header.StationName, "Far Away");
    // -0.5 degrees is 0 degrees and -500 thousandths. Zero cannot carry a sign, so the thousandths
    // must.
    EXPECT_EQ(image.header.LatitudeDegrees, 0);
    EXPECT_EQ(image.header.LatitudeThousandths, -500);
    EXPECT_EQ(image.header.AdcValueAtZeroVolts, 2048);
    // 90% of 2047, the smaller side of the range.
    EXPECT_EQ(
        std::max(2048 - image.header.SeismometerMinimum, image.header.SeismometerMaximum - 2048),
        1842);
}

// The channels have 3, 4 and 2 samples, so the number of points already tells which one was
// imported. One is picked by its channel code, the other by its full stream name.
TEST_F(TalofileImportTest, OneOfSeveralChannelsIsChosen) {
    WriteMiniSeed(Path("three.mseed"),
                  {TraceSpec{"BHZ", 100, 0, {1, 2, 3}}, TraceSpec{"BHN", 100, 0, {5, -5, 5, -5}},
                   TraceSpec{"BHE", 100, 0, {7, 8}}});
    RunResult result = Talofile({"import", "three.mseed", "--out", "N.DAT", "--channel", "BHN"});
    ASSERT_EQ(result.status, 0) << result.Describe();
    const eventformat::EventImage image = ReadImage(Path("N.DAT"));
    EXPECT_EQ(image.header.OrientationCode, 'N');
    // The samples lie evenly about 0 with a peak of 5, so 5 becomes 90% of 2047, which is 1842.
    // The scale comes from the chosen channel alone.
    EXPECT_EQ(std::vector<std::int16_t>(image.Points().begin(), image.Points().end()),
              (std::vector<std::int16_t>{1842, -1842, 1842, -1842}));
    // Nothing between the two dots: the recording has no location code.
    result = Talofile({"import", "three.mseed", "--out", "E.DAT", "--stream", "XX.TEST..BHE"});
    ASSERT_EQ(result.status, 0) << result.Describe();
    EXPECT_EQ(ReadImage(Path("E.DAT")).header.PointCount(), 2);
}

// A recording refused: the one line on standard error, the status, no file left.
struct Refusal {
    // Becomes the end of the test's name, where GoogleTest accepts only letters, digits and
    // underscores.
    const char* name;
    // What follows "import" on the command line, the recording's name first.
    std::vector<std::string> options;
    // The whole of standard error without its newline; unlike the export test's messages it is
    // compared exactly.
    std::string error;
    int status;
};

// Adds the Refusal parameter to the import fixture, so the test below runs once for each value,
// each time in a new fixture.
class TalofileImportRefusalTest : public TalofileImportTest,
                                  public ::testing::WithParamInterface<Refusal> {};

// Each case writes all the bad recordings and names the one it needs in its options, so a case can
// be added without touching the files of the others.
TEST_P(TalofileImportRefusalTest, SaysWhatIsWrongAndLeavesNoFile) {
    WriteMiniSeed(Path("two.mseed"),
                  {TraceSpec{"BHZ", 100, 0, {1, 2, 3}}, TraceSpec{"BHN", 100, 0, {1, 2}}});
    platform::signals::test::WriteLogRecord(Path("log.mseed"));
    folder_.Write("text.mseed", "station log\nnothing but words\n");
    folder_.Write("empty.mseed", "");
    // A record whose header claims 5000 samples in its 512 bytes.
    WriteMiniSeed(Path("damaged.mseed"), {TraceSpec{"BHZ", 100, 0, {1, 2, 3}}});
    std::string damaged = folder_.Read("damaged.mseed");
    // Bytes 30 and 31 of a miniSEED header hold the number of samples, high byte first: 5000 is
    // 0x1388, written as 0x13 and 0x88.
    damaged[30] = static_cast<char>(5000 >> 8);
    damaged[31] = static_cast<char>(5000 & 0xFF);
    folder_.Write("damaged.mseed", damaged);
    // A record whose first blockette would stand in its last byte, its chain
    // leading out of the file (libmseed would follow it).
    std::string chain = folder_.Read("damaged.mseed");
    // Puts the true count of 3 back, so that the sample count is no longer what is refused.
    chain[30] = 0;
    chain[31] = 3;
    // Bytes 46 and 47 hold the offset of the first blockette. In a file of 512 bytes it becomes
    // 511, written as 0x01 and 0xFF, which leaves no room for even the blockette's type.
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
    // A refusal must not leave an output under an unfinished name either, so no entry may have
    // .part in its name.
    for (const auto& entry : std::filesystem::directory_iterator(folder_.Work())) {
        EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos);
    }
}

// A recording that cannot be imported ends with 1, a wrong command line with 2. BadRange names a
// file with two channels and yet expects only the complaint about the range, so the options have
// to be checked before a channel is chosen. Its -2048 is the default for --min, which the case
// does not give.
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

}  // namespace
