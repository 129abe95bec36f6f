// The monitoring screen in text mode: the texts of the status panel, the
// legend, the saved-file list with its positions and marker.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StationFixture.h"
#include "talo/display/Screen.h"

namespace talo {
namespace {

using talo_test::Station;

// A station as the options file of a small test site sets it up.
struct PanelStation {
    Station station;
    // A reference into `station`, so it has to stay declared after it: members are initialised in
    // declaration order and the constructor dereferences `station.talo`.
    Talo& talo;

    PanelStation() : talo(*station.talo) {
        // These values reappear in the expected rows of the whole-screen test, so changing one
        // here means changing the text there. UserCommand2 is not set, which is why row 13 is
        // expected blank.
        StationSettings& settings = talo.settings;
        settings.StationName = "Test Station";
        settings.StationID = "ABC";
        settings.LatitudeAbsolute = 47.5F;
        settings.LatitudeHemisphere = "N";
        settings.LongitudeAbsolute = 8.25F;
        settings.LongitudeHemisphere = "W";
        settings.SamplesPerDataPoint = 1;
        settings.NoiseRangeToIgnore = 10;
        // One backslash in memory, seven characters in all; the legend pads the path to ten, hence
        // the three spaces after it in the expected F6 line.
        settings.SavePathAsGiven = "QUAKES\\";
        settings.UserCommand1 = "ls -l /";
        talo.slots[0] = {.Address = 768, .Channel = 0, .Orientation = "Z"};
    }
    platform::DisplayState& Screen() { return station.machine->Screen(); }
    // For checks that ignore trailing blanks: a blank row compares equal to "", and leading spaces
    // count.
    std::string Row(int row) { return Screen().RowText(row); }
    // The text of `width` cells from (row, column), as stored (codes, not UTF-8).
    std::string Cells(int row, int column, int width) {
        // Screen columns count from 1 and string positions from 0. A width that runs past the
        // row's end gives a shorter string, not an error.
        return Screen().RowCodes(row).substr(static_cast<std::size_t>(column - 1),
                                             static_cast<std::size_t>(width));
    }
    // Fills the list only; nothing reaches the screen until DrawFileList is called. `count` must
    // fit in `entries`, and the tests here go up to 18.
    void AddEntries(int count) {
        SavedFileList& list = talo.savedFiles;
        for (int i = 1; i <= count; ++i) {
            // Entries are numbered from 1, so the index is `i` itself and element 0 is left alone.
            SavedFileEntry& entry = list.entries[static_cast<std::size_t>(i)];
            entry.DisplayName = "E" + std::to_string(i);
            entry.EventDate = "03-27";
            entry.EventTime = "14:37";
            // The peak equals the entry number, so a peak drawn beside the wrong name shows up in
            // the comparison.
            entry.PeakPercent = static_cast<float>(i);
        }
        list.RecordedCount = count;
        list.ShownCount = count;
        // 0 means that no entry is marked, which fits only an empty list.
        list.MarkedEntry = count > 0 ? 1 : 0;
    }
};

// ---------------------------------------------------------------- whole screen

TEST(MonitoringScreenTest, TextModeScreenHasEveryItemAndTheNotice) {
    PanelStation panel;
    // Leftover text from before the drawing. Rows 1 to 14 are compared in full and rows 15 to 25
    // must be empty, so any remnant of it fails the test.
    panel.Screen().Print("text of the start-up");
    display::DrawMonitoringScreen(panel.talo);

    // Each row as its 80 character codes, built from (column, text) pieces.
    auto line = [](std::vector<std::pair<int, std::string>> pieces) {
        // Each piece replaces as many blanks as it has characters, so the row stays 80 long as
        // long as the piece ends by column 80. The device text, 29 characters from column 51, ends
        // at column 79.
        std::string row(80, ' ');
        for (const auto& [column, text] : pieces) {
            row.replace(static_cast<std::size_t>(column - 1), text.size(), text);
        }
        return row;
    };
    // The first element is row 1. The day number in it is 31 + 28 + 27 = 86 for 27 March 2026,
    // written with three digits.
    const std::vector<std::string> expected = {
        line({{1, "03-27-2026 (086)"},
              {18, "14:37"},
              {28, "Taloscope V6.1f"},
              {51, "Addr\x10 768 Chan\x10   0 Orient\x10 Z"}}),
        line({{1, "Loc: Test Station    (ABC)  Lat:   47.500N   Long:    8.250W  "},
              {63, "Current Buffer\x10"}}),
        line({}),
        line({}),
        line({{1, "F1 Erase Marked File"}}),
        line({{1, "F2 Turn On Data Trace  "}}),
        line({{1, "F3 A/D Conv per samp   1"}}),
        line({{1, "F4 Null Range Width 10.0%"}}),
        line({{1, "F5 DOS Command"}, {38, " Graphics Adapter Not Installed"}}),
        line({{1, "F6 Save path: QUAKES\\   "}, {38, "or DisplayLines=0 option selected"}}),
        line({{1, "F7 Monitor Next Device"}}),
        line({{1, "F8 ls -l <File> "}}),
        line({}),
        line({{1, "F10 Safe Quit"}}),
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const int row = static_cast<int>(i) + 1;
        // RowCodes is used instead of Row so that trailing blanks are compared too.
        EXPECT_EQ(panel.Screen().RowCodes(row), expected[i]) << "row " << row;
    }
    for (int row = 15; row <= 25; ++row) EXPECT_EQ(panel.Row(row), "") << "row " << row;
}

// ---------------------------------------------------------------- texts

TEST(MonitoringScreenTest, LocationLineCutsPadsAndShowsTheHemispheres) {
    struct Case {
        const char* name;
        std::string stationName, stationId;
        float latitude, longitude;
        const char* latitudeHemisphere;
        const char* longitudeHemisphere;
        std::string expected;
    };
    // The coordinates go in as absolute values, so the hemisphere letter alone gives the side and
    // no minus sign appears. Three decimals are rounded, not cut: 179.9996 becomes 180.000 and
    // 12.3456 becomes 12.346.
    const std::vector<Case> cases = {
        {"south and zero east", "Demo", "XY", 35.25F, 0.0F, "S", "E",
         "Loc: Demo            (XY )  Lat:   35.250S   Long:    0.000E  "},
        {"16-character name cut to 15, ID cut to 3", "Sixteen Letters!", "ABCD", 1.0F, 179.9996F,
         "N", "W", "Loc: Sixteen Letters (ABC)  Lat:    1.000N   Long:  180.000W  "},
        {"empty name and ID", "", "", 90.0F, 12.3456F, "N", "E",
         "Loc:                 (   )  Lat:   90.000N   Long:   12.346E  "},
    };
    for (const Case& c : cases) {
        StationSettings settings;
        settings.StationName = c.stationName;
        settings.StationID = c.stationId;
        settings.LatitudeAbsolute = c.latitude;
        settings.LatitudeHemisphere = c.latitudeHemisphere;
        settings.LongitudeAbsolute = c.longitude;
        settings.LongitudeHemisphere = c.longitudeHemisphere;
        const std::string line = display::LocationLine(settings);
        EXPECT_EQ(line, c.expected) << c.name;
        // The fixed length matters to the neighbour on row 2: 62 characters from column 1 end just
        // before "Current Buffer", which starts at column 63.
        EXPECT_EQ(line.size(), 62U) << c.name;
    }
}

TEST(MonitoringScreenTest, DeviceLineIs29CharactersAndAnOverflowPushesTheRestRight) {
    EXPECT_EQ(display::DeviceLine({.Address = 768, .Channel = 3, .Orientation = "Z"}),
              "Addr\x10 768 Chan\x10   3 Orient\x10 Z");
    EXPECT_EQ(display::DeviceLine({.Address = 768, .Channel = 3, .Orientation = "Z"}).size(), 29U);
    // The address field holds three digits. 1000 does not fit, so it is written whole behind a
    // '%', five characters instead of three, and everything after it moves two columns to the
    // right.
    EXPECT_EQ(display::DeviceLine({.Address = 1000, .Channel = 15, .Orientation = "NS"}),
              "Addr\x10 %1000 Chan\x10  15 Orient\x10 NS");
}

TEST(MonitoringScreenTest, DateLineShowsTheDayOfTheYearWithTheLeapDayAfterFebruary) {
    // Worked days: 4 July 1993 is 181 days to the end of June plus 4, so 185; 1 March 1996 is 31 +
    // 29 + 1 = 61. 2000 is a leap year because 400 divides it. Slashes in the input come out as
    // dashes.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"07-04-1993", "07-04-1993 (185)"}, {"01-01-2026", "01-01-2026 (001)"},
        {"02-29-1996", "02-29-1996 (060)"}, {"03-01-1996", "03-01-1996 (061)"},
        {"12-31-2000", "12-31-2000 (366)"}, {"07/04/1993", "07-04-1993 (185)"},
    };
    for (const auto& [date, expected] : cases) EXPECT_EQ(display::DateLine(date), expected) << date;
}

TEST(MonitoringScreenTest, UserCommandLabels) {
    // The results follow from a blank added to the command before " / " is searched for. "ls -l /"
    // becomes "ls -l / ", which matches. In "cp / / " the first match uses up the blank before the
    // second slash, so that slash no longer matches. The cut to 25 characters includes the key
    // prefix.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"F8 ", "ls -l /", "F8 ls -l <File> "},  // a final " /" is the file too
        {"F8 ", "cp / / ", "F8 cp <File> /  "},  // the search goes on after the insert
        {"F8 ", "od /tmp/x", "F8 od /tmp/x "},   // a slash inside a word stays
        {"F8 ", "", "F8  "},                     // written even when empty
        {"F9 ", "a-long-command-name / x", "F9 a-long-command-name <F"},  // cut to 25
    };
    for (const auto& [prefix, command, expected] : cases) {
        EXPECT_EQ(display::UserCommandLabel(prefix, command), expected) << command;
    }
    StationSettings settings;
    settings.UserCommand1 = "";
    settings.UserCommand2 = "";
    EXPECT_EQ(display::LegendText(settings, 8), "F8  ");
    // Unlike F8, key 9 gives no text at all without a command, not even its own name.
    EXPECT_EQ(display::LegendText(settings, 9), "");
}

TEST(MonitoringScreenTest, LegendFieldsCutTheSavePathAndOverflowTheNumbers) {
    StationSettings settings;
    settings.SavePathAsGiven = "C:\\QUAKES\\ARCHIVE";
    settings.SamplesPerDataPoint = 1000;
    // 7.25 is exact in binary, so this is a true tie: the expected 7.3 shows halves going up,
    // where rounding to even would give 7.2.
    settings.NoiseRangeToIgnore = 7.25F;
    settings.DataTraceLabel = "F2 Turn Off Data Trace ";
    EXPECT_EQ(display::LegendText(settings, 6), "F6 Save path: C:\\QUAKES\\");
    EXPECT_EQ(display::LegendText(settings, 3), "F3 A/D Conv per samp %1000");
    EXPECT_EQ(display::LegendText(settings, 4), "F4 Null Range Width  7.3%");
    EXPECT_EQ(display::LegendText(settings, 2), "F2 Turn Off Data Trace ");
}

TEST(MonitoringScreenTest, LegendLinesGoToRowsFiveToFourteenAndF9OnlyWithACommand) {
    PanelStation panel;
    panel.Screen().Locate(13, 1);
    panel.Screen().Print("old");
    display::DrawLegendLine(panel.talo, 9);
    EXPECT_EQ(panel.Row(13), "old");
    panel.talo.settings.UserCommand2 = "od /";
    display::DrawLegendLine(panel.talo, 9);
    EXPECT_EQ(panel.Row(13), "F9 od <File>");
    // Line n goes to row n + 4, so the first and last lines land on rows 5 and 14.
    display::DrawLegendLine(panel.talo, 1);
    display::DrawLegendLine(panel.talo, 10);
    EXPECT_EQ(panel.Row(5), "F1 Erase Marked File");
    EXPECT_EQ(panel.Row(14), "F10 Safe Quit");
}

TEST(MonitoringScreenTest, BufferIndicatorAndPromptLine) {
    PanelStation panel;
    panel.talo.acquisition.BufferIndicator = 'Q';
    display::DrawBufferIndicator(panel.talo);
    // Two cells are read to show that the indicator takes column 79 alone and column 80 stays
    // blank.
    EXPECT_EQ(panel.Cells(2, 79, 2), "Q ");
    panel.Screen().Locate(23, 1);
    panel.Screen().Print(std::string(80, 'x'));
    display::ClearPromptLine(panel.talo);
    // Only columns 1 to 76 are blanked; the last four cells of the prompt row keep what they held.
    EXPECT_EQ(panel.Row(23), std::string(76, ' ') + "xxxx");
}

// ---------------------------------------------------------------- saved-file list

TEST(SavedFileListTest, EntryPositionsRunDownThreeBlocks) {
    struct Case {
        int entry, row, textColumn, markerColumn;
    };
    // The cases are the first and last entry of each block of six. Entry 13 has (13 - 1) / 6 = 2
    // blocks before it and remainder 0, so it opens the third block on row 16. The blocks are not
    // evenly spaced: the text columns step by 26, then by 27. The marker stands one column left of
    // the text.
    const std::vector<Case> cases = {
        {1, 16, 2, 1},    {6, 21, 2, 1},    {7, 16, 28, 27},
        {12, 21, 28, 27}, {13, 16, 55, 54}, {18, 21, 55, 54},
    };
    for (const Case& c : cases) {
        const display::ListPosition position = display::ListEntryPosition(c.entry);
        EXPECT_EQ(position.row, c.row) << "entry " << c.entry;
        EXPECT_EQ(position.textColumn, c.textColumn) << "entry " << c.entry;
        EXPECT_EQ(position.markerColumn, c.markerColumn) << "entry " << c.entry;
    }
}

TEST(SavedFileListTest, DrawFileListWritesEachEntryAtItsPositionAndWrapsTheNextPosition) {
    PanelStation panel;
    panel.AddEntries(18);
    display::DrawFileList(panel.talo);
    for (int i = 1; i <= 18; ++i) {
        const display::ListPosition position = display::ListEntryPosition(i);
        // The peak is right-aligned in three places after a blank, so one-digit numbers need one
        // more space than two-digit ones.
        const std::string text =
            "E" + std::to_string(i) + " 03-27 14:37 " + (i < 10 ? "  " : " ") + std::to_string(i);
        EXPECT_EQ(panel.Cells(position.row, position.textColumn, static_cast<int>(text.size())),
                  text)
            << "entry " << i;
    }
    // Columns 26 and 53 stay blank for the frame lines.
    for (int row = 16; row <= 21; ++row) {
        EXPECT_EQ(panel.Cells(row, 26, 1), " ");
        EXPECT_EQ(panel.Cells(row, 53, 1), " ");
    }
    // Eighteen entries fill all three blocks, so the next position returns to that of entry 1.
    EXPECT_EQ(panel.talo.savedFiles.NextEntryRow, 16);
    EXPECT_EQ(panel.talo.savedFiles.NextEntryColumnOffset, 0);

    // Only the shown count drops, and the next position follows it: entry 8 is the second row of
    // the second block, row 17, with offset 26 from text column 2 to 28.
    panel.talo.savedFiles.ShownCount = 7;
    display::DrawFileList(panel.talo);
    EXPECT_EQ(panel.talo.savedFiles.NextEntryRow, 17);
    EXPECT_EQ(panel.talo.savedFiles.NextEntryColumnOffset, 26);
}

TEST(SavedFileListTest, PeakAbove99IsCutForLongNamesAndTheEntryKeepsTheCut) {
    struct Case {
        std::string fileNameDisplay;
        std::string expected;
        float stored;
    };
    const std::vector<Case> cases = {
        {"S", "93086Z 03-27 14:37 150", 150},
        {"", "93-086-O-S-Z.ABC 03-27 14 150", 150},
        {"L", "93-086-O-S-Z.ABC 03-27 14 99", 99},
    };
    for (const Case& c : cases) {
        const bool isShort = c.fileNameDisplay == "S";
        // Built anew for each case, because ListEntryText may change the entry it is given and a
        // cut peak must not carry over to the next case.
        SavedFileEntry entry{isShort ? "93086Z" : "93-086-O-S-Z.ABC", "", "03-27",
                             isShort ? "14:37" : "14", 150};
        EXPECT_EQ(display::ListEntryText(entry, c.fileNameDisplay), c.expected)
            << "display code \"" << c.fileNameDisplay << "\"";
        // Has to come after the call above, which writes the cut back: with "L" the entry itself
        // goes from 150 to 99.
        EXPECT_EQ(entry.PeakPercent, c.stored) << "display code \"" << c.fileNameDisplay << "\"";
    }
}

TEST(SavedFileListTest, MarkerMovesWithTheMarkedEntryAndClearingKeepsOtherRows) {
    PanelStation panel;
    panel.AddEntries(14);
    display::DrawFileList(panel.talo);
    panel.talo.savedFiles.MarkedEntry = 13;
    display::DrawMarker(panel.talo);
    EXPECT_EQ(panel.Cells(16, 54, 1), "\x10");
    // Erased while MarkedEntry still names entry 13. The call is given no position, so the mark
    // has to be removed before another entry is chosen.
    display::EraseMarker(panel.talo);
    EXPECT_EQ(panel.Cells(16, 54, 1), " ");
    panel.talo.savedFiles.MarkedEntry = 8;
    display::DrawMarker(panel.talo);
    // Entry 8 is the second of the second block: row 17, one column left of text column 28.
    EXPECT_EQ(panel.Cells(17, 27, 1), "\x10");

    panel.talo.savedFiles.MarkedEntry = 0;  // an empty list has no marker
    display::DrawMarker(panel.talo);

    // Text directly above and below the six list rows, to catch a clear that reaches one row too
    // far.
    panel.Screen().Locate(15, 1);
    panel.Screen().Print("row 15");
    panel.Screen().Locate(22, 1);
    panel.Screen().Print("row 22");
    display::ClearFileList(panel.talo);
    for (int row = 16; row <= 21; ++row) EXPECT_EQ(panel.Row(row), "") << "row " << row;
    EXPECT_EQ(panel.Row(15), "row 15");
    EXPECT_EQ(panel.Row(22), "row 22");
    // Clearing also leaves a known state behind: the cursor at the start of row 15 and the text
    // window over all 25 rows, not just the list's.
    EXPECT_EQ(panel.Screen().CursorRow(), 15);
    EXPECT_EQ(panel.Screen().CursorColumn(), 1);
    EXPECT_EQ(panel.Screen().WindowTop(), 1);
    EXPECT_EQ(panel.Screen().WindowBottom(), 25);
}

}  // namespace
}  // namespace talo
