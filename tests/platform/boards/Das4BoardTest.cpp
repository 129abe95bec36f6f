// The simulated DAS-4 against the register reads and writes of its driver.

#include "platform/boards/Das4Board.h"

#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "tests/platform/boards/FixedSignal.h"

namespace {

using platform::boards::Das4Board;
using platform::boards::Das4Fault;

// One register with two uses: a write selects the channel, a read gives busy in bit 7 and the
// channel in bits 2 to 0.
constexpr std::uint16_t kStatus = 2;
// Must match the board's default, since the bench passes no settings of its own.
constexpr double kConversion_s = 20e-6;

struct Das4Bench {
    platform::Clock clock = platform::Clock::Virtual({2026, 3, 27, 14, 37, 0});
    test_support::FixedSignal signal;
    // Stays below the clock and the signal, which have to exist when the board is built from them.
    Das4Board board{clock, signal};
};

TEST(Das4Board, ChannelSelectReadsBackInTheStatus) {
    Das4Bench bench;
    for (int channel = 0; channel < 8; ++channel) {
        // The five upper bits are set to show that they are ignored: channel 5 is written as 0xFD
        // and reads back as 5.
        bench.board.Write(kStatus, static_cast<std::uint8_t>(channel | 0xF8));
        EXPECT_EQ(bench.board.Read(kStatus), channel) << "bits 2 to 0 only, not busy";
    }
    bench.board.SetFault(Das4Fault::kChannelStuck);
    bench.board.Write(kStatus, 5);
    EXPECT_EQ(bench.board.Read(kStatus) & 0x07, 0);
}

TEST(Das4Board, ResultIsOffsetBinaryOfTheInputAtTheStart) {
    struct Case {
        double input;
        std::uint8_t result;
    };
    // The codes follow 128 + 128 * input, held to 0 to 255: 0.5 gives 192, or 0xC0, while 1.0
    // would give 256 and stops at 0xFF.
    for (const Case c : {Case{0.0, 0x80}, Case{1.0, 0xFF}, Case{-1.0, 0x00}, Case{0.5, 0xC0},
                         Case{-0.5, 0x40}, Case{4.0, 0xFF}, Case{-4.0, 0x00}}) {
        Das4Bench bench;
        bench.signal.inputs[6] = c.input;
        bench.board.Write(kStatus, 6);
        bench.board.Write(0, 0);
        // Each busy read moves the clock to the end of the conversion, so this ends without any
        // explicit advance.
        while ((bench.board.Read(kStatus) & 0x80) != 0) {
        }
        EXPECT_EQ(bench.board.Read(1), c.result) << c.input;
    }
}

TEST(Das4Board, NextChannelSelectedDuringAConversionDoesNotChangeIt) {
    Das4Bench bench;
    bench.signal.inputs[2] = 1.0;
    bench.signal.inputs[3] = -1.0;
    bench.board.Write(kStatus, 2);
    const double start = bench.clock.ElapsedSeconds();
    bench.board.Write(0, 0);
    // The input was sampled by the start above, so moving the multiplexer now is harmless to the
    // result. Channels 2 and 3 sit at opposite ends of the range, so a late sample would read
    // 0x00.
    bench.board.Write(kStatus, 3);
    EXPECT_EQ(bench.board.Read(kStatus), 0x83) << "busy, the multiplexer on channel 3";
    EXPECT_DOUBLE_EQ(bench.clock.ElapsedSeconds() - start, kConversion_s);
    EXPECT_EQ(bench.board.Read(kStatus), 0x03);
    EXPECT_EQ(bench.board.Read(1), 0xFF) << "channel 2's input";
    EXPECT_EQ(bench.board.LastConvertedChannel(), 2);
}

TEST(Das4Board, FaultsOfTheConversion) {
    Das4Bench bench;
    bench.board.SetFault(Das4Fault::kNoStart);
    bench.board.Write(0, 0);
    EXPECT_EQ(bench.board.Read(kStatus) & 0x80, 0) << "a start that is ignored";

    // The ignored start left nothing under way, so the same bench can go on to the next fault and
    // its start is accepted.
    bench.board.SetFault(Das4Fault::kNoEndOfConversion);
    bench.board.Write(0, 0);
    const double start = bench.clock.ElapsedSeconds();
    for (int read = 0; read < 100; ++read) ASSERT_NE(bench.board.Read(kStatus) & 0x80, 0);
    // 100 reads of 20 us each make 2 ms.
    EXPECT_NEAR(bench.clock.ElapsedSeconds() - start, 100 * kConversion_s, 1e-6)
        << "time passes with each read of the stuck converter";
}

}  // namespace

namespace {

TEST(Das4Board, ConversionOfNoTimeReadsBusyOnceAndLeavesTheClock) {
    platform::Clock clock = platform::Clock::Virtual({2026, 3, 27, 14, 37, 0});
    test_support::FixedSignal signal;
    signal.inputs[0] = 1.0;
    // With a conversion time of zero the clock alone could not show a start, yet the first status
    // read must still give busy, so that a driver waiting to see the bit rise does not miss it.
    Das4Board board(clock, signal, {0.0});
    for (int n = 0; n < 3; ++n) {
        board.Write(0, 0);
        EXPECT_EQ(board.Read(kStatus), 0x80) << "a conversion just started";
        EXPECT_EQ(board.Read(kStatus), 0x00);
        EXPECT_EQ(board.Read(1), 0xFF);
    }
    // An exact comparison, as no register access here may add even a rounding error to the clock.
    EXPECT_EQ(clock.ElapsedSeconds(), 0.0);
}

}  // namespace
