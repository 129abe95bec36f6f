#pragma once
// The acquisition loop, reading data points, and event detection.

#include <cstdint>

#include "talo/state/AcquisitionState.h"

namespace talo {
struct Talo;
}

namespace talo::acquisition {

// Initialises the loop and runs it; returns only by ending the program.
[[noreturn]] void StartAcquisition(Talo& talo);

// Where the data points come from, chosen once from the operating mode and
// the converter type: the random walk, the replay of an event file, or one
// converter (its routine or driver). The loop reads through it and never
// looks at the mode for a point.
PointSource ChoosePointSource(const StationSettings& settings);

// The conversions one data point takes on the machine's schedule: one for
// RANDOM and for converter type 4, SamplesPerDataPoint (at least 1) else.
int ConversionsPerPoint(const StationSettings& settings);
// The points of one seismometer a second (Hz): the seismometers are read in
// turn, each point taking its conversions at `rate_hz` conversions a second.
double SeismometerPointRate_hz(const StationSettings& settings, double rate_hz);

// One data point of the current seismometer (CurrentAddress, CurrentChannel,
// CurrentSlotIndex) into PointValue, with the rate count and the extremes.
void ReadDataPoint(Talo& talo);

// Counts one monitored point into AboveCount or BelowCount, with the
// immediate alarm, the replay report and the data-trace fields.
void DetectionStep(Talo& talo, std::int16_t value);
bool EventCondition(const Talo& talo);
// Both counts exceed the threshold (compared as signed 32-bit values).
bool EventCondition(std::int32_t aboveCount, std::int32_t belowCount,
                    std::int16_t sampleCountToSaveFile);

// The loop's save of a recorded event: the files written (eventfiles::SaveEvent),
// the saved event raised to its listeners (the list entry, the alarm, the
// feeds), and the end when F10 asked to quit after the save.
void SaveRecordedEvent(Talo& talo);

}  // namespace talo::acquisition
