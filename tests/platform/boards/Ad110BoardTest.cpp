// Converter type 9, the AD110 card: the 8255's mode word and bit set/reset,
// the free-running converter's busy bit, the two bytes on port A chosen by
// PC3, sign-magnitude, the gain of PC0 and PC1, and one sample of the input
// for each conversion.

#include <gtest/gtest.h>

#include "BoardScript.h"
#include "platform/boards/Ad110Board.h"
#include "platform/boards/FixedSignal.h"
#include "tests/platform/boards/FixedSignal.h"

namespace platform::boards {
namespace {

using namespace boards_test;

constexpr std::int64_t kCycle_ns = 40'000;  // busy for 30 us of each 40 us

TEST(Ad110BoardTest, AConversionBeginsEndsAndIsReadAsTwoBytes) {
    struct Case {
        const char* what;
        double volts;
        std::uint8_t gainCode;
        std::uint8_t high, low;
    };
    const Case cases[] = {
        {"-1296", -SignMagnitudeVolts(1296, 12), 0x00, 0x85, 0x10},
        {"+1296", SignMagnitudeVolts(1296, 12), 0x00, 0x05, 0x10},
        {"zero", 0.0, 0x00, 0x00, 0x00},
        {"gain 10", 0.02, 0x02, 0x03, 0x33},     // 0.2 of the range: 819
        {"gain 100", -0.002, 0x01, 0x83, 0x33},  // -819
        {"gain 100 clips", 0.5, 0x01, 0x0F, 0xFF},
        {"lowest", -1.0, 0x00, 0x8F, 0xFF},
    };
    for (const Case& c : cases) {
        Rig rig;
        ConstantSignal signal;
        signal.Set(1, c.volts);
        Ad110Board board(rig.clock, signal, 1, kCycle_ns);
        const auto token = rig.bus.Register(0x350, Ad110Board::kPortCount, board);
        RunScript(rig,
                  {Out(0x353, 0x90), Out(0x353, 0x05), Out(0x352, c.gainCode),  // stops it
                   In(0x354, 0x00), ClockAt(1'000), Out(0x353, 0x05),           // runs from 1 us
                   In(0x352, static_cast<std::uint8_t>(c.gainCode | 0x04)),
                   In(0x354, 0x01),  // the bit's 1: on to the end of the conversion
                   ClockAt(31'000), In(0x354, 0x00),  // its 0: on to the next conversion's start
                   ClockAt(41'000), Out(0x353, 0x06), In(0x350, c.high), Out(0x353, 0x07),
                   In(0x350, c.low), In(0x352, static_cast<std::uint8_t>(c.gainCode | 0x0C)),
                   // The next: the bit is 1 at once, each conversion one cycle.
                   In(0x354, 0x01), ClockAt(71'000), In(0x354, 0x00), ClockAt(81'000)},
                  c.what);
    }
}

TEST(Ad110BoardTest, TheConverterRunsOnlyWithPortCOutputAndPc2Set) {
    Rig rig;
    ConstantSignal signal(SignMagnitudeVolts(1296, 12));
    Ad110Board board(rig.clock, signal, 0, kCycle_ns);
    const auto token = rig.bus.Register(0x350, Ad110Board::kPortCount, board);
    RunScript(rig,
              {// Power-on: every port an input; PC2 cannot be set.
               Out(0x353, 0x05), In(0x354, 0x00), In(0x352, 0x00), ClockAt(1'000),
               // Mode word: port C output; PC2 set runs the converter.
               Out(0x353, 0x90), Out(0x353, 0x05), In(0x354, 0x01), ClockAt(31'000),
               // Clearing PC2 (0x04) stops it.
               Out(0x353, 0x04), In(0x354, 0x00), ClockAt(32'000), In(0x352, 0x00),
               // A mode word clears the outputs.
               Out(0x353, 0x05), Out(0x353, 0x90), In(0x352, 0x00)},
              "mode and run");
    EXPECT_EQ(board.Mode(), 0x90);
}

// The card holds a conversion on port A until the next one ends: its two
// bytes, read once or again, are of one sample of the input. They show the
// gain port C has when they are read.
TEST(Ad110BoardTest, EachConversionSamplesTheInputOnce) {
    Rig rig;
    test_support::FixedSignal signal;
    signal.inputs[0] = SignMagnitudeVolts(81, 12);
    Ad110Board board(rig.clock, signal, 0, kCycle_ns);
    const auto token = rig.bus.Register(0x350, Ad110Board::kPortCount, board);
    const std::vector<Op> readTwice = {Out(0x353, 0x06), In(0x350, 0x00),  Out(0x353, 0x07),
                                       In(0x350, 0x51),  Out(0x353, 0x06), In(0x350, 0x00),
                                       Out(0x353, 0x07), In(0x350, 0x51)};
    RunScript(rig, {Out(0x353, 0x90), Out(0x353, 0x05), In(0x354, 0x01), In(0x354, 0x00)},
              "the first conversion");
    RunScript(rig, readTwice, "the first conversion's bytes");
    EXPECT_EQ(signal.samples, 1);
    EXPECT_EQ(signal.lastTime_s, 0.0);

    RunScript(rig, {In(0x354, 0x01), In(0x354, 0x00)}, "the second conversion");
    RunScript(rig, readTwice, "the second conversion's bytes");
    EXPECT_EQ(signal.samples, 2);
    EXPECT_EQ(signal.lastTime_s, kCycle_ns * 1e-9);

    RunScript(rig, {Out(0x352, 0x06), In(0x350, 0x03), Out(0x353, 0x07), In(0x350, 0x2A)},
              "x10 after the second conversion: 810");
}

// A run stopped and set going again converts from its new start, and a read
// long after still finds the cycle the run is in.
TEST(Ad110BoardTest, ARunSetGoingAgainConvertsFromItsNewStart) {
    Rig rig;
    test_support::FixedSignal signal;
    signal.inputs[0] = SignMagnitudeVolts(81, 12);
    Ad110Board board(rig.clock, signal, 0, kCycle_ns);
    const auto token = rig.bus.Register(0x350, Ad110Board::kPortCount, board);
    RunScript(rig,
              {Out(0x353, 0x90), Out(0x353, 0x05), In(0x354, 0x01), In(0x354, 0x00),
               ClockAt(40'000), Wait(5'000),
               // Stopped and run again at 45 us: no conversion of the new run yet.
               Out(0x353, 0x04), Out(0x353, 0x05), Out(0x353, 0x07), In(0x350, 0x00),
               In(0x354, 0x01), ClockAt(75'000), In(0x350, 0x51),
               // Some 25 cycles on, 10 us into a cycle: busy until 30 us into it.
               Wait(25 * kCycle_ns - 20'000), In(0x354, 0x01), ClockAt(1'075'000), In(0x354, 0x00),
               ClockAt(1'085'000)},
              "run again");
    EXPECT_EQ(signal.lastTime_s, 45'000 * 1e-9);
}

TEST(Ad110BoardTest, FaultsHoldTheBusyBit) {
    struct Case {
        const char* what;
        BoardFault fault;
        std::uint8_t status;
        std::int64_t readTime_ns;
    };
    const Case cases[] = {
        {"never finishes", BoardFault::kNeverFinishes, 0x01, 1'000'000},
        {"stuck high", BoardFault::kStatusStuckHigh, 0x01, 1'000},
        {"stuck low", BoardFault::kStatusStuckLow, 0x00, 1'000},
    };
    for (const Case& c : cases) {
        Rig rig;
        ConstantSignal signal(0.5);
        Ad110Board board(rig.clock, signal, 0, kCycle_ns, c.fault);
        const auto token = rig.bus.Register(0x350, Ad110Board::kPortCount, board);
        RunScript(rig,
                  {Out(0x353, 0x90), Out(0x353, 0x05), Wait(35'000), In(0x354, c.status),
                   ClockAt(35'000 + c.readTime_ns), In(0x354, c.status),
                   ClockAt(35'000 + 2 * c.readTime_ns)},
                  c.what);
    }
}

}  // namespace
}  // namespace platform::boards
