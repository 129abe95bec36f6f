// COLLECT against the simulated printer-port converter: its handshake in
// order, the word of its two bytes, the waits that run out and the port
// numbers it knows.

#include "talo/drivers/PrinterPortConverter.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/PortConverterRig.h"
#include "platform/PortBus.h"
#include "platform/boards/Type3Board.h"

namespace talo::drivers {
namespace {

// The rig's helpers: Bus, RecordingPorts, the codings as volts, the signals.
using namespace talo_test;

// ---------------------------------------------------------------- COLLECT

TEST(CollectTest, TheHandshakeInOrderAndTheWordOfItsTwoBytes) {
    // The station supplies the clock; Bus sets it on the port bus and the board is built on the
    // same one, so the board's conversion can end while COLLECT polls.
    AcquisitionStation station(OperatingModeCode::kNormal);
    Bus rig(station);
    ConstantSignal signal;
    // The two bytes of 0x1234 differ, so high and low read in the wrong order would give 0x3412
    // instead.
    signal.Set(5, Word(0x1234));
    platform::boards::Type3Board board(station.talo.machine.GetClock(), signal);
    const auto token = rig.bus.Register(0x278, platform::boards::Type3Board::kPortCount, board);
    RecordingPorts log(rig.bus);
    std::int16_t value = 0;
    // The channel word 0x105 has a high byte on purpose: just 05 goes out on the data port, so the
    // board converts channel 5, the one that carries the signal.
    EXPECT_EQ(Collect(log, 2, 0x105, value), kCollectDone);
    EXPECT_EQ(value, 4660);
    // Port 278 carries data, 279 status and 27A control. After 1A, COLLECT waits for status bit 7
    // to be 0 (the start), takes the control port back to 18 and waits for bit 7 to be 1 (the
    // end). Control 11 then puts the high byte 12 on the data port and 10 the low byte 34, so the
    // value is 0x12 * 256 + 0x34 = 4660. The closing 00 releases the converter.
    const std::vector<std::string> expected = {"out 278 05",  // the low byte of the channel
                                               "out 27A 18", "idle 5",    "out 27A 1A", "in 279 00",
                                               "out 27A 18", "in 279 80", "out 27A 11", "in 278 12",
                                               "out 27A 10", "in 278 34", "out 27A 00"};
    EXPECT_EQ(log.accesses, expected);
}

// The two codes tell which wait ran out: bit 7 never at 0 means no start, bit 7 never back at 1
// means no end. Counting the status reads pins the limit, so a wait that is one read too long or
// too short fails.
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
        // Without a registration the port reads 0xFF. Its bit 7 is 1, so a missing board looks
        // like a converter that never starts.
        if (c.boardThere) token = rig.bus.Register(0x378, 3, board);
        RecordingPorts log(rig.bus);
        // A value that the 0.5 V signal cannot produce, so any store by COLLECT would be seen.
        std::int16_t value = -77;
        EXPECT_EQ(Collect(log, 1, 0, value), c.code) << c.what;
        EXPECT_EQ(value, -77) << c.what << ": the value word is kept";
        // rfind from position 0 tests for a prefix: this counts the reads of status port 379
        // whatever byte they returned.
        const auto statusReads =
            std::count_if(log.accesses.begin(), log.accesses.end(),
                          [](const std::string& e) { return e.rfind("in 379 ", 0) == 0; });
        EXPECT_EQ(statusReads, c.statusReads) << c.what;
        // A wait that runs out must still leave through the release write; otherwise the control
        // lines would stay as the handshake left them.
        EXPECT_EQ(log.accesses.back(), "out 37A 00") << c.what << ": always released";
    }
}

TEST(CollectTest, OnlyPrinterPorts1And2HavePorts) {
    // The three ports follow one another from the base: data at 0x378, status at +1, control at
    // +2, and likewise from 0x278 for printer 2.
    EXPECT_EQ(PrinterPortOf(1)->data, 0x378);
    EXPECT_EQ(PrinterPortOf(1)->control, 0x37A);
    EXPECT_EQ(PrinterPortOf(2)->status, 0x279);
    AcquisitionStation station(OperatingModeCode::kNormal);
    Bus rig(station);
    RecordingPorts log(rig.bus);
    // 0x378 is among the refused numbers because the argument is a printer number, not a port
    // address.
    for (int number : {0, 3, 0x378, -1}) {
        EXPECT_FALSE(PrinterPortOf(number)) << number;
        std::int16_t value = 9;
        EXPECT_EQ(Collect(log, number, 0, value), kCollectNoPort) << number;
        EXPECT_EQ(value, 9);
    }
    // The number is checked before the first access, so a wrong one cannot disturb whatever sits
    // at some other port.
    EXPECT_TRUE(log.accesses.empty()) << "no port is touched";
}

}  // namespace
}  // namespace talo::drivers
