// Pacing of the conversions: the TALO_RATE values, and the virtual clock moved
// by exactly 1/rate per conversion with the keys delivered on the way.

#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "StationFixture.h"
#include "talo/acquisition/Pacing.h"

namespace talo::acquisition {
namespace {

TEST(RateSettingTest, TakesARateTheClockCanKeepOrMax) {
    struct Case {
        std::string text;
        // The "max" rows hold 0 here only so that the optional has a value and counts as accepted;
        // that 0 is not compared.
        std::optional<double> rate;  // nothing: refused
        bool unpaced;
    };
    // The whole text has to be the number: a blank in front or letters behind refuse it. The rate
    // is bounded at both ends: 1e9 is taken and 2e9 refused, 0.01 is taken and 1e-10 refused.
    const Case cases[] = {
        {"100", 100, false},   {"2.5", 2.5, false}, {"1e6", 1e6, false},  {"max", 0, true},
        {"MAX", 0, true},      {"0", {}, false},    {"-5", {}, false},    {"", {}, false},
        {"10x", {}, false},    {"fast", {}, false}, {"inf", {}, false},   {" 100", {}, false},
        {"0.01", 0.01, false}, {"1e9", 1e9, false}, {"1e-10", {}, false}, {"2e9", {}, false},
        {"nan", {}, false},
    };
    for (const Case& c : cases) {
        const auto setting = ParseRateSetting(c.text);
        // Stops the test on a mismatch, because the rate is dereferenced below and must be there
        // whenever the setting is.
        ASSERT_EQ(setting.has_value(), c.rate.has_value()) << "\"" << c.text << "\"";
        if (!setting) continue;
        EXPECT_EQ(setting->unpaced, c.unpaced) << c.text;
        if (!c.unpaced) {
            EXPECT_EQ(setting->rate_hz, *c.rate) << c.text;
        }
    }
}

TEST(PacerTest, MovesAVirtualClockByOneOverTheRatePerConversion) {
    // One over 3 or 7000 is no whole number of nanoseconds. If each step dropped the fraction, 18
    // conversions at 3 Hz would end 6 ns short of six seconds, and the exact comparison below
    // would fail.
    for (const double rate : {100.0, 3.0, 7000.0}) {
        talo_test::Station station;
        platform::Machine& machine = *station.machine;
        Pacer pacer;
        pacer.Start(RateSetting{false, rate}, machine);
        const double start = machine.GetClock().ElapsedSeconds();
        const int conversions = static_cast<int>(rate) * 6;
        for (int i = 0; i < conversions; ++i) pacer.Take(machine, 1);
        // Whole seconds exactly: the rounding of 1/rate never accumulates.
        EXPECT_EQ(machine.GetClock().ElapsedSeconds() - start, 6.0) << "rate " << rate;
        EXPECT_EQ(machine.GetClock().TimeText(), "14:37:06") << "rate " << rate;
    }
}

TEST(PacerTest, CountsEveryConversionOfAPoint) {
    talo_test::Station station;
    platform::Machine& machine = *station.machine;
    Pacer pacer;
    pacer.Start(RateSetting{false, 100}, machine);
    // 50 points of 4 conversions are 200 conversions, which take 2 s at 100 Hz; counting points
    // instead would give 0.5 s.
    for (int i = 0; i < 50; ++i) pacer.Take(machine, 4);
    EXPECT_DOUBLE_EQ(machine.GetClock().ElapsedSeconds(), 2.0);
}

TEST(PacerTest, DeliversTheKeysThatFallDueWhileConverting) {
    talo_test::Station station("wait 1\nkey x\n");
    platform::Machine& machine = *station.machine;
    Pacer pacer;
    pacer.Start(RateSetting{false, 100}, machine);
    // 99 conversions at 100 Hz reach 0.99 s, just before the key that the script holds back for
    // one second; the hundredth makes it due.
    for (int i = 0; i < 99; ++i) pacer.Take(machine, 1);
    EXPECT_FALSE(machine.Keys().HasKey());
    pacer.Take(machine, 1);
    EXPECT_TRUE(machine.Keys().HasKey());
}

}  // namespace
}  // namespace talo::acquisition
