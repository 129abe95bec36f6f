// The saved-file list on rows 16 to 21: three blocks of six entries, each
// with its marker column in front.

#include <string>

#include "common/templates/Template.h"
#include "talo/display/Screen.h"
#include "talo/state/Talo.h"

namespace talo::display {

namespace {

constexpr int kFrameRow = 15;
constexpr int kEntriesPerBlock = kFileListLastRow - kFileListFirstRow + 1;  // 6
constexpr int kBlockWidth = 26;
// The third block sits one column further right, clear of the frame line in
// column 53.
constexpr int kSkipFrameAbove = 40;
constexpr int kLastBlockOffset = 64;
constexpr float kLongPeakLimit = 99;

// The frame of the list: a line above it (row 15), one below it (row 22), and
// the two between the blocks, in the blank columns 26 and 53 of rows 16 to 21.
struct FrameLine {
    int x0, y0, x1, y1;
};
constexpr FrameLine kListFrameLines[] = {
    {0, 116, 635, 116},
    {203, 120, 203, 167},
    {416, 120, 416, 167},
    {0, 171, 635, 171},
};

// The block offset of the next block: 0, 26, 53, then 0 again.
int NextBlockOffset(int offset) {
    offset += kBlockWidth;
    if (offset > kSkipFrameAbove) ++offset;
    if (offset > kLastBlockOffset) offset = 0;
    return offset;
}

void PutAt(Talo& talo, int row, int column, char code) {
    platform::DisplayState& screen = talo.machine.Screen();
    screen.Locate(row, column);
    screen.PutCode(static_cast<std::uint8_t>(code));
}

// The marked entry's marker position, when an entry is marked.
bool MarkerPosition(const Talo& talo, ListPosition& position) {
    const SavedFileList& list = talo.savedFiles;
    if (list.MarkedEntry < 1 || list.MarkedEntry > kSavedFileListShown) return false;
    position = ListEntryPosition(list.MarkedEntry);
    return true;
}

}  // namespace

ListPosition ListEntryPosition(int entry) {
    const int block = (entry - 1) / kEntriesPerBlock;
    ListPosition position;
    position.row = kFileListFirstRow + (entry - 1) % kEntriesPerBlock;
    int offset = 0;
    for (int b = 0; b < block; ++b) offset = NextBlockOffset(offset);
    position.textColumn = offset + 2;
    position.markerColumn = offset + 1;
    return position;
}

std::string ListEntryText(SavedFileEntry& entry, std::string_view fileNameDisplay) {
    if (fileNameDisplay == kFileNameDisplayLong) {
        // Long names leave room for two digits only; the entry keeps the cut value.
        if (entry.PeakPercent > kLongPeakLimit) entry.PeakPercent = kLongPeakLimit;
        return common::FillTemplate(
            "& & & ##", {entry.DisplayName, entry.EventDate, entry.EventTime, entry.PeakPercent});
    }
    return common::FillTemplate(
        "& & & ###", {entry.DisplayName, entry.EventDate, entry.EventTime, entry.PeakPercent});
}

void DrawListEntry(Talo& talo, int entry) {
    SavedFileList& list = talo.savedFiles;
    platform::DisplayState& screen = talo.machine.Screen();
    screen.Locate(list.NextEntryRow, list.NextEntryColumnOffset + 2);
    screen.Print(ListEntryText(list.entries.at(static_cast<std::size_t>(entry)),
                               talo.settings.FileNameDisplay));
    ++list.NextEntryRow;
    if (list.NextEntryRow > kFileListLastRow) {
        list.NextEntryRow = kFileListFirstRow;
        list.NextEntryColumnOffset = NextBlockOffset(list.NextEntryColumnOffset);
    }
}

void DrawFileList(Talo& talo) {
    SavedFileList& list = talo.savedFiles;
    list.NextEntryRow = kFileListFirstRow;
    list.NextEntryColumnOffset = 0;
    for (int entry = 1; entry <= list.ShownCount; ++entry) DrawListEntry(talo, entry);
}

void ClearFileList(Talo& talo) {
    platform::DisplayState& screen = talo.machine.Screen();
    screen.SetWindow(kFileListFirstRow, kFileListLastRow);
    screen.Clear();
    screen.ResetWindow();
    DrawListFrame(talo);
}

void DrawListFrame(Talo& talo) {
    platform::DisplayState& screen = talo.machine.Screen();
    screen.Locate(kFrameRow, 1);
    // The four frame lines are graphics; the text screen only takes the cursor.
    if (!talo.settings.GraphicsEnabled) return;
    platform::Bitmap& pixels = screen.Pixels();
    for (const FrameLine& line : kListFrameLines) {
        pixels.Line(line.x0, line.y0, line.x1, line.y1, true);
    }
}

void DrawMarker(Talo& talo) {
    ListPosition position;
    if (MarkerPosition(talo, position)) {
        PutAt(talo, position.row, position.markerColumn, kPointerCode);
    }
}

void EraseMarker(Talo& talo) {
    ListPosition position;
    if (MarkerPosition(talo, position)) PutAt(talo, position.row, position.markerColumn, ' ');
}

}  // namespace talo::display
