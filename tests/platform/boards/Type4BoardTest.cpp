// Converter type 4: sign-magnitude, the busy bit and the sign at base+1.

#include <gtest/gtest.h>

#include "BoardScript.h"
#include "platform/boards/FixedSignal.h"
#include "platform/boards/Type4Board.h"

namespace platform::boards {
namespace {

using namespace boards_test;

// Drives a Type4Board through scripts of port writes, reads and clock checks, with a constant
// signal at its input. A write to base+0 starts a conversion; base+1 then shows bit 7 while busy,
// bit 6 for a positive sign and the top four bits of the magnitude, and base+0 gives the low
// eight. The first test follows conversions that finish, the second the same start under three
// faults. A new rig and board per case start the clock and the old value afresh.
TEST(Type4BoardTest, AConversionShowsBusyThenItsSignAndMagnitude) {
    struct Case {
        const char* what;
        double volts;
        std::uint8_t status, low;  // after the conversion
    };
    // 1296 is 0x510: the 5 joins the sign bit in the status, 0x40 | 0x05 = 0x45, or stands alone
    // as 0x05 when negative, and 0x10 is the low byte. Both ends of the range stop at the
    // magnitude 0xFFF.
    const Case cases[] = {
        {"+1296", SignMagnitudeVolts(1296, 12), 0x45, 0x10},
        {"-1296", -SignMagnitudeVolts(1296, 12), 0x05, 0x10},
        {"zero is positive", 0.0, 0x40, 0x00},
        {"highest", 1.0, 0x4F, 0xFF},
        {"clipped low", -2.0, 0x0F, 0xFF},
    };
    for (const Case& c : cases) {
        Rig rig;
        ConstantSignal signal;
        signal.Set(1, c.volts);
        Type4Board board(rig.clock, signal, 1);
        const auto token = rig.bus.Register(0x310, Type4Board::kPortCount, board);
        RunScript(rig,
                  {In(0x311, 0x40),  // power-on: +0, idle, no time taken
                   ClockAt(0), Out(0x310, 0x00),
                   In(0x311, 0xC0),  // busy, the old value; the read waits out the conversion
                   ClockAt(25'000), In(0x311, c.status), In(0x310, c.low), ClockAt(25'000)},
                  c.what);
    }
}

TEST(Type4BoardTest, FaultsHoldTheBusyBit) {
    struct Case {
        const char* what;
        BoardFault fault;
        std::vector<Op> ops;
    };
    const double volts = SignMagnitudeVolts(1296, 12);
    // A status read that never sees the end costs 1'000'000 ns, a stuck bit 1'000 ns. Stuck high,
    // the result still arrives: 0x45 with bit 7 held is 0xC5.
    const Case cases[] = {
        {"never finishes",
         BoardFault::kNeverFinishes,
         {Out(0x310, 0), In(0x311, 0xC0), ClockAt(1'000'000), In(0x311, 0xC0), ClockAt(2'000'000),
          In(0x310, 0x00)}},
        {"stuck high: busy after the conversion too",
         BoardFault::kStatusStuckHigh,
         {Out(0x310, 0), Wait(30'000), In(0x311, 0xC5), ClockAt(31'000), In(0x310, 0x10)}},
        {"stuck low: never shows the start",
         BoardFault::kStatusStuckLow,
         {Out(0x310, 0), In(0x311, 0x40), ClockAt(1'000), Out(0x310, 0), In(0x311, 0x40),
          ClockAt(2'000)}},
    };
    for (const Case& c : cases) {
        Rig rig;
        ConstantSignal signal(volts);
        Type4Board board(rig.clock, signal, 0, kDefaultConversion_ns, c.fault);
        const auto token = rig.bus.Register(0x310, Type4Board::kPortCount, board);
        RunScript(rig, c.ops, c.what);
    }
}

}  // namespace
}  // namespace platform::boards
