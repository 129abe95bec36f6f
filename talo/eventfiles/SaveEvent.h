#pragma once
// Saving a recorded event: one file per seismometer, their log lines and the
// peak. Returns the saved event to the acquisition loop, which raises it (the
// list entry, the alarm and the feeds follow it as its listeners) and goes on
// with half-buffer A, or ends the program (quit after save, abort).

#include <string>
#include <string_view>

#include "talo/events/StationEvent.h"

namespace talo {
struct Talo;
struct StationSettings;
struct AcquisitionState;
}  // namespace talo

namespace talo::eventfiles {

// Writes the event's files and logs each; returns the saved event (its files
// as logged and its peak) with CurrentHalf 0, the counts 0 and
// FirstHalfSinceSave set, or ends the program when F10 asked to quit after
// the save. The check point after the files runs before it returns.
events::StationEvent SaveEvent(Talo& talo);

// Ends the program, "TALO Ended" logged, when F10 asked to quit after the
// save; the loop asks once more after the saved event's listeners, where an
// F10 may have been answered.
void EndIfAskedToQuitAfterTheSave(Talo& talo);

// The event's peak amplitude in per cent of full scale: the largest distance of
// any seismometer's extremes from AdcValueAtZeroVolts, over AdcValueAtMaxVolts -
// AdcValueAtZeroVolts. 0 when that range is 0 (which the input set-up refuses).
double EventPeak(const StationSettings& settings, const AcquisitionState& acquisition);

// `name` with "*" at orientationPosition when more than one seismometer records.
std::string MarkOrientation(std::string name, int seismometerCount, int orientationPosition);

// The name as the list shows it: cut before its first "." for the short display
// code "S", and "*" at orientationPosition when more than one seismometer records.
std::string ListedName(std::string_view name, std::string_view fileNameDisplay,
                       int seismometerCount, int orientationPosition);

}  // namespace talo::eventfiles
