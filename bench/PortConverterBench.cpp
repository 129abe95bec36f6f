// Conversions of the converter types the station reads port by port, each
// through its routine, the port bus and its simulated board, unpaced on a
// virtual clock (a conversion under way moves that clock, it takes no real
// time): the cost of the routine, the bus and the board's registers. The input
// is a sine, and its one sample a conversion is much of that cost (44% of a
// conversion of type 9, whose routine makes seven port accesses).

#include <benchmark/benchmark.h>

#include "Conversions.h"

#include <cstdint>
#include <memory>

#include "platform/Clock.h"
#include "platform/PortBus.h"
#include "platform/boards/Ad110Board.h"
#include "platform/boards/Type0Board.h"
#include "platform/boards/Type3Board.h"
#include "platform/boards/Type4Board.h"
#include "platform/boards/Type5Board.h"
#include "platform/boards/Type7Board.h"
#include "platform/boards/Type8Board.h"
#include "platform/signals/SineSignal.h"
#include "talo/drivers/Ad110Converter.h"
#include "talo/drivers/EightBitConverter.h"
#include "talo/drivers/LeftJustifiedConverter.h"
#include "talo/drivers/Multiplexed12BitConverter.h"
#include "talo/drivers/Multiplexed14BitConverter.h"
#include "talo/drivers/PrinterPortConverter.h"
#include "talo/drivers/SignMagnitudeConverter.h"

namespace {

namespace drivers = talo::drivers;
namespace boards = platform::boards;

// The base address for each type except 3, which sets its own below.
constexpr std::uint16_t kBase = 0x300;

// Runs one converter type, chosen by the benchmark's argument: it builds the board, puts it on the
// bus, does the set-up that type needs, then times the matching routine. A new type needs a case
// in both switches and an Arg at the registration.
void BM_PortConversions(benchmark::State& state) {
    const int type = static_cast<int>(state.range(0));
    platform::Clock clock = platform::Clock::Virtual({2026, 3, 27, 14, 37, 0});
    platform::signals::SineSignal signal(1.0);
    platform::PortBus bus;
    // The bus and the board are given the same clock, so both see one time.
    bus.SetClock(&clock);
    std::unique_ptr<platform::PortDevice> board;
    std::uint16_t base = kBase;
    // Types 5, 7 and 8 keep this default; the other cases replace it with their board's own port
    // count.
    std::uint16_t ports = 16;
    switch (type) {
        case 0:
            board = std::make_unique<boards::Type0Board>(clock, signal);
            ports = boards::Type0Board::kPortCount;
            break;
        case 3:
            board = std::make_unique<boards::Type3Board>(clock, signal);
            // Collect, the routine timed for this type, is passed no base address, so the board
            // cannot simply sit at kBase like the others.
            base = 0x378;
            ports = boards::Type3Board::kPortCount;
            break;
        case 4:
            board = std::make_unique<boards::Type4Board>(clock, signal);
            ports = boards::Type4Board::kPortCount;
            break;
        case 5:
            board = std::make_unique<boards::Type5Board>(clock, signal);
            break;
        case 7:
            board = std::make_unique<boards::Type7Board>(clock, signal);
            break;
        case 8:
            board = std::make_unique<boards::Type8Board>(clock, signal);
            break;
        case 9:
            board = std::make_unique<boards::Ad110Board>(clock, signal);
            ports = boards::Ad110Board::kPortCount;
            break;
        default:
            state.SkipWithError("no such port-level converter type");
            // Leaves before `board`, still null here, would be dereferenced for the registration.
            return;
    }
    // Declared after the bus and the board, so it is destroyed before either of them.
    const auto registration = bus.Register(base, ports, *board);
    std::uint16_t delayCount = 0;
    // The set-up calls go through the bus, so they have to follow the registration. They stay
    // ahead of the measuring loop to keep their cost out of the figure.
    if (type == 7) drivers::SetUpType7(bus, base);
    if (type == 8) {
        drivers::SetUpType8Ports(bus, base);
        // Measured once the ports are set up, then passed to each ConvertType8 call; it stays 0
        // for the other types, which do not use it.
        delayCount = drivers::CalibrateConversionDelay(bus, base);
    }
    if (type == 9) {
        drivers::WriteAd110Mode(bus, base);
        drivers::SetAd110Run(bus, base);
    }
    const drivers::WaitStep noStep;
    // Lives outside the lambda, so successive Collect calls work on the same variable instead of a
    // fresh zero.
    std::int16_t collected = 0;
    // The stated return type brings the routines' results to one type, whatever each returns. The
    // switch runs inside the timed loop, so its small cost is part of each figure.
    bench::MeasureConversions(state, [&]() -> std::int32_t {
        switch (type) {
            case 0:
                return drivers::ConvertType0(bus, base);
            case 3:
                return drivers::Collect(bus, 1, 0, collected);
            case 4:
                return drivers::ConvertType4(bus, base, noStep);
            case 5:
                return drivers::ConvertType5(bus, base, 0, noStep);
            case 7:
                return drivers::ConvertType7(bus, base, 0, noStep);
            case 8:
                return drivers::ConvertType8(bus, base, 0, delayCount, noStep);
            // Only type 9 gets here, since unknown types have already returned above.
            default:
                return drivers::ConvertType9(bus, base, 0, noStep);
        }
    });
}
// Each Arg becomes a benchmark of its own, named like "BM_PortConversions/type:3", the form in
// which a table row can ask for it.
BENCHMARK(BM_PortConversions)
    ->ArgName("type")
    ->Arg(0)
    ->Arg(3)
    ->Arg(4)
    ->Arg(5)
    ->Arg(7)
    ->Arg(8)
    ->Arg(9);

}  // namespace
