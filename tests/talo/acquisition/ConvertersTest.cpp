// The converter routines of the station against the simulated boards: every
// port access in order, the decoding of each converter, COLLECT's handshake
// and its return codes, the type-8 delay calibration, and the station's
// layer: the average of a point, type 4's single conversion, type 5's echo,
// type 3's failing call, the set-up with its lines, and waits that let the
// clock and the check point go on.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AcquisitionFixture.h"
#include "platform/PortBus.h"
#include "platform/ProgramEnd.h"
#include "platform/boards/Ad110Board.h"
#include "platform/boards/FixedSignal.h"
#include "platform/boards/Type0Board.h"
#include "platform/boards/Type3Board.h"
#include "platform/boards/Type4Board.h"
#include "platform/boards/Type5Board.h"
#include "platform/boards/Type7Board.h"
#include "platform/boards/Type8Board.h"
#include "talo/acquisition/Collect.h"
#include "talo/acquisition/Converters.h"

namespace talo::acquisition {
namespace {

using platform::boards::BoardFault;
using platform::boards::ConstantSignal;
using platform::boards::TableSignal;
using talo_test::AcquisitionStation;

constexpr int kErrorEnd = 1;

// Ports that write down every access ("out 37A 18", "in 379 80", "idle 5")
// on their way to the bus.
class PortLog : public platform::Ports {
  public:
    explicit PortLog(platform::Ports& ports) : ports_(ports) {}
    std::uint8_t In(std::uint16_t port) override {
        const std::uint8_t value = ports_.In(port);
        Note("in", port, value);
        return value;
    }
    void Out(std::uint16_t port, std::uint8_t value) override {
        Note("out", port, value);
        ports_.Out(port, value);
    }
    void IdleLoop(std::uint32_t iterations) override {
        entries.push_back("idle " + std::to_string(iterations));
        ports_.IdleLoop(iterations);
    }
    std::vector<std::string> entries;

  private:
    static std::string Entry(const char* what, std::uint16_t port, std::uint8_t value) {
        char text[32];
        std::snprintf(text, sizeof text, "%s %X %02X", what, port, value);
        return text;
    }
    void Note(const char* what, std::uint16_t port, std::uint8_t value) {
        entries.push_back(Entry(what, port, value));
    }
    platform::Ports& ports_;
};

// The bytes as volts: a unipolar code of `bits`, a sign-magnitude value of 12
// bits, a 16-bit two's complement word.
double Unipolar(int code, int bits) {
    return 2.0 * code / ((1 << bits) - 1) - 1.0;
}
double SignMagnitude(int value) {
    return value / 4095.0;
}
double Word(int value) {
    return value / 32768.0;
}

// A bus on the station's clock.
struct Bus {
    explicit Bus(AcquisitionStation& station) { bus.SetClock(&station.talo.machine.GetClock()); }
    platform::PortBus bus;
};

// ---------------------------------------------------------------- COLLECT

TEST(CollectTest, TheHandshakeInOrderAndTheWordOfItsTwoBytes) {
    AcquisitionStation station(OperatingModeCode::kNormal);
    Bus rig(station);
    ConstantSignal signal;
    signal.Set(5, Word(0x1234));
    platform::boards::Type3Board board(station.talo.machine.GetClock(), signal);
    const auto token = rig.bus.Register(0x278, platform::boards::Type3Board::kPortCount, board);
    PortLog log(rig.bus);
    std::int16_t value = 0;
    EXPECT_EQ(Collect(log, 2, 0x105, value), kCollectDone);
    EXPECT_EQ(value, 4660);
    const std::vector<std::string> expected = {"out 278 05",  // the low byte of the channel
                                               "out 27A 18", "idle 5",    "out 27A 1A", "in 279 00",
                                               "out 27A 18", "in 279 80", "out 27A 11", "in 278 12",
                                               "out 27A 10", "in 278 34", "out 27A 00"};
    EXPECT_EQ(log.entries, expected);
}

TEST(CollectTest, WaitsThatRunOutGiveTheirCodeAfter255ReadsAndKeepTheValue) {
    struct Case {
        const char* what;
        BoardFault fault;
        bool boardThere;
        int code;
        int statusReads;
    };
    const Case cases[] = {
        {"bit 7 stays 1", BoardFault::kStatusStuckHigh, true, kCollectNoStart, 255},
        {"no board: reads 0xFF", BoardFault::kNone, false, kCollectNoStart, 255},
        // The first read finds bit 7 at 0; the 255 of the budget run out in the second wait.
        {"bit 7 stays 0", BoardFault::kStatusStuckLow, true, kCollectNoEnd, 256},
        {"the conversion never ends", BoardFault::kNeverFinishes, true, kCollectNoEnd, 256},
    };
    for (const Case& c : cases) {
        AcquisitionStation station(OperatingModeCode::kNormal);
        Bus rig(station);
        ConstantSignal signal(0.5);
        platform::boards::Type3Board board(station.talo.machine.GetClock(), signal,
                                           platform::boards::kDefaultConversion_ns, c.fault);
        platform::PortBus::Registration token;
        if (c.boardThere) token = rig.bus.Register(0x378, 3, board);
        PortLog log(rig.bus);
        std::int16_t value = -77;
        EXPECT_EQ(Collect(log, 1, 0, value), c.code) << c.what;
        EXPECT_EQ(value, -77) << c.what << ": the value word is kept";
        const auto statusReads =
            std::count_if(log.entries.begin(), log.entries.end(),
                          [](const std::string& e) { return e.rfind("in 379 ", 0) == 0; });
        EXPECT_EQ(statusReads, c.statusReads) << c.what;
        EXPECT_EQ(log.entries.back(), "out 37A 00") << c.what << ": always released";
    }
}

TEST(CollectTest, OnlyPrinterPorts1And2HavePorts) {
    EXPECT_EQ(PrinterPortOf(1)->data, 0x378);
    EXPECT_EQ(PrinterPortOf(1)->control, 0x37A);
    EXPECT_EQ(PrinterPortOf(2)->status, 0x279);
    AcquisitionStation station(OperatingModeCode::kNormal);
    Bus rig(station);
    PortLog log(rig.bus);
    for (int number : {0, 3, 0x378, -1}) {
        EXPECT_FALSE(PrinterPortOf(number)) << number;
        std::int16_t value = 9;
        EXPECT_EQ(Collect(log, number, 0, value), kCollectNoPort) << number;
        EXPECT_EQ(value, 9);
    }
    EXPECT_TRUE(log.entries.empty()) << "no port is touched";
}

// ---------------------------------------------------------------- one conversion

// Each routine against its board, on channel 3 (the boards without a
// multiplexer have their input on channel 3 too).
struct Rig {
    explicit Rig(double volts, BoardFault fault = BoardFault::kNone)
        : station(OperatingModeCode::kNormal), bus(station), log(bus.bus) {
        signal.Set(3, volts);
        signal.Set(0, -volts);  // a wrong channel shows
        platform::Clock& clock = station.talo.machine.GetClock();
        const auto ns = platform::boards::kDefaultConversion_ns;
        type0 = std::make_unique<platform::boards::Type0Board>(clock, signal, 3);
        type4 = std::make_unique<platform::boards::Type4Board>(clock, signal, 3, ns, fault);
        type5 = std::make_unique<platform::boards::Type5Board>(clock, signal, ns, fault);
        type7 = std::make_unique<platform::boards::Type7Board>(clock, signal, ns, fault);
        type8 = std::make_unique<platform::boards::Type8Board>(clock, signal, ns, fault);
        type9 = std::make_unique<platform::boards::Ad110Board>(clock, signal, 3, 40'000, fault);
        tokens.push_back(bus.bus.Register(0x200, 1, *type0));
        tokens.push_back(bus.bus.Register(0x210, 2, *type4));
        tokens.push_back(bus.bus.Register(0x220, 16, *type5));
        tokens.push_back(bus.bus.Register(0x230, 16, *type7));
        tokens.push_back(bus.bus.Register(0x240, 16, *type8));
        tokens.push_back(bus.bus.Register(0x250, 5, *type9));
        bus.bus.Out(0x253, 0x90);  // the AD110's 8255 set up
    }
    double Now_s() { return station.talo.machine.GetClock().ElapsedSeconds(); }

    AcquisitionStation station;
    Bus bus;
    PortLog log;
    ConstantSignal signal;
    std::unique_ptr<platform::boards::Type0Board> type0;
    std::unique_ptr<platform::boards::Type4Board> type4;
    std::unique_ptr<platform::boards::Type5Board> type5;
    std::unique_ptr<platform::boards::Type7Board> type7;
    std::unique_ptr<platform::boards::Type8Board> type8;
    std::unique_ptr<platform::boards::Ad110Board> type9;
    std::vector<platform::PortBus::Registration> tokens;
};

TEST(ConvertersTest, EachRoutineDecodesItsBoardsCoding) {
    struct Case {
        const char* what;
        int type;
        double volts;
        std::int32_t conversion;
    };
    const Case cases[] = {
        {"type 0 lowest", 0, -1.0, 0},
        {"type 0 highest", 0, 1.0, 255},
        {"type 0 null", 0, 0.0, 128},
        {"type 4 high 0x45 low 0x10", 4, SignMagnitude(1296), 1296},
        {"type 4 high 0x05 low 0x10", 4, SignMagnitude(-1296), -1296},
        {"type 4 clipped", 4, -3.0, -4095},
        {"type 5 top of 14 bits", 5, 1.0, 16383},
        {"type 5 0x2ABC", 5, Unipolar(0x2ABC, 14), 0x2ABC},
        {"type 5 lowest", 5, -1.0, 0},
        {"type 7 top of 12 bits", 7, 1.0, 4095},
        {"type 7 0xABC", 7, Unipolar(0xABC, 12), 0xABC},
        {"type 8 high 0xAB low 0xC0", 8, Unipolar(0xABC, 12), 2748},
        {"type 8 highest", 8, 1.0, 4095},
        {"type 9 high 0x85 low 0x10", 9, SignMagnitude(-1296), -1296},
        {"type 9 high 0x05 low 0x10", 9, SignMagnitude(1296), 1296},
        {"type 9 clipped", 9, 1.5, 4095},
    };
    for (const Case& c : cases) {
        Rig rig(c.volts);
        std::int32_t got = 0;
        switch (c.type) {
            case 0:
                got = ConvertType0(rig.log, 0x200);
                break;
            case 4:
                got = ConvertType4(rig.log, 0x210, {});
                break;
            case 5:
                got = ConvertType5(rig.log, 0x220, 3, {});
                break;
            case 7:
                got = ConvertType7(rig.log, 0x230, 3, {});
                break;
            case 8:
                got = ConvertType8(rig.log, 0x240, 3, 23, {});
                break;
            case 9:
                got = ConvertType9(rig.log, 0x250, 0, {});
                break;
        }
        EXPECT_EQ(got, c.conversion) << c.what;
    }
}

TEST(ConvertersTest, EveryPortAccessInOrder) {
    struct Case {
        const char* what;
        int type;
        std::vector<std::string> accesses;
    };
    // The input is 1296 (0x510) in each converter's coding.
    const Case cases[] = {
        {"type 4",
         4,
         // Start until busy, busy until done, low, high.
         {"out 210 00", "in 211 C0", "in 211 45", "in 210 10", "in 211 45"}},
        {"type 5", 5, {"out 22A 03", "out 22B 01", "in 225 80", "in 225 05", "in 224 10"}},
        {"type 7", 7, {"out 23A 03", "out 23C 01", "in 235 80", "in 235 05", "in 234 10"}},
        {"type 8",
         8,
         {"out 242 03", "out 240 00", "idle 24", "in 243 80", "in 243 00", "in 241 51",
          "in 240 00"}},
        {"type 9",
         9,
         {"out 253 05", "in 254 01", "in 254 00", "out 253 06", "in 250 05", "out 253 07",
          "in 250 10"}},
    };
    for (const Case& c : cases) {
        const double volts = c.type == 4 || c.type == 9 ? SignMagnitude(1296)
                             : c.type == 5              ? Unipolar(0x0510, 14)
                                                        : Unipolar(0x0510, 12);
        Rig rig(volts);
        switch (c.type) {
            case 4:
                ConvertType4(rig.log, 0x210, {});
                break;
            case 5:
                ConvertType5(rig.log, 0x220, 3, {});
                break;
            case 7:
                ConvertType7(rig.log, 0x230, 3, {});
                break;
            case 8:
                ConvertType8(rig.log, 0x240, 3, 23, {});
                break;
            case 9:
                ConvertType9(rig.log, 0x250, 0, {});
                break;
        }
        EXPECT_EQ(rig.log.entries, c.accesses) << c.what;
    }
}

TEST(ConvertersTest, SetUpWritesInOrder) {
    Rig rig(0.0);
    SetUpType7(rig.log, 0x230);
    SetUpType8Ports(rig.log, 0x240);
    WriteAd110Mode(rig.log, 0x250);
    SetAd110Run(rig.log, 0x250);
    WriteAd110Gain(rig.log, 0x250, *Ad110GainCode(10));
    const std::vector<std::string> expected = {"out 23B 00", "out 239 00", "out 243 00",
                                               "out 24F 34", "out 24C 36", "out 24C 00",
                                               "out 253 90", "out 253 05", "out 252 02"};
    EXPECT_EQ(rig.log.entries, expected);
    EXPECT_EQ(rig.type7->InterruptControl(), 0x00);
    EXPECT_EQ(rig.type7->Trigger(), 0x00);
    EXPECT_EQ(rig.type8->TimerCount(0), 0x36);
    EXPECT_EQ(Ad110GainCode(1), 0x00);
    EXPECT_EQ(Ad110GainCode(100), 0x01);
    EXPECT_FALSE(Ad110GainCode(5));
    EXPECT_FALSE(Ad110GainCode(0));
}

TEST(ConvertersTest, WaitsRunTheWaitStepAndMoveTheClockWhenTheBoardNeverFinishes) {
    // Each busy read moves the clock by a millisecond; the wait step runs
    // after each. The step here ends the wait as a command would end the program.
    struct Case {
        const char* what;
        int type;
        BoardFault fault;
    };
    const Case cases[] = {
        {"type 4 never finishes", 4, BoardFault::kNeverFinishes},
        {"type 4 stuck low", 4, BoardFault::kStatusStuckLow},
        {"type 5 never finishes", 5, BoardFault::kNeverFinishes},
        {"type 7 stuck high", 7, BoardFault::kStatusStuckHigh},
        {"type 8 never finishes", 8, BoardFault::kNeverFinishes},
        {"type 9 stuck low", 9, BoardFault::kStatusStuckLow},
        {"type 9 stuck high", 9, BoardFault::kStatusStuckHigh},
    };
    for (const Case& c : cases) {
        Rig rig(0.5, c.fault);
        int steps = 0;
        const WaitStep waitStep = [&] {
            if (++steps == 2000) throw platform::ProgramEnd{7, {}};
        };
        try {
            switch (c.type) {
                case 4:
                    ConvertType4(rig.bus.bus, 0x210, waitStep);
                    break;
                case 5:
                    ConvertType5(rig.bus.bus, 0x220, 3, waitStep);
                    break;
                case 7:
                    ConvertType7(rig.bus.bus, 0x230, 3, waitStep);
                    break;
                case 8:
                    ConvertType8(rig.bus.bus, 0x240, 3, 23, waitStep);
                    break;
                case 9:
                    ConvertType9(rig.bus.bus, 0x250, 0, waitStep);
                    break;
            }
            ADD_FAILURE() << c.what << ": the conversion ended";
        } catch (const platform::ProgramEnd& end) {
            EXPECT_EQ(end.status, 7) << c.what;
        }
        // 2000 reads: a millisecond each while under way, a microsecond when stuck.
        EXPECT_GE(rig.Now_s(), 2000 * 1e-6) << c.what;
    }
}

// ---------------------------------------------------------------- type 8's calibration

TEST(ConversionDelayTest, TheCalibrationConvergesOnTheBoardsConversionTime) {
    // A count of the idle loop is a microsecond. The delay of the count left
    // (count + 1) is within one count of the conversion time: one short of
    // it, or just it, as the last halving step falls.
    struct Case {
        const char* what;
        std::int64_t conversion_ns;
        BoardFault fault;
        bool boardThere;
        std::uint16_t count;
    };
    const Case cases[] = {
        {"25 us", 25'000, BoardFault::kNone, true, 23},
        {"100 us", 100'000, BoardFault::kNone, true, 99},
        {"100.5 us", 100'500, BoardFault::kNone, true, 99},
        {"2.5 ms", 2'500'000, BoardFault::kNone, true, 2499},
        {"1 us: as short as a count", 1'000, BoardFault::kNone, true, 1},
        {"10 ms: beyond the longest count", 10'000'000, BoardFault::kNone, true, 4095},
        {"busy bit stuck at 1", 25'000, BoardFault::kStatusStuckHigh, true, 4095},
        {"busy bit stuck at 0", 25'000, BoardFault::kStatusStuckLow, true, 1},
        {"no board: 0xFF reads busy", 25'000, BoardFault::kNone, false, 4095},
    };
    for (const Case& c : cases) {
        AcquisitionStation station(OperatingModeCode::kNormal);
        Bus rig(station);
        ConstantSignal signal(0.0);
        platform::boards::Type8Board board(station.talo.machine.GetClock(), signal, c.conversion_ns,
                                           c.fault);
        platform::PortBus::Registration token;
        if (c.boardThere) token = rig.bus.Register(0x300, 16, board);
        PortLog log(rig.bus);
        EXPECT_EQ(CalibrateConversionDelay(log, 0x300), c.count) << c.what;
        // Eleven starts, each followed by the delay and a status read.
        EXPECT_EQ(std::count(log.entries.begin(), log.entries.end(), "out 300 00"), 11) << c.what;
        if (c.fault != BoardFault::kNone || !c.boardThere || c.count == 1 || c.count == 4095) {
            continue;
        }
        // With the count found, a conversion is read after one busy read at most.
        log.entries.clear();
        ConvertType8(log, 0x300, 0, c.count, {});
        EXPECT_LE(std::count(log.entries.begin(), log.entries.end(), "in 303 80"), 1) << c.what;
    }
}

// ---------------------------------------------------------------- the station's layer

// A station of `type` with its board at `address`, channel 3.
struct StationRig {
    StationRig(int type, std::int16_t address, const std::string& keyScript = {})
        : station(OperatingModeCode::kNormal, keyScript), bus(station) {
        StationSettings& settings = station.talo.settings;
        settings.AnalogToDigitalConverterType = static_cast<std::int16_t>(type);
        settings.FirstSeismometerAddress = address;
        for (SeismometerSlot& slot : station.talo.slots) {
            slot.Address = address;
            slot.Channel = 3;
        }
    }
    std::int16_t Point(int seismometer = 0) {
        const SeismometerSlot& slot = station.talo.slots[static_cast<std::size_t>(seismometer)];
        station.talo.acquisition.CurrentAddress = slot.Address;
        station.talo.acquisition.CurrentChannel = slot.Channel;
        station.talo.acquisition.CurrentSlotIndex = seismometer;
        return PortConverterPoint(station.talo, bus.bus, state);
    }
    platform::Clock& Clock() { return station.talo.machine.GetClock(); }
    // The screen's rows that are not blank, in order.
    std::vector<std::string> ScreenLines() const {
        std::vector<std::string> lines;
        for (int row = 1; row <= 25; ++row) {
            std::string text = station.talo.machine.Screen().RowText(row);
            text.erase(text.find_last_not_of(' ') + 1);
            if (!text.empty()) lines.push_back(text);
        }
        return lines;
    }

    AcquisitionStation station;
    Bus bus;
    ConverterState state;
};

TEST(PortConverterPointTest, APointIsTheFloorOfTheMeanOfItsConversions) {
    // COLLECT starts a conversion every 30 us of the clock (its idle loop of
    // 5 us, the conversion of 25 us), from 5 us on, so the table's values are
    // the conversions in turn.
    struct Case {
        const char* what;
        std::vector<int> words;
        std::int16_t samples;
        std::int16_t point;
    };
    const Case cases[] = {
        {"one conversion", {5, 100}, 1, 5},
        {"3 and 4 give 3", {3, 4}, 2, 3},
        {"-3 and -2 give -3", {-3, -2}, 2, -3},
        {"-1, 0, 0 give -1", {-1, 0, 0}, 3, -1},
        {"a mean of whole numbers", {-6, -2, -4}, 3, -4},
        {"the extremes", {32767, 32767, -32768}, 3, 10922},
    };
    for (const Case& c : cases) {
        StationRig rig(3, 1);
        std::vector<double> volts;
        for (int word : c.words) volts.push_back(Word(word));
        TableSignal signal(volts, 30e-6);
        platform::boards::Type3Board board(rig.Clock(), signal);
        const auto token = rig.bus.bus.Register(0x378, 3, board);
        rig.station.talo.settings.SamplesPerDataPoint = c.samples;
        EXPECT_EQ(rig.Point(), c.point) << c.what;
    }
}

TEST(PortConverterPointTest, Type4TakesOneConversionWhateverSamplesPerDataPointSays) {
    StationRig rig(4, 0x210);
    ConstantSignal signal(SignMagnitude(-1296));
    platform::boards::Type4Board board(rig.Clock(), signal);
    const auto token = rig.bus.bus.Register(0x210, 2, board);
    rig.station.talo.settings.SamplesPerDataPoint = 10;
    PortLog log(rig.bus.bus);
    rig.station.talo.acquisition.CurrentAddress = 0x210;
    EXPECT_EQ(PortConverterPoint(rig.station.talo, log, rig.state), -1296);
    EXPECT_EQ(std::count(log.entries.begin(), log.entries.end(), "out 210 00"), 1);
}

TEST(PortConverterPointTest, Type9AddsADCOffsetToEveryConversionAndBoundsThePoint) {
    struct Case {
        std::int16_t offset;
        std::int16_t samples;
        double volts;
        std::int16_t point;
    };
    const Case cases[] = {
        {0, 4, SignMagnitude(-1296), -1296},
        {100, 4, SignMagnitude(-1296), -1196},
        {-50, 1, SignMagnitude(1296), 1246},
        {32767, 2, 1.0, 32767},     // 36862: kept to 16 bits at the top
        {-32768, 2, -1.0, -32768},  // -36863: at the bottom
    };
    for (const Case& c : cases) {
        StationRig rig(9, 0x250);
        ConstantSignal signal;
        signal.Set(0, c.volts);
        platform::boards::Ad110Board board(rig.Clock(), signal);
        const auto token = rig.bus.bus.Register(0x250, 5, board);
        rig.bus.bus.Out(0x253, 0x90);
        rig.station.talo.settings.ADCOffset = c.offset;
        rig.station.talo.settings.SamplesPerDataPoint = c.samples;
        EXPECT_EQ(rig.Point(), c.point) << "offset " << c.offset;
    }
}

TEST(PortConverterPointTest, Type5EchoesThePointOnlyForTheMonitoredSeismometer) {
    struct Case {
        const char* what;
        double volts;
        int monitored;
        int read;
        std::uint8_t low, high;
    };
    const Case cases[] = {
        {"monitored", Unipolar(0x2ABC, 14), 0, 0, 0xBC, 0x2A},
        {"the top code", 1.0, 1, 1, 0xFF, 0x3F},
        {"another seismometer", Unipolar(0x2ABC, 14), 0, 1, 0x00, 0x00},
    };
    for (const Case& c : cases) {
        StationRig rig(5, 0x220);
        rig.station.UseSeismometers(2);
        for (SeismometerSlot& slot : rig.station.talo.slots) slot.Address = 0x220;
        rig.station.talo.settings.MonitoredIndex = c.monitored;
        rig.station.talo.settings.SamplesPerDataPoint = 3;
        ConstantSignal signal(c.volts);
        platform::boards::Type5Board board(rig.Clock(), signal);
        const auto token = rig.bus.bus.Register(0x220, 16, board);
        rig.Point(c.read);
        EXPECT_EQ(board.OutputLow(), c.low) << c.what;
        EXPECT_EQ(board.OutputHigh(), c.high) << c.what;
    }
    // The echo of a negative word: the high byte is the floor of the word
    // over 256 (-1 for -1), the low byte what remains.
    AcquisitionStation station(OperatingModeCode::kNormal);
    Bus rig(station);
    PortLog log(rig.bus);
    EchoToType5Outputs(log, 0x220, -1);
    EchoToType5Outputs(log, 0x220, -300);  // -2 x 256 + 212
    const std::vector<std::string> expected = {"out 224 FF", "out 225 FF", "out 224 D4",
                                               "out 225 FE"};
    EXPECT_EQ(log.entries, expected);
}

TEST(PortConverterPointTest, AFailingCollectBeepsBlanksItsLineAndKeepsTheValue) {
    EXPECT_EQ(CollectFailureText(-2), "Return code -2  from call to COLLECT rtn");
    EXPECT_EQ(CollectFailureText(-1), "Return code -1  from call to COLLECT rtn");

    StationRig rig(3, 2);
    ConstantSignal signal(0.0);
    platform::boards::Type3Board board(rig.Clock(), signal, 25'000, BoardFault::kStatusStuckHigh);
    const auto token = rig.bus.bus.Register(0x278, 3, board);
    rig.state.collectValue = 1234;
    rig.station.talo.settings.SamplesPerDataPoint = 2;
    rig.station.talo.machine.Screen().Locate(23, 1);
    rig.station.talo.machine.Screen().Print("something on the prompt line");
    EXPECT_EQ(rig.Point(), 1234);
    EXPECT_EQ(rig.state.collectValue, 1234);
    EXPECT_EQ(rig.station.talo.machine.Tones().size(), 2U) << "a beep per failing call";
    EXPECT_EQ(rig.station.talo.machine.Screen().RowText(23), "") << "blanked again";
}

TEST(SetUpPortConverterTest, Type8CalibratesTheDelayAfterItsPortSetUp) {
    StationRig rig(8, 0x240);
    ConstantSignal signal(0.0);
    platform::boards::Type8Board board(rig.Clock(), signal, 40'000);
    const auto token = rig.bus.bus.Register(0x240, 16, board);
    SetUpPortConverter(rig.station.talo, rig.bus.bus, rig.state);
    EXPECT_EQ(rig.state.ConversionDelayCount, 39);  // a delay of 40 counts: 40 us
    EXPECT_EQ(board.Control(), 0x00);
    EXPECT_EQ(board.TimerControl(), 0x34);
    EXPECT_EQ(board.TimerCount(0), 0x36);
    // Its points then need no more than one busy read.
    EXPECT_EQ(rig.Point(), 2048);
}

TEST(SetUpPortConverterTest, TheAd110SetUpShowsItsLinesPausesAndSetsTheGain) {
    struct Case {
        std::int16_t gain;
        std::vector<std::string> lines;
        double pause_s;
        std::uint8_t portC;
    };
    const Case cases[] = {
        {0, {"Initializing the AD110 PPI at address  592"}, 1, 0x04},
        {-5, {"Initializing the AD110 PPI at address  592"}, 1, 0x04},
        {10,
         {"Initializing the AD110 PPI at address  592", "Initializing the AD110 programmable gain",
          "AD110 programmable gain has been set to  10"},
         3,
         0x02},  // the gain word clears PC2; the first conversion sets it again
        {100,
         {"Initializing the AD110 PPI at address  592", "Initializing the AD110 programmable gain",
          "AD110 programmable gain has been set to  100"},
         3,
         0x01},
    };
    for (const Case& c : cases) {
        StationRig rig(9, 0x250);
        rig.station.talo.settings.ADCProgrammableGain = c.gain;
        ConstantSignal signal(0.002);
        platform::boards::Ad110Board board(rig.Clock(), signal);
        const auto token = rig.bus.bus.Register(0x250, 5, board);
        SetUpPortConverter(rig.station.talo, rig.bus.bus, rig.state);
        EXPECT_EQ(rig.ScreenLines(), c.lines) << "gain " << c.gain;
        EXPECT_NEAR(rig.Clock().ElapsedSeconds(), c.pause_s, 1e-6) << "gain " << c.gain;
        EXPECT_EQ(board.Mode(), 0x90);
        EXPECT_EQ(board.PortCOutputs(), c.portC) << "gain " << c.gain;
        const int gain = c.gain > 0 ? c.gain : 1;
        EXPECT_EQ(rig.Point(), std::lround(0.002 * gain * 4095)) << "gain " << c.gain;
    }
}

TEST(SetUpPortConverterTest, AGainTheAd110DoesNotHaveEndsTheProgram) {
    StationRig rig(9, 0x250);
    rig.station.talo.settings.ADCProgrammableGain = 5;
    try {
        SetUpPortConverter(rig.station.talo, rig.bus.bus, rig.state);
        FAIL() << "the set-up went on";
    } catch (const platform::ProgramEnd& end) {
        EXPECT_EQ(end.status, kErrorEnd);
        // Standard error says it too: a window closes with the end.
        EXPECT_EQ(end.hostMessage,
                  "ADCProgrammableGain is 5, a gain the AD110 does not have: set 1, 10 or 100 "
                  "(or 0 to leave the gain as it is) in the options file");
    }
    const std::vector<std::string> expected = {
        "Initializing the AD110 PPI at address  592", "Initializing the AD110 programmable gain",
        "You specified an ADC programmable gain of  5 .",
        "The only allowable values for this card are 1, 10 and 100.",
        "Please fix the options file and try again."};
    EXPECT_EQ(rig.ScreenLines(), expected);
}

TEST(SetUpPortConverterTest, Type3RefusesAnAddressThatIsNoPrinterPortNumber) {
    StationRig rig(3, 1);
    rig.station.UseSeismometers(2);
    rig.station.talo.slots[0].Address = 2;
    rig.station.talo.slots[1].Address = 888;
    try {
        SetUpPortConverter(rig.station.talo, rig.bus.bus, rig.state);
        FAIL() << "the set-up went on";
    } catch (const platform::ProgramEnd& end) {
        EXPECT_EQ(end.status, kErrorEnd);
        EXPECT_EQ(end.hostMessage,
                  " 888 is not a valid printer port for ADCTYPE 3 (1 for LPT1, 2 for LPT2) - "
                  "check options file");
    }
    // Both numbers are accepted.
    rig.station.talo.slots[1].Address = 1;
    SetUpPortConverter(rig.station.talo, rig.bus.bus, rig.state);
}

TEST(PortConverterPointTest, AConverterThatNeverSignalsStillLetsKeysAndTheClockGoOn) {
    // The wait runs the machine's check point between its reads and lets the
    // machine poll its keys: the key of the script arrives at 1 s of the clock.
    StationRig rig(5, 0x220, "wait 1\nkey F1\n");
    ConstantSignal signal(0.0);
    platform::boards::Type5Board board(rig.Clock(), signal, 25'000, BoardFault::kNeverFinishes);
    const auto token = rig.bus.bus.Register(0x220, 16, board);
    platform::Machine& machine = rig.station.talo.machine;
    machine.SetCheckPointHandler([&machine] {
        if (machine.Keys().HasKey() || machine.Keys().AnyPending()) {
            throw platform::ProgramEnd{7, {}};
        }
    });
    try {
        rig.Point();
        FAIL() << "the point was read";
    } catch (const platform::ProgramEnd& end) {
        EXPECT_EQ(end.status, 7);
    }
    EXPECT_GE(rig.Clock().ElapsedSeconds(), 1.0);
    EXPECT_LT(rig.Clock().ElapsedSeconds(), 1.01);
}

TEST(ConverterTypeTest, TheTypesServedHereAndTheReportOfAnInvalidOne) {
    for (int type = -1; type <= 10; ++type) {
        const bool served =
            type == 0 || type == 3 || type == 4 || type == 5 || type == 7 || type == 8 || type == 9;
        EXPECT_EQ(IsPortConverterType(type), served) << type;
    }
    AcquisitionStation station(OperatingModeCode::kNormal);
    station.talo.settings.AnalogToDigitalConverterType = 12;
    try {
        ReportInvalidConverterType(station.talo);
    } catch (const platform::ProgramEnd& end) {
        EXPECT_EQ(end.status, kErrorEnd);
        // Standard error says it too: a window closes with the end.
        EXPECT_EQ(end.hostMessage,
                  "AnalogToDigitalConverterType is 12, which is no converter type: set one of 0 "
                  "to 9 in the options file");
    }
    std::string line = station.talo.machine.Screen().RowText(1);
    line.erase(line.find_last_not_of(' ') + 1);
    EXPECT_EQ(line, " 12  is not a valid value for ADCTYPE - check options file");
}

}  // namespace
}  // namespace talo::acquisition
