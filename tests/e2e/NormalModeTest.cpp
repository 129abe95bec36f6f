// NORMAL mode end to end: the station reads a simulated converter board of
// each converter type, fed by the synthetic quakes of TALO_SIGNAL, and records
// an event whose file holds the earthquake, its peak far above the background
// the recording starts with.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EventFileWords.h"
#include "StationTest.h"

namespace {

namespace fs = std::filesystem;
using e2e::RunOptions;
using e2e::RunResult;
using e2e::StationOptions;

constexpr std::size_t kFirstSample = 100;  // words 0 to 99 are the header

struct ConverterCase {
    const char* name;
    int type;
    const char* address;  // the board's base address; for the DACA its analog input
    int null;
    int min;
    int max;
};

void PrintTo(const ConverterCase& c, std::ostream* out) {
    *out << c.name;
}

// Each type with the range of its results: the 8-bit converter, the DACA's
// 12-bit offset binary, the DAS-4's signed byte, the printer-port converter's
// 16-bit word on LPT1, the 12-bit sign-magnitude converter, the 14-bit and
// 12-bit multiplexed converters, the DAS-16's signed 12 bits (bipolar), the
// left-justified 12-bit converter and the AD110's sign-magnitude 12 bits.
const ConverterCase kConverters[] = {
    {"Type0", 0, "&H300", 128, 0, 255},
    {"Daca", 1, "2", 2048, 0, 4095},
    {"Das4", 2, "&H300", 0, -128, 127},
    {"PrinterPort", 3, "1", 0, -32768, 32767},
    {"SignMagnitude", 4, "&H300", 0, -4095, 4095},
    {"Type5", 5, "&H300", 8192, 0, 16383},
    {"Type7", 7, "&H300", 2048, 0, 4095},
    {"Das16", 6, "&H300", 0, -2048, 2047},
    {"LeftJustified", 8, "&H300", 2048, 0, 4095},
    {"Ad110", 9, "&H300", 0, -4095, 4095},
};

class NormalModeTest : public e2e::StationTest,
                       public ::testing::WithParamInterface<ConverterCase> {};

TEST_P(NormalModeTest, RecordsAnEarthquakeOfTheSyntheticSignal) {
    const ConverterCase& c = GetParam();
    StationOptions options = StationOptions::Passing();
    options.Set("OperatingMode", "Normal")
        .Set("AnalogToDigitalConverterType", std::to_string(c.type))
        .Set("FirstSeismometerAddress", c.address)
        .Set("AdcValueAtZeroVolts", std::to_string(c.null))
        .Set("AdcValueAtMinVolts", std::to_string(c.min))
        .Set("AdcValueAtMaxVolts", std::to_string(c.max));
    folder_.Write("TALO.OPT", options.Text());

    RunOptions run;
    run.environment["TALO_SIGNAL"] = "quakes:1";
    // Half an hour of station time: the first quakes of the seed come well
    // within it. F10 may meet a recording, whose question is answered too.
    run.keyScript = "wait 1800\nkey F10\ntype Y\ntype Y\n";
    const RunResult result = RunTalo(run);
    ASSERT_EQ(result.status, kOrdinaryEnd) << result.Describe();

    std::vector<fs::path> events;
    for (const auto& entry : fs::directory_iterator(folder_.Work() / "QUAKES")) {
        if (entry.path().filename() != "$QUAKES.BAT") events.push_back(entry.path());
    }
    ASSERT_FALSE(events.empty()) << "no event recorded\n" << result.Describe();

    const std::vector<std::int16_t> words = test_support::ReadEventFileWords(events.front());
    ASSERT_GT(words.size(), kFirstSample + 1000);
    const auto deviation = [&](std::size_t from, std::size_t to) {
        int largest = 0;
        for (std::size_t i = from; i < to && i < words.size(); ++i) {
            largest = std::max(largest, std::abs(words[i] - c.null));
        }
        return largest;
    };
    // The first samples are the quiet before the trigger; the quake follows.
    const int background = deviation(kFirstSample, kFirstSample + 500);
    const int peak = deviation(kFirstSample, words.size());
    EXPECT_GT(peak, 4 * std::max(background, 1))
        << "peak " << peak << ", background " << background;
    EXPECT_GT(peak, (c.max - c.min) / 10) << "the quake uses a tenth of the range at least";
}

INSTANTIATE_TEST_SUITE_P(Converters, NormalModeTest, ::testing::ValuesIn(kConverters),
                         [](const ::testing::TestParamInfo<ConverterCase>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace

namespace {

// A real earthquake: libmseed's example recording (Debian's libmseed-doc), the
// vertical of IU.COLA (College, Alaska) from 06:50 UTC on 27 February 2010,
// one sample a second: some three quiet minutes, then the first arrivals of
// the great Chile earthquake of that morning at about 210 s.
constexpr const char* kRecordedQuake = "/usr/share/doc/libmseed-dev/examples/test.mseed";

TEST(NormalModeRecording, ARecordedEarthquakeTriggersAfterTheQuietBeforeIt) {
    if (!fs::exists(kRecordedQuake)) {
        GTEST_SKIP() << kRecordedQuake << " is missing: scripts/setup installs libmseed-doc";
    }
    e2e::RunFolder folder;
    folder.MakeFolder("QUAKES");
    StationOptions options = StationOptions::Passing();
    options.Set("OperatingMode", "Normal")
        .Set("AnalogToDigitalConverterType", "6")
        .Set("AdcValueAtZeroVolts", "0")
        .Set("AdcValueAtMinVolts", "-2048")
        .Set("AdcValueAtMaxVolts", "2047")
        .Set("NoiseRangeToIgnore", "3");
    folder.Write("TALO.OPT", options.Text());
    RunOptions run;
    run.environment["TALO_SIGNAL"] = std::string("mseed:") + kRecordedQuake;
    run.keyScript = "wait 900\nkey F10\ntype Y\ntype Y\n";
    const RunResult result = e2e::RunProgram(TALO_PROGRAM, folder, run);
    ASSERT_EQ(result.status, 0) << result.Describe();

    std::vector<fs::path> events;
    for (const auto& entry : fs::directory_iterator(folder.Work() / "QUAKES")) {
        if (entry.path().filename() != "$QUAKES.BAT") events.push_back(entry.path());
    }
    ASSERT_FALSE(events.empty()) << "the earthquake was not recorded\n" << result.Describe();
    std::sort(events.begin(), events.end());
    const std::vector<std::int16_t> words = test_support::ReadEventFileWords(events.front());
    ASSERT_GT(words.size(), 7U);
    // Words 4 to 6: the time the recording starts, two half-buffers (40 s)
    // before the trigger. The clock starts at 14:37:00 with the recording.
    const int start_s = (words[4] - 14) * 3600 + (words[5] - 37) * 60 + words[6];
    EXPECT_GE(start_s + 40, 200) << "it triggered in the quiet part, at " << start_s + 40 << " s";
    EXPECT_LE(start_s + 40, 600) << "it triggered late, at " << start_s + 40 << " s";
}

}  // namespace

namespace {

// The IBM DACA is reached through its DAAC device, never through ports: on
// the machine's own ports the station asks for none, and without the
// adapter's device its first conversion ends the run with the adapter error.
class RealPortsDacaTest : public e2e::StationTest {};

TEST_F(RealPortsDacaTest, TheDacaAsksForNoPortsAndEndsWithoutItsDevice) {
    StationOptions options = StationOptions::Passing();
    options.Set("OperatingMode", "Normal")
        .Set("AnalogToDigitalConverterType", "1")
        .Set("FirstSeismometerAddress", "&H300")
        .Set("AdcValueAtZeroVolts", "2048")
        .Set("AdcValueAtMinVolts", "0")
        .Set("AdcValueAtMaxVolts", "4095");
    folder_.Write("TALO.OPT", options.Text());
    RunOptions run;
    run.environment["TALO_HARDWARE"] = "ports";
    run.keyScript = "wait 5\nkey Space\n";
    const RunResult result = RunTalo(run);
    EXPECT_EQ(result.errors.find("I/O ports"), std::string::npos) << result.Describe();
    ASSERT_EQ(result.status, kErrorEnd) << result.Describe();
    EXPECT_EQ(result.ScreenRow(23), "IBM Adapter error number -2") << result.Describe();
    EXPECT_EQ(result.ScreenRow(24), "Press any key") << result.Describe();
}

}  // namespace
