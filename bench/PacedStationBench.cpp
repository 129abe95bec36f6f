// The station headless, on the real clock, paced at 100 conversions per
// second, in RANDOM mode with the demo's options: the processor time it takes,
// in per cent of one core (see PacedStation.h); and the same with the
// continuous archive on.

#include <benchmark/benchmark.h>

#include "PacedStation.h"

namespace {

void BM_PacedStationCpu(benchmark::State& state) {
    for (auto _ : state) {
        const bench::PacedStationRun run = bench::RunPacedStation({"TALO_DISPLAY=headless"});
        if (!run.error.empty()) {
            state.SkipWithError(run.error.c_str());
            break;
        }
        state.SetIterationTime(run.wall_s);
        state.counters["cpu_percent"] = run.cpuPercent;
    }
}
BENCHMARK(BM_PacedStationCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The same station with the continuous archive on (its day files in the run's folder).
void BM_PacedStationArchivedCpu(benchmark::State& state) {
    for (auto _ : state) {
        const bench::PacedStationRun run =
            bench::RunPacedStation({"TALO_DISPLAY=headless", "TALO_ARCHIVE=archive"});
        if (!run.error.empty()) {
            state.SkipWithError(run.error.c_str());
            break;
        }
        state.SetIterationTime(run.wall_s);
        state.counters["cpu_percent"] = run.cpuPercent;
    }
}
BENCHMARK(BM_PacedStationArchivedCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
