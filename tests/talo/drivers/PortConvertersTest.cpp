// The drivers of the port-level converter types against their simulated
// boards: the decoding of each converter, every port access in order, the
// set-up writes, and waits that let the clock and the wait step go on.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/PortConverterRig.h"
#include "platform/PortBus.h"
#include "platform/ProgramEnd.h"
#include "platform/boards/Ad110Board.h"
#include "platform/boards/Type0Board.h"
#include "platform/boards/Type4Board.h"
#include "platform/boards/Type5Board.h"
#include "platform/boards/Type7Board.h"
#include "platform/boards/Type8Board.h"
#include "talo/drivers/Ad110Converter.h"
#include "talo/drivers/EightBitConverter.h"
#include "talo/drivers/LeftJustifiedConverter.h"
#include "talo/drivers/Multiplexed12BitConverter.h"
#include "talo/drivers/Multiplexed14BitConverter.h"
#include "talo/drivers/SignMagnitudeConverter.h"

namespace talo::drivers {
namespace {

// The rig's helpers: Bus, RecordingPorts, the codings as volts, the signals.
using namespace talo_test;

// Each routine against its board, on channel 3 (the boards without a
// multiplexer have their input on channel 3 too).
struct Rig {
    // Puts one shared signal and the fault behind the simulated boards (type 0 takes no fault) and
    // registers each at a base of its own, so one rig serves whichever routine a case picks. Types
    // 0, 4 and 9 are told their input channel here; types 5, 7 and 8 get it from the driver call.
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
        // The AD110 is given its own conversion time in place of the default that types 4, 5, 7
        // and 8 share.
        type9 = std::make_unique<platform::boards::Ad110Board>(clock, signal, 3, 40'000, fault);
        tokens.push_back(bus.bus.Register(0x200, 1, *type0));
        tokens.push_back(bus.bus.Register(0x210, 2, *type4));
        tokens.push_back(bus.bus.Register(0x220, 16, *type5));
        tokens.push_back(bus.bus.Register(0x230, 16, *type7));
        tokens.push_back(bus.bus.Register(0x240, 16, *type8));
        tokens.push_back(bus.bus.Register(0x250, 5, *type9));
        // This write goes to the bus and not through `log`, so a recorded sequence starts with the
        // first access of the routine under test. It is the same byte that WriteAd110Mode sends.
        bus.bus.Out(0x253, 0x90);  // the AD110's 8255 set up
    }
    // Elapsed time on the clock that the bus and the boards share, so time spent in port reads and
    // idle loops shows up here.
    double Now_s() { return station.talo.machine.GetClock().ElapsedSeconds(); }

    // Members are destroyed in reverse order: the registrations in `tokens` go first, then the
    // boards, the bus, and last the station with the clock they were built on. Keep `station`
    // first and `tokens` last when adding a member.
    AcquisitionStation station;
    Bus bus;
    RecordingPorts log;
    ConstantSignal signal;
    std::unique_ptr<platform::boards::Type0Board> type0;
    std::unique_ptr<platform::boards::Type4Board> type4;
    std::unique_ptr<platform::boards::Type5Board> type5;
    std::unique_ptr<platform::boards::Type7Board> type7;
    std::unique_ptr<platform::boards::Type8Board> type8;
    std::unique_ptr<platform::boards::Ad110Board> type9;
    std::vector<platform::PortBus::Registration> tokens;
};

// A round trip: the voltage is chosen so that the board produces a known code, and the routine
// must turn the bytes it reads back into that number.
TEST(ConvertersTest, EachRoutineDecodesItsBoardsCoding) {
    struct Case {
        const char* what;
        int type;
        double volts;
        std::int32_t conversion;
    };
    // The sign bits differ: type 4 has bit 6 of the high byte set for a positive value (0x45 0x10
    // is 5 * 256 + 16 = 1296), type 9 has bit 7 set for a negative one (0x85 0x10 is -1296). Type
    // 8 is left-justified: 0xAB << 4 joined with 0xC0 >> 4 gives 0xABC = 2748. Type 0 at 0 V falls
    // on 127.5 and reads 128. Inputs beyond 1 V either way stop at the end of the range.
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
        // A fresh rig for each case, so no conversion or clock time carries over.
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
                // 23 is the delay count that the calibration test finds for a 25 us conversion;
                // the routine idles for count + 1, which the access test sees as "idle 24".
                break;
            case 9:
                got = ConvertType9(rig.log, 0x250, 0, {});
                break;
        }
        EXPECT_EQ(got, c.conversion) << c.what;
    }
}

// Compares the complete recording, so an extra poll, a missing write or two swapped reads fails.
// One busy read per conversion is enough because that read moves the clock by a millisecond, past
// the end of the conversion. Type 9 fetches both bytes from port 0x250, and the write of 07
// between the reads changes which byte is there: first 05, then 10.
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
        // The same 1296 needs a different voltage in each coding: 1296 / 4095 = 0.316 as
        // sign-magnitude, 2 * 1296 / 16383 - 1 = -0.842 in 14 bits and 2 * 1296 / 4095 - 1 =
        // -0.367 in 12 bits.
        const double volts = c.type == 4 || c.type == 9 ? SignMagnitude(1296)
                             : c.type == 5              ? Unipolar(0x0510, 14)
                                                        : Unipolar(0x0510, 12);
        Rig rig(volts);
        switch (c.type) {
            case 4:
                // The wait step is empty, yet the expected list has a busy read, so the routines
                // must cope with having no step to run.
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
        EXPECT_EQ(rig.log.accesses, c.accesses) << c.what;
    }
}

TEST(ConvertersTest, SetUpWritesInOrder) {
    // No conversion is started here, so the voltage does not matter. The log runs on across the
    // five calls, and the port numbers tell the boards apart.
    Rig rig(0.0);
    SetUpType7(rig.log, 0x230);
    SetUpType8Ports(rig.log, 0x240);
    WriteAd110Mode(rig.log, 0x250);
    SetAd110Run(rig.log, 0x250);
    // The code for gain 10 is 2 while that for 100 is 1: the codes do not rise with the gain, so
    // they cannot be computed from its order.
    WriteAd110Gain(rig.log, 0x250, *Ad110GainCode(10));
    const std::vector<std::string> expected = {"out 23B 00", "out 239 00", "out 243 00",
                                               "out 24F 34", "out 24C 36", "out 24C 00",
                                               "out 253 90", "out 253 05", "out 252 02"};
    EXPECT_EQ(rig.log.accesses, expected);
    EXPECT_EQ(rig.type7->InterruptControl(), 0x00);
    EXPECT_EQ(rig.type7->Trigger(), 0x00);
    // The count is sent to port 24C in two halves, low byte first: 36 then 00 makes 0x0036. In the
    // other order it would be 0x3600.
    EXPECT_EQ(rig.type8->TimerCount(0), 0x36);
    EXPECT_EQ(Ad110GainCode(1), 0x00);
    EXPECT_EQ(Ad110GainCode(100), 0x01);
    // A gain without a code gives an empty result and not 0, because 0 is the valid code of gain
    // 1.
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
    // Type 4 first waits for busy and then for done, so a status stuck low holds it in the first
    // wait. Type 9 also waits for both levels of its status, hence a case for each stuck level.
    // Types 5, 7 and 8 are held in their wait for the end of the conversion.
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
            // The throw unwinds through the driver, the way out of a wait that has no limit of its
            // own. The 2000th step is late enough to show that the wait goes on and that the clock
            // moves.
            if (++steps == 2000) throw platform::ProgramEnd{7, {}};
        };
        try {
            switch (c.type) {
                case 4:
                    // The bus is used directly here; recording would add nothing but thousands of
                    // equal lines.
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
            // Reached when a routine returns in spite of the fault. ADD_FAILURE lets the remaining
            // cases run.
            ADD_FAILURE() << c.what << ": the conversion ended";
        } catch (const platform::ProgramEnd& end) {
            // Status 7 is the one thrown by the step above, which tells this end from one raised
            // elsewhere.
            EXPECT_EQ(end.status, 7) << c.what;
        }
        // 2000 reads: a millisecond each while under way, a microsecond when stuck.
        EXPECT_GE(rig.Now_s(), 2000 * 1e-6) << c.what;
    }
}

}  // namespace
}  // namespace talo::drivers
