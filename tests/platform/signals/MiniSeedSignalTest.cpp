/*
 * Writes small miniSEED files, plays them through MiniSeedSignal and compares what a board channel
 * reads at chosen times with values worked out by hand. The signal takes the mean of a component
 * as its null and one scale for all components, so that the largest swing in the file reads as
 * kPeak. Between samples it interpolates; outside the recording, in gaps and at samples that are
 * not numbers it reads 0. The last test plays a real earthquake, made through MakeSignalSource as
 * a setting would make it, and needs that file installed on the machine.
 */
#include "platform/signals/MiniSeedSignal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "MiniSeedFiles.h"
#include "TemporaryFolder.h"
#include "platform/signals/SignalSetting.h"

namespace platform::signals {
namespace {

using test::TraceSpec;
using test::WriteMiniSeed;

// The recording of the Maule, Chile, earthquake (M 8.8, 2010-02-27
// 06:34 UTC) at IU.COLA (College, Alaska) that Debian's libmseed-doc ships.
const std::filesystem::path kRecordedQuake = "/usr/share/doc/libmseed-dev/examples/test.mseed";

// Deviations from a null, with their mean at 0.
std::vector<std::int32_t> Around(std::int32_t null, std::vector<std::int32_t> deviations) {
    // The vector came by value, so the caller's copy stays as it was. The deviations must average
    // 0, or the mean of the trace is no longer `null`: {0, 10} around 1000 has its mean at 1005.
    for (auto& d : deviations) d += null;
    return deviations;
}

TEST(MiniSeedSignal, ThreeComponentsInZNEOrderFromTheirNullsWithOneScale) {
    test_support::TemporaryFolder folder("talo-mseed");
    const auto path = folder.Path() / "three.mseed";
    // Written E, N, Z: the board channels take them by the last letter.
    WriteMiniSeed(path, {
                            {"HHE", 10, 0, Around(-30, {0, 0, 50, 0, -50, 0, 0, 0, 0, 0})},
                            {"HHN", 10, 0, Around(50, {0, 100, 0, -100, 0, 0, 0, 0, 0, 0})},
                            {"HHZ", 10, 0, Around(1000, {0, 400, 0, -400, 0, 200, 0, -200, 0, 0})},
                        });
    MiniSeedSignal signal(path.string());
    // An ASSERT, since the lines below index the components: with fewer than three the test must
    // stop here.
    ASSERT_EQ(signal.Components().size(), 3u);
    EXPECT_EQ(signal.Components()[0].name, "XX.TEST..HHZ");
    EXPECT_EQ(signal.Components()[1].name, "XX.TEST..HHN");
    EXPECT_EQ(signal.Components()[2].name, "XX.TEST..HHE");
    EXPECT_EQ(signal.StartTime(), "2023-11-14T22:13:20.000000");
    // Ten samples at 10 Hz span nine intervals, so the duration is the time of the last sample,
    // 0.9 s, not 1 s.
    EXPECT_NEAR(signal.Duration_s(), 0.9, 1e-9);
    // Z has the largest swing, 400 counts, and that has to land on kPeak; full scale is therefore
    // 400 / kPeak counts.
    EXPECT_NEAR(signal.CountsPerFullScale(), 400 / MiniSeedSignal::kPeak, 1e-9);

    struct Case {
        int channel;
        double time_s;
        double value;
    };
    const double peak = MiniSeedSignal::kPeak;
    // Times pick samples by the rate: 0.1 s is sample 1, 400 counts above the null of Z. At 0.175
    // s the line from 400 down to 0 at 0.2 s has 100 left, a quarter of the peak. Channels beyond
    // the third wrap round, so 3, 4 and 5 read Z, N and E again.
    for (const Case c : {
             Case{0, 0.0, 0},           // the null
             Case{0, 0.1, peak},        // the largest swing
             Case{0, 0.3, -peak},       // and the other way
             Case{0, 0.05, peak / 2},   // halfway between two samples
             Case{0, 0.175, peak / 4},  // three quarters of the way down
             Case{0, 0.5, peak / 2},    // 200 of 400
             Case{1, 0.1, peak / 4},    // N: 100 of 400 (one scale for all)
             Case{1, 0.3, -peak / 4},   //
             Case{2, 0.2, peak / 8},    // E: 50 of 400
             Case{3, 0.1, peak},        // channel 3 is Z again
             Case{4, 0.1, peak / 4},    // 4 is N
             Case{5, 0.2, peak / 8},    // 5 is E
             Case{0, 0.9, 0},           // the last sample
             Case{0, -0.01, 0},         // before the first sample: the null
             Case{0, 0.95, 0},          // after the last one: the null, for good
             Case{0, 1e9, 0},           //
         }) {
        EXPECT_NEAR(signal.Sample(c.channel, c.time_s), c.value, 1e-6)
            << "channel " << c.channel << " at " << c.time_s << " s";
    }
}

TEST(MiniSeedSignal, WithoutThreeComponentsItsVerticalOrFirstChannelIsOnEveryBoardChannel) {
    test_support::TemporaryFolder folder("talo-mseed");
    struct Case {
        const char* name;
        std::vector<TraceSpec> traces;
        const char* played;
    };
    // The mean of the pulse is 2, which leaves deviations of -2 and 8: the 8 reads kPeak and the
    // -2 a quarter of it. The other trace, with mean -1.4, gives 1.4 and -5.6, the same ratio with
    // the signs turned, so the checks below take absolute values.
    const std::vector<std::int32_t> pulse = {0, 0, 10, 0, 0};
    const std::vector<std::int32_t> other = {0, 0, -7, 0, 0};
    // Three components count as a set only when they belong together: a BHX does not stand in for
    // a Z, and N and E of station FAR do not complete the Z of TEST. In the last case the LHN
    // plays although a BHZ follows, because the vertical of another band does not displace the
    // first channel.
    const std::vector<Case> cases = {
        {"one vertical", {{"BHZ", 10, 0, pulse}}, "XX.TEST..BHZ"},
        {"a pressure channel", {{"BDF", 10, 0, pulse}}, "XX.TEST..BDF"},
        {"two horizontals",
         {{"BHE", 10, 0, other}, {"BHN", 10, 0, pulse}, {"BHX", 10, 0, other}},
         "XX.TEST..BHE"},
        {"Z here, N and E at another station",
         {{"BHZ", 10, 0, pulse}, {"BHN", 10, 0, other, "FAR"}, {"BHE", 10, 0, other, "FAR"}},
         "XX.TEST..BHZ"},
        {"a second band", {{"LHN", 10, 0, other}, {"BHZ", 10, 0, pulse}}, "XX.TEST..LHN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = folder.Path() / "one.mseed";
        // Each case replaces the file of the one before, so the signal must be made after this
        // write.
        WriteMiniSeed(path, c.traces);
        MiniSeedSignal signal(path.string());
        ASSERT_EQ(signal.Components().size(), 1u);
        EXPECT_EQ(signal.Components()[0].name, c.played);
        const double top = signal.Sample(0, 0.2);
        EXPECT_NEAR(std::abs(top), MiniSeedSignal::kPeak, 1e-6) << "the pulse: the largest swing";
        EXPECT_NEAR(std::abs(signal.Sample(0, 0)), MiniSeedSignal::kPeak / 4, 1e-6)
            << "the null is the mean, a fifth of the pulse";
        // Exact equality holds because every channel reads the same single component.
        for (int channel = 1; channel < 16; ++channel) EXPECT_EQ(signal.Sample(channel, 0.2), top);
    }
}

TEST(MiniSeedSignal, LateStartsAndGapsReadTheNull) {
    test_support::TemporaryFolder folder("talo-mseed");
    const auto path = folder.Path() / "gaps.mseed";
    // Parentheses, not braces: ten samples of 1, where {10, 1} would be the two samples 10 and 1.
    // Ten of 1 and ten of -1 together also keep the mean of Z at 0.
    const std::vector<std::int32_t> ones(10, 1), minus(10, -1);
    // Z in two pieces with a second missing between them; N half a second
    // late; E at another rate.
    WriteMiniSeed(path, {
                            {"HHZ", 10, 0, ones},
                            {"HHZ", 10, 2, minus},
                            {"HHN", 10, 0.5, Around(0, {0, 5, 0, -5, 0})},
                            {"HHE", 20, 0, Around(0, {0, 0, 5, 0, -5, 0})},
                        });
    MiniSeedSignal signal(path.string());
    ASSERT_EQ(signal.Components().size(), 3u);
    // From the first sample of Z to the last of its second piece: that starts at 2 s and its tenth
    // sample is 0.9 s later.
    EXPECT_NEAR(signal.Duration_s(), 2.9, 1e-9);
    const double z = MiniSeedSignal::kPeak / 5;  // 1 of the largest swing (5)
    EXPECT_NEAR(signal.Sample(0, 0.5), z, 1e-6);
    EXPECT_EQ(signal.Sample(0, 1.45), 0) << "in the gap";
    EXPECT_NEAR(signal.Sample(0, 2.5), -z, 1e-6);
    EXPECT_NEAR(signal.Components()[1].start_s, 0.5, 1e-9);
    EXPECT_EQ(signal.Sample(1, 0.45), 0) << "before N starts";
    // Sample times count from the start of the component itself: N begins at 0.5 s, so 0.6 s is
    // its second sample, the 5.
    EXPECT_NEAR(signal.Sample(1, 0.6), MiniSeedSignal::kPeak, 1e-6);
    EXPECT_NEAR(signal.Sample(2, 0.1), MiniSeedSignal::kPeak, 1e-6) << "E at 20 Hz";
    // At 20 Hz samples are 0.05 s apart: 0.125 s lies halfway between the 5 at 0.1 s and the 0 at
    // 0.15 s.
    EXPECT_NEAR(signal.Sample(2, 0.125), MiniSeedSignal::kPeak / 2, 1e-6);
}

TEST(MiniSeedSignal, SamplesThatAreNotNumbersReadAsGapsAndHugeOnesStillScale) {
    test_support::TemporaryFolder folder("talo-mseed");
    const auto path = folder.Path() / "reals.mseed";
    // A double ends near 1.798e308, so huge - (-huge), 3.4e308, would overflow to infinity; a
    // scale taken from that difference would be lost.
    const double nan = std::nan(""), inf = HUGE_VAL, huge = 1.7e308;
    // Z: numbers around 0 with NaN and infinities among them; N: the largest
    // doubles both ways, whose difference no double holds.
    WriteMiniSeed(path, {
                            {"HHZ", 10, 0, {}, "TEST", {0, 2, nan, -2, inf, 0, -inf, 0}},
                            {"HHN", 10, 0, {}, "TEST", {0, huge, 0, -huge, 0, 0, 0, 0}},
                            {"HHE", 10, 0, {}, "TEST", {nan, nan, nan, nan, nan, nan, nan, nan}},
                        });
    MiniSeedSignal signal(path.string());
    // E has no usable sample at all, yet it still counts as a component and keeps the set of three
    // complete.
    ASSERT_EQ(signal.Components().size(), 3u);
    // EXPECT_EQ also catches a NaN that leaks through, since NaN equals nothing, not even itself.
    EXPECT_EQ(signal.Sample(0, 0.2), 0) << "NaN: the null";
    EXPECT_EQ(signal.Sample(0, 0.4), 0) << "an infinity: the null";
    EXPECT_EQ(signal.Sample(0, 0.6), 0);
    EXPECT_NEAR(signal.Sample(1, 0.1), MiniSeedSignal::kPeak, 1e-6);
    EXPECT_NEAR(signal.Sample(1, 0.3), -MiniSeedSignal::kPeak, 1e-6);
    // Four steps to a sample interval, so the times between two NaN samples are read as well as
    // the samples.
    for (double t = 0; t < 0.8; t += 0.025) EXPECT_EQ(signal.Sample(2, t), 0) << "E at " << t;
}

TEST(MiniSeedSignal, PlaysARecordedEarthquakeQuietBeforeItsFirstArrival) {
    ASSERT_TRUE(std::filesystem::exists(kRecordedQuake))
        << kRecordedQuake << " is missing: scripts/setup installs it (Debian's libmseed-doc)";
    const auto source = MakeSignalSource("mseed:" + kRecordedQuake.string());
    // The cast to a reference throws if the setting made another kind of source, which fails the
    // test.
    const auto& signal = dynamic_cast<MiniSeedSignal&>(*source);
    ASSERT_EQ(signal.Components().size(), 1u);
    EXPECT_EQ(signal.Components()[0].name, "IU.COLA.00.LHZ");
    EXPECT_EQ(signal.Components()[0].rate_hz, 1);
    EXPECT_EQ(signal.StartTime(), "2010-02-27T06:50:00.069539");
    // 4200 samples at 1 Hz: the last is at 4199 s, so the read at 4200 s below falls after the
    // end.
    EXPECT_NEAR(signal.Duration_s(), 4199, 1e-5);

    // Read as a board at 100 conversions per second would.
    auto peak = [&](double from, double to) {
        double largest = 0;
        for (double t = from; t < to; t += 0.01)
            largest = std::max(largest, std::abs(source->Sample(0, t)));
        return largest;
    };
    // Times count from 06:50:00, so this window closes at 06:53:00, half a minute before the first
    // arrivals.
    const double quiet = peak(0, 180);
    EXPECT_LT(quiet, 0.03) << "the minutes before the first waves arrive";
    EXPECT_GT(peak(200, 400), 3 * quiet) << "the first arrivals, at about 06:53:30";
    // Steps of 0.01 s added up need not hit the exact time of the largest sample; the tolerance of
    // 1e-3 leaves room for a near miss.
    EXPECT_NEAR(peak(2900, 3100), MiniSeedSignal::kPeak, 1e-3)
        << "the surface waves: the largest swing";
    // With three components channel 7 would be N; here there is one, so it must equal channel 0.
    // At 3000.5 s both interpolate halfway between two samples.
    EXPECT_EQ(source->Sample(7, 3000.5), source->Sample(0, 3000.5)) << "on every board channel";
    EXPECT_EQ(source->Sample(0, 4200), 0) << "after the recording";
}

}  // namespace
}  // namespace platform::signals
