#pragma once
// The event files saved in this run, as listed on the monitoring screen.
// Entries are held at indices 1 to 200; the first 18 are shown.

#include <array>
#include <string>

#include "talo/state/StationSettings.h"

namespace talo {

struct SavedFileEntry {
    std::string DisplayName;  // as listed: without extension when names are short
    std::string FullName;     // the complete name without path, "*" for the orientation
    std::string EventDate;    // "MM-DD"
    std::string EventTime;    // "HH:MM" (short names) or "HH" (long names)
    float PeakPercent = 0;    // peak amplitude in per cent of full scale
};

struct SavedFileList {
    std::array<SavedFileEntry, kSavedFileListCapacity + 1> entries;  // index 0 unused
    int RecordedCount = 0;
    int ShownCount = 0;
    int MarkedEntry = 0;
    int NextEntryRow = kFileListFirstRow;
    int NextEntryColumnOffset = 0;  // 0, 26 or 53
};

}  // namespace talo
