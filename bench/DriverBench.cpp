// Conversions through the DAS-16 driver, the port bus and the simulated DAS-16,
// unpaced: mode 3 called again and again after the set-up of mode 0 and the
// channel range of mode 1, as the station calls it for every conversion. The
// board converts in no time and the clock is virtual, so the figure is the
// cost of the driver, the bus and the board's registers alone.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "platform/Clock.h"
#include "platform/PortBus.h"
#include "platform/boards/Das16Board.h"
#include "platform/signals/SineSignal.h"
#include "talo/drivers/Das16Driver.h"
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
    std::int64_t conversions = 0;
    for (auto _ : state) {
        words.DriverMode = 3;
        driver.Call(words);
        benchmark::DoNotOptimize(words.DriverData[0]);
        ++conversions;
    }
    if (words.DriverFlag != 0) state.SkipWithError("a conversion failed");
    state.counters["Mconversions/s"] =
        benchmark::Counter(static_cast<double>(conversions) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Das16Conversions);

}  // namespace
