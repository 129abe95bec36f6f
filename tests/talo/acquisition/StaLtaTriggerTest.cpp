// The loop's STA/LTA trigger on made-up points: the pending moment against
// the ratio worked out from the band-pass and the averages alone, re-arming
// below off, no event from an onset inside a recording, F7's restart, the
// coincidence's votes, and the settings refused at the station's rate.

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/dsp/Butterworth.h"
#include "common/dsp/StaLta.h"
#include "platform/signals/MiniSeedSignal.h"
#include "talo/acquisition/StaLtaTrigger.h"

namespace talo::acquisition {
namespace {

using stationmeta::TriggerSettings;
using stationmeta::TriggerType;

constexpr double kRate_hz = 100;
constexpr std::int16_t kNull = 2048;

TriggerSettings Settings(TriggerType type) {
    TriggerSettings settings;
    settings.type = type;
    settings.lta_s = 10;  // 1000 points, so that the series stay short
    settings.on = 3.5;    // the bursts below are sized for it, whatever the default
    return settings;
}

// Noise of about 10 counts around the null, with 8 Hz bursts of 300 counts,
// 3 s long, starting at the points `bursts`.
std::vector<std::int16_t> Points(int count, const std::vector<int>& bursts, unsigned seed = 5) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0, 10);
    std::vector<std::int16_t> points;
    for (int i = 0; i < count; ++i) {
        double value = noise(random);
        for (const int start : bursts) {
            if (i >= start && i < start + 300) {
                value += 300 * std::sin(2 * std::numbers::pi * 8 * (i - start) / kRate_hz);
            }
        }
        points.push_back(static_cast<std::int16_t>(std::lround(kNull + value)));
    }
    return points;
}

// The points at which the ratio first reaches `on` after being below `off`
// (or from the start), worked out from the library's filter and series alone.
std::vector<int> Crossings(const std::vector<std::int16_t>& points, const TriggerSettings& s) {
    dsp::SosFilter filter(dsp::ButterworthBandPass(s.order, s.low_hz, s.high_hz, kRate_hz));
    std::vector<double> filtered;
    for (const std::int16_t p : points) filtered.push_back(filter.Step(p - kNull));
    const int sta = static_cast<int>(std::lround(s.sta_s * kRate_hz));
    const int lta = static_cast<int>(std::lround(s.lta_s * kRate_hz));
    const std::vector<double> ratio = s.type == TriggerType::kClassic
                                          ? dsp::ClassicStaLta(filtered, sta, lta)
                                          : dsp::RecursiveStaLta(filtered, sta, lta);
    std::vector<int> crossings;
    bool on = false;
    for (std::size_t i = 0; i < ratio.size(); ++i) {
        if (!on && ratio[i] >= s.on) {
            on = true;
            crossings.push_back(static_cast<int>(i));
        } else if (on && ratio[i] < s.off) {
            on = false;
        }
    }
    return crossings;
}

// The points at which the trigger made the event pending.
std::vector<int> Pendings(StaLtaTrigger& trigger, const std::vector<std::int16_t>& points) {
    std::vector<int> pendings;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (trigger.TakeMonitored(points[i])) pendings.push_back(static_cast<int>(i));
    }
    return pendings;
}

TEST(StaLtaTrigger, PendingFollowsEachCrossingOfOnWithinTheQueueAndRearmsBelowOff) {
    const std::vector<std::int16_t> points = Points(6000, {2000, 4000});
    for (const TriggerType type : {TriggerType::kClassic, TriggerType::kRecursive}) {
        SCOPED_TRACE(std::string(stationmeta::TriggerTypeName(type)));
        const TriggerSettings settings = Settings(type);
        const std::vector<int> crossings = Crossings(points, settings);
        // Two bursts, far enough apart for the ratio to fall below off between.
        ASSERT_EQ(crossings.size(), 2U);
        EXPECT_GT(crossings[0], 2000);
        EXPECT_LT(crossings[0], 2050);

        StaLtaTrigger trigger(settings, kRate_hz, kNull);
        // At 100 points a second, 2 points queue (0.02 s).
        EXPECT_EQ(trigger.QueuePoints(), 2);
        const std::vector<int> pendings = Pendings(trigger, points);
        ASSERT_EQ(pendings.size(), crossings.size());
        for (std::size_t n = 0; n < crossings.size(); ++n) {
            EXPECT_GE(pendings[n], crossings[n]);
            EXPECT_LT(pendings[n], crossings[n] + trigger.QueuePoints());
        }
    }
}

TEST(StaLtaTrigger, FlushRunsTheQueueAtOnce) {
    const TriggerSettings settings = Settings(TriggerType::kRecursive);
    const std::vector<std::int16_t> points = Points(3000, {2000});
    const int crossing = Crossings(points, settings).at(0);
    StaLtaTrigger trigger(settings, kRate_hz, kNull);
    // The fixture's crossing is the first point of its queue of two.
    for (int i = 0; i <= crossing; ++i) {
        ASSERT_FALSE(trigger.TakeMonitored(points[static_cast<std::size_t>(i)])) << "point " << i;
    }
    EXPECT_TRUE(trigger.Flush()) << "the crossing's point waited in the queue";
    EXPECT_FALSE(trigger.Flush()) << "once only";
}

TEST(StaLtaTrigger, F7RunsTheQueueFirstAndTellsOfACrossingInIt) {
    const TriggerSettings settings = Settings(TriggerType::kRecursive);
    const std::vector<std::int16_t> points = Points(3000, {2000});
    const int crossing = Crossings(points, settings).at(0);
    StaLtaTrigger trigger(settings, kRate_hz, kNull);
    // The fixture's crossing is the first point of its queue of two.
    for (int i = 0; i <= crossing; ++i) {
        ASSERT_FALSE(trigger.TakeMonitored(points[static_cast<std::size_t>(i)])) << "point " << i;
    }
    EXPECT_TRUE(trigger.RestartMonitored()) << "the crossing waited in the queue";
}

TEST(StaLtaTrigger, AnOnsetInsideARecordingMakesNoEventPending) {
    const TriggerSettings settings = Settings(TriggerType::kRecursive);
    const std::vector<std::int16_t> points = Points(6000, {2000, 4000});
    const std::vector<int> crossings = Crossings(points, settings);
    ASSERT_EQ(crossings.size(), 2U);
    StaLtaTrigger trigger(settings, kRate_hz, kNull);
    std::vector<int> pendings;
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Recording from before the first burst until it has begun: the
        // trigger turns on inside, and that onset is the recording's own.
        trigger.SetRecording(i >= 1500 && i < 2100);
        if (trigger.TakeMonitored(points[i])) pendings.push_back(static_cast<int>(i));
    }
    ASSERT_EQ(pendings.size(), 1U) << "the second burst only";
    EXPECT_GE(pendings[0], crossings[1]);
}

TEST(StaLtaTrigger, F7RestartsTheAveragesSoThatTheLtaFillsBeforeItCanTrigger) {
    for (const TriggerType type : {TriggerType::kClassic, TriggerType::kRecursive}) {
        SCOPED_TRACE(std::string(stationmeta::TriggerTypeName(type)));
        const TriggerSettings settings = Settings(type);
        // Bursts at 2000 (500 points after the restart at 1500: within the
        // LTA's 1000) and at 4000 (after it filled again, clear of the first).
        const std::vector<std::int16_t> points = Points(6000, {2000, 4000});
        StaLtaTrigger unswitched(settings, kRate_hz, kNull);
        ASSERT_EQ(Pendings(unswitched, points).size(), 2U) << "both bursts, without F7";

        StaLtaTrigger trigger(settings, kRate_hz, kNull);
        std::vector<int> pendings;
        for (std::size_t i = 0; i < points.size(); ++i) {
            if (i == 1500) {
                EXPECT_FALSE(trigger.RestartMonitored());
            }
            if (trigger.TakeMonitored(points[i])) pendings.push_back(static_cast<int>(i));
            if (i >= 1500 + 2 && i < 1500 + 1000 - 1) {
                ASSERT_EQ(trigger.Ratio(0), 0) << "point " << i << ": the LTA is filling";
            }
        }
        ASSERT_EQ(pendings.size(), 1U);
        EXPECT_GT(pendings[0], 4000);
        EXPECT_LT(pendings[0], 4050);
    }
}

TEST(StaLtaTrigger, CoincidenceNeedsItsVotesOnAtOnce) {
    TriggerSettings settings = Settings(TriggerType::kCoincidence);
    settings.seismometers = {0, 1, 2};
    settings.votes = 2;
    // Seismometer 1 alone has a burst at 2000; seismometers 0 and 2 together at 4000.
    const std::vector<std::vector<std::int16_t>> points = {
        Points(6000, {4000}, 1), Points(6000, {2000}, 2), Points(6000, {4000}, 3)};
    StaLtaTrigger trigger(settings, kRate_hz, kNull);
    ASSERT_TRUE(trigger.Coincidence());
    std::vector<int> pendings;
    for (std::size_t i = 0; i < 6000; ++i) {
        for (int s = 0; s < 3; ++s) {
            ASSERT_TRUE(trigger.Watches(s));
            if (trigger.TakeSeismometer(s, points[static_cast<std::size_t>(s)][i])) {
                pendings.push_back(static_cast<int>(i));
            }
        }
    }
    ASSERT_EQ(pendings.size(), 1U) << "one seismometer on is one vote of two";
    EXPECT_GT(pendings[0], 4000);
    EXPECT_LT(pendings[0], 4050);

    // A seismometer not listed is not watched.
    settings.seismometers = {2, 0};
    StaLtaTrigger two(settings, kRate_hz, kNull);
    EXPECT_TRUE(two.Watches(0));
    EXPECT_FALSE(two.Watches(1));
    EXPECT_TRUE(two.Watches(2));
}

TEST(StaLtaTrigger, SettingsThatDoNotFitTheRateAreRefusedWithTheirReason) {
    struct Refused {
        const char* name;
        double low_hz, high_hz, sta_s, lta_s, rate_hz;
        const char* reason;
    };
    const Refused cases[] = {
        {"HighCornerAtHalfTheRate", 2, 15, 0.5, 30, 30,
         "the band's high corner 15 Hz is not below half the rate (15 Hz)"},
        {"HighCornerAboveHalfTheRate", 2, 15, 0.5, 30, 20,
         "the band's high corner 15 Hz is not below half the rate (10 Hz)"},
        {"StaBelowAPoint", 2, 15, 0.004, 30, 100, "sta of 0.004 s is less than one point"},
        {"StaAndLtaOnePoint", 0.1, 0.4, 0.6, 1.4, 1,
         "sta of 0.6 s and lta of 1.4 s are the same number of points"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.name);
        TriggerSettings settings = Settings(TriggerType::kRecursive);
        settings.low_hz = c.low_hz;
        settings.high_hz = c.high_hz;
        settings.sta_s = c.sta_s;
        settings.lta_s = c.lta_s;
        try {
            StaLtaTrigger trigger(settings, c.rate_hz, kNull);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& refused) {
            EXPECT_EQ(std::string(refused.what()), c.reason);
        }
    }
}

// A real earthquake: libmseed's example recording (Debian's libmseed-doc), the
// vertical of IU.COLA from 06:50:00 UTC on 27 February 2010, one sample a
// second. Its first arrival, picked by eye from a plot of its samples 150 to
// 450 (talofile import, then the samples drawn): quiet within 25 counts (9 of
// deviation) until 256 s, then the first swing begins at 257 s (-20 counts,
// rising to 56 at 264 s and falling to -117 at 269 s).
constexpr const char* kRecordedQuake = "/usr/share/doc/libmseed-dev/examples/test.mseed";
constexpr double kFirstArrival_s = 257;

// The settings that suit its long periods (about 10 s): a band of 0.1 to
// 0.45 Hz below its 0.5 Hz, windows of 5 and 60 s, on at 3.
TriggerSettings RecordedQuakeSettings() {
    TriggerSettings settings;
    settings.type = TriggerType::kRecursive;
    settings.low_hz = 0.1;
    settings.high_hz = 0.45;
    settings.order = 2;
    settings.sta_s = 5;
    settings.lta_s = 60;
    settings.on = 3;
    settings.off = 1.5;
    return settings;
}

TEST(StaLtaTrigger, TheRecordedEarthquakeTriggersWithinTwoSecondsOfItsFirstArrival) {
    if (!std::filesystem::exists(kRecordedQuake)) {
        GTEST_SKIP() << kRecordedQuake << " is missing: scripts/setup installs libmseed-doc";
    }
    // Played as the station plays it: 100 points a second, 2048 counts full scale.
    platform::signals::MiniSeedSignal signal(kRecordedQuake);
    StaLtaTrigger trigger(RecordedQuakeSettings(), 100, 0);
    std::vector<double> pendings;
    for (int i = 0; i < 100 * 400; ++i) {
        const double t = i / 100.0;
        const auto value = static_cast<std::int16_t>(std::lround(signal.Sample(0, t) * 2048));
        if (trigger.TakeMonitored(value)) pendings.push_back(t);
    }
    ASSERT_FALSE(pendings.empty());
    EXPECT_GE(pendings.front(), kFirstArrival_s) << "nothing in the quiet before it";
    EXPECT_LE(pendings.front(), kFirstArrival_s + 2);
}

}  // namespace
}  // namespace talo::acquisition
