#include "talo/eventfiles/SaveEvent.h"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/ProgramEnd.h"
#include "talo/display/Commands.h"
#include "talo/display/Screen.h"
#include "talo/eventfiles/EventFile.h"
#include "talo/eventfiles/FileNames.h"
#include "talo/events/Publishing.h"
#include "talo/services/ActivityLog.h"
#include "talo/services/ErrorSeam.h"
#include "talo/state/Talo.h"

namespace talo::eventfiles {

namespace {

constexpr int kDateLineCursorRow = 17;
constexpr int kDosCommandLegend = 5;  // the F5 line is rewritten after a save
constexpr double kPercent = 100;
constexpr std::size_t kDateCharacters = 5;       // "MM-DD"
constexpr std::size_t kShortTimeCharacters = 5;  // "HH:MM"
constexpr std::size_t kLongTimeCharacters = 2;   // "HH"

std::string MarkOrientation(std::string name, int seismometerCount, int orientationPosition) {
    if (seismometerCount > 1 && orientationPosition > 0 &&
        static_cast<std::size_t>(orientationPosition) <= name.size()) {
        name[static_cast<std::size_t>(orientationPosition - 1)] = '*';
    }
    return name;
}

// Returns the files written, each with the path it went to.
std::vector<std::string> WriteAndLogFiles(Talo& talo) {
    std::vector<std::string> written;
    for (int s = 0; s < talo.settings.SeismometerCount; ++s) {
        talo.machine.CheckPointIfDue();
        ChooseEventFileName(talo, s);
        const std::string& name = talo.naming.EventFileNames[static_cast<std::size_t>(s)];
        // A retry writes the whole file again, into SavePath as it is then.
        services::WithErrorHandler(talo, services::ErrorPlace::kEventFileWrite, [&] {
            WriteEventFile(talo, talo.settings.SavePath + name,
                           talo.acquisition.sampleArrays[static_cast<std::size_t>(s)],
                           talo.acquisition.RecordedEnd);
        });
        services::LogActivity(talo, "Saved file " + talo.settings.SavePath + name);
        written.push_back(talo.settings.SavePath + name);
    }
    return written;
}

void PublishSavedEvent(Talo& talo, std::vector<std::string> files) {
    events::StationEvent saved;
    saved.kind = events::StationEventKind::kEventSaved;
    saved.files = std::move(files);
    events::PublishStationEvent(talo, std::move(saved));
}

void AddListEntry(Talo& talo, double peak) {
    const StationSettings& settings = talo.settings;
    SavedFileList& list = talo.savedFiles;
    const bool shortNames = settings.FileNameDisplay == kFileNameDisplayShort;
    const std::string displayName =
        ListedName(talo.naming.EventFileNames[0], settings.FileNameDisplay,
                   settings.SeismometerCount, talo.naming.OrientationPosition);
    if (list.RecordedCount < kSavedFileListCapacity) {
        ++list.RecordedCount;
        SavedFileEntry& entry = list.entries[static_cast<std::size_t>(list.RecordedCount)];
        entry.DisplayName = displayName;
        // The expansion sets OrientationPosition for seismometer 0's name.
        std::string fullName = ExpandFileNamePattern(talo, 0, talo.settings.SequenceNumber);
        entry.FullName = MarkOrientation(std::move(fullName), settings.SeismometerCount,
                                         talo.naming.OrientationPosition);
        entry.EventDate = talo.acquisition.cycleDate.text.substr(0, kDateCharacters);
        entry.EventTime = talo.acquisition.cycleTimeText.substr(
            0, shortNames ? kShortTimeCharacters : kLongTimeCharacters);
        entry.PeakPercent = static_cast<float>(peak);
    }
    if (list.ShownCount < kSavedFileListShown) {
        ++list.ShownCount;
        display::DrawListEntry(talo, list.ShownCount);
        if (list.ShownCount == 1) {
            list.MarkedEntry = 1;
            display::DrawMarker(talo);
        }
    }
}

void SoundAlarm(Talo& talo, double peak) {
    const StationSettings& settings = talo.settings;
    if (peak > settings.AlarmLevel && !talo.acquisition.AlarmStarted) {
        if (settings.BeepOnFileSave == "ALARM" && !talo.commands.AlarmSounding) {
            display::StartAlarmTimer(talo);
        } else if (settings.BeepOnFileSave == "YES") {
            events::StationEvent alarm;
            alarm.kind = events::StationEventKind::kAlarmStarted;
            events::PublishStationEvent(talo, std::move(alarm));
            display::AlarmHandler(talo);
        }
    }
    talo.acquisition.AlarmStarted = false;
}

}  // namespace

double EventPeak(const StationSettings& settings, const AcquisitionState& acquisition) {
    const int null = settings.AdcValueAtZeroVolts;
    // The range is a 16-bit difference, as the station's words are.
    const auto range = static_cast<double>(
        static_cast<std::int16_t>(settings.AdcValueAtMaxVolts - settings.AdcValueAtZeroVolts));
    double eventPeak = 0;
    if (range == 0) return eventPeak;
    for (int s = 0; s < settings.SeismometerCount; ++s) {
        const auto at = static_cast<std::size_t>(s);
        const double up = std::abs(acquisition.SeismometerMaximum[at] - null) * kPercent / range;
        const double down = std::abs(acquisition.SeismometerMinimum[at] - null) * kPercent / range;
        const double larger = down > up ? down : up;
        if (larger > eventPeak) eventPeak = larger;
    }
    return eventPeak;
}

std::string ListedName(std::string_view name, std::string_view fileNameDisplay,
                       int seismometerCount, int orientationPosition) {
    std::string listed(name);
    if (fileNameDisplay == kFileNameDisplayShort) listed = listed.substr(0, listed.find('.'));
    return MarkOrientation(std::move(listed), seismometerCount, orientationPosition);
}

namespace {

void EndIfAskedToQuitAfterTheSave(Talo& talo) {
    if (!talo.settings.QuitAfterSave) return;
    services::LogActivity(talo, "TALO Ended");
    platform::EndProgram(platform::kExitOrdinary);
}

}  // namespace

void SaveEvent(Talo& talo) {
    StationSettings& settings = talo.settings;
    AcquisitionState& acquisition = talo.acquisition;

    PublishSavedEvent(talo, WriteAndLogFiles(talo));
    acquisition.FirstHalfSinceSave = true;
    EndIfAskedToQuitAfterTheSave(talo);

    // The follow-ups start with a check point: a key pressed while the files
    // were written (a disk-error dialog waits for its answers) runs here.
    talo.machine.CheckPointIfDue();
    display::DrawLegendLine(talo, kDosCommandLegend);
    talo.machine.Screen().Locate(kDateLineCursorRow, 1);
    display::DrawDateLine(talo);

    const double peak = EventPeak(settings, acquisition);
    AddListEntry(talo, peak);

    acquisition.AboveCount = 0;
    acquisition.BelowCount = 0;
    acquisition.CurrentHalf = 0;
    acquisition.FirstHalfSinceSave = true;
    SoundAlarm(talo, peak);
    // An F10 answered "save, then quit" at a check point of the follow-ups
    // comes after the test above; the next cycle would clear it unheard.
    EndIfAskedToQuitAfterTheSave(talo);
}

}  // namespace talo::eventfiles
