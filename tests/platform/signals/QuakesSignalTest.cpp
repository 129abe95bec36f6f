#include "platform/signals/QuakesSignal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace platform::signals {
namespace {

constexpr double kDay_s = 86400;
constexpr double kWeek_s = 7 * kDay_s;

// The largest |signal - background| of a channel over [from, to), at 100 Hz.
double QuakePeak(QuakesSignal& signal, int channel, double from, double to) {
    double peak = 0;
    for (double t = from; t < to; t += 0.01) {
        peak = std::max(peak, std::abs(signal.Sample(channel, t) - signal.Background(channel, t)));
    }
    return peak;
}

// The quakes of the first day, and the large ones that no other quake overlaps.
struct Lone {
    std::vector<Quake> all;
    std::vector<Quake> large;
};
Lone LoneLargeQuakes(const QuakesSignal& signal, double smallest, double largest) {
    Lone lone{signal.Quakes(0, kDay_s), {}};
    double lastEnd = -1e9;  // the latest end of the quakes before
    for (std::size_t i = 0; i < lone.all.size(); ++i) {
        const Quake& q = lone.all[i];
        const bool clearBefore = lastEnd < q.pArrival_s - 5;
        const bool clearAfter = i + 1 == lone.all.size() || lone.all[i + 1].pArrival_s > q.end_s;
        if (q.size >= smallest && q.size <= largest && clearBefore && clearAfter) {
            lone.large.push_back(q);
        }
        lastEnd = std::max(lastEnd, q.end_s);
    }
    return lone;
}

TEST(QuakesSignal, SameSeedGivesTheSameValuesInAnyOrderOfCalls) {
    QuakesSignal forward(7), shuffled(7), other(8);
    // Times through the first two hours (quakes included), channels 0 to 5.
    struct Point {
        int channel;
        double time_s;
    };
    std::vector<Point> points;
    for (int i = 0; i < 20000; ++i) points.push_back({i % 6, i * 0.3617});
    std::vector<double> values;
    for (const Point& p : points) values.push_back(forward.Sample(p.channel, p.time_s));

    std::vector<std::size_t> order(points.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(3));
    int differ = 0;
    for (const std::size_t i : order) {
        ASSERT_EQ(shuffled.Sample(points[i].channel, points[i].time_s), values[i])
            << "channel " << points[i].channel << " at " << points[i].time_s << " s";
        if (other.Sample(points[i].channel, points[i].time_s) != values[i]) ++differ;
    }
    EXPECT_GT(differ, 19900) << "another seed gives another signal";

    // The quake list too: the same for a seed however it is asked for.
    const auto whole = forward.Quakes(0, 2 * kDay_s);
    auto pieces = shuffled.Quakes(0, 1000.5);
    for (const Quake& q : shuffled.Quakes(1000.5, 2 * kDay_s)) pieces.push_back(q);
    ASSERT_EQ(whole.size(), pieces.size());
    for (std::size_t i = 0; i < whole.size(); ++i) {
        EXPECT_EQ(whole[i].pArrival_s, pieces[i].pArrival_s);
        EXPECT_EQ(whole[i].size, pieces[i].size);
    }
    EXPECT_NE(other.Quakes(0, kDay_s).front().pArrival_s, whole.front().pArrival_s);
}

// The quake-free form is the same background with no quake: what a trigger
// fires on there is the noise alone, the false triggers of the quake form.
TEST(QuakesSignal, TheQuakeFreeFormIsTheSameBackgroundWithoutAQuake) {
    QuakesParameters noiseOnly;
    noiseOnly.withQuakes = false;
    QuakesSignal quakes(4), noise(4, noiseOnly);
    EXPECT_FALSE(quakes.Quakes(0, kDay_s).empty());
    EXPECT_TRUE(noise.Quakes(0, kDay_s).empty());
    int differ = 0;
    for (int i = 0; i < 200000; ++i) {
        const int channel = i % 4;
        const double t = i * 0.4321;
        ASSERT_EQ(noise.Sample(channel, t), quakes.Background(channel, t))
            << "channel " << channel << " at " << t << " s";
        if (quakes.Sample(channel, t) != noise.Sample(channel, t)) ++differ;
    }
    EXPECT_GT(differ, 1000) << "the quake form holds quakes where the other has none";
}

TEST(QuakesSignal, BackgroundIsAFewPerCentOfFullScaleIndependentOnEachChannel) {
    QuakesSignal signal;
    double sum[3] = {}, squares[3] = {}, cross01 = 0, cross02 = 0;
    double count = 0;
    for (double t = 0; t < 6 * 3600; t += 0.05) {
        double b[3];
        for (int c = 0; c < 3; ++c) {
            b[c] = signal.Background(c, t);
            sum[c] += b[c];
            squares[c] += b[c] * b[c];
        }
        cross01 += b[0] * b[1];
        cross02 += b[0] * b[2];
        ++count;
    }
    for (int c = 0; c < 3; ++c) {
        const double rms = std::sqrt(squares[c] / count);
        EXPECT_GT(rms, 0.005) << "channel " << c;
        EXPECT_LT(rms, 0.04) << "channel " << c;
        EXPECT_LT(std::abs(sum[c] / count), 0.002) << "channel " << c << " keeps its null";
    }
    const double variance = squares[0] / count;
    EXPECT_LT(std::abs(cross01 / count), 0.1 * variance);
    EXPECT_LT(std::abs(cross02 / count), 0.1 * variance);
}

TEST(QuakesSignal, BackgroundIsMostlyTheMicroseismBetweenATenthAndAThirdOfAHertz) {
    // Half a second apart the background is still much alike (periods of
    // seconds), while its averages over a minute are near the null (no
    // slower drift); the broadband part makes neighbours 1/100 s apart differ.
    QuakesSignal signal;
    double squares = 0, near = 0, count = 0, minuteSquares = 0, minutes = 0;
    for (double minute = 0; minute < 6 * 3600; minute += 60) {
        double sum = 0, n = 0;
        for (double t = minute; t < minute + 60; t += 0.1) {
            const double b = signal.Background(0, t);
            squares += b * b;
            near += b * signal.Background(0, t + 0.5);
            sum += b;
            ++n;
            ++count;
        }
        minuteSquares += (sum / n) * (sum / n);
        ++minutes;
    }
    const double variance = squares / count;
    EXPECT_GT(near / squares, 0.6);
    EXPECT_LT(minuteSquares / minutes, 0.05 * variance);
    EXPECT_NE(signal.Background(0, 100), signal.Background(0, 100.01));
}

TEST(QuakesSignal, StaysWithinTheConvertersRangeAndClipsTheLargestQuakes) {
    QuakesSignal signal;
    bool clipped = false;
    for (const Quake& q : signal.Quakes(0, kDay_s)) {
        if (q.size < 0.3) continue;
        for (double t = q.pArrival_s; t < q.end_s; t += 0.005) {
            for (int c = 0; c < 3; ++c) {
                const double v = signal.Sample(c, t);
                ASSERT_GE(v, -1.0);
                ASSERT_LE(v, 1.0);
                if (std::abs(v) == 1.0) clipped = true;
            }
        }
    }
    EXPECT_TRUE(clipped) << "the largest quakes of a day clip";
}

TEST(QuakesSignal, QuakesComeAtRandomTimesWithSizesFromBarelyVisibleToClipping) {
    QuakesSignal signal;
    const QuakesParameters& p = signal.Parameters();
    const auto week = signal.Quakes(0, kWeek_s);
    const double expected = kWeek_s / p.meanInterval_s;
    EXPECT_NEAR(static_cast<double>(week.size()), expected, 4 * std::sqrt(expected));

    int tenfold = 0, hundredfold = 0, clipping = 0;
    double previous = 0;
    std::vector<double> gaps;
    for (const Quake& q : week) {
        EXPECT_GE(q.pArrival_s, previous) << "in time order";
        gaps.push_back(q.pArrival_s - previous);
        previous = q.pArrival_s;
        // S after P by the distance over about 8 km/s; the coda dies out after S.
        EXPECT_NEAR(q.sArrival_s - q.pArrival_s, q.distance_km / 8, 1e-9);
        EXPECT_GT(q.sArrival_s, q.pArrival_s + 1);
        EXPECT_GT(q.end_s, q.sArrival_s + q.coda_s);
        EXPECT_LT(q.end_s - q.pArrival_s, QuakesSignal::kHour_s);
        EXPECT_GE(q.size, p.smallestSize);
        EXPECT_GT(q.sFrequency_hz, 0.9);
        EXPECT_LT(q.pFrequency_hz, 15);
        if (q.size >= 10 * p.smallestSize) ++tenfold;
        if (q.size >= 100 * p.smallestSize) ++hundredfold;
        if (q.size > 1) ++clipping;
    }
    // Gutenberg-Richter: a tenth as many for each tenfold size.
    const double n = static_cast<double>(week.size());
    EXPECT_NEAR(tenfold / n, 0.1, 0.03);
    EXPECT_NEAR(hundredfold / n, 0.01, 0.006);
    EXPECT_GT(clipping, 3) << "a week has quakes that clip";
    // Poisson: the gaps between quakes are spread like an exponential (as
    // many below the median ln 2 * mean as above it, a few over 3 means).
    std::sort(gaps.begin(), gaps.end());
    EXPECT_NEAR(gaps[gaps.size() / 2], std::log(2.0) * p.meanInterval_s, 0.15 * p.meanInterval_s);
    EXPECT_GT(gaps.back(), 3 * p.meanInterval_s);
    EXPECT_LT(gaps.front(), 0.05 * p.meanInterval_s);
}

TEST(QuakesSignal, EachQuakeSoundsOnAllThreeComponentsPOnZAndSOnTheHorizontals) {
    QuakesSignal signal;
    const Lone lone = LoneLargeQuakes(signal, 0.1, 0.8);
    ASSERT_GE(lone.large.size(), 5u);
    for (const Quake& q : lone.large) {
        SCOPED_TRACE("quake at " + std::to_string(q.pArrival_s) + " s, size " +
                     std::to_string(q.size));
        // Nothing of it before its P, on any component.
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(QuakePeak(signal, c, q.pArrival_s - 5, q.pArrival_s), 0);
        double pPeak[3], sPeak[3];
        for (int c = 0; c < 3; ++c) {
            pPeak[c] = QuakePeak(signal, c, q.pArrival_s, q.sArrival_s);
            sPeak[c] = QuakePeak(signal, c, q.sArrival_s, q.end_s);
            EXPECT_GT(pPeak[c], 0.05 * q.size) << "component " << c << " sees the P";
            EXPECT_GT(sPeak[c], 0.2 * q.size) << "component " << c << " sees the S";
        }
        EXPECT_GT(pPeak[0], std::max(pPeak[1], pPeak[2])) << "P strongest on Z";
        EXPECT_GT(std::max(sPeak[1], sPeak[2]), sPeak[0]) << "S strongest on a horizontal";
        // The size is the peak of the strongest component (its wiggles reach 0.55 to 1 of it).
        const double strongest = std::max({sPeak[0], sPeak[1], sPeak[2], pPeak[0]});
        EXPECT_GT(strongest, 0.5 * q.size);
        EXPECT_LT(strongest, 1.15 * q.size);
        // Its coda has died out by its end.
        for (int c = 0; c < 3; ++c) {
            EXPECT_LT(QuakePeak(signal, c, q.end_s - 1, q.end_s), 0.002) << "component " << c;
        }
    }
    // The split between N and E differs from quake to quake (the direction it comes from).
    int northStronger = 0;
    for (const Quake& q : lone.all) northStronger += q.sPeak[1] > q.sPeak[2] ? 1 : 0;
    const int all = static_cast<int>(lone.all.size());
    EXPECT_GT(northStronger, all / 4);
    EXPECT_LT(northStronger, 3 * all / 4);
}

TEST(QuakesSignal, LocalQuakesRingAtAFewHertz) {
    // Zero crossings of the S coda of the horizontal that has the most of it.
    QuakesSignal signal;
    for (const Quake& q : LoneLargeQuakes(signal, 0.1, 0.5).large) {
        const int c = q.sPeak[1] > q.sPeak[2] ? 1 : 2;
        const double from = q.sArrival_s + 0.2, to = q.sArrival_s + 2 * q.coda_s;
        int crossings = 0;
        double last = signal.Sample(c, from) - signal.Background(c, from);
        for (double t = from; t < to; t += 0.002) {
            const double v = signal.Sample(c, t) - signal.Background(c, t);
            if ((v < 0) != (last < 0)) ++crossings;
            last = v;
        }
        const double frequency_hz = crossings / 2.0 / (to - from);
        EXPECT_NEAR(frequency_hz, q.sFrequency_hz, 0.25 * q.sFrequency_hz)
            << "quake at " << q.pArrival_s << " s";
        EXPECT_GE(frequency_hz, 0.8);
        EXPECT_LE(frequency_hz, 8);
    }
}

TEST(QuakesSignal, ChannelsBeyondTheThirdRepeatTheComponentsAndOthersReadTheNull) {
    QuakesSignal signal;
    const Quake q = LoneLargeQuakes(signal, 0.1, 0.8).large.front();
    const double p3 = QuakePeak(signal, 3, q.pArrival_s, q.sArrival_s);
    const double p4 = QuakePeak(signal, 4, q.pArrival_s, q.sArrival_s);
    EXPECT_GT(p3, p4) << "channel 3 is a Z again";
    EXPECT_NE(signal.Sample(3, q.sArrival_s + 1), signal.Sample(0, q.sArrival_s + 1));
    EXPECT_EQ(signal.Sample(-1, 10), 0);
    EXPECT_EQ(signal.Sample(16, 10), 0);
    EXPECT_EQ(signal.Sample(0, std::nan("")), 0) << "a time that is no number reads the null";
    EXPECT_EQ(signal.Sample(0, INFINITY), 0);
}

}  // namespace
}  // namespace platform::signals
