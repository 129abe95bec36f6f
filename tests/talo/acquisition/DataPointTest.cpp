// Reading data points: the random walk, the file replay with its passes and
// wraps, the rate count and the running extremes.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "AcquisitionFixture.h"
#include "talo/acquisition/RandomWalk.h"

namespace talo::acquisition {
namespace {

using talo_test::AcquisitionStation;

// ---------------------------------------------------------------- random walk

// The first draws and points are golden numbers, worked out by hand from the
// walk's rules (xorshift32 from 0x2545F491, the top 24 bits as the fraction);
// a change to the generator or to the rules of a step shows here.
TEST(RandomSourceTest, FirstDrawsAreFixedAndEveryDrawLiesInZeroToOne) {
    // Each draw as a multiple of 2^-24.
    const std::uint32_t firstDraws[] = {14754998, 9149044,  6611379, 5958,
                                        15904187, 16701265, 9081936, 1209626};
    RandomSource random;
    for (std::size_t i = 0; i < std::size(firstDraws); ++i) {
        EXPECT_EQ(random.Next(), static_cast<float>(firstDraws[i]) * 0x1p-24F) << "draw " << i;
    }
    for (int i = 0; i < 100000; ++i) {
        const float u = random.Next();
        ASSERT_GE(u, 0.0F) << "draw " << i;
        ASSERT_LT(u, 1.0F) << "draw " << i;
    }
}

TEST(RandomWalkTest, FirstPointsOfTheWalkAreFixed) {
    struct Case {
        const char* what;
        WalkLimits limits;
        std::int16_t step;
        std::vector<std::int16_t> points;
    };
    const Case cases[] = {
        // Moves of 7 and drifts back (2055 to 2054, 2054 to 2053: 2054.3, 2053.4).
        {"step 7", {2048, 0, 4095}, 7, {2041, 2048, 2041, 2048, 2055, 2054, 2047, 2054,
                                        2047, 2054, 2047, 2040, 2033, 2040, 2047, 2054,
                                        2053, 2060, 2067, 2074, 2067, 2060, 2053, 2046}},
        // Drifts of a tenth of the distance: 2348 to 2318, 2318 to 2291 (2290.7).
        {"step 300", {2048, 0, 4095}, 300, {1748, 2048, 1748, 2048, 2348, 2318, 2018, 2318,
                                            2018, 2318, 2018, 1718, 1418, 1718, 2018, 2318,
                                            2291, 2591, 2891, 3191, 2891, 2591, 2291, 1991}},
        // Every move lands on a limit; 3000 drifts to 2905 (2904.8).
        {"step wider than the range",
         {2048, 1000, 3000},
         5000,
         {1000, 3000, 1000, 3000, 3000, 2905, 1000, 3000, 1000, 3000, 1000, 1000, 1000, 3000, 3000,
          3000}},
    };
    for (const Case& c : cases) {
        RandomSource random;
        std::int16_t value = c.limits.null;
        for (std::size_t i = 0; i < c.points.size(); ++i) {
            value = RandomWalkStep(random, value, c.limits, c.step);
            EXPECT_EQ(value, c.points[i]) << c.what << ", point " << i;
        }
    }

    // The station's RANDOM mode is this walk from the null, with the display
    // compression as its step.
    AcquisitionStation station(OperatingModeCode::kRandom);
    station.talo.settings.DisplayCompression = 7;
    for (std::size_t i = 0; i < cases[0].points.size(); ++i) {
        EXPECT_EQ(station.Read(), cases[0].points[i]) << "station point " << i;
    }
}

TEST(RandomWalkTest, DriftGoesATenthOfTheWayToTheNullWithHalvesToEven) {
    struct Case {
        std::int32_t value;
        std::int32_t expected;
    };
    // null 2048: value + (2048 - value) / 10
    const Case cases[] = {
        {2048, 2048},  // at the null: no change
        {2148, 2138},  // exact
        {2058, 2057},  // 2057.0
        {2053, 2052},  // 2052.5: to the even neighbour below
        {2063, 2062},  // 2061.5: to the even neighbour above
        {2052, 2052},  // 2051.6: the drift stalls within 5 of the null
        {2043, 2044},  // 2043.5
        {2033, 2034},  // 2034.5: even below
        {0, 205},      // 204.8
        {-100, 115},   // 114.8
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DriftTowardsNull(c.value, 2048), c.expected) << "from " << c.value;
    }
}

TEST(RandomWalkTest, NeverLeavesTheConverterRangeWhateverTheStep) {
    const WalkLimits limits{2048, 1000, 3000};
    for (const std::int16_t step : {std::int16_t{1}, std::int16_t{37}, std::int16_t{900},
                                    std::int16_t{5000}, std::int16_t{32767}}) {
        RandomSource random;
        std::int16_t value = limits.null;
        bool reachedMin = false;
        bool reachedMax = false;
        for (int i = 0; i < 20000; ++i) {
            value = RandomWalkStep(random, value, limits, step);
            ASSERT_GE(value, limits.min) << "step " << step << ", point " << i;
            ASSERT_LE(value, limits.max) << "step " << step << ", point " << i;
            reachedMin |= value == limits.min;
            reachedMax |= value == limits.max;
        }
        if (step > limits.max - limits.min) {
            EXPECT_TRUE(reachedMin && reachedMax) << "step " << step;
        }
    }
}

TEST(RandomWalkTest, StepsByTheDisplayCompressionInForceAtEachStep) {
    AcquisitionStation station(OperatingModeCode::kRandom);
    station.talo.settings.DisplayCompression = 300;
    std::int16_t previous = station.talo.acquisition.PointValue;
    int moves = 0;
    for (int i = 0; i < 200; ++i) {
        const std::int16_t value = station.Read();
        const int change = std::abs(value - previous);
        // A move of 300 (unless clamped), or a drift of at most a tenth of 2048 and a half.
        if (change == 300) ++moves;
        ASSERT_TRUE(change == 300 || change <= 205 || value == 0 || value == 4095)
            << "point " << i << ": " << previous << " to " << value;
        previous = value;
    }
    EXPECT_GT(moves, 100);  // about 80 per cent of the steps
}

// ---------------------------------------------------------------- file replay

TEST(FileReplayTest, EveryPointIsTheFloorOfTheMeanAndEveryPassWrapsOnce) {
    // Three samples and three conversions per point: each point after the
    // first starts a new pass, which resets the counts, extremes and report.
    AcquisitionStation station(OperatingModeCode::kFile);
    station.talo.settings.SamplesPerDataPoint = 3;
    station.LoadReplay({10, 20, 31}, 103);
    AcquisitionState& acquisition = station.talo.acquisition;

    EXPECT_EQ(station.Read(), 20);  // 61 / 3 = 20.33
    EXPECT_EQ(acquisition.ReplayPosition, 102);
    for (int pass = 2; pass <= 4; ++pass) {
        acquisition.AboveCount = 7;
        acquisition.BelowCount = 8;
        acquisition.DiagnosticShown = true;
        acquisition.SeismometerMinimum.fill(-5);
        acquisition.SeismometerMaximum.fill(99);
        EXPECT_EQ(station.Read(), 20) << "pass " << pass;
        EXPECT_EQ(acquisition.AboveCount, 0) << "pass " << pass;
        EXPECT_EQ(acquisition.BelowCount, 0) << "pass " << pass;
        EXPECT_FALSE(acquisition.DiagnosticShown) << "pass " << pass;
        // Reset to 32767 and 0, then this point's value sets both.
        EXPECT_EQ(acquisition.SeismometerMinimum[0], 20) << "pass " << pass;
        EXPECT_EQ(acquisition.SeismometerMaximum[0], 20) << "pass " << pass;
        EXPECT_EQ(acquisition.SeismometerMinimum[1], 32767) << "pass " << pass;
        EXPECT_EQ(acquisition.SeismometerMaximum[1], 0) << "pass " << pass;
    }
}

TEST(FileReplayTest, PointsRunAcrossPassesWhenTheyDoNotAlign) {
    // Five samples, two per point: the third point averages the last sample
    // with the first of the next pass.
    AcquisitionStation station(OperatingModeCode::kFile);
    station.talo.settings.SamplesPerDataPoint = 2;
    station.LoadReplay({1, 3, 5, 7, 9});
    const std::vector<std::int16_t> expected = {2, 6, 5, 4, 8, 2};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(station.Read(), expected[i]) << "point " << i;
    }
}

TEST(FileReplayTest, MeansOfNegativeSamplesRoundDown) {
    AcquisitionStation station(OperatingModeCode::kFile);
    station.talo.settings.SamplesPerDataPoint = 2;
    station.LoadReplay({-3, -2, 3, 4});
    EXPECT_EQ(station.Read(), -3);  // -2.5
    EXPECT_EQ(station.Read(), 3);   // 3.5
}

TEST(FileReplayTest, SeismometersTakeTurnsInTheOneReplayStream) {
    AcquisitionStation station(OperatingModeCode::kFile);
    station.UseSeismometers(2);
    station.LoadReplay({1, 2, 3, 4, 5, 6, 7});
    for (std::int16_t sweep = 0; sweep < 3; ++sweep) {
        EXPECT_EQ(station.Read(0), 2 * sweep + 1);
        EXPECT_EQ(station.Read(1), 2 * sweep + 2);
    }
}

TEST(FileReplayTest, AFileWithoutSamplesGivesItsFirstWordOnEveryRead) {
    for (const int recordedEnd : {100, 50, 0, -7}) {
        AcquisitionStation station(OperatingModeCode::kFile);
        station.LoadReplay({42, 43}, recordedEnd);
        for (int i = 0; i < 3; ++i) {
            station.talo.acquisition.AboveCount = 1;
            EXPECT_EQ(station.Read(), 42) << "RecordedEnd " << recordedEnd;
            EXPECT_EQ(station.talo.acquisition.AboveCount, 0) << "RecordedEnd " << recordedEnd;
        }
    }
}

TEST(FileReplayTest, AnEndBeyondTheArrayIsBoundedToTheArray) {
    // Word 12 claims 30000 words; the replay runs to the array's last word
    // (25100) and wraps there.
    AcquisitionStation station(OperatingModeCode::kFile);
    std::vector<std::int16_t> samples(kSampleArraySize + 1 - kHeaderWords, 5);
    samples.front() = 1;
    samples.back() = 9;
    station.LoadReplay(samples, 30000);
    EXPECT_EQ(station.Read(), 1);
    for (int i = kHeaderWords + 1; i <= kSampleArraySize; ++i) station.Read();
    EXPECT_EQ(station.talo.acquisition.ReplayPosition, kSampleArraySize);
    EXPECT_EQ(station.talo.acquisition.PointValue, 9);
    station.talo.acquisition.BelowCount = 3;
    EXPECT_EQ(station.Read(), 1);
    EXPECT_EQ(station.talo.acquisition.BelowCount, 0);
}

// ---------------------------------------------------------------- rate count, extremes

TEST(DataPointTest, RateCountsEveryPointOnTheMonitoredBoardAddress) {
    AcquisitionStation station(OperatingModeCode::kRandom);
    station.UseSeismometers(3);
    station.talo.slots[2].Address = 0x310;  // another board
    station.talo.settings.MonitoredIndex = 1;
    for (int sweep = 0; sweep < 10; ++sweep) {
        for (int s = 0; s < 3; ++s) station.Read(s);
    }
    EXPECT_EQ(station.talo.acquisition.RatePointCount, 20);
}

TEST(DataPointTest, ExtremesArePerSeismometer) {
    AcquisitionStation station(OperatingModeCode::kFile);
    station.UseSeismometers(2);
    station.LoadReplay({5, 50, 3, 60, 4, 40});
    AcquisitionState& acquisition = station.talo.acquisition;
    for (int sweep = 0; sweep < 3; ++sweep) {
        station.Read(0);
        station.Read(1);
    }
    EXPECT_EQ(acquisition.SeismometerMinimum[0], 3);
    EXPECT_EQ(acquisition.SeismometerMaximum[0], 5);
    EXPECT_EQ(acquisition.SeismometerMinimum[1], 40);
    EXPECT_EQ(acquisition.SeismometerMaximum[1], 60);
    EXPECT_EQ(acquisition.SeismometerMinimum[2], 32767);
}

}  // namespace
}  // namespace talo::acquisition
