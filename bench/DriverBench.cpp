// Conversions through the driver routines and their simulated boards, unpaced:
// the DAS-16 driver's mode 3 (after mode 0 and the channel range of mode 1),
// the DAS-4 driver's mode 2 (after modes 0 and 1), and the DACA support
// routine's request to the DAAC device, each called again and again as the
// station calls it for every conversion. The boards convert in no time and the
// clock is virtual, so a figure is the cost of the routine, the bus or device
// and the board alone.

#include <benchmark/benchmark.h>

#include "Conversions.h"

#include <cstdint>

#include "platform/CharacterDevice.h"
#include "platform/Clock.h"
#include "platform/PortBus.h"
#include "platform/boards/DacaDevice.h"
#include "platform/boards/Das16Board.h"
#include "platform/boards/Das4Board.h"
#include "platform/signals/SineSignal.h"
#include "talo/drivers/DacaSupportRoutine.h"
#include "talo/drivers/Das16Driver.h"
#include "talo/drivers/Das4Driver.h"
#include "talo/drivers/DriverWords.h"

namespace {

constexpr std::uint16_t kBase = 0x300;

void BM_Das16Conversions(benchmark::State& state) {
    platform::Clock clock = platform::Clock::Virtual({2026, 3, 27, 14, 37, 0});
    platform::signals::SineSignal signal(1.0);
    platform::boards::Das16Board board(clock, signal, {false, false, 0.0});
    platform::PortBus bus;
    const auto registration = bus.Register(kBase, platform::boards::Das16Board::kPortCount, board);
    talo::drivers::Das16Driver driver(bus);
    talo::drivers::DriverWords words;
    words.DriverMode = 0;
    words.DriverData = {static_cast<std::int16_t>(kBase), 2, 3, 0, 0};
    words.DriverFlag = 99;
    driver.Call(words);
    words.DriverMode = 1;
    words.DriverData[0] = 0;
    words.DriverData[1] = 0;
    driver.Call(words);
    if (words.DriverFlag != 0) {
        state.SkipWithError("the DAS-16 set-up failed");
        return;
    }
    bench::MeasureConversions(state, [&] {
        words.DriverMode = 3;
        driver.Call(words);
        return words.DriverData[0];
    });
    if (words.DriverFlag != 0) state.SkipWithError("a conversion failed");
}
BENCHMARK(BM_Das16Conversions);

void BM_Das4Conversions(benchmark::State& state) {
    platform::Clock clock = platform::Clock::Virtual({2026, 3, 27, 14, 37, 0});
    platform::signals::SineSignal signal(1.0);
    platform::boards::Das4Board board(clock, signal, {0.0});
    platform::PortBus bus;
    const auto registration = bus.Register(kBase, platform::boards::Das4Board::kPortCount, board);
    talo::drivers::Das4Driver driver(bus);
    talo::drivers::DriverWords words;
    words.DriverMode = 0;
    words.DriverData = {static_cast<std::int16_t>(kBase), 2, 0, 0, 0};
    words.DriverFlag = 99;
    driver.Call(words);
    words.DriverMode = 1;
    words.DriverData[0] = 0;
    words.DriverData[1] = 2;
    driver.Call(words);
    if (words.DriverFlag != 0) {
        state.SkipWithError("the DAS-4 set-up failed");
        return;
    }
    bench::MeasureConversions(state, [&] {
        words.DriverMode = 2;
        driver.Call(words);
        return words.DriverData[0];
    });
    if (words.DriverFlag != 0) state.SkipWithError("a conversion failed");
}
BENCHMARK(BM_Das4Conversions);

void BM_DacaConversions(benchmark::State& state) {
    platform::Clock clock = platform::Clock::Virtual({2026, 3, 27, 14, 37, 0});
    platform::signals::SineSignal signal(1.0);
    platform::boards::DacaDevice device(clock, signal);
    platform::CharacterDevices devices;
    const auto registration = devices.Register("DAAC", device);
    talo::drivers::DacaSupportRoutine routine(devices);
    const std::int16_t first = 0;
    const std::int16_t second = 9;
    const std::int16_t input = 2;
    const std::int16_t fourth = 0;
    std::int16_t error = 0;
    bench::MeasureConversions(state, [&] {
        std::int16_t result = 0;
        error = 0;
        routine.Call(first, second, input, fourth, result, error);
        return result;
    });
    if (error != 0) state.SkipWithError("a DACA request failed");
}
BENCHMARK(BM_DacaConversions);

}  // namespace
