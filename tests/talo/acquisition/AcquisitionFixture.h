#pragma once
// A station ready for acquisition tests: defaults, a null of 2048 between 0 and
// 4095, a 10 per cent null zone, half-buffers of 100 points, one seismometer
// "Z" at 0x300 channel 0, event files and the activity log in a temporary
// folder; headless with a virtual clock at 14:37:00 and 100 conversions per
// second.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "StationFixture.h"
#include "talo/state/Talo.h"

namespace talo_test {

struct AcquisitionStation {
    // "{folder}" in the key script stands for the temporary folder's path.
    explicit AcquisitionStation(talo::OperatingModeCode mode, const std::string& keyScript = {},
                                std::optional<platform::Clock> clock = std::nullopt);

    // `count` seismometers Z, N, E on one board (channels 0, 1, 2).
    void UseSeismometers(int count);
    // Loads `samples` as the replay image (words from 100 on), with word 12 at
    // `recordedEnd` (by default 100 + the sample count), and readies it.
    void LoadReplay(const std::vector<std::int16_t>& samples,
                    std::optional<int> recordedEnd = std::nullopt);
    // The point of seismometer s, as the loop takes it (the seismometers in
    // turn, as the sampler takes them).
    std::int16_t Read(int seismometer = 0);

    // Runs the input set-up and the loop until the program ends; its status.
    int Run();
    // The files named by the "Saved file" lines of the activity log, in order,
    // as host paths.
    std::vector<std::string> SavedFiles() const;
    // Writes an event file of `words` (a sample array image) into the folder.
    std::string WriteEventFile(const std::string& name,
                               const std::vector<std::int16_t>& words) const;

    TemporaryFolder folder;
    Station station;
    talo::Talo& talo;
};

}  // namespace talo_test
