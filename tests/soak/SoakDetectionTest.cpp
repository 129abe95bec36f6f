#include "SoakDetection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/boards/Conversion.h"

namespace soak {
namespace {

using platform::signals::Quake;
using platform::signals::QuakesSignal;

// The demo's converter at the soak's 100 conversions a second, three
// seismometers: a point every 0.03 s, halves of 3 s (100 points), and an
// event of 750 s from its first point.
StationPlan SmallPlan() {
    StationPlan plan;
    plan.pointsPerHalf = 100;
    plan.length = std::chrono::seconds(7 * 86400);
    return plan;
}

// The Z points the DAS-16 gives from `first_s` on: its 12-bit offset binary
// code less the null's 2048, as the driver stores it.
std::vector<std::int16_t> ZPoints(QuakesSignal& signal, double first_s, int count) {
    std::vector<std::int16_t> points;
    for (int i = 0; i < count; ++i) {
        const double value = signal.Sample(0, first_s + i * 0.03);
        points.push_back(
            static_cast<std::int16_t>(platform::boards::OffsetBinaryCode(value, 12) - 2048));
    }
    return points;
}

TEST(SoakDetection, FindsTheFirstPointsTimeWithinTheHeadersSecond) {
    QuakesSignal signal(4);
    const StationPlan plan = SmallPlan();
    struct Case {
        double second_s;
        double offset_s;  // of the first point after the second
    };
    // The second's first conversion, its last, the one after it, and
    // conversions off the second's grid (the clock started between two).
    const Case cases[] = {{5000, 0}, {5000, 0.99}, {5000, 1.01}, {86410, 0.4704}, {3599, 0.0737}};
    for (const Case& c : cases) {
        const std::vector<std::int16_t> z = ZPoints(signal, c.second_s + c.offset_s, 25000);
        const std::optional<FirstPointTime> found = FindFirstPointTime(z, c.second_s, plan, signal);
        ASSERT_TRUE(found) << c.second_s;
        EXPECT_NEAR(found->time_s, c.second_s + c.offset_s, 0.0011)
            << c.second_s << "+" << c.offset_s;
        EXPECT_LT(found->meanMismatch_counts, 1) << c.second_s << "+" << c.offset_s;
    }
    // Points of another time match none of the candidates.
    const std::vector<std::int16_t> other = ZPoints(signal, 7000.5, 300);
    const std::optional<FirstPointTime> found = FindFirstPointTime(other, 5000, plan, signal);
    ASSERT_TRUE(found);
    EXPECT_GT(found->meanMismatch_counts, 10);
    EXPECT_FALSE(FindFirstPointTime(std::vector<std::int16_t>{1}, 5000, plan, signal));
}

Quake QuakeAt(double p_s, double peakOnZ) {
    Quake quake;
    quake.pArrival_s = p_s;
    quake.pPeak = {peakOnZ, 0, 0};
    quake.sPeak = {peakOnZ / 2, 0, 0};
    return quake;
}

// One event from 1000 s: older half 1000-1003, pending half 1003-1006, the
// recording 1006-1750, the half after the save 1750-1753.
TEST(SoakDetection, CreditsEachEventToTheLargestQuakeOfItsHalvesAndSetsTheBusyOnesAside) {
    const StationPlan plan = SmallPlan();
    const std::vector<Quake> quakes = {
        QuakeAt(500, 0.3),      // 0: no event: missed
        QuakeAt(1000.5, 0.15),  // 1: the older half, smaller than 2: missed, yet recorded
        QuakeAt(1004, 0.5),     // 2: the pending half, the largest: triggered
        QuakeAt(1005.9, 0.12),  // 3: the pending half, not the largest: set aside
        QuakeAt(1200, 0.35),    // 4: during the recording: set aside
        QuakeAt(1751, 0.25),    // 5: the half after the save: set aside
        QuakeAt(1753.5, 0.25),  // 6: the station could record again: missed
        QuakeAt(3000.2, 0.05),  // 7: triggered, with no pick on Z
    };
    const std::vector<TimedEvent> events = {
        {1000, 4.07},  // the pick 0.07 s after quake 2's P
        {3000, std::nullopt},
        {5000, 2.0},  // no quake: the noise
    };
    const DetectionOfRun detection = Detect(quakes, events, plan);
    ASSERT_EQ(detection.quakes.size(), quakes.size());
    struct Expected {
        QuakeFate fate;
        bool recorded;
    };
    const Expected expected[] = {
        {QuakeFate::kMissed, false},  {QuakeFate::kMissed, true},    {QuakeFate::kTriggered, true},
        {QuakeFate::kSetAside, true}, {QuakeFate::kSetAside, true},  {QuakeFate::kSetAside, false},
        {QuakeFate::kMissed, false},  {QuakeFate::kTriggered, true},
    };
    for (std::size_t q = 0; q < quakes.size(); ++q) {
        EXPECT_EQ(detection.quakes[q].fate, expected[q].fate) << "quake " << q;
        EXPECT_EQ(detection.quakes[q].recorded, expected[q].recorded) << "quake " << q;
    }
    ASSERT_TRUE(detection.quakes[2].pickError_s);
    EXPECT_NEAR(*detection.quakes[2].pickError_s, 0.07, 1e-9);
    EXPECT_FALSE(detection.quakes[7].pickError_s);
    EXPECT_EQ(detection.eventsWithoutQuake, 1);

    // The bands count the set-aside quakes apart from the judged ones.
    const std::vector<BandDetection> bands = DetectionByBand(quakes, detection, plan);
    ASSERT_EQ(bands.size(), 5u);
    struct Band {
        int quakes, setAside, recorded, triggered;
    };
    const Band counts[] = {{1, 0, 1, 1}, {2, 1, 1, 0}, {4, 2, 0, 0}, {1, 0, 1, 1}, {0, 0, 0, 0}};
    for (std::size_t b = 0; b < bands.size(); ++b) {
        EXPECT_EQ(bands[b].quakes, counts[b].quakes) << "band " << b;
        EXPECT_EQ(bands[b].setAside, counts[b].setAside) << "band " << b;
        EXPECT_EQ(bands[b].recorded, counts[b].recorded) << "band " << b;
        EXPECT_EQ(bands[b].triggered, counts[b].triggered) << "band " << b;
    }
    EXPECT_EQ(bands[3].pickErrors_s, std::vector<double>{*detection.quakes[2].pickError_s});
}

TEST(SoakDetection, PercentilesLieBetweenTheNearestRanks) {
    EXPECT_FALSE(Percentile({}, 0.5));
    EXPECT_EQ(Percentile({3}, 0.9), 3);
    EXPECT_EQ(Percentile({4, 1, 3, 2}, 0.5), 2.5);
    EXPECT_EQ(Percentile({5, 1, 3}, 0.5), 3);
    EXPECT_NEAR(*Percentile({0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}, 0.9), 90, 1e-9);
    EXPECT_NEAR(*Percentile({1, 2}, 0.9), 1.9, 1e-9);
}

TEST(SoakDetection, NamesEachGoalTheTriggerMisses) {
    auto figures = [](int of10to20, int of20to40, int noiseEvents, std::vector<double> errors) {
        DetectionFigures run;
        run.days = 7;
        run.noiseEvents = noiseEvents;
        for (double from : kDetectionBands) run.bands.push_back({from, from * 2, 10, 0, 10, 0, {}});
        run.bands[1].triggered = of10to20;
        run.bands[2].triggered = of20to40;
        run.bands[3].pickErrors_s = std::move(errors);
        return run;
    };
    struct Case {
        DetectionFigures run;
        std::vector<std::string> missed;
    };
    const Case cases[] = {
        {figures(5, 9, 7, {0.1, -0.1, 0.3}), {}},
        {figures(4, 9, 7, {0.05}),
         {"40.0% (4/10) of the quakes of 10-20% set the trigger off, not at least 50%"}},
        {figures(5, 8, 8, {-0.2, 0.02, -0.15}),
         {"80.0% (8/10) of the quakes of 20-40% set the trigger off, not at least 90%",
          "1.14 false triggers a day on noise (8 in 7 days), not at most 1",
          "the picks' median error is 0.150 s, not at most 0.100 s"}},
        {figures(10, 10, 0, {}), {"no event's pick to measure against its quake's P arrival"}},
    };
    for (const Case& c : cases) EXPECT_EQ(MissedGoals(c.run), c.missed);

    // Set-aside quakes are not judged: with all of a band set aside there is nothing to judge.
    DetectionFigures busy = figures(5, 9, 0, {0});
    busy.bands[1].setAside = 10;
    EXPECT_EQ(MissedGoals(busy), std::vector<std::string>{"no quakes of 10-20% of full scale on Z "
                                                          "to judge the trigger by"});
}

TEST(SoakDetection, ReadsTheConvertersCountsFromTheOptions) {
    const std::string base =
        "StationID = ABC  x\nSavePath = QUAKES\\  x\nActivityLogFile = TALO.LOG\n"
        "FileNamePattern = YY-JJJ-H-T-O.III  x\nTemporaryBufferSize = 2000  x\n";
    const OptionsReading reading = ReadStationOptions(
        base +
        "AdcValueAtZeroVolts = 2048  x\nAdcValueAtMinVolts = 0\nAdcValueAtMaxVolts = 4095\n");
    ASSERT_TRUE(reading.plan) << reading.error;
    EXPECT_EQ(reading.plan->adcNull, 2048);
    EXPECT_EQ(reading.plan->adcMin, 0);
    EXPECT_EQ(reading.plan->adcMax, 4095);
    const OptionsReading bipolar = ReadStationOptions(
        base + "AdcValueAtZeroVolts = 0\nAdcValueAtMinVolts = -2048\nAdcValueAtMaxVolts = 2047\n");
    ASSERT_TRUE(bipolar.plan) << bipolar.error;
    EXPECT_EQ(bipolar.plan->adcMin, -2048);
    const OptionsReading bad = ReadStationOptions(
        base +
        "AdcValueAtZeroVolts = &H0\nAdcValueAtMinVolts = -2048\nAdcValueAtMaxVolts = 2047\n");
    EXPECT_FALSE(bad.plan);
    EXPECT_EQ(bad.error, "AdcValueAtZeroVolts is no number of counts: \"&H0\"");
}

}  // namespace
}  // namespace soak
