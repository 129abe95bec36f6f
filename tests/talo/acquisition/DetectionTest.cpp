// Event detection: the null zone, the counts and the event condition, the
// immediate alarm, the replay report, the data-trace fields and the sampling
// rate.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AcquisitionFixture.h"
#include "talo/acquisition/Acquisition.h"
#include "talo/acquisition/StaLtaTrigger.h"
#include "talo/display/Screen.h"
#include "talo/events/PointFeed.h"
#include "talo/services/NullZone.h"
#include "talo/services/TimeOfDay.h"

namespace talo::acquisition {
namespace {

using talo_test::AcquisitionStation;

TEST(NullZoneTest, HalfWidthIsThePercentageOfHalfTheSpanRoundedHalfToEven) {
    struct Case {
        float percent;
        std::int16_t min, max;
        std::int16_t expected;
    };
    const Case cases[] = {
        {10, 0, 4095, 205},                            // 204.75
        {0, 0, 4095, 0},                               // the null alone
        {50, 0, 10, 2},                                // 2.5: to the even neighbour below
        {50, 0, 14, 4},                                // 3.5: to the even neighbour above
        {10, -2048, 2047, 205}, {100, 0, 4095, 2048},  // 2047.5
        {-10, 0, 4095, -205},                          // not range-checked, as F4 takes it
    };
    for (const Case& c : cases) {
        EXPECT_EQ(services::NoiseHalfWidthOf(c.percent, c.min, c.max), c.expected)
            << c.percent << "% of " << c.min << ".." << c.max;
    }
}

TEST(NullZoneTest, PointsOnTheZoneLimitsCountAsInside) {
    AcquisitionStation station(OperatingModeCode::kRandom);
    AcquisitionState& acquisition = station.talo.acquisition;
    // The limits in the cases below hold only for this half width: 2048 - 205 = 1843 and 2048 +
    // 205 = 2253. If the station's default range or percentage changes, the test stops here
    // instead of failing on each case.
    ASSERT_EQ(acquisition.NoiseHalfWidth, 205);
    struct Case {
        std::int16_t value;
        int above, below;
    };
    // The counts run against the numeric direction: a value under the lower limit, such as 1842 or
    // 0, adds to AboveCount, and one over the upper limit, such as 2254, adds to BelowCount. Keep
    // this orientation when adding cases.
    const Case cases[] = {{1843, 0, 0}, {2253, 0, 0}, {2048, 0, 0}, {1842, 1, 0},
                          {2254, 0, 1}, {0, 1, 0},    {4095, 0, 1}, {-32768, 1, 0}};
    for (const Case& c : cases) {
        // DetectionStep adds to the running counts, so each case starts from zero to show what its
        // own point contributes.
        acquisition.AboveCount = 0;
        acquisition.BelowCount = 0;
        DetectionStep(station.talo, c.value);
        EXPECT_EQ(acquisition.AboveCount, c.above) << c.value;
        EXPECT_EQ(acquisition.BelowCount, c.below) << c.value;
        // The value is recorded for points inside the zone too, not just for those that are
        // counted.
        EXPECT_EQ(acquisition.sampleValue, c.value);
    }
}

TEST(NullZoneTest, WithoutAZoneEveryPointButTheNullCounts) {
    AcquisitionStation station(OperatingModeCode::kRandom);
    station.talo.settings.NoiseRangeToIgnore = 0;
    services::ComputeNullZone(station.talo.settings, station.talo.acquisition);
    for (const std::int16_t value : {std::int16_t{2047}, std::int16_t{2048}, std::int16_t{2049}}) {
        DetectionStep(station.talo, value);
    }
    EXPECT_EQ(station.talo.acquisition.AboveCount, 1);
    EXPECT_EQ(station.talo.acquisition.BelowCount, 1);
}

TEST(EventConditionTest, BothCountsMustExceedTheThreshold) {
    struct Case {
        std::int32_t above, below;
        std::int16_t threshold;
        bool event;
    };
    // The comparison is strict and applies to each side separately, so 51 and 50 against 50 is no
    // event. A threshold of -1 is exceeded by counts of zero, before any point has left the zone.
    // The last case needs counts wider than 16 bits, as 32768 must still compare greater than the
    // largest threshold.
    const Case cases[] = {
        {50, 50, 50, false},    {51, 50, 50, false},
        {50, 51, 50, false},    {51, 51, 50, true},
        {100000, 0, 50, false},  // far out on one side only never triggers
        {0, 0, -1, true},       {0, 0, 0, false},
        {1, 1, 0, true},        {32768, 32768, 32767, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EventCondition(c.above, c.below, c.threshold), c.event)
            << c.above << " above, " << c.below << " below, threshold " << c.threshold;
    }
}

// A signal that leaves the zone on both sides in turn.
std::vector<std::int16_t> Swings(int count) {
    // Even positions hold 0, which counts as above, and odd ones 4095, which counts as below.
    // After n values the above count has grown by n / 2 rounded up and the below count by n / 2
    // rounded down, so below is the last to pass a threshold.
    std::vector<std::int16_t> values;
    for (int i = 0; i < count; ++i)
        values.push_back(i % 2 == 0 ? std::int16_t{0} : std::int16_t{4095});
    return values;
}

TEST(ImmediateAlarmTest, StartsTheAlarmTimerOnceAtTheFirstPointOfTheEvent) {
    AcquisitionStation station(OperatingModeCode::kRandom);
    Talo& talo = station.talo;
    talo.settings.ImmediateAlarm = true;
    talo.settings.BeepOnFileSave = "IMMEDIATE";
    talo.settings.SampleCountToSaveFile = 2;
    const std::vector<std::int16_t> values = Swings(5);  // both counts pass 2 at the 6th point
    // Five swings leave 3 above and 2 below. The below count only equals the threshold of 2, so
    // the alarm must still be off; the next 4095 makes it 3.
    for (std::int16_t value : values) DetectionStep(talo, value);
    EXPECT_FALSE(talo.machine.TimerOn());
    EXPECT_FALSE(talo.acquisition.AlarmStarted);
    DetectionStep(talo, 4095);
    EXPECT_TRUE(talo.machine.TimerOn());
    EXPECT_TRUE(talo.acquisition.AlarmStarted);

    talo.machine.StopTimer();  // as if a key had stopped it
    // Both counts stand at 3 here and climb to 8, so the event condition holds at each of these
    // ten points. The timer staying off therefore shows that the start happens once, not whenever
    // the condition is true.
    for (std::int16_t value : Swings(10)) DetectionStep(talo, value);
    EXPECT_FALSE(talo.machine.TimerOn()) << "started a second time for the same event";
}

TEST(ImmediateAlarmTest, WithAnStaLtaTriggerStartsWhenTheEventBecomesPendingNotOnTheCounts) {
    AcquisitionStation station(OperatingModeCode::kRandom);
    Talo& talo = station.talo;
    talo.settings.ImmediateAlarm = true;
    talo.settings.BeepOnFileSave = "IMMEDIATE";
    talo.settings.SampleCountToSaveFile = 2;
    stationmeta::TriggerSettings recursive;
    recursive.type = stationmeta::TriggerType::kRecursive;
    talo.feeds.metadata.emplace().trigger = recursive;
    talo.trigger = std::make_unique<StaLtaTrigger>(recursive, 100, 2048);
    const auto subscription = talo.pointFeed.Subscribe(4);

    for (std::int16_t value : Swings(10)) DetectionStep(talo, value);
    EXPECT_FALSE(talo.machine.TimerOn()) << "the counts passed, but they trigger nothing here";
    MakeEventPending(talo);
    EXPECT_TRUE(talo.acquisition.EventPending);
    EXPECT_TRUE(talo.machine.TimerOn());
    talo.machine.StopTimer();
    MakeEventPending(talo);
    EXPECT_FALSE(talo.machine.TimerOn()) << "once an event";

    // The other threads hear of it once, with the trigger's name.
    int pending = 0;
    while (const auto taken = subscription->TakeEvent()) {
        if (taken->event.kind != events::StationEventKind::kEventPending) continue;
        ++pending;
        EXPECT_EQ(taken->event.text, "recursive");
    }
    EXPECT_EQ(pending, 1);
}

TEST(ImmediateAlarmTest, ALaterBeepOnFileSaveOtherThanAlarmOrImmediateKeepsItOff) {
    for (const std::string beep : {"YES", "NO", ""}) {
        AcquisitionStation station(OperatingModeCode::kRandom);
        Talo& talo = station.talo;
        talo.settings.ImmediateAlarm = true;
        talo.settings.BeepOnFileSave = beep;
        // With a threshold of 0 the condition is met from the second swing on, so it is the
        // setting that keeps the timer off and not a missing event.
        talo.settings.SampleCountToSaveFile = 0;
        for (std::int16_t value : Swings(4)) DetectionStep(talo, value);
        EXPECT_FALSE(talo.machine.TimerOn()) << beep;
    }
}

TEST(ReplayReportTest, NamesTheFirstFileSampleOfTheTriggeringPointOncePerPass) {
    // Null 2048, zone 205: the third sample makes both counts exceed 0.
    AcquisitionStation station(OperatingModeCode::kFile, "key x\nkey y\n");
    Talo& talo = station.talo;
    talo.settings.SampleCountToSaveFile = 0;
    station.LoadReplay({2048, 0, 4095, 4095, 0});
    // The read must come before the detection: it advances the replay position and, when a new
    // pass begins, clears the counts and DiagnosticShown, which the detection of that same point
    // then relies on.
    auto step = [&] { DetectionStep(talo, station.Read()); };

    step();
    step();
    EXPECT_FALSE(talo.acquisition.DiagnosticShown);
    step();
    EXPECT_TRUE(talo.acquisition.DiagnosticShown);
    // This is a reference to the live screen, so the checks after later steps see what those steps
    // have drawn.
    const platform::DisplayState& screen = talo.machine.Screen();
    EXPECT_EQ(screen.RowText(16), "Quake detected at sample no.     3 (sample value is  4095)");
    EXPECT_EQ(screen.RowText(17), "PCT.CHANGE: 10   TRIGGER THRESHOLD:     0  CONV/SAMPLE:    1");
    EXPECT_EQ(screen.RowText(18), "ADCMIN=    0  ADCNULL= 2048  ADCMAX= 4095");
    EXPECT_EQ(screen.RowText(19), "SAMPLES ABOVE NULL ZONE:    1   BELOW:     1");
    EXPECT_EQ(screen.RowText(23), "Press any key to continue");
    ASSERT_EQ(talo.machine.Tones().size(), 1U);
    EXPECT_EQ(talo.machine.Tones()[0].frequency_hz, 440);

    // These two points bring the counts to 2 and 2, so the condition still holds; DiagnosticShown,
    // set by the first report, stands until the next pass clears it.
    step();
    step();  // the rest of the pass: no second report
    EXPECT_EQ(talo.machine.Tones().size(), 1U);

    // The next pass counts afresh and reports again, at the same sample.
    step();
    step();
    EXPECT_EQ(talo.machine.Tones().size(), 1U);
    step();
    // The second report has the same text as the first, which could simply have stayed on the
    // screen. The second tone is what proves that it was made again.
    EXPECT_EQ(talo.machine.Tones().size(), 2U);
    EXPECT_EQ(screen.RowText(16), "Quake detected at sample no.     3 (sample value is  4095)");
    EXPECT_FALSE(talo.machine.Keys().HasKey()) << "each report takes the key that continues it";
}

TEST(ReplayReportTest, SampleNumberCountsFileSamplesWhenPointsAverageSeveral) {
    AcquisitionStation station(OperatingModeCode::kFile, "key x\n");
    Talo& talo = station.talo;
    talo.settings.SampleCountToSaveFile = 0;
    // Each read now consumes two file samples, so the second point ends at sample 4, yet the
    // report must name sample 3, where that point begins.
    talo.settings.SamplesPerDataPoint = 2;
    // Points: (0, 0) above, (4095, 4095) below: the second point, samples 3 and 4.
    station.LoadReplay({0, 0, 4095, 4095, 2048, 2048});
    DetectionStep(talo, station.Read());
    DetectionStep(talo, station.Read());
    EXPECT_EQ(talo.machine.Screen().RowText(16),
              "Quake detected at sample no.     3 (sample value is  4095)");
}

TEST(DataTraceTest, ShowsTheValueTheZoneAndTheCountsInTwentyFiveColumns) {
    AcquisitionStation station(OperatingModeCode::kRandom);
    Talo& talo = station.talo;
    talo.settings.DataTraceOn = true;
    platform::DisplayState& screen = talo.machine.Screen();
    // The three rows are filled first so that the checks show how far each field reaches: 25
    // columns are overwritten, blanks included, and the 15 characters after them stay.
    for (int row = 2; row <= 4; ++row) {
        screen.Locate(row, 1);
        screen.Print(std::string(40, 'x'));
    }
    // Against the zone 1843..2253, 1800 and 1700 count as above and 2300 as below, which gives the
    // 2 and 1 in row 4. Row 2 keeps just the latest value.
    DetectionStep(talo, 1800);
    DetectionStep(talo, 2300);
    DetectionStep(talo, 1700);
    EXPECT_EQ(screen.RowText(2), "Sample value:   1700     xxxxxxxxxxxxxxx");
    EXPECT_EQ(screen.RowText(3), "Noise Zone: 1843 -> 2253 xxxxxxxxxxxxxxx");
    EXPECT_EQ(screen.RowText(4), "Below:    1  Above:    2 xxxxxxxxxxxxxxx");
}

// ---------------------------------------------------------------- time and rate

TEST(TimeOfDayTest, ReadsTheClockAsTextAndNumbers) {
    AcquisitionStation station(OperatingModeCode::kRandom);
    station.talo.machine.PauseSeconds(3723);
    const TimeOfDay time = services::ReadTimeOfDay(station.talo.machine.GetClock());
    EXPECT_EQ(time.text, "15:39:03");
    EXPECT_EQ(time.hour, 15);
    EXPECT_EQ(time.minute, 39);
    EXPECT_EQ(time.second, 3);
}

TEST(SamplingRateTest, DividesThePointsByTheSecondsSinceTheLastDisplay) {
    AcquisitionStation station(OperatingModeCode::kRandom);
    Talo& talo = station.talo;
    AcquisitionState& acquisition = talo.acquisition;
    const float now = 14 * 3600 + 37 * 60;
    acquisition.CycleStartSeconds = now - 4;
    acquisition.RatePointCount = 1000;
    display::ShowSamplingRate(talo);
    EXPECT_EQ(talo.machine.Screen().RowText(3), "Sampling Rate: 250.0 /sec");
    EXPECT_EQ(acquisition.RatePointCount, 0);
    EXPECT_EQ(acquisition.CycleStartSeconds, now);

    // Within the same second: the last rate again, and the count starts afresh.
    acquisition.RatePointCount = 7;
    display::ShowSamplingRate(talo);
    EXPECT_EQ(talo.machine.Screen().RowText(3), "Sampling Rate: 250.0 /sec");
    EXPECT_EQ(acquisition.RatePointCount, 0);
}

}  // namespace
}  // namespace talo::acquisition
