// Type 8's delay calibration against the simulated left-justified converter.

#include "talo/drivers/LeftJustifiedConverter.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "drivers/PortConverterRig.h"
#include "platform/PortBus.h"
#include "platform/boards/Type8Board.h"

namespace talo::drivers {
namespace {

// The rig's helpers: Bus, RecordingPorts, the codings as volts, the signals.
using namespace talo_test;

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
        RecordingPorts log(rig.bus);
        EXPECT_EQ(CalibrateConversionDelay(log, 0x300), c.count) << c.what;
        // Eleven starts, each followed by the delay and a status read.
        EXPECT_EQ(std::count(log.accesses.begin(), log.accesses.end(), "out 300 00"), 11) << c.what;
        if (c.fault != BoardFault::kNone || !c.boardThere || c.count == 1 || c.count == 4095) {
            continue;
        }
        // With the count found, a conversion is read after one busy read at most.
        log.accesses.clear();
        ConvertType8(log, 0x300, 0, c.count, {});
        EXPECT_LE(std::count(log.accesses.begin(), log.accesses.end(), "in 303 80"), 1) << c.what;
    }
}

}  // namespace
}  // namespace talo::drivers
