/*
 * Writes one event file per seismometer, logs each one, and returns a record of the paths and the
 * event's peak. Every file gets its name, is written and is logged before the next seismometer's
 * turn, so a later name search already finds the earlier files on disk. Once all are written, the
 * program ends if the settings ask for it; otherwise the peak is computed and the acquisition
 * counters go back to their starting values. Two text helpers shape a file name for listing.
 */
#include "talo/eventfiles/SaveEvent.h"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/ProgramEnd.h"
#include "talo/eventfiles/EventFile.h"
#include "talo/eventfiles/FileNames.h"
#include "talo/services/ActivityLog.h"
#include "talo/services/ErrorSeam.h"
#include "talo/state/Talo.h"

namespace talo::eventfiles {

namespace {

constexpr double kPercent = 100;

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
        // SavePath is read again here because the error handler can change it before a retry; the
        // log then names the folder that took the file.
        services::LogActivity(talo, "Saved file " + talo.settings.SavePath + name);
        written.push_back(talo.settings.SavePath + name);
    }
    return written;
}

}  // namespace

// Largest swing from the zero value, in percent of the span from zero to maximum volts. With zero
// 2000 and maximum 4000, extremes of 2500 and 1000 give 25 and 50, so 50.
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

// The position counts from 1; 0 or one past the end leaves the name alone. Position 8 turns
// QDATA01Z.STA into QDATA01*.STA.
std::string MarkOrientation(std::string name, int seismometerCount, int orientationPosition) {
    if (seismometerCount > 1 && orientationPosition > 0 &&
        static_cast<std::size_t>(orientationPosition) <= name.size()) {
        name[static_cast<std::size_t>(orientationPosition - 1)] = '*';
    }
    return name;
}

std::string ListedName(std::string_view name, std::string_view fileNameDisplay,
                       int seismometerCount, int orientationPosition) {
    std::string listed(name);
    // Without a dot, find returns npos and the whole name stays.
    if (fileNameDisplay == kFileNameDisplayShort) listed = listed.substr(0, listed.find('.'));
    return MarkOrientation(std::move(listed), seismometerCount, orientationPosition);
}

void EndIfAskedToQuitAfterTheSave(Talo& talo) {
    if (!talo.settings.QuitAfterSave) return;
    services::LogActivity(talo, "TALO Ended");
    platform::EndProgram(platform::kExitOrdinary);
}

events::StationEvent SaveEvent(Talo& talo) {
    AcquisitionState& acquisition = talo.acquisition;

    events::StationEvent saved;
    saved.kind = events::StationEventKind::kEventSaved;
    saved.files = WriteAndLogFiles(talo);
    // Set ahead of the check point, so a key handled there already sees it.
    acquisition.FirstHalfSinceSave = true;
    EndIfAskedToQuitAfterTheSave(talo);

    // The follow-ups start with a check point: a key pressed while the files
    // were written (a disk-error dialog waits for its answers) runs here.
    talo.machine.CheckPointIfDue();
    saved.peak = EventPeak(talo.settings, acquisition);

    acquisition.AboveCount = 0;
    acquisition.BelowCount = 0;
    acquisition.CurrentHalf = 0;
    acquisition.FirstHalfSinceSave = true;
    return saved;
}

}  // namespace talo::eventfiles
