// The STA/LTA triggers of TALO.STA's [trigger] end to end: the station on the
// synthetic quakes (TALO_SIGNAL=quakes) with the recursive trigger and with a
// coincidence of three seismometers saves events whose pending half holds a
// quake's P arrival; settings that do not fit the station keep it from
// starting, with one line; and a recorded earthquake triggers at its first
// arrival.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EventFileWords.h"
#include "StationTest.h"
#include "platform/signals/QuakesSignal.h"

namespace {

namespace fs = std::filesystem;
using e2e::RunOptions;
using e2e::RunResult;
using e2e::StationOptions;

// The clock of the runs starts at 14:37:00 with the sampling (ProgramRun).
constexpr int kClockStart_s = (14 * 60 + 37) * 60;
constexpr int kRun_s = 1800;

// An event as its file's header gives it: the start of its older half, in
// seconds of the conversion clock.
struct SavedEvent {
    std::string name;
    int start_s = 0;
};

std::vector<SavedEvent> SavedEvents(const fs::path& folder, char orientation) {
    std::vector<SavedEvent> events;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::vector<std::int16_t> words = test_support::ReadEventFileWords(entry.path());
        if (words.size() < 17 || words[16] != orientation) continue;
        events.push_back({entry.path().filename().string(),
                          (words[4] * 60 + words[5]) * 60 + words[6] - kClockStart_s});
    }
    std::sort(events.begin(), events.end(),
              [](const SavedEvent& a, const SavedEvent& b) { return a.start_s < b.start_s; });
    return events;
}

class TriggerTest : public e2e::StationTest {
  protected:
    // A DAS-16 station of `seismometers` seismometers (Z, N, E on channels 0
    // to 2) on the synthetic quakes of seed 1, with `trigger` as TALO.STA's
    // [trigger]; runs it kRun_s seconds.
    RunResult RunOnQuakes(int seismometers, const std::string& trigger,
                          const std::map<std::string, std::string>& environment = {},
                          const std::string& keysFirst = "") {
        StationOptions options = StationOptions::Passing();
        options.Set("OperatingMode", "Normal")
            .Set("AnalogToDigitalConverterType", "6")
            .Set("AdcValueAtZeroVolts", "0")
            .Set("AdcValueAtMinVolts", "-2048")
            .Set("AdcValueAtMaxVolts", "2047");
        if (seismometers == 3) {
            options.Set("SecondSeismometerAddress", "&H300")
                .Set("SecondSeismometerChannel", "1")
                .Set("ThirdSeismometerAddress", "&H300")
                .Set("ThirdSeismometerChannel", "2");
        }
        folder_.Write("TALO.OPT", options.Text());
        folder_.Write("TALO.STA", "[station]\nnetwork = XX\n\n[trigger]\n" + trigger);
        RunOptions run;
        run.environment["TALO_SIGNAL"] = "quakes:1";
        for (const auto& [name, value] : environment) run.environment[name] = value;
        run.keyScript =
            keysFirst + "wait " + std::to_string(kRun_s) + "\nkey F10\ntype Y\ntype Y\n";
        return RunTalo(run);
    }

    // Expects every event saved to hold a quake's P arrival in its pending
    // (newer) half, of `half_s` seconds, and at least one event.
    void ExpectPendingHalvesHoldPArrivals(const RunResult& result, double half_s) {
        const platform::signals::QuakesSignal signal(1);
        const std::vector<platform::signals::Quake> quakes = signal.Quakes(0, kRun_s);
        std::string arrivals;
        for (const auto& q : quakes) {
            arrivals +=
                " " + std::to_string(q.pArrival_s) + " (size " + std::to_string(q.size) + ")";
        }
        const std::vector<SavedEvent> events = SavedEvents(folder_.Work() / "QUAKES", 'Z');
        ASSERT_FALSE(events.empty()) << "no event saved; P arrivals at" << arrivals << "\n"
                                     << result.Describe();
        for (const SavedEvent& event : events) {
            // The clock is read in whole seconds; the ratio rises a little
            // after the onset, so an arrival just before the half counts.
            const double from_s = event.start_s + half_s - 2;
            const double to_s = event.start_s + 2 * half_s + 1;
            const bool held = std::any_of(quakes.begin(), quakes.end(), [&](const auto& q) {
                return q.pArrival_s >= from_s && q.pArrival_s <= to_s;
            });
            EXPECT_TRUE(held) << event.name << ": its pending half " << from_s << " to " << to_s
                              << " s holds no P arrival; they are at" << arrivals;
        }
    }
};

TEST_F(TriggerTest, TheRecursiveTriggerSavesEventsWhosePendingHalfHoldsAPArrival) {
    const RunResult result = RunOnQuakes(1, "type = recursive\n");
    ASSERT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    // 2000 points a half at 100 points a second.
    ExpectPendingHalvesHoldPArrivals(result, 20);
}

TEST_F(TriggerTest, ACoincidenceOfTwoOfThreeSavesEventsWhosePendingHalfHoldsAPArrival) {
    const RunResult result =
        RunOnQuakes(3, "type = coincidence\nseismometers = 1 2 3\nvotes = 2\n");
    ASSERT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    // Three seismometers share the 100 conversions a second: 2000 points are 60 s.
    ExpectPendingHalvesHoldPArrivals(result, 60);
}

TEST_F(TriggerTest, F7StartsTheAveragesAnewSoThatAQuakeBeforeTheLtaFilledIsNotSeen) {
    // The first quake of the seed arrives at 61 s; without F7 its event is
    // saved, as the recursive trigger's run above shows. F7 at 50 s starts the 30 s LTA
    // anew, full again at 80 s: that quake passes unseen, the next at 518 s
    // is the first event.
    const RunResult result = RunOnQuakes(1, "type = recursive\n", {}, "wait 50\nkey F7\n");
    ASSERT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    const std::vector<SavedEvent> events = SavedEvents(folder_.Work() / "QUAKES", 'Z');
    ASSERT_FALSE(events.empty()) << result.Describe();
    EXPECT_GT(events.front().start_s + 20, 80) << events.front().name;
    ExpectPendingHalvesHoldPArrivals(result, 20);
}

// A real earthquake: libmseed's example recording (Debian's libmseed-doc),
// the vertical of IU.COLA, one sample a second. Its first arrival at 257 s
// after the first sample was picked by eye from a plot of the samples (see
// StaLtaTriggerTest.cpp, which also times the trigger on it to the point).
constexpr const char* kRecordedQuake = "/usr/share/doc/libmseed-dev/examples/test.mseed";
constexpr int kFirstArrival_s = 257;

TEST_F(TriggerTest, TheStationPlayingARecordedEarthquakeSavesItsFirstArrival) {
    if (!fs::exists(kRecordedQuake)) {
        GTEST_SKIP() << kRecordedQuake << " is missing: scripts/setup installs libmseed-doc";
    }
    // Half-buffers of one second (100 points at 100 a second): the pending
    // half tells the trigger's second.
    StationOptions options = StationOptions::Passing();
    options.Set("OperatingMode", "Normal")
        .Set("AnalogToDigitalConverterType", "6")
        .Set("AdcValueAtZeroVolts", "0")
        .Set("AdcValueAtMinVolts", "-2048")
        .Set("AdcValueAtMaxVolts", "2047")
        .Set("TemporaryBufferSize", "100");
    folder_.Write("TALO.OPT", options.Text());
    // The recording's long periods want a band below its 0.5 Hz.
    folder_.Write("TALO.STA",
                  "[trigger]\ntype = recursive\nband = 0.1 0.45\norder = 2\nsta = 5\n"
                  "lta = 60\non = 3\noff = 1.5\n");
    RunOptions run;
    run.environment["TALO_SIGNAL"] = std::string("mseed:") + kRecordedQuake;
    run.keyScript = "wait 600\nkey F10\ntype Y\ntype Y\n";
    const RunResult result = RunTalo(run);
    ASSERT_EQ(result.status, kOrdinaryEnd) << result.Describe();

    const std::vector<SavedEvent> events = SavedEvents(folder_.Work() / "QUAKES", 'Z');
    ASSERT_FALSE(events.empty()) << result.Describe();
    const int pending_s = events.front().start_s + 1;
    EXPECT_GE(pending_s, kFirstArrival_s) << "it triggered in the quiet before the quake";
    EXPECT_LE(pending_s, kFirstArrival_s + 2) << "it triggered late";

    // The saved event holds the first arrival: quiet in its first second,
    // and the first swing's 50 counts and more after it.
    const fs::path file = folder_.Work() / "QUAKES" / events.front().name;
    const std::vector<std::int16_t> words = test_support::ReadEventFileWords(file);
    ASSERT_GT(words.size(), 100U + 200 + 2000);
    const auto largest = [&](std::size_t from, std::size_t to) {
        int most = 0;
        for (std::size_t i = from; i < to; ++i) most = std::max(most, std::abs(int{words[i]}));
        return most;
    };
    EXPECT_LT(largest(100, 200), 30) << "the older half is the quiet before";
    EXPECT_GT(largest(100, 100 + 200 + 2000), 50) << "the first swing follows";
}

struct RefusedTrigger {
    const char* name;
    int seismometers;
    const char* trigger;  // the [trigger] section, from line 4 of TALO.STA
    const char* error;    // after "PATH/TALO.STA"
    std::map<std::string, std::string> environment = {};
};

void PrintTo(const RefusedTrigger& c, std::ostream* out) {
    *out << c.name;
}

class RefusedTriggerTest : public TriggerTest,
                           public ::testing::WithParamInterface<RefusedTrigger> {};

// Settings the file alone refuses, and those that only the station's rate
// and seismometers show, each with one line; the station does not record.
const RefusedTrigger kRefusedTriggers[] = {
    {"UnknownType", 1, "type = sta\n",
     ", line 5: type is \"sta\"; give count, classic, recursive or coincidence"},
    {"BandAboveHalfTheRate", 1, "type = classic\nband = 2 60\n",
     ", line 6: [trigger] at 100 points a second of each seismometer: the band's high corner 60 "
     "Hz is not below half the rate (50 Hz); give a band below half that rate"},
    // Three seismometers share the conversions: a band that one may have, three may not.
    {"BandAboveHalfTheRateOfThree", 3, "type = recursive\nband = 2 20\n",
     ", line 6: [trigger] at 33.33 points a second of each seismometer: the band's high corner "
     "20 Hz is not below half the rate (16.6667 Hz); give a band below half that rate"},
    {"StaBelowAPoint", 1, "type = recursive\nsta = 0.001\n",
     ": [trigger] at 100 points a second of each seismometer: sta of 0.001 s is less than one "
     "point; give longer windows"},
    {"SeismometerNotInUse", 1, "type = coincidence\nseismometers = 1 3\nvotes = 1\n",
     ": [trigger] lists seismometer 3, but the station records 1; list only seismometers of "
     "TALO.OPT that are in use"},
    {"UnpacedRate",
     1,
     "type = recursive\n",
     ": [trigger] needs the points' rate for its seconds, and TALO_RATE=max gives none; give "
     "TALO_RATE a rate, or type = count",
     {{"TALO_RATE", "max"}, {"TALO_CLOCK", ""}}},
};

TEST_P(RefusedTriggerTest, KeepsTheStationFromRecordingWithOneLine) {
    const RefusedTrigger& c = GetParam();
    const RunResult result = RunOnQuakes(c.seismometers, c.trigger, c.environment);
    EXPECT_EQ(result.status, kBadMachineSetting) << result.Describe();
    const std::string file = (folder_.Work() / "TALO.STA").string();
    // The last line of the standard error, after the notices.
    std::string last = result.errors;
    if (!last.empty() && last.back() == '\n') last.pop_back();
    last = last.substr(last.rfind('\n') + 1);
    EXPECT_EQ(last, "talo: " + file + c.error) << result.Describe();
    EXPECT_TRUE(SavedEvents(folder_.Work() / "QUAKES", 'Z').empty());
}

INSTANTIATE_TEST_SUITE_P(Settings, RefusedTriggerTest, ::testing::ValuesIn(kRefusedTriggers),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
