// The station as an operator on a desktop runs it: the built talo in its
// window, on the real clock, paced at 100 conversions per second, in RANDOM
// mode with the demo's options. The window is on a virtual X display (Xvfb)
// of the benchmark's own, or on DISPLAY when there is no Xvfb. The figure is
// the processor time talo takes (the X server's own is not counted), in per
// cent of one core (see PacedStation.h).

#include <benchmark/benchmark.h>

#include "PacedStation.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "ProgramRun.h"
#include "VirtualDisplay.h"

namespace {

namespace fs = std::filesystem;
using e2e::FindProgram;
using e2e::VirtualDisplay;

void BM_WindowStationCpu(benchmark::State& state) {
    std::unique_ptr<VirtualDisplay> xvfb;
    std::string display;
    if (const fs::path program = FindProgram("Xvfb"); !program.empty()) {
        xvfb = std::make_unique<VirtualDisplay>(program);
        display = xvfb->Name();
        if (display.empty()) {
            state.SkipWithError("Xvfb did not start: run Xvfb :99 by hand to see why");
            return;
        }
    } else if (const char* own = std::getenv("DISPLAY"); own != nullptr && *own != '\0') {
        display = own;
    } else {
        state.SkipWithError("skipped: no Xvfb (scripts/setup xvfb installs it) and no DISPLAY");
        return;
    }

    for (auto _ : state) {
        const bench::PacedStationRun run =
            bench::RunPacedStation({"DISPLAY=" + display, "TALO_DISPLAY=window"});
        if (!run.error.empty()) {
            state.SkipWithError((run.error + " (does its window open?)").c_str());
            break;
        }
        state.SetIterationTime(run.wall_s);
        state.counters["cpu_percent"] = run.cpuPercent;
    }
}
BENCHMARK(BM_WindowStationCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
