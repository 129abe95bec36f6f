// The simulated DAS-16 against the register reads and writes of its driver.

#include "platform/boards/Das16Board.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/Clock.h"
#include "tests/platform/boards/FixedSignal.h"

namespace {

using platform::boards::Das16Board;
using platform::boards::Das16BoardSettings;
using platform::boards::Das16Fault;

// Register offset from the board's base; bit 7 reads as 1 while a conversion is under way.
constexpr std::uint16_t kStatus = 8;
// Must equal the board's default conversion time, because the timing tests build the bench with
// default settings and compare against this constant.
constexpr double kConversion_s = 12e-6;

struct Das16Bench {
    // The board is built from the clock and the signal, so both are declared above it. Tests
    // change `signal.inputs` afterwards and the board sees the new values.
    explicit Das16Bench(Das16BoardSettings settings = {}) : board(clock, signal, settings) {}
    // Starts a conversion and polls the status as the driver does; the bytes.
    std::pair<std::uint8_t, std::uint8_t> Convert() {
        board.Write(0, 0x00);
        // The loop ends because a busy read moves the virtual clock to the end of the conversion.
        // With kNoEndOfConversion set it would spin forever, so that test polls a fixed number of
        // times instead.
        while ((board.Read(kStatus) & 0x80) != 0) {
        }
        // A braced list is evaluated left to right, so the high byte is read before the low one.
        return {board.Read(1), board.Read(0)};
    }

    platform::Clock clock = platform::Clock::Virtual({2026, 3, 27, 14, 37, 0});
    test_support::FixedSignal signal;
    Das16Board board;
};

TEST(Das16Board, RegistersOfTheBoardTestReadBack) {
    Das16Bench bench;
    for (const int value : {0xAA, 0x55, 0xF0, 0x70}) {
        bench.board.Write(2, static_cast<std::uint8_t>(value));
        EXPECT_EQ(bench.board.Read(2), value) << value;
    }
    bench.board.Write(9, 0x18);
    EXPECT_EQ(bench.board.Read(9), 0x18);
    EXPECT_EQ(bench.board.Read(3), 0xFF) << "a register the board does not have";

    // The fault changes what the register shows without a new write: 0x18 was read back just
    // before.
    bench.board.SetFault(Das16Fault::kControlNotReadBack);
    EXPECT_EQ(bench.board.Read(9), 0x00);
}

TEST(Das16Board, StatusShowsPolarityAndChannelsAsConfigured) {
    struct Case {
        bool unipolar, sixteen;
        std::uint8_t bits;  // bits 7 to 4
    };
    for (const Case& c : {Case{false, false, 0x00}, Case{true, false, 0x40},
                          Case{false, true, 0x20}, Case{true, true, 0x60}}) {
        Das16Bench bench({c.unipolar, c.sixteen, kConversion_s});
        // The low four bits are the first channel of the scan and the high four the last, so 0x33
        // holds the multiplexer on channel 3, which the status shows in its low bits.
        bench.board.Write(2, 0x33);
        EXPECT_EQ(bench.board.Read(kStatus), c.bits | 0x03) << c.unipolar << c.sixteen;
    }
}

TEST(Das16Board, ResultBytesCarryTwelveBitsAndTheChannel) {
    struct Case {
        double input;
        int channel;
        std::uint8_t high, low;
    };
    // The code is 2048 + 2048 * input, held to 0 to 4095. The high byte carries its upper eight
    // bits, the low byte its last four bits above the channel: 1.0 / 2048 on channel 1 gives
    // 0x801, so 0x80 and 0x11.
    const Case cases[] = {
        {0.0, 5, 0x80, 0x05},  {1.0, 3, 0xFF, 0xF3},        {-1.0, 0, 0x00, 0x00},
        {2.5, 7, 0xFF, 0xF7},  {-3.0, 2, 0x00, 0x02},       {0.5, 15, 0xC0, 0x0F},
        {-0.5, 9, 0x40, 0x09}, {1.0 / 2048, 1, 0x80, 0x11},
    };
    for (const Case& c : cases) {
        Das16Bench bench({false, true, kConversion_s});
        bench.signal.inputs[static_cast<std::size_t>(c.channel)] = c.input;
        // Times 17 puts the channel in both halves of the byte, so first and last are the same: 5
        // gives 0x55 and 15 gives 0xFF.
        bench.board.Write(2, static_cast<std::uint8_t>(c.channel * 17));
        const auto [high, low] = bench.Convert();
        EXPECT_EQ(high, c.high) << c.input;
        EXPECT_EQ(low, c.low) << c.input;
    }
}

TEST(Das16Board, StatusReadWhileBusyMovesTheClockToTheEndOfConversion) {
    Das16Bench bench;
    const double start = bench.clock.ElapsedSeconds();
    bench.board.Write(0, 0x00);
    EXPECT_EQ(bench.signal.lastTime_s, start) << "the input is held at the start";
    // The read returns the state from before it moves the clock, so a polling driver sees busy
    // once and finds the conversion done at its next read.
    EXPECT_NE(bench.board.Read(kStatus) & 0x80, 0) << "busy right after the start";
    EXPECT_DOUBLE_EQ(bench.clock.ElapsedSeconds() - start, kConversion_s);
    EXPECT_EQ(bench.board.Read(kStatus) & 0x80, 0);
    EXPECT_DOUBLE_EQ(bench.clock.ElapsedSeconds() - start, kConversion_s);
}

TEST(Das16Board, StartWhileBusyIsLost) {
    Das16Bench bench;
    bench.board.Write(0, 0x00);
    // No status read comes between the two starts, so no time has passed and the first conversion
    // is still under way.
    bench.board.Write(0, 0x00);
    EXPECT_EQ(bench.board.Conversions(), 1);
}

TEST(Das16Board, MultiplexerStepsThroughTheRangeAfterEachConversion) {
    struct Case {
        std::uint8_t range;
        std::vector<int> channels;
    };
    const Case cases[] = {
        {0x20, {0, 1, 2, 0, 1}},
        {0x55, {5, 5, 5}},
        {0x1E, {14, 15, 0, 1, 14}},  // a first channel above the last wraps through 15
        {0xF0, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        Das16Bench bench({false, true, kConversion_s});
        bench.board.Write(2, c.range);
        std::vector<int> converted;
        for (std::size_t n = 0; n < c.channels.size(); ++n) {
            // The low byte's last four bits name the channel that was converted, not the one the
            // multiplexer has moved on to.
            converted.push_back(bench.Convert().second & 0x0F);
        }
        EXPECT_EQ(converted, c.channels) << int{c.range};
    }
}

TEST(Das16Board, TimerCountersLoadLowThenHighByte) {
    Das16Bench bench;
    bench.board.Write(15, 0xB4);  // counter 2, low then high, mode 2
    bench.board.Write(15, 0x74);  // counter 1, low then high, mode 2
    // Each counter keeps its own place in the low-then-high sequence, so counter 2 can be loaded
    // after counter 1's control word. 0xF4 then 0x01 makes 0x01F4, which is 500.
    bench.board.Write(14, 0xF4);
    bench.board.Write(14, 0x01);
    bench.board.Write(13, 0x02);
    bench.board.Write(13, 0x00);
    EXPECT_EQ(bench.board.CounterDivisor(2), 500);
    EXPECT_EQ(bench.board.CounterDivisor(1), 2);
    EXPECT_EQ(bench.board.CounterMode(2), 2);
    bench.board.Write(15, 0x90);  // counter 2, low byte only
    bench.board.Write(14, 0x07);
    // Only the low byte was replaced; the 0x01 from the earlier load stays as the high byte.
    EXPECT_EQ(bench.board.CounterDivisor(2), 0x0107);
}

TEST(Das16Board, NoEndOfConversionKeepsBusyWhileTimePasses) {
    Das16Bench bench;
    bench.board.SetFault(Das16Fault::kNoEndOfConversion);
    bench.board.Write(0, 0x00);
    const double start = bench.clock.ElapsedSeconds();
    for (int read = 0; read < 1000; ++read) {
        // ASSERT stops at the first wrong read, where EXPECT could report up to a thousand.
        ASSERT_NE(bench.board.Read(kStatus) & 0x80, 0) << read;
    }
    // Each busy read adds one conversion time, 12 ms in all; the tolerance takes up the rounding
    // of a thousand steps.
    EXPECT_NEAR(bench.clock.ElapsedSeconds() - start, 1000 * kConversion_s, 1e-5);
}

}  // namespace
