// The band-pass against a reference design, the STA/LTA against values worked
// by hand from their formulas, and the streaming forms against the series.

#include <cmath>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/dsp/Butterworth.h"
#include "common/dsp/StaLta.h"

namespace {

struct DesignCase {
    int order;
    double low_hz, high_hz, rate_hz;
    std::vector<dsp::Biquad> sections;
    std::vector<double> impulse;  // the first twelve points of the impulse response
};

// The sections and impulse responses were computed with scipy 1.10.1:
//   sos = scipy.signal.butter(order, [low, high], 'bandpass', fs=rate, output='sos')
//   scipy.signal.sosfilt(sos, [1, 0, 0, ...])
// Each row gives b0 b1 b2 a1 a2 (a0 is 1). The order-3 case has a pair of real
// poles (0.835 and 0.474), the order-1 case a single section.
const std::vector<DesignCase> kDesigns = {
    {4,
     2,
     15,
     100,
     {{0.011623323621399636, 0.023246647242799272, 0.011623323621399636, -0.901145547536445,
       0.25544311857962027},
      {1.0, 2.0, 1.0, -0.970761333736853, 0.609554806726964},
      {1.0, -2.0, 1.0, -1.7419006210818537, 0.7638293355581249},
      {1.0, -2.0, 1.0, -1.9089664619153184, 0.9248805882542918}},
     {0.011623323621399636, 0.06419298907455587, 0.15009446620678024, 0.18455687484662747,
      0.0959534851915951, -0.07582633568982436, -0.22000136140244175, -0.25892723005310236,
      -0.19700014613457378, -0.09537299016653865, -0.016159799625208398, 0.015225997412146343}},
    {3,
     2,
     15,
     100,
     {{0.03491360361152892, 0.06982720722305784, 0.03491360361152892, -0.9332394909861471,
       0.5175803528332747},
      {1.0, 0.0, -1.0, -1.3092104035418555, 0.3959280087977213},
      {1.0, -2.0, 1.0, -1.8835636260626798, 0.8998703553394155}},
     {0.03491360361152892, 0.14405400055371198, 0.23619070125190447, 0.17627441794924692,
      -0.0046391287534510856, -0.16888873350524697, -0.23199516533611408, -0.1994781858733121,
      -0.12632326047988435, -0.06379666565400921, -0.03253985734295136, -0.025813756179514643}},
    {1,
     1,
     5,
     40,
     {{0.24523727525278557, 0.0, -0.24523727525278557, -1.414213562373095, 0.5095254494944287}},
     {0.24523727525278557, 0.3468178806619131, 0.12028264234682096, -0.006607192412019847,
      -0.07063104852642862, -0.09652085406707697, -0.10051278412480319, -0.09296671094706224,
      -0.08026096195942786, -0.06613723574881342, -0.052637173054605906, -0.04074159924557015}},
    {2,
     0.5,
     2,
     20,
     {{0.041253537241720296, 0.08250707448344059, 0.041253537241720296, -1.3633621339049997,
       0.6061670656714568},
      {1.0, -2.0, 1.0, -1.818598445062867, 0.8479211810201746}},
     {0.041253537241720296, 0.13126712924613676, 0.17290911159601746, 0.12701809362780458,
      0.04053258398113471, -0.04762345901900372, -0.11298547623516625, -0.14593491099371952,
      -0.14831690247762724, -0.12859266549297022, -0.09727941367561002, -0.06367117018993289}},
};

constexpr double kDesignTolerance = 1e-9;

std::string Name(const DesignCase& c) {
    return "order " + std::to_string(c.order) + ", " + std::to_string(c.low_hz) + " to " +
           std::to_string(c.high_hz) + " Hz at " + std::to_string(c.rate_hz) + " Hz";
}

TEST(ButterworthBandPass, SectionsMatchTheReferenceDesign) {
    for (const DesignCase& c : kDesigns) {
        SCOPED_TRACE(Name(c));
        const std::vector<dsp::Biquad> got =
            dsp::ButterworthBandPass(c.order, c.low_hz, c.high_hz, c.rate_hz);
        ASSERT_EQ(got.size(), c.sections.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE("section " + std::to_string(i));
            EXPECT_NEAR(got[i].b0, c.sections[i].b0, kDesignTolerance);
            EXPECT_NEAR(got[i].b1, c.sections[i].b1, kDesignTolerance);
            EXPECT_NEAR(got[i].b2, c.sections[i].b2, kDesignTolerance);
            EXPECT_NEAR(got[i].a1, c.sections[i].a1, kDesignTolerance);
            EXPECT_NEAR(got[i].a2, c.sections[i].a2, kDesignTolerance);
        }
    }
}

TEST(SosFilter, ImpulseResponseMatchesAndResetStartsAgain) {
    for (const DesignCase& c : kDesigns) {
        SCOPED_TRACE(Name(c));
        dsp::SosFilter filter(dsp::ButterworthBandPass(c.order, c.low_hz, c.high_hz, c.rate_hz));
        // Twice: after Reset the filter has forgotten the first pass entirely.
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE("pass " + std::to_string(pass));
            for (std::size_t i = 0; i < c.impulse.size(); ++i) {
                EXPECT_NEAR(filter.Step(i == 0 ? 1.0 : 0.0), c.impulse[i], kDesignTolerance)
                    << "point " << i;
            }
            filter.Reset();
        }
        std::vector<double> run(c.impulse.size(), 0.0);
        run[0] = 1;
        filter.Run(run);
        for (std::size_t i = 0; i < run.size(); ++i) EXPECT_NEAR(run[i], c.impulse[i], 1e-9);
    }
}

TEST(SosFilter, RunsOfPointsGiveStepsResultsToTheBit) {
    // Every order, in runs of 1 to 11 points (shorter and longer than the
    // sections, whose steps a run overlaps): each point as Step gives it.
    std::mt19937 random(3);
    std::normal_distribution<double> noise(0, 100);
    std::vector<double> x(500);
    for (double& v : x) v = noise(random);
    for (int order = 1; order <= 8; ++order) {
        SCOPED_TRACE("order " + std::to_string(order));
        const std::vector<dsp::Biquad> sections = dsp::ButterworthBandPass(order, 2, 15, 100);
        dsp::SosFilter stepped(sections), run(sections);
        std::vector<double> y = x;
        for (std::size_t at = 0, n = 1; at < y.size(); at += n, n = n % 11 + 1) {
            run.Run(std::span<double>(y.data() + at, std::min(n, y.size() - at)));
        }
        for (std::size_t i = 0; i < x.size(); ++i) {
            ASSERT_EQ(y[i], stepped.Step(x[i])) << "point " << i;
        }
    }
}

TEST(ButterworthBandPass, RefusesWhatCannotBeDesignedWithItsReason) {
    struct Refused {
        int order;
        double low_hz, high_hz, rate_hz;
        const char* reason;
    };
    const Refused cases[] = {
        {0, 2, 15, 100, "the band-pass order 0 is not in 1..8"},
        {9, 2, 15, 100, "the band-pass order 9 is not in 1..8"},
        {4, 15, 2, 100, "the band 15 to 2 Hz does not have 0 < low < high"},
        {4, 5, 5, 100, "the band 5 to 5 Hz does not have 0 < low < high"},
        {4, 0, 15, 100, "the band 0 to 15 Hz does not have 0 < low < high"},
        {4, 2, 50, 100, "the band's high corner 50 Hz is not below half the rate (50 Hz)"},
        {4, 2, 15, 20, "the band's high corner 15 Hz is not below half the rate (10 Hz)"},
        {4, 2, 15, 0, "the rate 0 Hz is not above 0"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.reason);
        try {
            dsp::ButterworthBandPass(c.order, c.low_hz, c.high_hz, c.rate_hz);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), c.reason);
        }
    }
}

TEST(ButterworthBandPass, PassesTheCentreAndStopsFarOutside) {
    // A sine well inside the band comes through at about its amplitude; one a
    // decade below the low corner is all but gone.
    const double rate_hz = 100;
    const auto amplitudeAfter = [&](double frequency_hz) {
        dsp::SosFilter filter(dsp::ButterworthBandPass(4, 2, 15, rate_hz));
        double peak = 0;
        for (int i = 0; i < 2000; ++i) {
            const double y = filter.Step(std::sin(2 * M_PI * frequency_hz * i / rate_hz));
            if (i >= 1000) peak = std::max(peak, std::abs(y));
        }
        return peak;
    };
    EXPECT_NEAR(amplitudeAfter(6), 1.0, 0.02);
    EXPECT_LT(amplitudeAfter(0.2), 1e-3);
}

// x = 1 2 0 3 1 2, squares 1 4 0 9 1 4, sta 2 points, lta 4 points.
const std::vector<double> kShort = {1, 2, 0, 3, 1, 2};

TEST(StaLta, ClassicWorkedByHand) {
    // Points 0..2: fewer than 4 seen, 0.
    // Point 3: sta (0 + 9) / 2 = 4.5, lta (1 + 4 + 0 + 9) / 4 = 3.5, ratio 9/7.
    // Point 4: sta (9 + 1) / 2 = 5,   lta (4 + 0 + 9 + 1) / 4 = 3.5, ratio 10/7.
    // Point 5: sta (1 + 4) / 2 = 2.5, lta (0 + 9 + 1 + 4) / 4 = 3.5, ratio 5/7.
    const std::vector<double> want = {0, 0, 0, 9.0 / 7, 10.0 / 7, 5.0 / 7};
    const std::vector<double> got = dsp::ClassicStaLta(kShort, 2, 4);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-12) << i;
}

TEST(StaLta, RecursiveWorkedByHand) {
    // sta += (x^2 - sta) / 2, lta += (x^2 - lta) / 4, both from 0:
    //   point 0: sta 0.5,     lta 0.25
    //   point 1: sta 2.25,    lta 1.1875
    //   point 2: sta 1.125,   lta 0.890625
    //   point 3: sta 5.0625,  lta 2.91796875
    //   point 4: sta 3.03125, lta 2.4384765625,   ratio 1.2430917100520624
    //   point 5: sta 3.515625, lta 2.828857421875, ratio 1.242772072149823
    // The first 4 points give 0.
    const std::vector<double> want = {
        0, 0, 0, 0, 3.03125 / 2.4384765625, 3.515625 / 2.828857421875};
    const std::vector<double> got = dsp::RecursiveStaLta(kShort, 2, 4);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-12) << i;
}

TEST(StaLta, ClassicOverManyWindowsEqualsTheMeansTakenAfresh) {
    // Long enough for the ring to wrap many times, with a burst that the sums
    // must let go of exactly: each ratio against the two means summed anew.
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0, 1);
    std::vector<double> x(5000);
    for (std::size_t i = 0; i < x.size(); ++i) {
        x[i] = noise(random) * (i >= 2000 && i < 2100 ? 1e4 : 1.0);
    }
    const int sta = 7, lta = 53;
    const std::vector<double> got = dsp::ClassicStaLta(x, sta, lta);
    for (std::size_t i = lta - 1; i < x.size(); ++i) {
        double staSum = 0, ltaSum = 0;
        for (std::size_t j = i + 1 - sta; j <= i; ++j) staSum += x[j] * x[j];
        for (std::size_t j = i + 1 - lta; j <= i; ++j) ltaSum += x[j] * x[j];
        const double want = (staSum / sta) / (ltaSum / lta);
        ASSERT_NEAR(got[i], want, 1e-9 * want) << "point " << i;
    }
}

TEST(StaLta, StreamingFormsEqualTheSeriesAndResetStartsAnew) {
    std::mt19937 random(11);
    std::normal_distribution<double> noise(0, 3);
    std::vector<double> x(700);
    for (double& v : x) v = noise(random);
    const std::vector<double> classic = dsp::ClassicStaLta(x, 10, 100);
    const std::vector<double> recursive = dsp::RecursiveStaLta(x, 10, 100);
    dsp::ClassicStaLtaState classicState(10, 100);
    dsp::RecursiveStaLtaState recursiveState(10, 100);
    // Some points of other data first, then Reset: as new.
    for (int i = 0; i < 250; ++i) {
        classicState.Step(1e3);
        recursiveState.Step(1e3);
    }
    classicState.Reset();
    recursiveState.Reset();
    for (std::size_t i = 0; i < x.size(); ++i) {
        ASSERT_DOUBLE_EQ(classicState.Step(x[i]), classic[i]) << i;
        ASSERT_DOUBLE_EQ(recursiveState.Step(x[i]), recursive[i]) << i;
    }
}

TEST(StaLta, RunsOfPointsGiveTheAveragesOfTheRatiosStepGives) {
    // Runs of 1 to 40 points in turn, long enough for the ring to wrap many
    // times: each run's STA over LTA is the series' ratio, and its LTA is 0
    // where the ratio is.
    std::mt19937 random(13);
    std::normal_distribution<double> noise(0, 2);
    std::vector<double> x(3000);
    for (double& v : x) v = noise(random) * (&v - x.data() > 1500 ? 50 : 1);
    const std::vector<double> classic = dsp::ClassicStaLta(x, 9, 97);
    const std::vector<double> recursive = dsp::RecursiveStaLta(x, 9, 97);
    dsp::ClassicStaLtaState classicState(9, 97);
    dsp::RecursiveStaLtaState recursiveState(9, 97);
    std::vector<double> sta(40), lta(40);
    std::size_t at = 0;
    for (std::size_t run = 1; at < x.size(); run = run % 40 + 1) {
        const std::size_t n = std::min(run, x.size() - at);
        const std::span<const double> points(x.data() + at, n);
        for (int form = 0; form < 2; ++form) {
            const std::vector<double>& want = form == 0 ? classic : recursive;
            if (form == 0) {
                classicState.Run(points, sta, lta);
            } else {
                recursiveState.Run(points, sta, lta);
            }
            for (std::size_t i = 0; i < n; ++i) {
                const double ratio = lta[i] > 0 ? sta[i] / lta[i] : 0;
                ASSERT_NEAR(ratio, want[at + i], 1e-12 * want[at + i])
                    << (form == 0 ? "classic" : "recursive") << ", point " << at + i;
            }
        }
        at += n;
    }
}

TEST(StaLta, SilenceGivesZeroAndBadWindowsAreRefused) {
    const std::vector<double> silent(20, 0.0);
    for (double r : dsp::ClassicStaLta(silent, 2, 5)) EXPECT_EQ(r, 0);
    for (double r : dsp::RecursiveStaLta(silent, 2, 5)) EXPECT_EQ(r, 0);
    const std::pair<int, int> bad[] = {{0, 5}, {5, 5}, {6, 5}, {-1, 5}};
    for (const auto& [sta, lta] : bad) {
        SCOPED_TRACE(std::to_string(sta) + " " + std::to_string(lta));
        EXPECT_THROW(dsp::ClassicStaLtaState(sta, lta), std::invalid_argument);
        EXPECT_THROW(dsp::RecursiveStaLtaState(sta, lta), std::invalid_argument);
    }
}

}  // namespace
