#pragma once
// What the sampler keeps for taking the points: the seismometer of the point
// being taken, its copies of the settings a point's conversions read (the
// commands change the station's own), the random walk, the replay's place,
// and the converter's state between points. Owned by the context and set up
// by the input set-up; once acquisition starts it is the sampler's alone (on
// the sampler's thread, when it has one).

#include <cstdint>

#include "talo/state/ConverterState.h"
#include "talo/state/RandomSource.h"
#include "talo/state/StationSettings.h"

namespace talo {

struct Talo;

// The next data point of the sampler's current seismometer, from one source:
// the random walk, the replay, or a converter. Its conversions are taken on
// the sampler's schedule.
using PointSource = std::int16_t (*)(Talo& talo);

struct SamplingState {
    // The point being taken.
    std::int16_t CurrentAddress = 0;
    std::int16_t CurrentChannel = 0;
    int CurrentSlotIndex = 0;

    // The sampler's copies of the settings: F3's conversions a point, F7's
    // monitored slot (type 5 echoes its points).
    std::int16_t SamplesPerDataPoint = 1;
    int MonitoredIndex = 0;

    // RANDOM: the walk goes on from its last point, through every seismometer.
    acquisition::RandomSource random;
    std::int16_t walkValue = 0;
    // FILE: the replay array's word read last.
    std::int16_t ReplayPosition = kReplayStartPosition;

    PointSource pointSource = nullptr;      // chosen at the input set-up
    acquisition::ConverterState converter;  // NORMAL mode: type 8's delay count, COLLECT's value
};

}  // namespace talo
