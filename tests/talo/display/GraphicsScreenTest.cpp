// The monitoring screen in graphics mode, read from the bitmap: the plot
// frame, the list frame, the data banners over the frame's top edge; the
// message window of the disk-error dialog and the screen image behind it.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "acquisition/AcquisitionFixture.h"
#include "platform/DosError.h"
#include "platform/Font.h"
#include "platform/ProgramEnd.h"
#include "talo/display/ErrorHandler.h"
#include "talo/display/Plotter.h"
#include "talo/display/Screen.h"

namespace talo::display {
namespace {

using talo_test::AcquisitionStation;

// A station whose monitoring screen is drawn with graphics on, four trace lines.
struct GraphicsStation {
    // Members are initialised in the order they are declared, whatever the initialiser list says,
    // so the station must stay ahead of the reference that is bound to its talo.
    AcquisitionStation station;
    Talo& talo;

    // Settings are filled in before SetUpPlotter runs. Nothing is drawn here: a test calls
    // DrawMonitoringScreen itself and can still change a setting or print text before that.
    explicit GraphicsStation(OperatingModeCode mode = OperatingModeCode::kRandom,
                             const std::string& keyScript = {})
        : station(mode, keyScript), talo(station.talo) {
        talo.settings.GraphicsEnabled = true;
        talo.settings.DisplayLines = 4;
        talo.settings.SavePath = "C:\\QUAKES\\";
        talo.naming.CandidateName = "93086OSZ.ABC";
        SetUpPlotter(talo);
    }
    platform::DisplayState& Screen() { return talo.machine.Screen(); }
    // This hands out a reference to the live bitmap, which changes with later drawing. A test that
    // wants to compare two moments has to copy it first.
    const platform::Bitmap& Pixels() { return Screen().Pixels(); }
    // The cell (row, column) shows exactly the glyph of its character.
    bool CellShowsItsGlyph(int row, int column) {
        const platform::Glyph& glyph = platform::GlyphOf(Screen().CodeAt(row, column));
        for (int line = 0; line < 8; ++line) {
            if (Pixels().Row(8 * (row - 1) + line)[column - 1] != glyph[line]) return false;
        }
        return true;
    }
    bool RowsClear(int top, int bottom) {
        for (int y = top; y <= bottom; ++y) {
            for (int x = 0; x < platform::Bitmap::kWidth; ++x) {
                if (Pixels().Pixel(x, y)) return false;
            }
        }
        return true;
    }
};

TEST(GraphicsScreenTest, FrameAndListLinesStandWhereTheScreenMapPutsThem) {
    GraphicsStation graphics;
    graphics.Screen().Print("text of the start-up");
    DrawMonitoringScreen(graphics.talo);
    // Stop here if the mode is wrong, since the pixel probes below would then fail one after
    // another for the same reason.
    ASSERT_TRUE(graphics.Screen().Graphics());

    struct Probe {
        int x, y;
        bool lit;
        const char* what;
    };
    // Lit probes at the ends of a line are paired with dark ones a pixel beyond, which pins its
    // length. The first block line is lit at y 120 and 167 and dark at 119 and 168: 48 lines, the
    // height of the six list rows.
    const std::vector<Probe> probes = {
        {210, 20, true, "frame, top left"},
        {635, 20, true, "frame, top right"},
        {210, 109, true, "frame, bottom left"},
        {635, 109, true, "frame, bottom right"},
        {300, 20, true, "frame, top edge"},
        {420, 109, true, "frame, bottom edge"},
        {210, 90, true, "frame, left edge"},
        {635, 40, true, "frame, right edge"},
        {636, 20, false, "right of the frame"},
        {210, 110, false, "below the frame"},
        {211, 21, false, "inside the frame"},
        {634, 108, false, "inside the frame"},
        {202, 64, true, "baseline mark"},
        {209, 64, true, "baseline mark"},
        {201, 64, false, "left of the baseline mark"},
        {0, 116, true, "line above the list"},
        {635, 116, true, "line above the list"},
        {636, 116, false, "right of the line above the list"},
        {0, 115, false, "above the line above the list"},
        {203, 120, true, "first block line"},
        {203, 167, true, "first block line"},
        {203, 119, false, "above the first block line"},
        {203, 168, false, "below the first block line"},
        {416, 120, true, "second block line"},
        {416, 167, true, "second block line"},
        {417, 140, false, "beside the second block line"},
        {0, 171, true, "line below the list"},
        {635, 171, true, "line below the list"},
        {639, 171, false, "right of the line below the list"},
    };
    for (const Probe& probe : probes) {
        EXPECT_EQ(graphics.Pixels().Pixel(probe.x, probe.y), probe.lit)
            << probe.what << " (" << probe.x << "," << probe.y << ")";
    }

    // The banner sits on the frame's top edge: its cells show their glyphs
    // and nothing of the line under them.
    EXPECT_EQ(graphics.Screen().RowCodes(3).substr(43, 21), "** ARTIFICIAL DATA **");
    // Columns 44 to 64 are the 21 characters taken from index 43 above. Their cells cover y 16 to
    // 23, so the frame's edge at y 20 would cut through them if it were still there.
    for (int column = 44; column <= 64; ++column) {
        EXPECT_TRUE(graphics.CellShowsItsGlyph(3, column)) << "banner column " << column;
    }
    // The text of the screen is drawn into the bitmap; the notice is not there.
    for (int column = 1; column <= 25; ++column) {
        EXPECT_TRUE(graphics.CellShowsItsGlyph(5, column)) << "legend column " << column;
    }
    // The whole row is matched, so this also proves that nothing stands to the right, where text
    // mode puts its adapter notice.
    EXPECT_EQ(graphics.Screen().RowText(9), "F5 DOS Command");
    EXPECT_EQ(graphics.Screen().RowText(10).find("DisplayLines=0"), std::string::npos);
}

TEST(GraphicsScreenTest, FileBannerNamesTheReplayFileInUpperCaseWithinItsRow) {
    struct Case {
        std::string name, row3, row4;
    };
    // The banner starts at column 37, which leaves 44 columns. The fixed words with their blanks
    // take 18, so 26 of this name's 42 characters fit and the closing stars are lost as well.
    const std::string longName = "/var/lib/talo/replays/quake-of-the-day.dat";
    const std::vector<Case> cases = {
        {"quake.dat", "** DATA FROM FILE QUAKE.DAT **", ""},
        // A name too long for the row is cut at column 80; nothing wraps onto row 4.
        {longName, "** DATA FROM FILE /VAR/LIB/TALO/REPLAYS/QUAK", ""},
    };
    for (const Case& c : cases) {
        // A fresh station for each case, so that an empty row 4 says something about this drawing
        // alone.
        GraphicsStation graphics(OperatingModeCode::kFile);
        graphics.talo.acquisition.inputFileName = c.name;
        DrawMonitoringScreen(graphics.talo);
        EXPECT_EQ(graphics.Screen().RowText(3).substr(36), c.row3) << c.name;
        EXPECT_EQ(graphics.Screen().RowText(4), c.row4) << c.name;
    }
}

TEST(GraphicsScreenTest, TextModeDrawsNoGraphicsAndNoBanner) {
    GraphicsStation graphics;
    // Switched off after the plotter was set up with graphics on: the setting at the time of
    // drawing decides.
    graphics.talo.settings.GraphicsEnabled = false;
    DrawMonitoringScreen(graphics.talo);
    EXPECT_FALSE(graphics.Screen().Graphics());
    EXPECT_EQ(graphics.Pixels(), platform::Bitmap{});
    EXPECT_EQ(graphics.Screen().RowText(3), "");
    EXPECT_EQ(graphics.Screen().RowText(9).substr(37), " Graphics Adapter Not Installed");
}

TEST(GraphicsScreenTest, ClearingTheFileListKeepsItsFrame) {
    GraphicsStation graphics;
    DrawMonitoringScreen(graphics.talo);
    // Text across the list rows removes the block lines under it.
    for (int row = 16; row <= 21; ++row) {
        graphics.Screen().Locate(row, 1);
        // Eighty characters fill the row from edge to edge, so the cells holding x 203 and x 416
        // are overwritten too.
        graphics.Screen().Print(std::string(80, 'x'));
    }
    ClearFileList(graphics.talo);
    for (int row = 16; row <= 21; ++row) EXPECT_EQ(graphics.Screen().RowText(row), "") << row;
    for (int y = 120; y <= 167; ++y) {
        for (int x = 0; x < platform::Bitmap::kWidth; ++x) {
            // The expectation works both ways: the two block lines must be lit again over their
            // full height, and every other pixel of these rows must be dark.
            ASSERT_EQ(graphics.Pixels().Pixel(x, y), x == 203 || x == 416) << x << "," << y;
        }
    }
    // The lines at y 116 and 171 lie in text rows 15 and 22, just outside the rows being cleared.
    EXPECT_TRUE(graphics.Pixels().Pixel(320, 116));
    EXPECT_TRUE(graphics.Pixels().Pixel(320, 171));
    EXPECT_EQ(graphics.Screen().CursorRow(), 15);
}

TEST(MessageWindowTest, OpensOverTheFileListAndClosingDrawsTheScreenBack) {
    GraphicsStation graphics;
    DrawMonitoringScreen(graphics.talo);
    // A sawtooth around 2048: i = 0 gives 2028, i = 39 gives 2067, and i = 40 starts again at
    // 2028. It puts a trace on the screen that the window must leave alone.
    for (int i = 0; i < 600; ++i)
        PlotDataPoint(graphics.talo, static_cast<std::int16_t>(2048 + i % 40 - 20));
    // An entry in the first list row, so that there is text under the window to be brought back.
    graphics.Screen().Locate(16, 2);
    graphics.Screen().Print("93086OSZ 03-27 14:37  12");
    // A copy, taken before the window opens; a reference would follow the changes and the
    // comparisons below would prove nothing.
    const platform::Bitmap before = graphics.Pixels();
    const std::string textBefore = graphics.Screen().Dump();

    OpenMessageWindow(graphics.talo);
    EXPECT_TRUE(graphics.talo.commands.MessageWindowOpen);
    // Checked with ASSERT because the next line reads element 0, which does not exist if no tone
    // was sounded.
    ASSERT_EQ(graphics.talo.machine.Tones().size(), 1U);
    EXPECT_EQ(graphics.talo.machine.Tones()[0].frequency_hz, 440);
    EXPECT_TRUE(graphics.RowsClear(120, 167)) << "rows 16 to 21 cleared";
    EXPECT_EQ(graphics.Screen().RowText(16), "");
    EXPECT_EQ(graphics.Screen().WindowTop(), 16);
    EXPECT_EQ(graphics.Screen().WindowBottom(), 21);
    // The dialog prints inside the window, scrolling there only.
    for (int line = 1; line <= 9; ++line) {
        graphics.Screen().PrintLine("dialog line " + std::to_string(line));
    }
    EXPECT_EQ(graphics.Screen().RowText(16), "dialog line 5");
    for (int y = 0; y < platform::Bitmap::kHeight; ++y) {
        if (y >= 120 && y <= 167) continue;
        for (int x = 0; x < platform::Bitmap::kWidth; ++x) {
            ASSERT_EQ(graphics.Pixels().Pixel(x, y), before.Pixel(x, y)) << x << "," << y;
        }
    }

    CloseMessageWindow(graphics.talo);
    EXPECT_FALSE(graphics.talo.commands.MessageWindowOpen);
    EXPECT_TRUE(graphics.Screen().Graphics());
    EXPECT_EQ(graphics.Screen().WindowTop(), 1);
    EXPECT_EQ(graphics.Screen().WindowBottom(), 25);
    // The whole bitmap is compared this time, including y 120 to 167, so the block lines and the
    // list entry must be back as well.
    EXPECT_EQ(graphics.Pixels(), before) << "the screen image, trace and all";
    EXPECT_EQ(graphics.Screen().Dump(), textBefore) << "and the text behind it";
}

TEST(MessageWindowTest, TheDiskErrorDialogAsksInsideTheWindow) {
    GraphicsStation graphics(OperatingModeCode::kRandom, "key x\ntype 4\n");
    DrawMonitoringScreen(graphics.talo);
    try {
        // With the answer 4, abort, the handler is expected to leave by throwing. The station is
        // declared outside the try block, so its screen can still be read afterwards.
        display::RunTimeErrorHandler(graphics.talo, platform::dos_error::kDiskFull, 0);
        ADD_FAILURE() << "the handler returned";
    } catch (const platform::ProgramEnd& end) {
        EXPECT_EQ(end.status, platform::kExitError);
    }
    // The answer's line end scrolled the window by one row, and only the window.
    std::vector<std::string> rows;
    // One row above and one below the window are read along with its six, to show that the dialog
    // did not spill over. The answer was typed on row 21 and stands on row 20 after the scroll.
    for (int row = 15; row <= 22; ++row) rows.push_back(graphics.Screen().RowText(row));
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "", "Enter  1  to swap disks in same drive, or",
                        "       2  to change File Save Path (different drive, directory, etc.)",
                        "       3  to retry", "       4  to abort", "? 4", "", ""}));
    EXPECT_EQ(graphics.Screen().RowText(5), "F1 Erase Marked File") << "the rest stays";
    EXPECT_TRUE(graphics.Pixels().Pixel(210, 20)) << "and so does the frame";
}

}  // namespace
}  // namespace talo::display
