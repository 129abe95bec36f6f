/*
 * Samples a sine signal at chosen times and checks it from outside. One test counts sign changes
 * and tracks the peak for several frequencies; the other compares each later channel with channel
 * 0 at a shifted time.
 */
#include "platform/signals/SineSignal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace platform::signals {
namespace {

TEST(SineSignal, HasItsFrequencyAndHalfScaleOnEveryChannel) {
    for (const double frequency_hz : {0.2, 1.0, 2.5, 17.0}) {
        SineSignal sine(frequency_hz);
        for (int channel = 0; channel < 4; ++channel) {
            // Zero crossings over 20 s sampled at 1000 Hz: two a cycle.
            int crossings = 0;
            double peak = 0;
            double last = sine.Sample(channel, 0);
            for (int i = 1; i <= 20000; ++i) {
                const double v = sine.Sample(channel, i / 1000.0);
                // Zero counts as positive, so a sample landing exactly on zero cannot count one
                // crossing twice.
                if ((v < 0) != (last < 0)) ++crossings;
                peak = std::max(peak, std::abs(v));
                last = v;
            }
            EXPECT_NEAR(crossings, 2 * 20 * frequency_hz, 1) << frequency_hz << " Hz, " << channel;
            EXPECT_NEAR(peak, SineSignal::kAmplitude, 0.002);
        }
    }
}

TEST(SineSignal, EachChannelIsAThirdOfACycleAheadOfTheOneBefore) {
    SineSignal sine(2);
    for (const double t : {0.0, 0.1, 1.37, 604800.25}) {
        EXPECT_NEAR(sine.Sample(1, t), sine.Sample(0, t + 1.0 / 6), 1e-9) << t;
        EXPECT_NEAR(sine.Sample(2, t), sine.Sample(0, t + 2.0 / 6), 1e-9) << t;
        EXPECT_NEAR(sine.Sample(3, t), sine.Sample(0, t), 1e-9) << t;
    }
    // At 2 Hz, 0.125 s is a quarter cycle, so the sine stands at its peak of 0.5.
    EXPECT_NEAR(sine.Sample(0, 604800.125), 0.5, 1e-9) << "a week on, still exact";
}

}  // namespace
}  // namespace platform::signals
