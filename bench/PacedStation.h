#pragma once
// The built talo as an operator runs it, for the processor-time figures: the
// demo's options in a fresh folder, the real clock paced at `rate_hz`
// conversions per second (100 unless told), for TALO_BENCH_PACED_SECONDS
// (default 60), then SIGTERM, which the station takes as its safe end
// (status 143). Beside it, over the same seconds, the bare paced loop
// (talo_bare_paced_loop: a process that only sleeps to each scheduled
// conversion time) at the same rate, the reference of its processor time.

#include <string>
#include <vector>

namespace bench {

struct PacedStationRun {
    std::string error;          // empty when the run went as it should
    double wall_s = 0;          // from the start to the end of the program
    double cpuPercent = 0;      // its processor time (user and system) over wall_s, x 100
    double bareCpuPercent = 0;  // the same of the bare paced loop
};

// Runs talo with the environment of this process but its TALO_* and DISPLAY
// settings, plus `environment` ("NAME=VALUE" each, TALO_RATE among them
// taking the place of the rate).
// TALO_BENCH_PACED_SECONDS (default 60).
int PacedSeconds();

// `seconds`: how long it runs; 0 for PacedSeconds().
PacedStationRun RunPacedStation(const std::vector<std::string>& environment, double rate_hz = 100,
                                int seconds = 0);

}  // namespace bench
