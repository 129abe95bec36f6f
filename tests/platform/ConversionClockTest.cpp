// The conversion clock: the TALO_RATE values, the virtual clock moved by
// exactly 1/rate per conversion (a board's time within the period, a hold of
// the machine not), a real clock's conversions kept at their scheduled times
// however late they are taken, and the listener's services and polls.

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

// A virtual clock at 2026-03-27 14:37:00.
Clock VirtualClock() {
    return Clock::Virtual({2026, 3, 27, 14, 37, 0});
}

// What a listener heard: each service's time, and the polls.
struct Heard : ScheduleListener {
    std::vector<std::int64_t> serviced;
    int polls = 0;
    void ScheduleServiced(std::int64_t taken_ns) noexcept override { serviced.push_back(taken_ns); }
    void SchedulePoll() override { ++polls; }
};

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
        Clock clock = VirtualClock();
        ConversionClock conversions(clock);
        conversions.Start(RateSetting{false, rate});
        const double start = clock.ElapsedSeconds();
        const int count = static_cast<int>(rate) * 6;
        for (int i = 0; i < count; ++i) conversions.Take(1);
        // Whole seconds exactly: the rounding of 1/rate never accumulates.
        EXPECT_EQ(clock.ElapsedSeconds() - start, 6.0) << "rate " << rate;
        EXPECT_EQ(clock.TimeText(), "14:37:06") << "rate " << rate;
    }
}

TEST(ConversionClockTest, CountsEveryConversionOfAPoint) {
    Clock clock = VirtualClock();
    ConversionClock conversions(clock);
    conversions.Start(RateSetting{false, 100});
    for (int i = 0; i < 50; ++i) conversions.Take(4);
    EXPECT_DOUBLE_EQ(clock.ElapsedSeconds(), 2.0);
}

// A simulated board's own time (its status polls move the virtual clock)
// falls within the conversion's period, as on the real clock: the points keep
// their rate. A board slower than the period delays the next conversion by a
// whole period from its end. A hold of the machine that brought the clock to
// a conversion's time, or past it, leaves it there: the conversion is taken
// then, at its scheduled time.
TEST(ConversionClockTest, ABoardsTimeWithinThePeriodIsPartOfItAndAHoldIsNot) {
    Clock clock = VirtualClock();
    ConversionClock conversions(clock);
    conversions.Start(RateSetting{false, 100});
    const std::int64_t start_ns = conversions.NowNanoseconds();
    for (int i = 1; i <= 3000; ++i) {
        ASSERT_EQ(conversions.DueNanoseconds(1), start_ns + i * std::int64_t{10'000'000}) << i;
        conversions.Take(1);
        ASSERT_EQ(conversions.NowNanoseconds() - start_ns, i * std::int64_t{10'000'000}) << i;
        clock.Advance(std::chrono::microseconds(12));  // the board converting
    }
    // A board of 15 ms: the next conversion a period after its end.
    clock.Advance(std::chrono::milliseconds(15));
    conversions.Take(1);
    EXPECT_EQ(conversions.NowNanoseconds() - start_ns, 30'000'000'000 + 15'012'000 + 10'000'000);

    // A hold of 5 s: the conversions due meanwhile are taken at their times.
    const std::int64_t before_ns = conversions.NowNanoseconds();
    clock.Advance(std::chrono::seconds(5));
    conversions.Held(5'000'000'000);
    for (int i = 1; i <= 500; ++i) {
        conversions.Take(1);
        ASSERT_EQ(conversions.NowNanoseconds() - before_ns, i * std::int64_t{10'000'000}) << i;
    }
    EXPECT_EQ(clock.StationNanoseconds() - before_ns, 5'000'000'000) << "the hold's end is kept";
    conversions.Take(1);
    EXPECT_EQ(clock.StationNanoseconds() - before_ns, 5'010'000'000);
}

// The listener hears each service, with the time of the conversions that
// made it, and a poll at each of a virtual clock's services.
TEST(ConversionClockTest, TheListenerHearsEachServiceAndAPollWithIt) {
    Clock clock = VirtualClock();
    ConversionClock conversions(clock);
    conversions.Start(RateSetting{false, 100'000});  // a service every 200 conversions
    Heard heard;
    conversions.SetListener(&heard);
    const std::int64_t start_ns = conversions.NowNanoseconds();
    constexpr std::int64_t kPeriod_ns = 10'000;
    for (int i = 1; i <= 450; ++i) {
        conversions.Take(1);
        ASSERT_EQ(conversions.NowNanoseconds() - start_ns, i * kPeriod_ns) << i;
        clock.Advance(std::chrono::nanoseconds(3));  // the board converting
    }
    EXPECT_EQ(heard.serviced, (std::vector<std::int64_t>{start_ns + 200 * kPeriod_ns,
                                                         start_ns + 400 * kPeriod_ns}));
    EXPECT_EQ(heard.polls, 2);
    conversions.SetListener(nullptr);
}

// On the real clock the conversions are timed by the schedule: taken when
// due (DueNanoseconds), a moment early, or late, they keep their places, 1/rate
// apart (the archive's records stay one continuous series). Started anew,
// the schedule goes on from the moment it was.
TEST(ConversionClockTest, ARealClocksConversionsKeepTheirScheduledTimes) {
    Clock clock = Clock::Real();
    ConversionClock conversions(clock);
    conversions.Start(RateSetting{false, 900});
    const std::int64_t start_ns = conversions.NowNanoseconds();
    for (int i = 1; i <= 270; ++i) {
        const std::int64_t due_ns = *conversions.DueNanoseconds(1);
        ASSERT_EQ(due_ns - start_ns, std::llround(i * 1e9 / 900)) << i;
        // Now and then the taker is held a few milliseconds; else it waits.
        if (i % 50 == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(8));
        } else {
            clock.WaitUntilNanoseconds(due_ns - clock.StationNanoseconds() +
                                       clock.ElapsedNanoseconds());
        }
        conversions.Take(1);
        ASSERT_EQ(conversions.NowNanoseconds() - start_ns, std::llround(i * 1e9 / 900)) << i;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    conversions.StartAnewFromNow();
    const std::int64_t next_ns = *conversions.DueNanoseconds(1) - clock.StationNanoseconds();
    EXPECT_GT(next_ns, 0);
    EXPECT_LE(next_ns, std::llround(1e9 / 900));
}

TEST(ConversionClockTest, UnpacedNothingIsDueAndTheKeysArePolledEveryFewMilliseconds) {
    Clock clock = Clock::Real();
    ConversionClock conversions(clock);
    conversions.Start(RateSetting{true, 0});
    EXPECT_FALSE(conversions.DueNanoseconds(1));
    Heard heard;
    conversions.SetListener(&heard);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(60);
    while (std::chrono::steady_clock::now() < end) conversions.Take(64);
    EXPECT_GE(heard.polls, 3);
    EXPECT_LE(heard.polls, 13);
    conversions.SetListener(nullptr);
}

}  // namespace
}  // namespace platform
