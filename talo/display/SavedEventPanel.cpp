// The status panel and the file list follow the station's events: after a
// save, the F5 legend line and the date line are drawn anew and the event gets
// its entry in the saved-file list (and on the screen while there is room); a
// new save path shows in the F6 legend line.

#include <cstddef>
#include <string>
#include <utility>

#include "talo/display/SavedEventPanel.h"
#include "talo/display/Screen.h"
#include "talo/eventfiles/FileNames.h"
#include "talo/eventfiles/SaveEvent.h"
#include "talo/state/Talo.h"

namespace talo::display {

namespace {

constexpr int kDateLineCursorRow = 17;
constexpr int kDosCommandLegend = 5;             // the F5 line is rewritten after a save
constexpr int kSavePathLegend = 6;               // the F6 line shows the save path
constexpr std::size_t kDateCharacters = 5;       // "MM-DD"
constexpr std::size_t kShortTimeCharacters = 5;  // "HH:MM"
constexpr std::size_t kLongTimeCharacters = 2;   // "HH"

void AddListEntry(Talo& talo, double peak) {
    const StationSettings& settings = talo.settings;
    SavedFileList& list = talo.savedFiles;
    const bool shortNames = settings.FileNameDisplay == kFileNameDisplayShort;
    const std::string displayName =
        eventfiles::ListedName(talo.naming.EventFileNames[0], settings.FileNameDisplay,
                               settings.SeismometerCount, talo.naming.OrientationPosition);
    if (list.RecordedCount < kSavedFileListCapacity) {
        ++list.RecordedCount;
        SavedFileEntry& entry = list.entries[static_cast<std::size_t>(list.RecordedCount)];
        entry.DisplayName = displayName;
        // The expansion sets OrientationPosition for seismometer 0's name.
        std::string fullName =
            eventfiles::ExpandFileNamePattern(talo, 0, talo.settings.SequenceNumber);
        entry.FullName = eventfiles::MarkOrientation(std::move(fullName), settings.SeismometerCount,
                                                     talo.naming.OrientationPosition);
        entry.EventDate = talo.acquisition.cycleDate.text.substr(0, kDateCharacters);
        entry.EventTime = talo.acquisition.cycleTimeText.substr(
            0, shortNames ? kShortTimeCharacters : kLongTimeCharacters);
        entry.PeakPercent = static_cast<float>(peak);
    }
    if (list.ShownCount < kSavedFileListShown) {
        ++list.ShownCount;
        DrawListEntry(talo, list.ShownCount);
        if (list.ShownCount == 1) {
            list.MarkedEntry = 1;
            DrawMarker(talo);
        }
    }
}

}  // namespace

void ShowStationEvent(Talo& talo, const events::StationEvent& event) {
    switch (event.kind) {
        case events::StationEventKind::kEventSaved:
            DrawLegendLine(talo, kDosCommandLegend);
            talo.machine.Screen().Locate(kDateLineCursorRow, 1);
            DrawDateLine(talo);
            AddListEntry(talo, event.peak);
            break;
        case events::StationEventKind::kSavePathChanged:
            // Inside the disk-error dialog's window the dialog draws it when
            // the window closes.
            if (!talo.commands.MessageWindowOpen) DrawLegendLine(talo, kSavePathLegend);
            break;
        default:
            break;
    }
}

}  // namespace talo::display
