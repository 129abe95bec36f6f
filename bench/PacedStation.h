#pragma once
// The built talo as an operator runs it, for the processor-time figures: the
// demo's options in a fresh folder, the real clock paced at 100 conversions
// per second, for TALO_BENCH_PACED_SECONDS (default 60), then SIGTERM, which
// the station takes as its safe end (status 143).

#include <string>
#include <vector>

namespace bench {

struct PacedStationRun {
    std::string error;      // empty when the run went as it should
    double wall_s = 0;      // from the start to the end of the program
    double cpuPercent = 0;  // its processor time (user and system) over wall_s, x 100
};

// Runs talo with the environment of this process but its TALO_* and DISPLAY
// settings, plus `environment` ("NAME=VALUE" each).
PacedStationRun RunPacedStation(const std::vector<std::string>& environment);

}  // namespace bench
