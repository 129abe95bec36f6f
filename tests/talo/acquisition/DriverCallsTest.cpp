// The converter types reached through a routine, as the station sets them up
// and reads its points: the DAS-16 (type 6) and the DAS-4 (type 2) on the
// machine's port bus, the DACA (type 1) as the machine's DAAC device; and how
// each failure ends the program.

#include "talo/acquisition/DriverCalls.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "AcquisitionFixture.h"
#include "platform/ProgramEnd.h"
#include "platform/boards/DacaDevice.h"
#include "platform/boards/Das16Board.h"
#include "platform/boards/Das4Board.h"
#include "talo/acquisition/InputSetup.h"
#include "talo/acquisition/Sampler.h"
#include "talo/drivers/StationDrivers.h"
#include "tests/platform/boards/FixedSignal.h"

namespace talo::acquisition {
namespace {

using talo_test::AcquisitionStation;

constexpr std::int16_t kBase = 0x300;

// A NORMAL-mode station of `type` with its board at 0x300.
struct ConverterStation {
    // The type and the address are set here, before a test calls SetUpConverter, which works from
    // them. The default script holds a single key, enough for the one key press that a failure
    // report waits for before the program ends.
    explicit ConverterStation(std::int16_t type, const std::string& keyScript = "key x\n")
        : station(OperatingModeCode::kNormal, keyScript), talo(station.talo) {
        talo.settings.AnalogToDigitalConverterType = type;
        talo.settings.FirstSeismometerAddress = kBase;
    }
    // Runs `step`; the status the program ends with, or -1 when it goes on.
    int EndStatus(const std::function<void()>& step) {
        // Only the program's own end is turned into a status; any other exception passes through
        // and fails the test.
        try {
            step();
        } catch (const platform::ProgramEnd& end) {
            return end.status;
        }
        return -1;
    }
    std::string Row(int row) const { return talo.machine.Screen().RowText(row); }

    // The station must stay declared before `talo`: members are initialised in the order of
    // declaration, and the reference binds to a part of the station.
    AcquisitionStation station;
    Talo& talo;
    test_support::FixedSignal signal;
};

TEST(DriverCallsTest, Das16PointsAreTheMeanOfTheChannelsConversions) {
    ConverterStation c(6);
    platform::boards::Das16Board board(c.talo.machine.GetClock(), c.signal);
    // The board and its registration are locals declared after `c`, so they are destroyed before
    // the machine whose clock and port bus they use.
    const auto registration = c.talo.machine.GetPortBus().Register(
        kBase, platform::boards::Das16Board::kPortCount, board);
    c.signal.inputs[0] = 0.5;
    c.signal.inputs[1] = -0.5;
    c.station.UseSeismometers(2);
    c.talo.settings.SamplesPerDataPoint = 3;
    SetUpConverter(c.talo);
    EXPECT_TRUE(c.talo.drivers.das16.DriverInitialised());
    // The signal is a fraction of full scale and the point is signed: 0.5 * 2048 = 1024, and -0.5
    // gives -1024. The third read returns to the first channel after the second was used, so each
    // read has to select its own channel.
    EXPECT_EQ(c.station.Read(0), 1024);
    EXPECT_EQ(c.station.Read(1), -1024);
    EXPECT_EQ(c.station.Read(0), 1024);
    // Three reads of three samples each make 9 conversions, so setting up the converter takes none
    // that the board counts.
    EXPECT_EQ(board.Conversions(), 9);
    EXPECT_EQ(c.talo.acquisition.SeismometerMaximum[0], 1024);
}

TEST(DriverCallsTest, APointTakesItsConversionsOnTheSamplersSchedule) {
    ConverterStation c(6);
    platform::Machine& machine = c.talo.machine;
    platform::boards::Das16Board board(machine.GetClock(), c.signal);
    const auto registration =
        machine.GetPortBus().Register(kBase, platform::boards::Das16Board::kPortCount, board);
    c.talo.sampler.Schedule().Start({false, 100});
    c.talo.settings.SamplesPerDataPoint = 100;
    SetUpConverter(c.talo);
    const double start = machine.GetClock().ElapsedSeconds();
    c.station.Read(0);
    // 100 conversions at 100 a second, each with the board's 12 microseconds.
    EXPECT_NEAR(machine.GetClock().ElapsedSeconds() - start, 1.0 + 100 * 12e-6, 1e-4);
}

TEST(DriverCallsTest, Das16FailuresEndThroughTheReport) {
    {
        ConverterStation c(6);  // no board at the address
        EXPECT_EQ(c.EndStatus([&] { SetUpConverter(c.talo); }), platform::kExitError);
        EXPECT_EQ(c.Row(1), "DAS-16 Board not present, I/O address wrong");
        EXPECT_EQ(c.Row(2), "Press any key to end program");
    }
    {
        ConverterStation c(6);
        platform::boards::Das16Board board(c.talo.machine.GetClock(), c.signal);
        const auto registration = c.talo.machine.GetPortBus().Register(
            kBase, platform::boards::Das16Board::kPortCount, board);
        // The set-up runs while the board still works, so that the failure comes from the
        // conversion and not from the initialisation.
        SetUpConverter(c.talo);
        board.SetFault(platform::boards::Das16Fault::kNoEndOfConversion);
        // The report is printed from the cursor's position, so placing the cursor tells the test
        // which row to look at. In the block above nothing has moved it, and the report starts in
        // row 1.
        c.talo.machine.Screen().Locate(10, 1);
        EXPECT_EQ(c.EndStatus([&] { c.station.Read(0); }), platform::kExitError);
        EXPECT_EQ(c.Row(10), "DAS-16 No EOC from A/D");
    }
    {
        ConverterStation c(6);
        platform::boards::Das16Board board(c.talo.machine.GetClock(), c.signal);
        const auto registration = c.talo.machine.GetPortBus().Register(
            kBase, platform::boards::Das16Board::kPortCount, board);
        SetUpConverter(c.talo);
        // The channel is changed after the set-up, so it is the read that must refuse it; valid
        // channels run from 0 to 7.
        c.talo.slots[0].Channel = 8;  // beyond the 8 differential channels
        c.talo.machine.Screen().Locate(10, 1);
        EXPECT_EQ(c.EndStatus([&] { c.station.Read(0); }), platform::kExitError);
        EXPECT_EQ(c.Row(10), "DAS-16 Differential scan limits out of range");
    }
}

TEST(DriverCallsTest, Das4ConversionsStepThroughTheScanWhoeverIsRead) {
    ConverterStation c(2);
    platform::boards::Das4Board board(c.talo.machine.GetClock(), c.signal);
    const auto registration =
        c.talo.machine.GetPortBus().Register(kBase, platform::boards::Das4Board::kPortCount, board);
    c.signal.inputs[0] = -1.0;
    c.signal.inputs[1] = 0.0;
    c.signal.inputs[2] = 1.0;
    // The scan limits belong to the set-up, which hands them to the converter and reports bad
    // ones, so they are chosen before SetUpConverter.
    c.talo.settings.ChannelLow = 0;
    c.talo.settings.ChannelHigh = 2;
    SetUpConverter(c.talo);
    std::vector<std::int16_t> points;
    // Every call reads seismometer 0, yet the points come from channels 0, 1, 2 and then 0 again,
    // because the scan moves on with each conversion. Full scale is 8 bits signed, so -1.0 gives
    // -128 while +1.0 stops at 127.
    for (int n = 0; n < 4; ++n) points.push_back(c.station.Read(0));
    EXPECT_EQ(points, (std::vector<std::int16_t>{-128, 0, 127, -128}));

    // A failing conversion is not examined: its 32767 is the conversion.
    board.SetFault(platform::boards::Das4Fault::kNoEndOfConversion);
    // Here the read returns normally, whereas the same kind of fault on the DAS-16 ends the
    // program.
    EXPECT_EQ(c.station.Read(0), 32767);
}

TEST(DriverCallsTest, Das4SetUpFailuresEndThroughTheReport) {
    struct Case {
        bool present;
        std::int16_t low, high;
        std::string line;
    };
    // In the last case the low limit is also greater than the high one, but the data value error
    // is reported, so the value check comes ahead of the order check.
    const Case cases[] = {
        {false, 0, 2, "DAS-4 Hardware failure. Wrong I/O address or faulty A/D"},
        {true, 3, 1, "DAS-4 Low scan limit greater than high scan limit"},
        {true, 1023, 0, "DAS-4 Error in data value of D%( 0 )"},
    };
    for (const Case& k : cases) {
        ConverterStation c(2);
        platform::boards::Das4Board board(c.talo.machine.GetClock(), c.signal);
        // The registration is declared outside the branch because one declared inside would be
        // destroyed at its closing brace, before SetUpConverter looks for the board.
        platform::PortBus::Registration registration;
        if (k.present) {
            registration = c.talo.machine.GetPortBus().Register(
                kBase, platform::boards::Das4Board::kPortCount, board);
        }
        c.talo.settings.ChannelLow = k.low;
        c.talo.settings.ChannelHigh = k.high;
        EXPECT_EQ(c.EndStatus([&] { SetUpConverter(c.talo); }), platform::kExitError) << k.line;
        EXPECT_EQ(c.Row(1), k.line);
        EXPECT_EQ(c.Row(2), "Press any key");
    }
}

TEST(DriverCallsTest, DacaPointsComeFromTheDaacDevice) {
    ConverterStation c(1);
    platform::boards::DacaDevice device(c.talo.machine.GetClock(), c.signal);
    const auto registration = c.talo.machine.GetDevices().Register("DAAC", device);
    // For this converter the slot's address picks the input, so it must match the index of the
    // signal set on the next line.
    c.talo.slots[0].Address = 2;  // the DACA's input
    c.signal.inputs[2] = 0.5;
    c.talo.settings.SamplesPerDataPoint = 2;
    SetUpConverter(c.talo);  // nothing to set up
    EXPECT_EQ(device.Requests(), 0);
    // The points are centred on 2048 here: 2048 + 0.5 * 2048 = 3072, where the DAS-16 gives 1024
    // for the same signal.
    EXPECT_EQ(c.station.Read(0), 3072);
    // One request goes out per sample, and none came from the set-up.
    EXPECT_EQ(device.Requests(), 2);

    device.SetAdapterError(5);
    EXPECT_EQ(c.EndStatus([&] { c.station.Read(0); }), platform::kExitError);
    EXPECT_EQ(c.Row(23), "IBM Adapter error number  5");
    EXPECT_EQ(c.Row(24), "Press any key");
}

TEST(DriverCallsTest, DacaWithoutItsDeviceEnds) {
    ConverterStation c(1);
    // With no DAAC device registered the first read ends the program through the same report as an
    // adapter error, with -2 as the number.
    EXPECT_EQ(c.EndStatus([&] { c.station.Read(0); }), platform::kExitError);
    EXPECT_EQ(c.Row(23), "IBM Adapter error number -2");
    EXPECT_EQ(c.Row(24), "Press any key");
}

}  // namespace
}  // namespace talo::acquisition
