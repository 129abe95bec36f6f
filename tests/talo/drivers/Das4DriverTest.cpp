// The DAS-4 driver against the simulated board: the call frame, modes 0, 1
// and 2, the channel stepping of the scan and the hardware failures.

#include "talo/drivers/Das4Driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/DriverStation.h"
#include "platform/boards/Das4Board.h"

namespace {

using platform::boards::Das4Board;
using platform::boards::Das4Fault;
using talo::drivers::Das4Driver;
namespace error = talo::drivers::das4_error;

constexpr std::uint16_t kBase = 0x310;

// A DAS-4 at `base` (none when `present` is false), its driver on recorded ports.
struct Das4Station : talo_test::DriverStation<Das4Board, Das4Driver> {
    // The board can be placed at another address than the one given to mode 0, or left out, so a
    // test can fail the words and the hardware separately.
    explicit Das4Station(std::uint16_t base = kBase, bool present = true)
        : DriverStation(base, present) {}

    std::int16_t Initialise(std::int16_t base = kBase) {
        words.DriverFlag = 99;
        return Call(0, {base, 2});
    }
};

TEST(Das4Driver, InitialiseTestsTheBoardAndConvertsOnce) {
    Das4Station station;
    ASSERT_EQ(station.Initialise(), error::kNone);
    // 02 and 05 are complements in the three channel bits, so each bit is read back as 0 and as 1.
    // Interrupts are off only around the start: bit 7 of "in 312 80" shows the conversion running,
    // and only then does the multiplexer move on to channel 1. The end is awaited with interrupts
    // on, and the last read fetches the result, 80, which is zero input.
    const std::vector<std::string> expected = {
        "out 312 02",
        "out 312 02",
        "in 312 02",
        "out 312 05",
        "in 312 05",
        "out 312 00",
        // the test conversion of channel 0; the multiplexer goes on to 1
        "in 311 80",
        "cli",
        "in 312 00",
        "out 310 00",
        "in 312 80",
        "sti",
        "out 312 01",
        "in 312 01",
        "in 311 80",
    };
    EXPECT_EQ(station.ports.accesses, expected);
    EXPECT_TRUE(station.driver.DriverInitialised());
    EXPECT_EQ(station.driver.InterruptLevel(), 2);
    EXPECT_EQ(station.driver.NextChannel(), 1) << "the test conversion advanced the scan";
    EXPECT_EQ(station.ports.disabled, 0);
}

TEST(Das4Driver, InitialiseChecksItsWords) {
    struct Case {
        std::int16_t base, interrupt;
        std::int16_t flag;
    };
    // Both limits of each word are tried: bases 0x100 and 0x3F8 pass while 0x0FF and 0x3F9 fail,
    // and levels 2 and 7 pass while 1 and 8 fail. The error names the word at fault, D(0) for the
    // base and D(1) for the interrupt.
    const Case cases[] = {
        {0x100, 2, error::kNone},  {0x3F8, 7, error::kNone},  {0x3F9, 2, error::kBadD0},
        {0x0FF, 2, error::kBadD0}, {0x300, 1, error::kBadD1}, {0x300, 8, error::kBadD1},
    };
    for (const Case& c : cases) {
        Das4Station station(static_cast<std::uint16_t>(c.base));
        station.words.DriverFlag = 99;
        EXPECT_EQ(station.Call(0, {c.base, c.interrupt}), c.flag) << std::hex << c.base;
        EXPECT_EQ(station.driver.DriverInitialised(), c.flag == error::kNone);
    }
}

TEST(Das4Driver, HardwareFailuresOfTheBoardTest) {
    Das4Station absent(kBase, false);
    EXPECT_EQ(absent.Initialise(), error::kHardwareFailure);
    EXPECT_FALSE(absent.driver.DriverInitialised());

    // The faults strike at different steps, the channel read-back, the start and the end of the
    // conversion, yet all give one flag.
    for (const Das4Fault fault :
         {Das4Fault::kChannelStuck, Das4Fault::kNoStart, Das4Fault::kNoEndOfConversion}) {
        Das4Station station;
        station.board.SetFault(fault);
        EXPECT_EQ(station.Initialise(), error::kHardwareFailure) << int(fault);
        EXPECT_FALSE(station.driver.DriverInitialised());
        // The start is checked with interrupts off, so the failing path must enable them again as
        // well.
        EXPECT_EQ(station.ports.disabled, 0);
    }
}

TEST(Das4Driver, ModesNeedModeZeroAndStayInRange) {
    Das4Station station;
    // Numbers 0 to 9 pass the range check, which comes before the check for mode 0; 10 and -1 fail
    // it even on a fresh driver.
    for (const int mode : {1, 2, 9}) {
        EXPECT_EQ(station.Call(mode, {0, 0}), error::kNotInitialised) << mode;
    }
    for (const int mode : {10, -1}) {
        EXPECT_EQ(station.Call(mode), error::kModeOutOfRange) << mode;
    }
    EXPECT_TRUE(station.ports.accesses.empty());
    ASSERT_EQ(station.Initialise(), error::kNone);
    // After mode 0, the numbers 3 and 9 turn from "not initialised" into "out of range", since no
    // mode stands behind them.
    for (const int mode : {3, 9, 10}) {
        EXPECT_EQ(station.Call(mode), error::kModeOutOfRange) << mode;
    }
}

TEST(Das4Driver, ScanRange) {
    struct Case {
        std::int16_t low, high;
        std::int16_t flag;
    };
    // Each limit is checked on its own before the two are compared: 8 and 8 blames D(0), 0 and 8
    // blames D(1), and 3 and 1, both valid channels, gives the scan error. Unlike the DAS-16, this
    // driver refuses a first channel above the last.
    const Case cases[] = {
        {2, 4, error::kNone},       {5, 5, error::kNone},  {0, 7, error::kNone},
        {3, 1, error::kScanLimits}, {8, 8, error::kBadD0}, {-1, 0, error::kBadD0},
        {0, 8, error::kBadD1},
    };
    for (const Case& c : cases) {
        Das4Station station;
        ASSERT_EQ(station.Initialise(), error::kNone);
        EXPECT_EQ(station.Call(1, {c.low, c.high}), c.flag) << c.low << " " << c.high;
        if (c.flag == error::kNone) {
            EXPECT_EQ(station.driver.ScanLow(), c.low);
            EXPECT_EQ(station.driver.ScanHigh(), c.high);
            // A new range takes effect at once: both the driver and the board's multiplexer move
            // to the low channel, wherever the scan stood.
            EXPECT_EQ(station.driver.NextChannel(), c.low);
            EXPECT_EQ(station.board.SelectedChannel(), c.low);
        } else {
            EXPECT_EQ(station.driver.ScanLow(), 0) << "the range as it was";
            EXPECT_EQ(station.driver.ScanHigh(), 7);
            // A refused range does not disturb the scan either: the next channel is still 1, where
            // the test conversion of mode 0 left it.
            EXPECT_EQ(station.driver.NextChannel(), 1);
        }
    }
}

TEST(Das4Driver, ConversionsStepThroughTheScan) {
    Das4Station station;
    station.signal.inputs = {-1.0, -1.0, -0.5, 0.0, 0.5, 1.0, 1.0, 1.0};
    ASSERT_EQ(station.Initialise(), error::kNone);
    ASSERT_EQ(station.Call(1, {2, 4}), error::kNone);
    std::vector<std::int16_t> channels;
    std::vector<std::int16_t> values;
    // Five conversions over three channels make the scan wrap from 4 back to 2. The inputs -0.5,
    // 0.0 and 0.5 on these channels give -64, 0 and 64, so the values also prove which channel was
    // converted.
    for (int n = 0; n < 5; ++n) {
        ASSERT_EQ(station.Call(2), error::kNone) << n;
        values.push_back(station.words.DriverData[0]);
        channels.push_back(station.words.DriverData[1]);
    }
    EXPECT_EQ(channels, (std::vector<std::int16_t>{2, 3, 4, 2, 3}));
    EXPECT_EQ(values, (std::vector<std::int16_t>{-64, 0, 64, -64, 0}));

    // With equal limits the scan wraps after each conversion and stays on the one channel.
    ASSERT_EQ(station.Call(1, {6, 6}), error::kNone);
    for (int n = 0; n < 3; ++n) {
        ASSERT_EQ(station.Call(2), error::kNone);
        EXPECT_EQ(station.words.DriverData[1], 6);
    }
}

TEST(Das4Driver, DecodesOffsetBinary) {
    struct Case {
        double input;
        std::int16_t value;
    };
    // The byte is offset by 128: 0.5 gives 128 + 64 = 192, which decodes to 64. At 1.0 the byte
    // stops at 255, so the value is 127 and not 128.
    for (const Case c : {Case{0.0, 0}, Case{1.0, 127}, Case{-1.0, -128}, Case{0.5, 64}}) {
        Das4Station station;
        station.signal.inputs[0] = c.input;
        ASSERT_EQ(station.Initialise(), error::kNone);
        // Needed to come back to channel 0, since the test conversion in mode 0 has already moved
        // the scan to 1.
        ASSERT_EQ(station.Call(1, {0, 0}), error::kNone);
        ASSERT_EQ(station.Call(2), error::kNone);
        EXPECT_EQ(station.words.DriverData[0], c.value) << c.input;
    }
    // The bytes are kept as int, so a failure message prints a number and not a character.
    for (const auto& [byte, value] : {std::pair{0x80, 0}, {0xFF, 127}, {0x00, -128}, {0x7F, -1}}) {
        EXPECT_EQ(talo::drivers::Das4Value(static_cast<std::uint8_t>(byte)), value) << byte;
    }
}

TEST(Das4Driver, FailedConversionGives32767AndErrorThree) {
    Das4Station station;
    ASSERT_EQ(station.Initialise(), error::kNone);
    station.words.DriverData = {1, 2, 3, 4, 55};
    station.board.SetFault(Das4Fault::kNoEndOfConversion);
    const double start = station.clock.ElapsedSeconds();
    EXPECT_EQ(station.Call(2), error::kHardwareFailure);
    // 32767 lies far outside the -128 to 127 of a real result, so a caller cannot take it for a
    // reading.
    EXPECT_EQ(station.words.DriverData[0], Das4Driver::kFailedValue);
    EXPECT_EQ(station.words.DriverData[1], 1) << "the channel noted for the conversion";
    EXPECT_EQ(station.words.DriverData[4], 55) << "D(4) is not the driver's";
    EXPECT_LT(station.clock.ElapsedSeconds() - start, 1.0) << "the wait is bounded";

    station.board.SetFault(Das4Fault::kNoStart);
    EXPECT_EQ(station.Call(2), error::kHardwareFailure) << "the stuck conversion still runs";
    EXPECT_EQ(station.words.DriverData[0], Das4Driver::kFailedValue);
}

}  // namespace
