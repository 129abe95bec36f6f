#pragma once
// The activity log, the warning tone and the system date reader.

#include <cstdint>
#include <string>
#include <string_view>

namespace talo {
struct Talo;
}

namespace talo::startup {

// The system date and the values derived from it.
struct SystemDate {
    std::string DateText;   // "MM-DD-YYYY"
    std::string YearText;   // 4 characters
    std::string MonthText;  // 2 characters
    std::string DayText;    // 2 characters
    int Year = 0;
    int Month = 0;
    int Day = 0;  // 0 before the first reading
};

// The date values of a "MM-DD-YYYY" text.
SystemDate DateFromText(std::string_view dateText);

// Reads the system date into talo.date; a day other than the one of the previous
// reading (always the first reading) resets the file-name SequenceNumber to 0.
void ReadSystemDate(Talo& talo);

// The record line of the activity log: "MM-DD-YYYY HH:MM:SS message".
std::string ActivityRecord(std::string_view dateText, std::string_view timeText,
                           std::string_view message);

// Writes one record to the activity log (the file ActivityLogFile, or the printer
// for "LPT1:") when ActivityLog is "YES"; the file is open only within the call.
// A failure goes to the run-time error handler.
void LogActivity(Talo& talo, std::string_view message);

// The warning tone: 440 Hz for 2 clock ticks.
void Beep(Talo& talo);

}  // namespace talo::startup
