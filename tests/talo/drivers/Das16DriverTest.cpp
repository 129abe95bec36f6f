// The DAS-16 driver against the simulated board: the call frame, modes 0, 1
// and 3 with every port access in order, the decoding and the errors.

#include "talo/drivers/Das16Driver.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "drivers/DriverStation.h"
#include "platform/boards/Das16Board.h"

namespace {

using platform::boards::Das16Board;
using platform::boards::Das16BoardSettings;
using platform::boards::Das16Fault;
using talo::drivers::Das16Driver;
namespace error = talo::drivers::das16_error;

constexpr std::uint16_t kBase = 0x300;

// A DAS-16 at `base` (none when `present` is false), its driver on recorded ports.
struct Das16Station : talo_test::DriverStation<Das16Board, Das16Driver> {
    // The settings hold the polarity first and the 16-channel choice second: {false, true} is a
    // bipolar board with 16 channels.
    explicit Das16Station(Das16BoardSettings settings = {}, std::uint16_t base = kBase,
                          bool present = true)
        : DriverStation(base, present, settings) {}

    std::int16_t Initialise(std::int16_t base = kBase) {
        // A preset flag, so that a call which left the word alone would not show a plausible
        // result from before.
        words.DriverFlag = 99;
        return Call(0, {base, 2, 3});
    }
    // Mode 1 for the one channel, then mode 3: the value and the channel.
    std::pair<std::int16_t, std::int16_t> Convert(int channel) {
        // With the first and last channel equal, mode 3 has just one channel to convert. The
        // checks are EXPECT because the ASSERT macros return without a value and cannot be used in
        // a function that returns a pair.
        EXPECT_EQ(Call(1, {channel, channel}), error::kNone);
        EXPECT_EQ(Call(3), error::kNone);
        return {words.DriverData[0], words.DriverData[1]};
    }
};

TEST(Das16Driver, InitialiseWritesThePortsInOrder) {
    Das16Station station;
    ASSERT_EQ(station.Initialise(), error::kNone);
    // AA and 55 are complements, so each bit of the channel register is read back once as 1 and
    // once as 0. The control register is tested next, and only then are the channel range and the
    // counters set. The later "out 302 70" holds the last channel, 7, in the high half and the
    // first, 0, in the low half.
    const std::vector<std::string> expected = {
        "out 302 AA", "in 302 AA",  "out 302 55", "in 302 55",  "out 309 18", "in 309 18",
        "out 309 00", "in 308 05",  "out 302 70", "out 30A 00", "out 308 00", "out 30F 30",
        "out 30F B4", "out 30F 74", "out 30E F4", "out 30E 01", "out 30D 02", "out 30D 00",
    };
    EXPECT_EQ(station.ports.accesses, expected);
    EXPECT_TRUE(station.driver.DriverInitialised());
    EXPECT_EQ(station.driver.BoardBase(), kBase);
    EXPECT_EQ(station.driver.InterruptLevel(), 2);
    EXPECT_EQ(station.driver.DmaLevel(), 3);
    EXPECT_EQ(station.board.CounterDivisor(2), Das16Driver::kCounter2Divisor);
    EXPECT_EQ(station.board.CounterDivisor(1), Das16Driver::kCounter1Divisor);
    EXPECT_EQ(station.board.LastChannel(), 7) << "the full range of an 8-channel board";

    Das16Station sixteen({false, true});
    ASSERT_EQ(sixteen.Initialise(), error::kNone);
    // The ninth access is the write of the channel range; with 16 channels the last one is 15,
    // hence F0 instead of 70.
    EXPECT_EQ(sixteen.ports.accesses[8], "out 302 F0");
}

TEST(Das16Driver, InitialiseChecksItsWords) {
    struct Case {
        std::int16_t base, interrupt, dma;
        std::int16_t flag;
    };
    // The values sit at the edges: base 0x100 passes and 0x0FF fails, interrupt levels 2 and 7
    // pass while 1 and 8 fail, and DMA levels 1 and 3 pass while 0 and 2 fail. Each kind of word
    // has its own error.
    const Case cases[] = {
        {0x100, 2, 3, error::kNone},           {0x3F0, 7, 1, error::kNone},
        {0x3F8, 2, 3, error::kBaseAddress},    {0x0FF, 2, 3, error::kBaseAddress},
        {-1, 2, 3, error::kBaseAddress},       {0x300, 1, 3, error::kInterruptLevel},
        {0x300, 8, 3, error::kInterruptLevel}, {0x300, 2, 2, error::kDmaLevel},
        {0x300, 2, 0, error::kDmaLevel},
    };
    for (const Case& c : cases) {
        // The board sits where the words say, so only the words decide.
        const auto at = static_cast<std::uint16_t>(c.base > 0 ? c.base : kBase);
        Das16Station station({}, at);
        station.words.DriverFlag = 99;
        EXPECT_EQ(station.Call(0, {c.base, c.interrupt, c.dma}), c.flag) << std::hex << c.base;
        EXPECT_EQ(station.driver.DriverInitialised(), c.flag == error::kNone) << c.base;
    }
}

TEST(Das16Driver, BoardNotPresent) {
    Das16Station absent({}, kBase, false);
    EXPECT_EQ(absent.Initialise(), error::kBoardNotPresent);
    EXPECT_FALSE(absent.driver.DriverInitialised());
    // A failed mode 0 leaves the driver uninitialised, so the following mode 3 is refused as if
    // mode 0 had never been called.
    EXPECT_EQ(absent.Call(3), error::kNotInitialised);

    Das16Station other;
    other.board.SetFault(Das16Fault::kControlNotReadBack);
    EXPECT_EQ(other.Initialise(), error::kBoardNotPresent);
    // In a good run this first read-back of the control register gives 18; here it gives 00 and no
    // further port is touched.
    EXPECT_EQ(other.ports.accesses.back(), "in 309 00") << "stops at the failed read-back";
}

TEST(Das16Driver, ModesNeedModeZeroAndStayInRange) {
    Das16Station station;
    // The mode number is checked before the state: 0 to 20 is the accepted span, so 20 reports the
    // missing mode 0, while 21 is out of range even on a fresh driver.
    for (const int mode : {1, 2, 3, 4, 20}) {
        EXPECT_EQ(station.Call(mode, {0, 0}), error::kNotInitialised) << mode;
    }
    for (const int mode : {21, -1, 32767}) {
        EXPECT_EQ(station.Call(mode), error::kModeOutOfRange) << mode;
    }
    EXPECT_TRUE(station.ports.accesses.empty()) << "no port is touched";

    ASSERT_EQ(station.Initialise(), error::kNone);
    // Once initialised, a number within the span but without a mode behind it, such as 2, gives
    // the same error as 21. Before mode 0 the same call gave kNotInitialised.
    for (const int mode : {21, -1, 2, 4, 11, 20}) {
        EXPECT_EQ(station.Call(mode), error::kModeOutOfRange) << mode;
    }
}

TEST(Das16Driver, ChannelRangeWithinTheBoardsChannels) {
    struct Case {
        bool sixteen;
        std::int16_t first, last;
        std::int16_t flag;
        std::uint8_t written;
    };
    // The byte written is the last channel times 16 plus the first: 7 and 2 give 0x27, and 8 and 8
    // give 0x88. Channel 8 is refused on the 8-channel board and accepted on the other, and the
    // error tells which board refused.
    const Case cases[] = {
        {false, 8, 8, error::kDifferentialRange, 0},
        {true, 8, 8, error::kNone, 0x88},
        {false, 0, 7, error::kNone, 0x70},
        {false, 7, 2, error::kNone, 0x27},  // the first need not be below the last
        {false, -1, 0, error::kDifferentialRange, 0},
        {true, 0, 16, error::kSingleEndedRange, 0},
        {true, 15, 15, error::kNone, 0xFF},
    };
    for (const Case& c : cases) {
        Das16Station station({false, c.sixteen});
        ASSERT_EQ(station.Initialise(), error::kNone);
        // Drops the accesses of mode 0, so that the count and the last access below belong to mode
        // 1 alone.
        station.ports.accesses.clear();
        EXPECT_EQ(station.Call(1, {c.first, c.last}), c.flag) << c.first << " " << c.last;
        if (c.flag == error::kNone) {
            char written[16];
            std::snprintf(written, sizeof written, "out 302 %02X", unsigned{c.written});
            EXPECT_EQ(station.ports.accesses.back(), written);
        } else {
            EXPECT_EQ(station.ports.accesses.size(), 1U) << "only the status is read";
        }
    }
}

TEST(Das16Driver, ConversionReadsThePortsInOrder) {
    Das16Station station;
    station.signal.inputs[5] = 0.0;
    ASSERT_EQ(station.Initialise(), error::kNone);
    ASSERT_EQ(station.Call(1, {5, 5}), error::kNone);
    // A control value with its low bits set makes the save and restore visible: the driver reads
    // 1B, converts with 10 and puts 1B back.
    station.ports.Out(kBase + 9, 0x1B);
    station.ports.accesses.clear();
    const double start = station.clock.ElapsedSeconds();
    ASSERT_EQ(station.Call(3), error::kNone);
    // The status is read once before the start to see that the board is idle. After the write to
    // 300 it shows 85, with bit 7 set while the conversion runs, and then 05 when it is done.
    // Interrupts stay off from the start until the result is read and the control value restored.
    const std::vector<std::string> expected = {
        "in 309 1B", "out 309 10", "in 308 05", "cli",        "out 300 00", "in 308 85",
        "in 308 05", "in 300 05",  "in 301 80", "out 309 1B", "sti",
    };
    EXPECT_EQ(station.ports.accesses, expected);
    // The low byte 05 and high byte 80 make 0x805: the upper 12 bits are 0x80 * 16 = 2048, less
    // 2048 for bipolar, which is 0, and the low four bits are channel 5.
    EXPECT_EQ(station.words.DriverData[0], 0);
    EXPECT_EQ(station.words.DriverData[1], 5);
    EXPECT_GT(station.clock.ElapsedSeconds(), start) << "the conversion took the board's time";
}

TEST(Das16Driver, DecodesBipolarAndUnipolarResults) {
    struct Case {
        bool unipolar;
        std::int16_t channel;
        double input;
        std::int16_t value;
    };
    // A bipolar result has 2048 taken off and a unipolar one does not, so an input of 0.0 reads 0
    // on one board and 2048 on the other. Full scale stops at 4095, so 1.0 gives 2047 rather than
    // 2048.
    const Case cases[] = {
        {false, 5, 0.0, 0},                                                    // 0x80 0x05
        {false, 3, 1.0, 2047},                                                 // 0xFF 0xF3
        {false, 0, -1.0, -2048},                                               // 0x00 0x00
        {false, 1, -0.5, -1024}, {false, 2, 0.5, 1024}, {true, 0, 1.0, 4095},  // 0xFF 0xF0
        {true, 4, -1.0, 0},      {true, 6, 0.0, 2048},
    };
    for (const Case& c : cases) {
        Das16Station station({c.unipolar, false});
        station.signal.inputs[static_cast<std::size_t>(c.channel)] = c.input;
        ASSERT_EQ(station.Initialise(), error::kNone);
        const auto [value, channel] = station.Convert(c.channel);
        EXPECT_EQ(value, c.value) << c.unipolar << " " << c.input;
        EXPECT_EQ(channel, c.channel);
    }
}

TEST(Das16Driver, ResultBytesDecodeByPolarity) {
    struct Case {
        std::uint8_t high, low;
        bool unipolar;
        std::int16_t value;
    };
    // The value is high * 16 + low / 16, less 2048 if bipolar. 0x7F 0xF0 is 2032 + 15 - 2048 = -1.
    // In 0x00 0x1F the low half is the channel number, 15, and must not leak into the value, which
    // stays 1.
    for (const Case c :
         {Case{0x80, 0x05, false, 0}, Case{0xFF, 0xF3, false, 2047}, Case{0x00, 0x00, false, -2048},
          Case{0xFF, 0xF0, true, 4095}, Case{0x7F, 0xF0, false, -1}, Case{0x00, 0x1F, true, 1}}) {
        EXPECT_EQ(talo::drivers::Das16Value(c.high, c.low, c.unipolar), c.value)
            << int{c.high} << " " << int{c.low};
    }
}

TEST(Das16Driver, NoEndOfConversionGivesUpAfterItsStatusReads) {
    Das16Station station;
    ASSERT_EQ(station.Initialise(), error::kNone);
    ASSERT_EQ(station.Call(1, {2, 2}), error::kNone);
    station.ports.Out(kBase + 9, 0x1F);
    station.board.SetFault(Das16Fault::kNoEndOfConversion);
    // Distinct values show that a failed conversion leaves all five data words alone.
    station.words.DriverData = {11, 12, 13, 14, 15};
    station.ports.accesses.clear();
    EXPECT_EQ(station.Call(3), error::kNoEndOfConversion);
    int statusReads = 0;
    for (const std::string& access : station.ports.accesses) {
        statusReads += access.starts_with("in 308") ? 1 : 0;
    }
    // One read finds the board idle before the start, and then the wait makes its full number of
    // reads before giving up.
    EXPECT_EQ(statusReads, 1 + Das16Driver::kStatusReads);
    EXPECT_EQ(station.ports.accesses.back(), "sti");
    EXPECT_EQ(station.ports.disabled, 0) << "interrupts enabled again";
    // For the conversion the driver clears bits 0, 1 and 3 and keeps the rest: 0x1F becomes 0x14.
    EXPECT_EQ(station.board.Control(), 0x14) << "the control value written for the conversion";
    EXPECT_EQ(station.words.DriverData, (talo::drivers::DriverDataWords{11, 12, 13, 14, 15}));

    // Busy before the start: the first wait gives up, nothing is started.
    station.ports.accesses.clear();
    EXPECT_EQ(station.Call(3), error::kNoEndOfConversion);
    EXPECT_EQ(station.board.Conversions(), 1);
    EXPECT_EQ(station.ports.disabled, 0);
}

TEST(Das16Driver, StateKeptBetweenCallsAndDataWrittenBack) {
    Das16Station station({false, true});
    for (int channel = 0; channel < 16; ++channel) {
        // The inputs run from -1.0 in steps of 1/8, and each step is 2048 / 8 = 256 counts.
        // Channel 15 gets 0.875 and reads 7 * 256 = 1792, so no input reaches the limit at 2047
        // and the simple product below holds.
        station.signal.inputs[static_cast<std::size_t>(channel)] = (channel - 8) / 8.0;
    }
    ASSERT_EQ(station.Initialise(), error::kNone);
    station.words.DriverData[4] = 77;
    // The order jumps both ways and repeats channel 8, so a channel or value kept from the
    // previous call would show.
    for (const int channel : {0, 15, 8, 8, 3}) {
        const auto [value, converted] = station.Convert(channel);
        EXPECT_EQ(converted, channel);
        EXPECT_EQ(value, (channel - 8) * 256) << channel;
    }
    EXPECT_EQ(station.words.DriverData[4], 77);
    // Repeating mode 0 is allowed and resets the range to the whole board.
    ASSERT_EQ(station.Initialise(), error::kNone);
    EXPECT_EQ(station.board.FirstChannel(), 0);
    EXPECT_EQ(station.board.LastChannel(), 15);
}

}  // namespace
