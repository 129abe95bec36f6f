// What the simulated converters share: the codings and their clipping, their
// reading of the clock, the time of a conversion and the faults; and the time
// the bus itself takes.

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "BoardScript.h"
#include "platform/Clock.h"
#include "platform/boards/Converter.h"
#include "platform/boards/FixedSignal.h"

namespace platform::boards {
namespace {

using boards_test::Rig;

TEST(ConverterCodingTest, EachCodingCoversItsRangeAndClipsBeyondIt) {
    struct Case {
        double volts;
        int unipolar12;  // offset binary, 12 bits
        int twosComplement16;
        bool negative;  // sign-magnitude, 12 bits of magnitude
        int magnitude;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {-1.0, 0, -32768, true, 4095},
        {1.0, 4095, 32767, false, 4095},   // +1 is the top code, not one beyond it
        {0.0, 2048, 0, false, 0},          // 2047.5 rounds up
        {-3.0, 0, -32768, true, 4095},     // clipped
        {7.5, 4095, 32767, false, 4095},   // clipped
        {0.5, 3071, 16384, false, 2048},   // 3071.25; 2047.5 rounds up
        {-0.25, 1536, -8192, true, 1024},  // 1535.625 and 1023.75
        {nan, 2048, 0, false, 0},          // no number reads as the null
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UnipolarCode(c.volts, 12), c.unipolar12) << c.volts;
        EXPECT_EQ(TwosComplementCode(c.volts, 16), c.twosComplement16) << c.volts;
        const SignMagnitude value = SignMagnitudeCode(c.volts, 12);
        EXPECT_EQ(value.negative, c.negative) << c.volts;
        EXPECT_EQ(value.magnitude, c.magnitude) << c.volts;
    }
    EXPECT_EQ(UnipolarCode(1.0, 8), 255);
    EXPECT_EQ(UnipolarCode(1.0, 14), 16383);
}

TEST(ConversionTimerTest, ABusyReadMovesTheClockToTheEndOrAMillisecondAtMost) {
    struct Case {
        const char* what;
        std::int64_t conversion_ns;
        BoardFault fault;
        std::vector<bool> busyReads;  // what successive status reads show
        std::int64_t clockAfter_ns;   // from the start
    };
    const Case cases[] = {
        {"25 us: one busy read, then done",
         25'000,
         BoardFault::kNone,
         {true, false, false},
         25'000},
        {"shorter than a microsecond: a microsecond", 10, BoardFault::kNone, {true, false}, 1'000},
        {"2.5 ms: three busy reads of at most 1 ms",
         2'500'000,
         BoardFault::kNone,
         {true, true, true, false},
         2'500'000},
        {"never finishes: 1 ms a read",
         25'000,
         BoardFault::kNeverFinishes,
         {true, true, true},
         3'000'000},
        // A stuck status reads the same; the timer still tells the truth, and
        // each read takes a bus cycle.
        {"stuck: a microsecond a read",
         25'000,
         BoardFault::kStatusStuckHigh,
         {true, true, true},
         3'000},
    };
    for (const Case& c : cases) {
        Rig rig;
        ConversionTimer timer(rig.clock, c.conversion_ns, c.fault);
        EXPECT_FALSE(timer.ReadBusy()) << c.what << ": before the first start";
        const std::int64_t start_ns = timer.Start();
        for (std::size_t i = 0; i < c.busyReads.size(); ++i) {
            EXPECT_EQ(timer.ReadBusy(), c.busyReads[i]) << c.what << ", read " << i;
        }
        EXPECT_EQ(ClockNow_ns(rig.clock) - start_ns, c.clockAfter_ns) << c.what;
    }
}

TEST(ConversionTimerTest, AStartWhileUnderWayBeginsTheConversionAnew) {
    Rig rig;
    ConversionTimer timer(rig.clock, 25'000, BoardFault::kNone);
    const std::int64_t first_ns = timer.Start();
    rig.clock.Advance(std::chrono::nanoseconds(20'000));
    timer.Start();
    rig.clock.Advance(std::chrono::nanoseconds(10'000));
    EXPECT_TRUE(timer.UnderWay());
    EXPECT_TRUE(timer.ReadBusy());
    EXPECT_EQ(ClockNow_ns(rig.clock) - first_ns, 45'000);
    EXPECT_FALSE(timer.UnderWay());
}

// The boards read a virtual clock's seconds rounded to the nanosecond: its
// own nanoseconds for weeks, and now and then one off later on.
TEST(ClockNowTest, IsTheClocksSecondsRoundedToTheNanosecond) {
    struct Case {
        const char* what;
        std::int64_t elapsed_ns;
        bool exact;  // the seconds give the nanoseconds back
    };
    const Case cases[] = {
        {"the start", 0, true},
        {"a nanosecond", 1, true},
        {"a second less a nanosecond", 999'999'999, true},
        {"a day and a half", 123'456'789'012'345, true},
        {"2^50 ns less one, 13 days", (std::int64_t{1} << 50) - 1, true},
        {"2^50 ns", std::int64_t{1} << 50, true},
        {"51 days, one off", 4'444'771'880'034'926, false},
    };
    for (const Case& c : cases) {
        Clock clock = Clock::Virtual({2026, 3, 27, 14, 37, 0});
        clock.Advance(std::chrono::nanoseconds(c.elapsed_ns));
        const std::int64_t rounded_ns = std::llround(clock.ElapsedSeconds() * 1e9);
        EXPECT_EQ(ClockNow_ns(clock), rounded_ns) << c.what;
        EXPECT_EQ(rounded_ns == c.elapsed_ns, c.exact) << c.what;
    }
}

TEST(PortBusTimeTest, EmptySlotsAndTheIdleLoopMoveTheBoardsClock) {
    Rig rig;
    boards_test::RunScript(
        rig,
        {boards_test::In(0x300, 0xFF), boards_test::ClockAt(1'000), boards_test::Idle(25),
         boards_test::ClockAt(26'000), boards_test::Idle(0), boards_test::ClockAt(26'000)},
        "bus with a clock");
}

TEST(FixedSignalTest, TheTableStepsThroughItsValuesAndRepeats) {
    TableSignal table({0.1, 0.2, 0.3}, 0.001);
    const double expected[] = {0.1, 0.2, 0.3, 0.1, 0.2};
    for (int k = 0; k < 5; ++k) {
        // Whatever the rounding of k steps, and half a step either side.
        EXPECT_EQ(table.Sample(0, k * 0.001), expected[k]) << k;
        EXPECT_EQ(table.Sample(5, k * 0.001 + 0.0004), expected[k]) << k;
    }
    ConstantSignal constant(0.25);
    constant.Set(3, -0.5);
    EXPECT_EQ(constant.Sample(0, 12.0), 0.25);
    EXPECT_EQ(constant.Sample(3, 0.0), -0.5);
}

}  // namespace
}  // namespace platform::boards
