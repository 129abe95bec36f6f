#pragma once
// The activity log, the warning tone and the system date reader.

#include <cstdint>
#include <string>
#include <string_view>

#include "talo/state/SystemDate.h"

namespace platform {
class Clock;
}
namespace talo {
struct Talo;
}

namespace talo::services {

// The date values of a "MM-DD-YYYY" text.
SystemDate DateFromText(std::string_view dateText);

// Reads the system date into talo.date; a day other than the one of the previous
// reading (always the first reading) resets the file-name SequenceNumber to 0.
void ReadSystemDate(Talo& talo);
// The same from `clock` (the loop's clock: the date of its points).
void ReadSystemDate(Talo& talo, const platform::Clock& clock);

// The record line of the activity log: "MM-DD-YYYY HH:MM:SS message".
std::string ActivityRecord(std::string_view dateText, std::string_view timeText,
                           std::string_view message);

// Writes one record to the activity log (the file ActivityLogFile, or the printer
// for "LPT1:") when ActivityLog is "YES"; the file is open only within the call.
// A failure goes to the run-time error handler.
void LogActivity(Talo& talo, std::string_view message);

// The warning tone: 440 Hz for 2 clock ticks.
void Beep(Talo& talo);

}  // namespace talo::services
