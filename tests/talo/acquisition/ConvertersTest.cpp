// The station's layer over the port-level converter drivers: the average of
// a point, type 4's single conversion, type 5's echo, type 3's failing call,
// the set-up with its lines, waits that let the keys and the clock go on,
// and the types served.

#include "talo/acquisition/Converters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AcquisitionFixture.h"
#include "drivers/PortConverterRig.h"
#include "platform/PortBus.h"
#include "platform/ProgramEnd.h"
#include "platform/boards/Ad110Board.h"
#include "platform/boards/Type3Board.h"
#include "platform/boards/Type4Board.h"
#include "platform/boards/Type5Board.h"
#include "platform/boards/Type8Board.h"
#include "talo/drivers/Multiplexed14BitConverter.h"

namespace talo::acquisition {
namespace {

// The rig's helpers: Bus, RecordingPorts, the codings as volts, the signals.
using namespace talo_test;

// The status a ProgramEnd carries when the set-up or the type report refuses the options. The test
// with the silent converter throws 7 instead, so its own way out can't be mistaken for a refusal.
constexpr int kErrorEnd = 1;

// A station of `type` with its board at `address`, channel 3.
struct StationRig {
    // Every slot starts at the same address and channel, whatever the number of seismometers in
    // use; a test that needs them apart, or calls UseSeismometers, sets the slots afterwards.
    // Nothing is registered on the bus here: each test adds its own board.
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
    // The point of the seismometer as the sampler takes it: its record set
    // to the seismometer and to the settings.
    std::int16_t Point(int seismometer = 0) {
        Follow(seismometer);
        return PortConverterPoint(station.talo, bus.bus, state);
    }
    // Copies the slot and the settings as they stand at the call, so a test may change
    // SamplesPerDataPoint or MonitoredIndex up to its next point. It is separate from Point for
    // tests that pass ports of their own to PortConverterPoint.
    void Follow(int seismometer = 0) {
        const SeismometerSlot& slot = station.talo.slots[static_cast<std::size_t>(seismometer)];
        SamplingState& sampling = station.talo.sampling;
        sampling.CurrentAddress = slot.Address;
        sampling.CurrentChannel = slot.Channel;
        sampling.CurrentSlotIndex = seismometer;
        sampling.SamplesPerDataPoint = station.talo.settings.SamplesPerDataPoint;
        sampling.MonitoredIndex = station.talo.settings.MonitoredIndex;
    }
    // The boards are built on this same clock, so conversion times, pauses and scripted keys share
    // one time line.
    platform::Clock& Clock() { return station.talo.machine.GetClock(); }
    // The screen's rows that are not blank, in order.
    std::vector<std::string> ScreenLines() const {
        std::vector<std::string> lines;
        for (int row = 1; row <= 25; ++row) {
            std::string text = station.talo.machine.Screen().RowText(row);
            // On a row of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the
            // whole text is erased and the row is left out.
            text.erase(text.find_last_not_of(' ') + 1);
            if (!text.empty()) lines.push_back(text);
        }
        return lines;
    }

    // The order matters: bus is built from station, and members are initialised in the order of
    // their declaration. The state lasts as long as the rig, so what the set-up stores in it is
    // there for the points that follow.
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
    // The negative means tell a floor from a division that cuts towards zero: -5 / 2 is -2.5 and
    // gives -3, where cutting would give -2. In the first case the 100 would show a conversion too
    // many. In the last the sum passes through 65534, beyond 16 bits, before it comes to 32766,
    // and 32766 / 3 = 10922.
    const Case cases[] = {
        {"one conversion", {5, 100}, 1, 5},
        {"3 and 4 give 3", {3, 4}, 2, 3},
        {"-3 and -2 give -3", {-3, -2}, 2, -3},
        {"-1, 0, 0 give -1", {-1, 0, 0}, 3, -1},
        {"a mean of whole numbers", {-6, -2, -4}, 3, -4},
        {"the extremes", {32767, 32767, -32768}, 3, 10922},
    };
    for (const Case& c : cases) {
        // A new station for each case starts the clock afresh. Conversions starting at 5, 35 and
        // 65 us then fall into the table's entries 0, 1 and 2, each 30 us long.
        StationRig rig(3, 1);
        std::vector<double> volts;
        for (int word : c.words) volts.push_back(Word(word));
        TableSignal signal(volts, 30e-6);
        platform::boards::Type3Board board(rig.Clock(), signal);
        // The address 1 in the slots is a printer port number, and the board answers at 0x378; the
        // failing call below uses 2 and 0x278. The token is declared after the board, so it is
        // destroyed before it.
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
    // The signal is constant, so a mean of ten conversions would give -1296 as well; the count of
    // start commands in the log is what shows a single one. The call therefore goes through the
    // log and not through Point, which uses the bare bus.
    RecordingPorts log(rig.bus.bus);
    rig.Follow();
    EXPECT_EQ(PortConverterPoint(rig.station.talo, log, rig.state), -1296);
    EXPECT_EQ(std::count(log.accesses.begin(), log.accesses.end(), "out 210 00"), 1);
}

TEST(PortConverterPointTest, Type9AddsADCOffsetToEveryConversionAndBoundsThePoint) {
    struct Case {
        std::int16_t offset;
        std::int16_t samples;
        double volts;
        std::int16_t point;
    };
    // The offset is added in counts: -1296 + 100 = -1196. At 1.0 V a conversion gives 4095, so
    // 32767 + 4095 = 36862 has to be held at 32767 and must not wrap to a negative point.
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
        // This test reads points without SetUpPortConverter, so it writes the mode itself: 0x90,
        // the value the set-up test finds in the board.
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
        // Both seismometers sit on one board, so the address can't tell them apart: the echo has
        // to go by the seismometer's index. In the last case index 1 is read while 0 is monitored,
        // and the outputs stay at 0.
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
    RecordingPorts log(rig.bus);
    drivers::EchoToType5Outputs(log, 0x220, -1);
    drivers::EchoToType5Outputs(log, 0x220, -300);  // -2 x 256 + 212
    // The low byte goes out first, to the base address + 4, then the high byte to + 5. For -300
    // the floor of -300 / 256 is -2, written as FE, and 212 is D4.
    const std::vector<std::string> expected = {"out 224 FF", "out 225 FF", "out 224 D4",
                                               "out 225 FE"};
    EXPECT_EQ(log.accesses, expected);
}

TEST(PortConverterPointTest, AFailingCollectBeepsBlanksItsLineAndKeepsTheValue) {
    EXPECT_EQ(CollectFailureText(-2), "Return code -2  from call to COLLECT rtn");
    EXPECT_EQ(CollectFailureText(-1), "Return code -1  from call to COLLECT rtn");

    StationRig rig(3, 2);
    ConstantSignal signal(0.0);
    platform::boards::Type3Board board(rig.Clock(), signal, 25'000, BoardFault::kStatusStuckHigh);
    const auto token = rig.bus.bus.Register(0x278, 3, board);
    // Both conversions of the point fail and each leaves this value in place, so the mean is (1234
    // + 1234) / 2 = 1234. A failing call thus repeats the last value and doesn't pull the point
    // towards zero.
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
    // The set-up leaves the measured delay in the state, and the point below is read with that
    // same state. A state that had not been through the set-up would lack the calibration.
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
    // 592 is 0x250 in decimal. A gain of 0 or less leaves the gain alone: one line, a pause of 1
    // s, and PC2 still set (0x04). A gain of 10 or 100 adds two lines and 2 s more.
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
        // Port C has to be checked before the point is read, as the first conversion sets PC2
        // again and would hide what the gain word left.
        EXPECT_EQ(board.PortCOutputs(), c.portC) << "gain " << c.gain;
        const int gain = c.gain > 0 ? c.gain : 1;
        // The signal is small enough to stay in range at a gain of 100: 0.002 V gives 8.19, 81.9
        // and 819 counts at gains 1, 10 and 100, read as 8, 82 and 819.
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
    // The PPI line comes first: the gain is checked after the port set-up, so a refused gain ends
    // the program with that step already announced.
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
    // 888 is 0x378, a port's address where its number is wanted. It stands in the second slot
    // behind a valid first one, so the check has to go through all seismometers in use.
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
    // Nothing is caught here: a ProgramEnd from this call would escape and fail the test.
    SetUpPortConverter(rig.station.talo, rig.bus.bus, rig.state);
}

TEST(PortConverterPointTest, AConverterThatNeverSignalsStillLetsKeysTheObserversAndTheClockGoOn) {
    // The wait lets the machine poll its keys and runs its observers between
    // its reads (the key of the script arrives at 1 s of the clock); the
    // handlers, whose commands would hold the conversion, wait for the point.
    StationRig rig(5, 0x220, "wait 1\nkey F1\n");
    ConstantSignal signal(0.0);
    platform::boards::Type5Board board(rig.Clock(), signal, 25'000, BoardFault::kNeverFinishes);
    const auto token = rig.bus.bus.Register(0x220, 16, board);
    platform::Machine& machine = rig.station.talo.machine;
    // The converter never finishes, so this throw is what ends the wait. It passes out through
    // PortConverterPoint to the catch below, once the scripted key has arrived.
    machine.SetCheckPointTask(platform::Machine::CheckPointStage::kObserver, [&machine] {
        if (machine.Keys().HasKey() || machine.Keys().AnyPending()) {
            throw platform::ProgramEnd{7, {}};
        }
    });
    bool handled = false;
    machine.SetCheckPointTask(platform::Machine::CheckPointStage::kHandler,
                              [&handled] { handled = true; });
    try {
        rig.Point();
        FAIL() << "the point was read";
    } catch (const platform::ProgramEnd& end) {
        EXPECT_EQ(end.status, 7);
    }
    EXPECT_GE(rig.Clock().ElapsedSeconds(), 1.0);
    // The key comes at 1 s, so the observer must have run within 10 ms of it: the wait may not go
    // long between two check points.
    EXPECT_LT(rig.Clock().ElapsedSeconds(), 1.01);
    EXPECT_FALSE(handled);
}

TEST(ConverterTypeTest, TheTypesServedHereAndTheReportOfAnInvalidOne) {
    // The loop goes one beyond each end of 0 to 9. Types 1, 2 and 6 lie within the range the
    // message names and yet are not served by this layer.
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
    // Only the trailing blanks are cut; the leading one belongs to the line as printed and is
    // compared.
    line.erase(line.find_last_not_of(' ') + 1);
    EXPECT_EQ(line, " 12  is not a valid value for ADCTYPE - check options file");
}

}  // namespace
}  // namespace talo::acquisition
