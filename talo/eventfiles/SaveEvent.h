#pragma once
// Saving a recorded event: one file per seismometer, the log lines, the list
// entry, the peak and the alarm. Returns to the acquisition loop, which goes
// on with half-buffer A, or ends the program (quit after save, abort).

#include <string>
#include <string_view>

namespace talo {
struct Talo;
struct StationSettings;
struct AcquisitionState;
}  // namespace talo

namespace talo::eventfiles {

// Writes the event's files and carries out every follow-up; returns to the
// loop (CurrentHalf 0, counts 0, FirstHalfSinceSave set) or ends the program.
void SaveEvent(Talo& talo);

// The event's peak amplitude in per cent of full scale: the largest distance of
// any seismometer's extremes from AdcValueAtZeroVolts, over AdcValueAtMaxVolts -
// AdcValueAtZeroVolts. 0 when that range is 0 (which the input set-up refuses).
double EventPeak(const StationSettings& settings, const AcquisitionState& acquisition);

// The name as the list shows it: cut before its first "." for the short display
// code "S", and "*" at orientationPosition when more than one seismometer records.
std::string ListedName(std::string_view name, std::string_view fileNameDisplay,
                       int seismometerCount, int orientationPosition);

}  // namespace talo::eventfiles
