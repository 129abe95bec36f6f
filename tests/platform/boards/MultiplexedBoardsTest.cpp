// Converter types 5 and 7: the multiplexer, the start register of each, the
// high byte's busy coding that each routine waits on, and type 5's output
// registers.

#include <gtest/gtest.h>

#include "BoardScript.h"
#include "platform/boards/FixedSignal.h"
#include "platform/boards/Type5Board.h"
#include "platform/boards/Type7Board.h"

namespace platform::boards {
namespace {

using namespace boards_test;

// Channel 3 and 4 carry different inputs, so the multiplexer shows.
ConstantSignal TwoChannels(double channel3, double channel4) {
    ConstantSignal signal;
    signal.Set(3, channel3);
    signal.Set(4, channel4);
    return signal;
}

TEST(Type5BoardTest, ChannelStartAndFourteenBitsWithTheBusyHighByte) {
    struct Case {
        const char* what;
        std::uint8_t channel;
        std::uint8_t high, low;
    };
    // Channel 3: 0x2ABC (10940); channel 4: the top code.
    const Case cases[] = {
        {"channel 3", 3, 0x2A, 0xBC},
        {"channel 4", 4, 0x3F, 0xFF},
        {"channel 0x13 is 3: four bits", 0x13, 0x2A, 0xBC},
    };
    for (const Case& c : cases) {
        Rig rig;
        ConstantSignal signal = TwoChannels(UnipolarVolts(0x2ABC, 14), 1.0);
        Type5Board board(rig.clock, signal);
        const auto token = rig.bus.Register(0x320, Type5Board::kPortCount, board);
        RunScript(rig,
                  {In(0x325, 0x00), Out(0x32A, c.channel), Out(0x32B, 0x01),
                   In(0x325, 0x80),  // busy: 0x40 or more
                   ClockAt(25'000), In(0x325, c.high), In(0x324, c.low),
                   // The output registers are write-only: the reads stay the data.
                   Out(0x324, 0x55), Out(0x325, 0x66), In(0x324, c.low), In(0x325, c.high),
                   // A second conversion shows the first one's bits while busy.
                   Out(0x32B, 0x01), In(0x325, static_cast<std::uint8_t>(0x80 | c.high)),
                   ClockAt(50'000), In(0x325, c.high)},
                  c.what);
        EXPECT_EQ(board.OutputLow(), 0x55) << c.what;
        EXPECT_EQ(board.OutputHigh(), 0x66) << c.what;
    }
}

TEST(Type7BoardTest, ChannelStartAtTwelveAndTwelveBitsWithTheBusyHighByte) {
    struct Case {
        const char* what;
        double volts;
        std::uint8_t high, low;
    };
    const Case cases[] = {
        {"0xABC", UnipolarVolts(0xABC, 12), 0x0A, 0xBC},
        {"lowest", -1.0, 0x00, 0x00},
        {"highest", 1.0, 0x0F, 0xFF},
        {"clipped", 9.0, 0x0F, 0xFF},
    };
    for (const Case& c : cases) {
        Rig rig;
        ConstantSignal signal = TwoChannels(c.volts, 0.0);
        Type7Board board(rig.clock, signal);
        const auto token = rig.bus.Register(0x330, Type7Board::kPortCount, board);
        RunScript(rig,
                  {Out(0x33B, 0x00), Out(0x339, 0x00),  // the station's set-up
                   Out(0x33A, 3), Out(0x33B, 0x01),     // base+11 is no start on this board
                   In(0x335, 0x00), ClockAt(0), Out(0x33C, 0x01), In(0x335, 0x80), ClockAt(25'000),
                   In(0x335, c.high), In(0x334, c.low)},
                  c.what);
        EXPECT_EQ(board.InterruptControl(), 0x00) << c.what;
        EXPECT_EQ(board.Trigger(), 0x01) << c.what;
    }
}

TEST(MultiplexedBoardsTest, AStuckBusyBitHoldsTheHighByteAboveTheReadyCodes) {
    Rig rig;
    ConstantSignal signal(0.0);
    Type5Board type5(rig.clock, signal, kDefaultConversion_ns, BoardFault::kStatusStuckHigh);
    Type7Board type7(rig.clock, signal, kDefaultConversion_ns, BoardFault::kNeverFinishes);
    const auto token5 = rig.bus.Register(0x320, Type5Board::kPortCount, type5);
    const auto token7 = rig.bus.Register(0x330, Type7Board::kPortCount, type7);
    RunScript(rig,
              {Out(0x32B, 1), Wait(100'000), In(0x325, 0xA0), In(0x324, 0x00), ClockAt(101'000),
               Out(0x33C, 1), In(0x335, 0x80), ClockAt(1'101'000), In(0x335, 0x80)},
              "type 5 stuck, type 7 never finishing");
}

}  // namespace
}  // namespace platform::boards
