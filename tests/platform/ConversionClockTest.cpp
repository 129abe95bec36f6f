// The conversion clock: the TALO_RATE values, and the virtual clock moved by
// exactly 1/rate per conversion with the keys delivered on the way.

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ConversionClock.h"
#include "platform/HeadlessBackend.h"
#include "platform/KeyScript.h"
#include "platform/Machine.h"
#include "platform/ScheduleListener.h"

namespace platform {
namespace {

// A headless machine whose clock starts at 2026-03-27 14:37:00.
std::unique_ptr<Machine> VirtualMachine(const std::string& keyScript = {}) {
    return std::make_unique<Machine>(
        MachineSettings{}, std::make_unique<HeadlessBackend>(ParseKeyScript(keyScript, "keys")),
        Clock::Virtual({2026, 3, 27, 14, 37, 0}), Files(DriveMap(), Printer("/dev/null")));
}

TEST(RateSettingTest, TakesARateTheClockCanKeepOrMax) {
    struct Case {
        std::string text;
        std::optional<double> rate;  // nothing: refused
        bool unpaced;
    };
    const Case cases[] = {
        {"100", 100, false},   {"2.5", 2.5, false}, {"1e6", 1e6, false},  {"max", 0, true},
        {"MAX", 0, true},      {"0", {}, false},    {"-5", {}, false},    {"", {}, false},
        {"10x", {}, false},    {"fast", {}, false}, {"inf", {}, false},   {" 100", {}, false},
        {"0.01", 0.01, false}, {"1e9", 1e9, false}, {"1e-10", {}, false}, {"2e9", {}, false},
        {"nan", {}, false},
    };
    for (const Case& c : cases) {
        const auto setting = ParseRateSetting(c.text);
        ASSERT_EQ(setting.has_value(), c.rate.has_value()) << "\"" << c.text << "\"";
        if (!setting) continue;
        EXPECT_EQ(setting->unpaced, c.unpaced) << c.text;
        if (!c.unpaced) {
            EXPECT_EQ(setting->rate_hz, *c.rate) << c.text;
        }
    }
}

TEST(ConversionClockTest, MovesAVirtualClockByOneOverTheRatePerConversion) {
    for (const double rate : {100.0, 3.0, 7000.0}) {
        const auto station = VirtualMachine();
        Machine& machine = *station;
        ConversionClock& conversions = machine.Conversions();
        conversions.Start(RateSetting{false, rate});
        const double start = machine.GetClock().ElapsedSeconds();
        const int count = static_cast<int>(rate) * 6;
        for (int i = 0; i < count; ++i) conversions.Take(1);
        // Whole seconds exactly: the rounding of 1/rate never accumulates.
        EXPECT_EQ(machine.GetClock().ElapsedSeconds() - start, 6.0) << "rate " << rate;
        EXPECT_EQ(machine.GetClock().TimeText(), "14:37:06") << "rate " << rate;
    }
}

// A simulated board's own time (its status polls move the virtual clock)
// falls within the conversion's period, as on the real clock: the points keep
// their rate. A pause longer than the period is not made up for.
TEST(ConversionClockTest, ABoardsTimeWithinThePeriodIsPartOfIt) {
    const auto station = VirtualMachine();
    Machine& machine = *station;
    Clock& clock = machine.GetClock();
    ConversionClock& conversions = machine.Conversions();
    conversions.Start(RateSetting{false, 100});
    const std::int64_t start_ns = conversions.NowNanoseconds();
    for (int i = 1; i <= 3000; ++i) {
        conversions.Take(1);
        ASSERT_EQ(conversions.NowNanoseconds() - start_ns, i * std::int64_t{10'000'000}) << i;
        clock.Advance(std::chrono::microseconds(12));  // the board converting
    }
    clock.Advance(std::chrono::seconds(5));  // a command's pause
    conversions.Take(1);
    EXPECT_EQ(conversions.NowNanoseconds() - start_ns,
              30'000'000'000 + 12'000 + 5'000'000'000 + 10'000'000);
}

// Whoever times points by the schedule hears of each service, with the time
// of the conversions that made it, and of the machine holding a virtual
// clock; such a hold moves the schedule at once, a board's time does not.
TEST(ConversionClockTest, TheListenerHearsEachServiceAndAHoldWhichMovesTheScheduleAtOnce) {
    struct Heard : ScheduleListener {
        std::vector<std::int64_t> serviced;
        int held = 0;
        void ScheduleServiced(std::int64_t taken_ns) noexcept override {
            serviced.push_back(taken_ns);
        }
        void ScheduleHeld() noexcept override { ++held; }
    };
    const auto station = VirtualMachine();
    Machine& machine = *station;
    ConversionClock& conversions = machine.Conversions();
    conversions.Start(RateSetting{false, 100'000});  // a service every 200 conversions
    Heard heard;
    conversions.SetListener(&heard);
    const std::int64_t start_ns = conversions.NowNanoseconds();
    constexpr std::int64_t kPeriod_ns = 10'000;
    for (int i = 1; i <= 250; ++i) {
        conversions.Take(1);
        ASSERT_EQ(conversions.NowNanoseconds() - start_ns, i * kPeriod_ns) << i;
        machine.GetClock().Advance(std::chrono::nanoseconds(3));  // the board converting
    }
    EXPECT_EQ(heard.serviced, std::vector<std::int64_t>{start_ns + 200 * kPeriod_ns});
    EXPECT_EQ(heard.held, 0);
    machine.PauseSeconds(2);
    EXPECT_EQ(heard.held, 1);
    EXPECT_EQ(conversions.NowNanoseconds() - start_ns, 250 * kPeriod_ns + 2'000'000'000);
    for (int i = 251; i <= 400; ++i) conversions.Take(1);
    ASSERT_EQ(heard.serviced.size(), 2U);
    EXPECT_EQ(heard.serviced[1] - start_ns, 400 * kPeriod_ns + 2'000'000'000);
    conversions.SetListener(nullptr);
}

// On the real clock a conversion is timed by the schedule: a sleep that ends
// late, or a loop that was held a moment and catches up, leaves the points'
// times 1/rate apart (the archive's records stay one continuous series).
TEST(ConversionClockTest, ARealClocksConversionsKeepTheirScheduledTimes) {
    auto station = std::make_unique<Machine>(
        MachineSettings{}, std::make_unique<HeadlessBackend>(std::vector<KeyScriptItem>{}),
        Clock::Real(), Files(DriveMap(), Printer("/dev/null")));
    ConversionClock& conversions = station->Conversions();
    conversions.Start(RateSetting{false, 900});
    const std::int64_t start_ns = conversions.NowNanoseconds();
    for (int i = 1; i <= 270; ++i) {
        conversions.Take(1);
        ASSERT_EQ(conversions.NowNanoseconds() - start_ns, std::llround(i * 1e9 / 900)) << i;
        // Now and then the loop is held a few milliseconds.
        if (i % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(8));
    }
    // The schedule follows the clock: the last conversion was due a moment ago.
    const std::int64_t late_ns =
        station->GetClock().StationNanoseconds() - conversions.NowNanoseconds();
    EXPECT_GE(late_ns, 0);
    EXPECT_LT(late_ns, 50'000'000);
}

TEST(ConversionClockTest, CountsEveryConversionOfAPoint) {
    const auto station = VirtualMachine();
    Machine& machine = *station;
    machine.Conversions().Start(RateSetting{false, 100});
    for (int i = 0; i < 50; ++i) machine.Conversions().Take(4);
    EXPECT_DOUBLE_EQ(machine.GetClock().ElapsedSeconds(), 2.0);
}

TEST(ConversionClockTest, DeliversTheKeysThatFallDueWhileConverting) {
    const auto station = VirtualMachine("wait 1\nkey x\n");
    Machine& machine = *station;
    machine.Conversions().Start(RateSetting{false, 100});
    for (int i = 0; i < 99; ++i) machine.Conversions().Take(1);
    EXPECT_FALSE(machine.Keys().HasKey());
    machine.Conversions().Take(1);
    EXPECT_TRUE(machine.Keys().HasKey());
}

}  // namespace
}  // namespace platform
