#pragma once
// The acquisition loop, reading data points, and event detection.

#include <cstdint>

#include "talo/events/StationEvent.h"
#include "talo/state/AcquisitionState.h"
#include "talo/state/SamplingState.h"

namespace talo {
struct Talo;
}

namespace talo::acquisition {

// Initialises the loop and runs it; returns only by ending the program.
[[noreturn]] void StartAcquisition(Talo& talo);
// At every end of the program, before the feeds stop: the sampler takes no
// more points, and those it staged go to the point feed's subscribers.
void StopSampler(Talo& talo);
// The sampler as a listener of the station events: a change of the
// conversions per point (F3) is followed from the next point taken, before
// the feeds restart at the new rate.
void FollowStationEvent(Talo& talo, const events::StationEvent& event);

// Where the data points come from, chosen once from the operating mode and
// the converter type: the random walk, the replay of an event file, or one
// converter (its routine or driver). The sampler takes every point through
// it and never looks at the mode for a point.
PointSource ChoosePointSource(const StationSettings& settings);

// The conversions one data point takes on the machine's schedule: one for
// RANDOM and for converter type 4, SamplesPerDataPoint (at least 1) else.
int ConversionsPerPoint(const StationSettings& settings);
// The same with `samplesPerDataPoint` for the settings' own (the sampler's copy).
int ConversionsPerPoint(const StationSettings& settings, std::int16_t samplesPerDataPoint);
// The points of one seismometer a second (Hz): the seismometers are read in
// turn, each point taking its conversions at `rate_hz` conversions a second.
double SeismometerPointRate_hz(const StationSettings& settings, double rate_hz);

// The loop's data point of seismometer s (CurrentAddress, CurrentChannel,
// CurrentSlotIndex): the sampler's next point into PointValue, with the rate
// count, the replay's passes and the extremes. The seismometers come in turn,
// as the sampler takes them.
void TakeDataPoint(Talo& talo, int seismometer);

// Counts one monitored point into AboveCount or BelowCount, with the
// immediate alarm, the replay report and the data-trace fields.
void DetectionStep(Talo& talo, std::int16_t value);
bool EventCondition(const Talo& talo);
// The event becomes pending (EventPending), whichever trigger fired: the
// station event kEventPending is raised once, and with an STA/LTA trigger the
// immediate alarm starts (the count trigger's starts on its counts, as ever).
// Nothing more while it is pending already.
void MakeEventPending(Talo& talo);
// Both counts exceed the threshold (compared as signed 32-bit values).
bool EventCondition(std::int32_t aboveCount, std::int32_t belowCount,
                    std::int16_t sampleCountToSaveFile);

// The loop's save of a recorded event: the files written (eventfiles::SaveEvent),
// the saved event raised to its listeners (the list entry, the alarm, the
// feeds), and the end when F10 asked to quit after the save.
void SaveRecordedEvent(Talo& talo);

}  // namespace talo::acquisition
