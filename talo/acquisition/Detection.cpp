// Event detection: the null zone, the per-point count, the immediate alarm, the
// replay report and the data-trace fields; the time of day and the sampling
// rate shown on row 3.

#include <cstdint>
#include <limits>
#include <string>

#include "common/stationmeta/StationMetadata.h"
#include "common/templates/Number.h"
#include "common/templates/Template.h"
#include "platform/Machine.h"
#include "talo/acquisition/Acquisition.h"
#include "talo/display/Commands.h"
#include "talo/display/Screen.h"
#include "talo/events/Dispatcher.h"
#include "talo/services/ActivityLog.h"
#include "talo/state/Talo.h"

namespace talo::acquisition {

namespace {

constexpr int kDataTraceFirstRow = 2;
constexpr int kDataTraceLastRow = 4;
// The three trace templates are each 25 characters long, for example 14 + 6 + 5 for the sample
// value, so this many blanks cover a whole row of the trace.
constexpr int kDataTraceWidth = 25;
constexpr int kReplayReportRow = 16;

// The replayed sample number of the current point's first file sample, counting
// the file's first sample (word 100) as 1.
constexpr int kReplaySampleNumberOffset = 98;

// Widens to 64 bits for the template values; the braces make the compiler refuse any conversion
// that could lose digits.
std::int64_t Whole(std::int32_t value) {
    return std::int64_t{value};
}

// Holds the caller until a key is pressed. ReplayPosition already stands on the point's last word,
// so the number of its first word comes from subtracting the point's length: with 4 samples per
// point read from words 100 to 103, 103 - 4 - 98 = 1.
void ShowReplayReport(Talo& talo, std::int16_t value) {
    const StationSettings& settings = talo.settings;
    AcquisitionState& acquisition = talo.acquisition;
    platform::DisplayState& screen = talo.machine.Screen();
    services::Beep(talo);
    screen.Locate(kReplayReportRow, 1);
    screen.PrintLine(
        common::FillTemplate("Quake detected at sample no. ##### (sample value is #####)",
                             {Whole(acquisition.ReplayPosition - settings.SamplesPerDataPoint -
                                    kReplaySampleNumberOffset),
                              Whole(value)}));
    screen.PrintLine(
        common::FillTemplate("PCT.CHANGE: ##   TRIGGER THRESHOLD: #####  CONV/SAMPLE: ####",
                             {settings.NoiseRangeToIgnore, Whole(settings.SampleCountToSaveFile),
                              Whole(settings.SamplesPerDataPoint)}));
    screen.PrintLine(common::FillTemplate(
        "ADCMIN=#####  ADCNULL=#####  ADCMAX=#####",
        {Whole(settings.AdcValueAtMinVolts), Whole(settings.AdcValueAtZeroVolts),
         Whole(settings.AdcValueAtMaxVolts)}));
    screen.PrintLine(
        common::FillTemplate("SAMPLES ABOVE NULL ZONE: ####   BELOW: #####",
                             {Whole(acquisition.AboveCount), Whole(acquisition.BelowCount)}));
    // Keeps the report to one per replay pass; BeginReplayPass clears the flag when the loop's
    // replay position goes back to the first sample.
    acquisition.DiagnosticShown = true;
    screen.Locate(kPromptRow, 1);
    screen.Print("Press any key to continue");
    talo.machine.WaitForKey();
}

void ShowDataTrace(Talo& talo, std::int16_t value) {
    const AcquisitionState& acquisition = talo.acquisition;
    const std::int32_t null = talo.settings.AdcValueAtZeroVolts;
    platform::DisplayState& screen = talo.machine.Screen();
    screen.Locate(kDataTraceFirstRow, 1);
    screen.Print(common::FillTemplate("Sample value: ######     ", {Whole(value)}));
    screen.Locate(kDataTraceFirstRow + 1, 1);
    screen.Print(common::FillTemplate(
        "Noise Zone:##### ->##### ",
        {Whole(null - acquisition.NoiseHalfWidth), Whole(null + acquisition.NoiseHalfWidth)}));
    screen.Locate(kDataTraceLastRow, 1);
    screen.Print(
        common::FillTemplate("Below:#####  Above:##### ",
                             {Whole(acquisition.BelowCount), Whole(acquisition.AboveCount)}));
    // F2 may switch the trace off right here; then the fields go at once.
    talo.machine.CheckPointIfDue();
    // The setting is read afresh from talo because the check just made may have changed it. The
    // header is drawn after the blanks so that they cannot cover it.
    if (!talo.settings.DataTraceOn) {
        for (int row = kDataTraceFirstRow; row <= kDataTraceLastRow; ++row) {
            screen.Locate(row, 1);
            screen.Print(std::string(kDataTraceWidth, ' '));
        }
        display::DrawHeader(talo);
    }
}

// An exact, case-sensitive match: with other text no alarm is started here, even when
// ImmediateAlarm is set.
bool AlarmWanted(const StationSettings& settings) {
    return settings.BeepOnFileSave == "ALARM" || settings.BeepOnFileSave == "IMMEDIATE";
}

}  // namespace

// Both counts must exceed the limit; reaching it, or passing it on one side alone, is not enough.
// With a limit of 20, counts of 21 and 21 give true, 21 and 20 give false.
bool EventCondition(std::int32_t aboveCount, std::int32_t belowCount,
                    std::int16_t sampleCountToSaveFile) {
    return aboveCount > sampleCountToSaveFile && belowCount > sampleCountToSaveFile;
}

bool EventCondition(const Talo& talo) {
    return EventCondition(talo.acquisition.AboveCount, talo.acquisition.BelowCount,
                          talo.settings.SampleCountToSaveFile);
}

// Does nothing while EventPending is still set, so repeated calls raise one station event. The
// alarm is started here only when talo.trigger is set; without it DetectionStep starts the alarm
// from the counts, and AlarmStarted keeps the two paths from starting it again.
void MakeEventPending(Talo& talo) {
    AcquisitionState& acquisition = talo.acquisition;
    if (acquisition.EventPending) return;
    acquisition.EventPending = true;
    const StationSettings& settings = talo.settings;
    if (talo.trigger && settings.ImmediateAlarm && !acquisition.AlarmStarted &&
        AlarmWanted(settings)) {
        display::StartAlarmTimer(talo);
        acquisition.AlarmStarted = true;
    }
    events::StationEvent pending;
    pending.kind = events::StationEventKind::kEventPending;
    // Without station metadata there is no trigger type to name, so the text falls back to the
    // plain count.
    pending.text =
        talo.feeds.metadata
            ? std::string(stationmeta::TriggerTypeName(talo.feeds.metadata->trigger.type))
            : "count";
    events::RaiseStationEvent(talo, std::move(pending));
}

// The counts are updated before the tests, so the current point can itself complete the event
// condition. One pair of counts serves every value passed in; they are not kept per seismometer.
void DetectionStep(Talo& talo, std::int16_t value) {
    AcquisitionState& acquisition = talo.acquisition;
    const StationSettings& settings = talo.settings;
    acquisition.sampleValue = value;
    // With a null of 2048 and a half width of 10, values 2038 to 2058 count nowhere, 2037 adds to
    // AboveCount and 2059 adds to BelowCount.
    const std::int32_t null = settings.AdcValueAtZeroVolts;
    // A value on a zone limit is inside the zone.
    if (value < null - acquisition.NoiseHalfWidth) ++acquisition.AboveCount;
    if (value > null + acquisition.NoiseHalfWidth) ++acquisition.BelowCount;

    // With an STA/LTA trigger the alarm starts when the event becomes pending.
    if (settings.ImmediateAlarm && !acquisition.AlarmStarted && !talo.trigger &&
        EventCondition(talo) && AlarmWanted(settings)) {
        display::StartAlarmTimer(talo);
        acquisition.AlarmStarted = true;
    }
    if (settings.OperatingMode == OperatingModeCode::kFile && !acquisition.DiagnosticShown &&
        EventCondition(talo)) {
        ShowReplayReport(talo, value);
    }
    if (settings.DataTraceOn) ShowDataTrace(talo, value);
}

}  // namespace talo::acquisition
