// The station headless, on the real clock, paced at 100 conversions per
// second, in RANDOM mode with the demo's options: the processor time it takes,
// in per cent of one core (see PacedStation.h), beside the bare paced loop's;
// the same at 1000 conversions per second; and at 100 with the continuous
// archive on.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "PacedStation.h"
#include "ProgramRun.h"
#include "StationOptions.h"

namespace {

void BM_PacedStationCpu(benchmark::State& state) {
    for (auto _ : state) {
        const bench::PacedStationRun run =
            bench::RunPacedStation({"TALO_DISPLAY=headless"}, static_cast<double>(state.range(0)));
        if (!run.error.empty()) {
            state.SkipWithError(run.error.c_str());
            break;
        }
        state.SetIterationTime(run.wall_s);
        state.counters["cpu_percent"] = run.cpuPercent;
        state.counters["bare_cpu_percent"] = run.bareCpuPercent;
    }
}
BENCHMARK(BM_PacedStationCpu)
    ->ArgName("rate")
    ->Arg(100)
    ->Arg(1000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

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

// The sampler's own thread, as on the machine's ports (TALO_SAMPLER=thread
// on a simulated DAS-16 board of three seismometers, 1000 conversions a
// second each) on the real clock, for TALO_BENCH_PACED_SECONDS, while a busy
// thread runs on every core of the machine: how late after its scheduled
// time it took its points (the station's own account at its end); and beside
// it a bare sleeper of the same priority, rate and load, the machine's own
// wake-up lateness.
void BM_OwnThreadTiming(benchmark::State& state) {
    for (auto _ : state) {
        const e2e::RunFolder folder;
        folder.MakeFolder("QUAKES");
        e2e::StationOptions options = e2e::StationOptions::Random().ThreeSeismometers();
        options.Set("OperatingMode", "Normal").Set("AnalogToDigitalConverterType", "6");
        options.Set("AdcValueAtZeroVolts", "0").Set("AdcValueAtMinVolts", "-4095");
        options.Set("AdcValueAtMaxVolts", "4095");
        folder.Write("TALO.OPT", options.Text(e2e::kDosLineEnd));
        const int seconds = bench::PacedSeconds();
        e2e::RunOptions run;
        run.keyScript = "wait " + std::to_string(seconds) + "\nkey F10\ntype Y\n";
        run.environment = {
            {"TALO_CLOCK", "real"}, {"TALO_RATE", "3000"}, {"TALO_SAMPLER", "thread"}};
        run.timeout = std::chrono::seconds(seconds + 60);
        std::atomic<bool> done{false};
        std::vector<std::thread> load;
        for (unsigned n = 0; n < std::max(1U, std::thread::hardware_concurrency()); ++n) {
            load.emplace_back([&done] {
                std::uint64_t spin = 0;
                while (!done.load(std::memory_order_relaxed)) benchmark::DoNotOptimize(++spin);
            });
        }
        // Beside it, under the same load, a bare sleeper at the same rate and
        // priority: what the machine itself gives.
        e2e::CommandResult bare;
        std::thread sleeper([&] {
            bare =
                e2e::RunCommand({TALO_BARE_PACED_LOOP, "3000", std::to_string(seconds), "realtime"},
                                {}, folder.Root() / "bare.txt", std::chrono::seconds(seconds + 30));
        });
        const e2e::RunResult result = e2e::RunProgram(TALO_PROGRAM, folder, run);
        sleeper.join();
        done = true;
        for (std::thread& thread : load) thread.join();
        unsigned long long points = 0;
        double most_ms = 0;
        unsigned long long over = 0;
        unsigned long long anew = 0;
        const std::size_t at = result.errors.find("the sampler's thread took ");
        if (result.status != 0 || at == std::string::npos ||
            std::sscanf(result.errors.c_str() + at,
                        "the sampler's thread took %llu points on the real clock, the latest %lf "
                        "ms after its time; %llu more than 1 ms late; its schedule started anew "
                        "%llu times",
                        &points, &most_ms, &over, &anew) != 4) {
            state.SkipWithError(("the station's run went wrong: " + result.Describe()).c_str());
            break;
        }
        double bareLatest_ms = 0;
        unsigned long long bareOver = 0;
        if (bare.status != 0 || std::sscanf(bare.output.c_str(), "latest %lf ms, %llu more",
                                            &bareLatest_ms, &bareOver) != 2) {
            state.SkipWithError(("the bare sleeper failed: " + bare.output).c_str());
            break;
        }
        state.SetIterationTime(seconds);
        state.counters["bare_latest_ms"] = bareLatest_ms;
        state.counters["bare_over_1ms"] = static_cast<double>(bareOver);
        state.counters["points"] = static_cast<double>(points);
        state.counters["latest_ms"] = most_ms;
        state.counters["over_1ms"] = static_cast<double>(over + anew);
    }
}
BENCHMARK(BM_OwnThreadTiming)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
