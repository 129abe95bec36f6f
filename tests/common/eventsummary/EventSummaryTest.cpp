// The summary of an event against worked cases: onsets of synthetic bursts
// picked to the hundredth, none on noise, peaks and velocities by hand, the
// duration above the noise, and the JSON every output tells.

#include "common/eventsummary/EventSummary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "common/json/Json.h"
#include "common/stationmeta/StationMetadata.h"

namespace eventsummary {
namespace {

// Gaussian noise about `null`, then from `onset` a sine burst of `amplitude`
// at `frequency_hz` for `burst_s` seconds (the rest of the recording when 0).
std::vector<std::int16_t> NoiseThenBurst(double rate_hz, std::size_t points, std::size_t onset,
                                         double amplitude, double frequency_hz, double noise,
                                         unsigned seed, int null = 0, double burst_s = 0) {
    std::mt19937 random(seed);
    std::normal_distribution<double> gauss(0, noise);
    std::vector<std::int16_t> x(points);
    const std::size_t burstEnd =
        burst_s > 0 ? onset + static_cast<std::size_t>(burst_s * rate_hz) : points;
    for (std::size_t i = 0; i < points; ++i) {
        double value = null + gauss(random);
        if (i >= onset && i < burstEnd) {
            const double t = static_cast<double>(i - onset) / rate_hz;
            value += amplitude * std::sin(2 * std::numbers::pi * frequency_hz * t);
        }
        x[i] = static_cast<std::int16_t>(std::lround(value));
    }
    return x;
}

Recording Of(const std::vector<std::int16_t>& points, double rate_hz, int null = 0) {
    Recording recording;
    recording.name = "file";
    recording.points = points;
    recording.rate_hz = rate_hz;
    recording.null = null;
    return recording;
}

TEST(EventSummaryPick, FindsASyntheticOnsetToTheHundredth) {
    struct Case {
        const char* name;
        double rate_hz;
        std::size_t points, onset;
        double amplitude, frequency_hz, noise;
    };
    const Case cases[] = {
        {"100 Hz, strong", 100, 3000, 1234, 500, 5, 10},
        {"100 Hz, ten times the noise", 100, 3000, 1500, 100, 3, 10},
        {"500 Hz, the demo's rate", 500, 12000, 4321, 300, 8, 12},
        {"200 Hz, a low burst", 200, 6000, 2500, 200, 1.5, 8},
        {"50 Hz, onset late in the file", 50, 2000, 1800, 400, 4, 10},
    };
    unsigned seed = 1;
    for (const Case& c : cases) {
        const auto points = NoiseThenBurst(c.rate_hz, c.points, c.onset, c.amplitude,
                                           c.frequency_hz, c.noise, seed++);
        const Recording recording = Of(points, c.rate_hz);
        const EventSummary summary = Summarize(std::span(&recording, 1));
        ASSERT_EQ(summary.seismometers.size(), 1u);
        const SeismometerSummary& s = summary.seismometers[0];
        const double truth = static_cast<double>(c.onset) / c.rate_hz;
        ASSERT_TRUE(s.onset_s.has_value()) << c.name;
        EXPECT_NEAR(*s.onset_s, truth, 0.01 + 1e-9) << c.name;
        EXPECT_EQ(s.method, PickMethod::kStaLtaAic) << c.name;
        EXPECT_GE(s.ratio, kDefaultPick.on) << c.name;
        EXPECT_EQ(summary.firstOnset_s, s.onset_s) << c.name;
    }
}

TEST(EventSummaryPick, NoOnsetStandsOutOfNoise) {
    // Noise alone, of several rates and levels, and a constant line.
    for (unsigned seed = 1; seed <= 6; ++seed) {
        const double rate = seed % 2 ? 100 : 500;
        const auto points =
            NoiseThenBurst(rate, static_cast<std::size_t>(30 * rate), 0, 0, 1, 5.0 * seed, seed);
        const Recording recording = Of(points, rate);
        const EventSummary summary = Summarize(std::span(&recording, 1));
        const SeismometerSummary& s = summary.seismometers[0];
        EXPECT_FALSE(s.onset_s.has_value()) << "seed " << seed << ", ratio " << s.ratio;
        EXPECT_EQ(s.method, PickMethod::kNone);
        EXPECT_LT(s.ratio, kDefaultPick.on);
        EXPECT_FALSE(summary.firstOnset_s.has_value());
        EXPECT_FALSE(summary.duration_s.has_value());
    }
    const std::vector<std::int16_t> flat(3000, 7);
    const Recording recording = Of(flat, 100, 7);
    const EventSummary summary = Summarize(std::span(&recording, 1));
    EXPECT_FALSE(summary.seismometers[0].onset_s.has_value());
    EXPECT_EQ(summary.seismometers[0].peakCounts, 0);
}

TEST(EventSummaryPick, ARecordingTooShortOrWithoutARateHasOnlyItsPeak) {
    // Shorter than the long window, too short for anything, and of no rate.
    const auto shortOne = NoiseThenBurst(100, 250, 150, 500, 5, 10, 3);
    const std::vector<std::int16_t> three = {0, 50, -80};
    for (const Recording& recording :
         {Of(shortOne, 100), Of(three, 100), Of(shortOne, 0), Of({}, 100)}) {
        const EventSummary summary = Summarize(std::span(&recording, 1));
        EXPECT_FALSE(summary.seismometers[0].onset_s.has_value());
    }
    const Recording threePoints = Of(three, 100);
    EXPECT_EQ(Summarize(std::span(&threePoints, 1)).seismometers[0].peakCounts, 80);
}

TEST(EventSummaryPeak, PeakIsFromTheNullAndVelocityOverTheSensitivity) {
    // By hand: the null 100; the points 100 90 130 60 100 60 are 0 10 30 40 0 40
    // from it; the first 40 is the fourth point, 0.3 s at 10 Hz; over 2000
    // counts per m/s, 0.02 m/s.
    const std::vector<std::int16_t> points = {100, 90, 130, 60, 100, 60};
    Recording recording = Of(points, 10, 100);
    recording.sensitivity = 2000;
    const SeismometerSummary s = Summarize(std::span(&recording, 1)).seismometers[0];
    EXPECT_EQ(s.peakCounts, 40);
    EXPECT_DOUBLE_EQ(s.peakAt_s, 0.3);
    ASSERT_TRUE(s.peakVelocity_mps.has_value());
    EXPECT_DOUBLE_EQ(*s.peakVelocity_mps, 0.02);

    recording.sensitivity.reset();
    EXPECT_FALSE(Summarize(std::span(&recording, 1)).seismometers[0].peakVelocity_mps);
    // The full 16-bit swing from a null at the bottom of the range.
    const std::vector<std::int16_t> extreme = {-32768, 32767};
    const Recording wide = Of(extreme, 10, -32768);
    EXPECT_EQ(Summarize(std::span(&wide, 1)).seismometers[0].peakCounts, 65535);
}

TEST(EventSummaryPeak, SensitivityIsStationXmlsFigure) {
    // The demo's geophone: 4.5 Hz, damping 0.7, 28.8 V per m/s, normalised at
    // 5 f0 where |H| = 25 / sqrt(24^2 + 7^2) = 1; the DAS-16's 4095 counts over
    // 20 V are 204.75 a volt: 28.8 x 204.75 = 5896.8 counts per m/s.
    const stationmeta::StationMetadata geophone = stationmeta::ReadStationMetadata(
        "[digitiser]\nvolts = -10 10\n[seismometer 1]\nnatural-frequency = 4.5\n"
        "damping = 0.7\ngenerator-constant = 28.8\n[seismometer 2]\nsensitivity = 100\n"
        "[seismometer 3]\nchannel = EHE\n",
        "TALO.STA");
    struct Case {
        const stationmeta::StationMetadata* metadata;
        int seismometer;
        std::optional<double> expected;
    };
    const stationmeta::StationMetadata noDigitiser =
        stationmeta::ReadStationMetadata("[seismometer 1]\nsensitivity = 100\n", "TALO.STA");
    const Case cases[] = {
        {&geophone, 0, 5896.8},        // the geophone
        {&geophone, 1, 100 * 204.75},  // a sensitivity given whole
        {&geophone, 2, std::nullopt},  // no sensor
        {&geophone, 3, std::nullopt},  // no such seismometer
        {&noDigitiser, 0, std::nullopt}, {nullptr, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<double> got =
            VelocitySensitivity(c.metadata, c.seismometer, -2048, 2047);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << "seismometer " << c.seismometer;
        if (got) {
            EXPECT_NEAR(*got, *c.expected, 1e-6 * *c.expected);
        }
    }
}

TEST(EventSummaryAic, MinimumIsAtTheChangeOfVariance) {
    struct Case {
        std::size_t quiet, loud;
        double quietSize, loudSize;
    };
    const Case cases[] = {{50, 50, 1, 10}, {10, 90, 1, 5}, {90, 10, 1, 8}, {30, 30, 10, 1}};
    for (const Case& c : cases) {
        std::vector<double> x;
        for (std::size_t i = 0; i < c.quiet; ++i) x.push_back(i % 2 ? c.quietSize : -c.quietSize);
        for (std::size_t i = 0; i < c.loud; ++i) x.push_back(i % 2 ? c.loudSize : -c.loudSize);
        // The last point of the quiet part.
        EXPECT_EQ(AicMinimum(x), c.quiet - 1) << c.quiet << " then " << c.loud;
    }
    EXPECT_EQ(AicMinimum(std::vector<double>{1, 2, 3}), 0u);
    EXPECT_EQ(AicMinimum(std::vector<double>(20, 5.0)), 1u);  // all alike: no change
}

TEST(EventSummaryDuration, RunsFromTheEarliestOnsetToTheLatestEnd) {
    // Z: noise, a burst from 10 s for 3 s, noise. N: the burst from 11 s for 5 s.
    const auto z = NoiseThenBurst(100, 3000, 1000, 400, 5, 10, 11, 0, 3);
    const auto n = NoiseThenBurst(100, 3000, 1100, 400, 5, 10, 12, 0, 5);
    const auto quiet = NoiseThenBurst(100, 3000, 0, 0, 1, 10, 13);
    const Recording recordings[] = {Of(z, 100), Of(n, 100), Of(quiet, 100)};
    const EventSummary summary = Summarize(recordings);
    ASSERT_TRUE(summary.firstOnset_s && summary.duration_s);
    EXPECT_NEAR(*summary.firstOnset_s, 10, 0.01 + 1e-9);
    ASSERT_TRUE(summary.seismometers[0].end_s && summary.seismometers[1].end_s);
    // The band-pass rings for a few tenths after a burst that stops dead.
    const double ends[] = {13, 16};
    for (int i = 0; i < 2; ++i) {
        EXPECT_GE(*summary.seismometers[i].end_s, ends[i]);
        EXPECT_LT(*summary.seismometers[i].end_s, ends[i] + 0.5);
    }
    EXPECT_GE(*summary.duration_s, 6 - 0.01);
    EXPECT_LT(*summary.duration_s, 6.5);
    EXPECT_TRUE(summary.durationComplete);
    EXPECT_FALSE(summary.seismometers[2].onset_s);
    // White noise of 10 counts RMS keeps about sqrt(19 / 50) of it in the 1 to 20 Hz band.
    EXPECT_NEAR(summary.seismometers[2].noiseCounts, 10 * std::sqrt(19.0 / 50), 0.6);

    // A burst that lasts past the recording: the duration runs to its end.
    const auto open = NoiseThenBurst(100, 3000, 1000, 400, 5, 10, 14);
    const Recording stillShaking = Of(open, 100);
    const EventSummary cut = Summarize(std::span(&stillShaking, 1));
    ASSERT_TRUE(cut.duration_s);
    EXPECT_NEAR(*cut.duration_s, 20, 0.01 + 1e-9);
    EXPECT_FALSE(cut.durationComplete);
    EXPECT_FALSE(cut.seismometers[0].end_s);
}

TEST(EventSummaryDuration, AnEndIsNeverBeforeItsOnset) {
    // One spike of 150 counts at 3.70 s in noise of 10, 0.3 s before the
    // recording ends: the last second's RMS, which holds the spike, is back
    // at twice the noise, and that window starts before the onset.
    std::mt19937 random(7);
    std::normal_distribution<double> gauss(0, 10);
    std::vector<std::int16_t> points(400);
    for (std::size_t i = 0; i < points.size(); ++i) {
        points[i] = static_cast<std::int16_t>(std::lround(gauss(random) + (i == 370 ? 150 : 0)));
    }
    const Recording spike = Of(points, 100);
    const SeismometerSummary s = SummarizeRecording(spike);
    ASSERT_TRUE(s.onset_s && s.end_s);
    EXPECT_NEAR(*s.onset_s, 3.7, 0.01 + 1e-9);
    EXPECT_GE(*s.end_s, *s.onset_s);
    EXPECT_GE(*Summarize(std::span(&spike, 1)).duration_s, 0);
}

TEST(EventSummaryJson, TellsSecondsAndTheTimesOfTheFirstPoint) {
    EventSummary summary;
    summary.firstOnset_s = 12.34;
    summary.duration_s = 6.5;
    summary.durationComplete = true;
    SeismometerSummary z;
    z.name = "ABC0327Z.EVT";
    z.channel = "EHZ";
    z.rate_hz = 166.66666;
    z.onset_s = 12.34;
    z.method = PickMethod::kStaLtaAic;
    z.ratio = 41.26;
    z.peakCounts = 812;
    z.peakAt_s = 13.1;
    z.peakVelocity_mps = 812 / 5896.8;
    z.noiseCounts = 10.04;
    z.end_s = 18.84;
    SeismometerSummary quiet;
    quiet.name = "ABC0327N.EVT";
    quiet.peakCounts = 30;
    quiet.noiseCounts = 9.96;
    summary.seismometers = {z, quiet};

    const std::string seismometers =
        R"("seismometers":[{"file":"ABC0327Z.EVT","channel":"EHZ","rate":166.667,"onset":12.34,)"
        R"("onsetTime":)";
    const std::string rest =
        R"(,"method":"aic","ratio":41.3,"peakCounts":812,"peakAt":13.1,"peakVelocity":0.1377,)"
        R"("noiseCounts":10,"end":18.84},{"file":"ABC0327N.EVT","channel":"","rate":0,"onset":null,)"
        R"("onsetTime":null,"method":"none","ratio":0,"peakCounts":30,"peakAt":0,)"
        R"("peakVelocity":null,"noiseCounts":10,"end":null}]})";
    // 2026-03-27T14:37:00Z and 0.25 s, the archive's.
    const std::int64_t first_ns = 1774622220'250'000'000;
    EXPECT_EQ(common::JsonText(SummaryJson(summary, FirstPoint{first_ns, true})),
              R"({"firstOnset":12.34,"duration":6.5,"durationComplete":true,"times":"exact",)"
              R"("firstOnsetTime":"2026-03-27T14:37:12.59Z",)" +
                  seismometers + R"("2026-03-27T14:37:12.59Z")" + rest);
    EXPECT_EQ(common::JsonText(SummaryJson(summary, FirstPoint{1774622220'000'000'000, false})),
              R"({"firstOnset":12.34,"duration":6.5,"durationComplete":true,)"
              R"("times":"whole-second","firstOnsetTime":"2026-03-27T14:37:12.34Z",)" +
                  seismometers + R"("2026-03-27T14:37:12.34Z")" + rest);
    EXPECT_EQ(common::JsonText(SummaryJson(summary, std::nullopt)),
              R"({"firstOnset":12.34,"duration":6.5,"durationComplete":true,"times":null,)"
              R"("firstOnsetTime":null,)" +
                  seismometers + "null" + rest);
}

TEST(EventSummaryJson, UtcTextRoundsToTheHundredth) {
    const struct {
        std::int64_t ns;
        const char* text;
    } cases[] = {
        {0, "1970-01-01T00:00:00.00Z"},
        {4'999'999, "1970-01-01T00:00:00.00Z"},
        {5'000'000, "1970-01-01T00:00:00.01Z"},
        {59'995'000'000, "1970-01-01T00:01:00.00Z"},  // rounds into the next minute
        {-10'000'000, "1969-12-31T23:59:59.99Z"},
        {1774622220'250'000'000, "2026-03-27T14:37:00.25Z"},
    };
    for (const auto& c : cases) EXPECT_EQ(UtcText(c.ns), c.text) << c.ns;
    // A header's year 25000 has no time in nanoseconds.
    EXPECT_EQ(FirstPointAt(1774622220)->utc_ns, 1774622220'000'000'000);
    EXPECT_FALSE(FirstPointAt(745729771020));
    EXPECT_FALSE(FirstPointAt(-745729771020));
}

}  // namespace
}  // namespace eventsummary
