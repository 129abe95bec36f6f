#pragma once
// The monitoring screen: where every item of the status panel goes and which
// operation rewrites it. Each operation starts with a check point.
//
// With GraphicsEnabled the screen runs in the 640 by 200 graphics mode, the
// text drawn into it: the plot frame with the trace (talo/display/Plotter.h),
// the data banner on its top edge, the null-zone marks and the frame lines of
// the file list. The text screen shows a notice where the frame would be.

#include <string>
#include <string_view>

#include "talo/state/SavedFileList.h"
#include "talo/state/StationSettings.h"

namespace talo {
struct Talo;
}

namespace talo::display {

void DrawMonitoringScreen(Talo& talo);      // clears and redraws the whole screen
void DrawHeader(Talo& talo);                // row 1 from column 28, row 2 location line
void DrawDateLine(Talo& talo);              // row 1, column 1: date and day of the year
void DrawClock(Talo& talo);                 // row 1, column 18: "HH:MM"
void DrawDeviceLine(Talo& talo);            // row 1, column 51: the monitored seismometer
void DrawLegendLine(Talo& talo, int key);   // the legend line of F<key>, key 1 to 10
void DrawListFrame(Talo& talo);             // the file-list lines (graphics only)
void DrawListEntry(Talo& talo, int entry);  // entry at the next position, then advance
void DrawFileList(Talo& talo);              // every shown entry
void ClearFileList(Talo& talo);             // blanks rows 16 to 21
void DrawMarker(Talo& talo);                // character 0x10 before the marked entry
void EraseMarker(Talo& talo);
void ClearPromptLine(Talo& talo);      // 76 blanks at row 23, column 1
void DrawBufferIndicator(Talo& talo);  // row 2, column 79: "A", "B" or "Q"
// "Sampling Rate: ###.# /sec" on row 3 from the points counted since the last
// display; a rate worked out is raised as a station event.
void ShowSamplingRate(Talo& talo);

// The message window of the disk-error dialog. The graphics screen confines
// the dialog to the file-list rows (the warning tone, the screen image saved,
// rows 16 to 21 cleared) and closing draws the screen image back; the text
// screen lets the dialog print where the cursor is (MessageWindowOpen stays
// 0), and closing draws the monitoring screen anew.
void OpenMessageWindow(Talo& talo);
void CloseMessageWindow(Talo& talo);

// ---------------------------------------------------------------- texts and positions
// The rules of the panel as pure functions; the Draw operations write them.

inline constexpr char kPointerCode = '\x10';  // the right-pointing triangle

// Row 2: "Loc: " name (15) " (" ID (3) ")  Lat: " ... "Long: " ..., 62 characters.
std::string LocationLine(const StationSettings& settings);
// Row 1 from column 51: "Addr► ### Chan► ### Orient► &" of the slot.
std::string DeviceLine(const SeismometerSlot& slot);
// Row 1: "MM-DD-YYYY (JJJ)" from a system date text "MM-DD-YYYY".
std::string DateLine(std::string_view dateText);
// The legend text of a user command: prefix ("F8 ", "F9 ") + the command with
// a blank appended and every " / " shown as " <File> ", cut to 25 characters.
std::string UserCommandLabel(std::string_view prefix, std::string_view command);
// The text of legend line F<key> (key 1 to 10); empty for F9 without UserCommand2.
std::string LegendText(const StationSettings& settings, int key);
// The text of a saved-file entry: "& & & ###", or "& & & ##" for long names,
// where a PeakPercent above 99 becomes 99 in the entry itself.
std::string ListEntryText(SavedFileEntry& entry, std::string_view fileNameDisplay);

// Where entry i (1 to 18) of the saved-file list stands.
struct ListPosition {
    int row = 0;           // 16 to 21
    int textColumn = 0;    // 2, 28 or 55
    int markerColumn = 0;  // 1, 27 or 54
};
ListPosition ListEntryPosition(int entry);

}  // namespace talo::display
