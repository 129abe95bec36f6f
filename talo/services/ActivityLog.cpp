/*
 * Reads the station's date and writes its activity log, both from the machine's clock unless the
 * caller passes another to ReadSystemDate. DateFromText splits the date text, and ReadSystemDate
 * compares its day with the previous one. LogActivity composes a line with ActivityRecord and
 * appends it under the run-time error handler.
 */
#include "talo/services/ActivityLog.h"

#include "common/templates/Number.h"
#include "talo/services/ErrorSeam.h"
#include "talo/state/Talo.h"

namespace talo::services {

namespace {

constexpr int kWarningTone_hz = 440;
constexpr double kWarningToneTicks = 2;

int TextValue(std::string_view text) {
    return static_cast<int>(common::RoundHalfEven(common::NumberValue(text)));
}

}  // namespace

SystemDate DateFromText(std::string_view dateText) {
    SystemDate date;
    date.DateText = std::string(dateText);
    // A shorter text keeps just DateText, as substr throws when it starts past the end.
    // "03-27-2026" gives month 3, day 27 and year 2026.
    if (dateText.size() < 10) return date;
    date.MonthText = std::string(dateText.substr(0, 2));
    date.DayText = std::string(dateText.substr(3, 2));
    date.YearText = std::string(dateText.substr(6, 4));
    date.Month = TextValue(date.MonthText);
    date.Day = TextValue(date.DayText);
    date.Year = TextValue(date.YearText);
    return date;
}

void ReadSystemDate(Talo& talo) {
    ReadSystemDate(talo, talo.machine.GetClock());
}

void ReadSystemDate(Talo& talo, const platform::Clock& clock) {
    // Saved before talo.date is overwritten, or the change of day could not be seen.
    const int previousDay = talo.date.Day;
    talo.date = DateFromText(clock.DateText());
    if (talo.date.Day != previousDay) talo.settings.SequenceNumber = 0;
}

std::string ActivityRecord(std::string_view dateText, std::string_view timeText,
                           std::string_view message) {
    std::string record(dateText);
    record += ' ';
    record += timeText;
    record += ' ';
    record += message;
    return record;
}

void LogActivity(Talo& talo, std::string_view message) {
    if (talo.settings.ActivityLog != "YES") return;
    WithErrorHandler(talo, ErrorPlace::kActivityLogLine, [&] {
        // The clock is read inside the operation, so a retry stamps the record with the time of
        // that attempt.
        platform::Clock& clock = talo.machine.GetClock();
        const std::string record = ActivityRecord(clock.DateText(), clock.TimeText(), message);
        // "LPT1:" sends the record to the printer; Files knows the device name.
        talo.machine.GetFiles().AppendLine(talo.settings.ActivityLogFile, record);
    });
}

void Beep(Talo& talo) {
    talo.machine.Tone(kWarningTone_hz, kWarningToneTicks);
}

}  // namespace talo::services
