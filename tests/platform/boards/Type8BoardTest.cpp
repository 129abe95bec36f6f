// Converter type 8: left-justified 12 bits, the busy bit at base+3, the
// conversion time that the station's idle loop is calibrated against, and
// the pacer timer the set-up loads.

#include <gtest/gtest.h>

#include "BoardScript.h"
#include "platform/boards/FixedSignal.h"
#include "platform/boards/Type8Board.h"

namespace platform::boards {
namespace {

using namespace boards_test;

// Runs a Type8Board through scripted port traffic: base+2 selects the channel, a write to base+0
// starts the conversion, base+3 shows 0x80 while busy, and base+1 and base+0 return the high and
// low bytes. The tests cover the coding of the result, the moment the busy bit falls, the set-up
// writes and the faults. They share no state: a case builds its own rig, signal and board, and the
// board must be on the bus before its script runs.
TEST(Type8BoardTest, TheConversionIsLeftJustifiedInItsTwoBytes) {
    struct Case {
        const char* what;
        double volts;
        std::uint8_t high, low;
    };
    // The 12 bits sit at the top of the 16, so the low half of the low byte is 0: 0xABC becomes
    // 0xAB and 0xC0. The coding is offset, not signed: -1.0 is 0x000, 0.0 is 0x800 and 1.0 stops
    // at 0xFFF.
    const Case cases[] = {
        {"0xABC (2748)", UnipolarVolts(0xABC, 12), 0xAB, 0xC0},
        {"lowest", -1.0, 0x00, 0x00},
        {"highest", 1.0, 0xFF, 0xF0},
        {"null", 0.0, 0x80, 0x00},
        {"clipped", -1.5, 0x00, 0x00},
    };
    for (const Case& c : cases) {
        Rig rig;
        ConstantSignal signal;
        signal.Set(5, c.volts);
        Type8Board board(rig.clock, signal);
        const auto token = rig.bus.Register(0x340, Type8Board::kPortCount, board);
        RunScript(rig,
                  {Out(0x342, 5), Out(0x340, 0x00), In(0x343, 0x80), ClockAt(25'000),
                   In(0x343, 0x00), In(0x341, c.high), In(0x340, c.low)},
                  c.what);
    }
}

TEST(Type8BoardTest, TheIdleLoopEndsAConversionAfterItsTimeInCounts) {
    // A count of the bus's idle loop is a microsecond: 25 counts are 25 us.
    struct Case {
        const char* what;
        std::int64_t conversion_ns;
        std::int64_t counts;
        std::uint8_t status;
    };
    // The pairs straddle the end by one count: after 24 counts the clock is at 24'000 ns, short of
    // 25'000, and after 25 it is exactly there, which already reads as done.
    const Case cases[] = {
        {"25 us, 24 counts: busy", 25'000, 24, 0x80},
        {"25 us, 25 counts: done", 25'000, 25, 0x00},
        {"100 us, 99 counts: busy", 100'000, 99, 0x80},
        {"100 us, 100 counts: done", 100'000, 100, 0x00},
    };
    for (const Case& c : cases) {
        Rig rig;
        ConstantSignal signal;
        Type8Board board(rig.clock, signal, c.conversion_ns);
        const auto token = rig.bus.Register(0x340, Type8Board::kPortCount, board);
        RunScript(rig, {Out(0x340, 0x00), Idle(c.counts), In(0x343, c.status)}, c.what);
    }
}

TEST(Type8BoardTest, TheSetUpLoadsThePacerTimerAndTheControl) {
    Rig rig;
    ConstantSignal signal;
    Type8Board board(rig.clock, signal);
    const auto token = rig.bus.Register(0x340, Type8Board::kPortCount, board);
    // Both bytes of the count go to the same port, base+0xC, so their order decides the value:
    // 0x36 then 0x00 is 0x0036, the other way round 0x3600.
    RunScript(rig, {Out(0x343, 0x00), Out(0x34F, 0x34), Out(0x34C, 0x36), Out(0x34C, 0x00)},
              "set-up");
    EXPECT_EQ(board.Control(), 0x00);
    EXPECT_EQ(board.TimerControl(), 0x34);
    EXPECT_EQ(board.TimerCount(0), 0x0036);  // low byte, then high byte
}

TEST(Type8BoardTest, FaultsHoldTheBusyBit) {
    struct Case {
        const char* what;
        BoardFault fault;
        std::uint8_t status;
        std::int64_t clockAfter_ns;
    };
    // The wait of 100'000 ns is well past the end of a normal conversion, so a 0x80 here comes
    // from the fault. The clock tells the two busy faults apart: the read adds 1'000'000 ns when
    // the conversion never finishes, but 1'000 ns when the bit is stuck.
    const Case cases[] = {
        {"never finishes", BoardFault::kNeverFinishes, 0x80, 1'100'000},
        {"stuck high", BoardFault::kStatusStuckHigh, 0x80, 101'000},
        {"stuck low", BoardFault::kStatusStuckLow, 0x00, 101'000},
    };
    for (const Case& c : cases) {
        Rig rig;
        ConstantSignal signal;
        Type8Board board(rig.clock, signal, kDefaultConversion_ns, c.fault);
        const auto token = rig.bus.Register(0x340, Type8Board::kPortCount, board);
        RunScript(rig,
                  {Out(0x340, 0x00), Wait(100'000), In(0x343, c.status), ClockAt(c.clockAfter_ns)},
                  c.what);
    }
}

}  // namespace
}  // namespace platform::boards
