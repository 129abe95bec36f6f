/*
 * Drives the 25-row, 80-column text screen and the 640 by 200 bitmap behind it, first in text mode
 * and then in graphics mode. Printing always goes through the cursor and the text window; in
 * graphics mode the same calls also draw glyphs into the bitmap, so the tests print and then look
 * at both the character grid and the pixels. The last tests render a screen into a Picture, which
 * takes its pixels from the font in text mode and from the bitmap in graphics mode.
 */
#include "platform/DisplayState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "platform/Font.h"
#include "platform/Picture.h"

namespace platform {
namespace {

// Rows and columns count from 1. From column 5, "abc" fills columns 5 to 7 behind four blanks; the
// line break goes to column 1 of row 24, and "de" leaves the cursor at column 3.
TEST(DisplayState, PrintsAtTheCursorAndBreaksLines) {
    DisplayState screen;
    screen.Locate(23, 5);
    screen.Print("abc\nde");
    EXPECT_EQ(screen.RowText(23), "    abc");
    EXPECT_EQ(screen.RowText(24), "de");
    EXPECT_EQ(screen.CursorRow(), 24);
    EXPECT_EQ(screen.CursorColumn(), 3);
}

TEST(DisplayState, WrapsPastTheLastColumnWithoutAnEmptyRow) {
    DisplayState screen;
    // The 80th character fills the row, but the wrap waits for a further character. Wrapping at
    // once would make PrintLine's own line break skip row 2, and "next" would land on row 3.
    screen.PrintLine(std::string(80, 'x'));
    screen.Print("next");
    EXPECT_EQ(screen.RowText(1), std::string(80, 'x'));
    EXPECT_EQ(screen.RowText(2), "next");

    screen.Locate(5, 79);
    screen.Print("abc");
    EXPECT_EQ(screen.RowText(5), std::string(78, ' ') + "ab");
    EXPECT_EQ(screen.RowText(6), "c");
}

TEST(DisplayState, ScrollsOnlyTheTextWindow) {
    DisplayState screen;
    screen.Locate(1, 1);
    screen.Print("header");
    screen.Locate(22, 1);
    screen.Print("below");
    screen.SetWindow(16, 21);
    for (int i = 0; i < 7; ++i) screen.PrintLine("line " + std::to_string(i));
    EXPECT_EQ(screen.RowText(1), "header");
    EXPECT_EQ(screen.RowText(16), "line 2");
    EXPECT_EQ(screen.RowText(20), "line 6");
    EXPECT_EQ(screen.RowText(21), "");
    EXPECT_EQ(screen.RowText(22), "below");

    // Clearing is limited to the window as well, and it leaves the cursor on the window's top row,
    // not on row 1.
    screen.Clear();
    EXPECT_EQ(screen.RowText(16), "");
    EXPECT_EQ(screen.RowText(1), "header");
    EXPECT_EQ(screen.CursorRow(), 16);
}

TEST(DisplayState, PrintingOnTheLastRowScrollsTheWholeScreen) {
    DisplayState screen;
    screen.Locate(1, 1);
    screen.Print("top");
    // With no window set, the whole screen scrolls. The line break after "last" on row 25 moves
    // everything up by one row, so "top" drops off and "last" ends on row 24.
    screen.Locate(25, 1);
    screen.PrintLine("last");
    EXPECT_EQ(screen.RowText(1), "");
    EXPECT_EQ(screen.RowText(24), "last");
}

TEST(DisplayState, DumpShowsThePcCharacterSetAndDropsTrailingBlanks) {
    DisplayState screen;
    screen.Locate(2, 63);
    screen.Print("Current Buffer");
    // The code 0x10 is stored as a character of the grid, and the dump writes it as the Unicode
    // triangle. Blanks fill columns 1 to 62, the 14 letters columns 63 to 76, and the triangle
    // column 77.
    screen.PutCode(0x10);
    std::string dump = screen.Dump();
    EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 25);
    EXPECT_NE(dump.find(std::string(62, ' ') + "Current Buffer\u25BA\n"), std::string::npos);
    EXPECT_EQ(dump.substr(0, 1), "\n");
}

// ------------------------------------------------------------ graphics mode

// Whether cell (row, column) of the bitmap holds exactly the glyph of `code`.
bool CellHolds(const Bitmap& bitmap, int row, int column, std::uint8_t code) {
    // Cells count from 1 and pixels from 0, and one byte of a bitmap row is eight pixels, which is
    // one cell's width. Cell (3, 27) is therefore byte 26 of pixel rows 16 to 23.
    for (int line = 0; line < 8; ++line) {
        if (bitmap.Row(8 * (row - 1) + line)[column - 1] != GlyphOf(code)[line]) return false;
    }
    return true;
}

// Lit pixels in rows top to bottom (included) of the bitmap.
int LitInRows(const Bitmap& bitmap, int top, int bottom) {
    int lit = 0;
    for (int y = top; y <= bottom; ++y) {
        for (int x = 0; x < Bitmap::kWidth; ++x) lit += bitmap.Pixel(x, y);
    }
    return lit;
}

// Puts a new screen in graphics mode before each test, so printing reaches the bitmap as well as
// the character grid.
class GraphicsScreen : public ::testing::Test {
  protected:
    GraphicsScreen() { screen.SetMode(DisplayMode::kGraphics); }
    DisplayState screen;
};

TEST_F(GraphicsScreen, ACharacterReplacesItsWholeCell) {
    Bitmap& pixels = screen.Pixels();
    // Row 3, column 27 covers pixels 208..215 by 16..23: fill it, then print over it.
    for (int y = 16; y < 24; ++y) pixels.Line(208, y, 215, y, true);
    screen.Locate(3, 27);
    screen.PutCode('A');
    EXPECT_TRUE(CellHolds(pixels, 3, 27, 'A'));
    EXPECT_EQ(screen.CodeAt(3, 27), 'A');
    // A blank clears the cell; the cells beside it are untouched.
    pixels.SetPixel(207, 16, true);
    // Two blanks fill columns 27 and 28, pixels 208 to 223, so 207 and 224 are the nearest pixels
    // that must survive.
    pixels.SetPixel(224, 16, true);
    screen.Locate(3, 27);
    screen.Print("  ");
    EXPECT_TRUE(CellHolds(pixels, 3, 27, ' '));
    EXPECT_TRUE(pixels.Pixel(207, 16));
    EXPECT_TRUE(pixels.Pixel(224, 16));
}

TEST_F(GraphicsScreen, TextOverALineRemovesThatPartOfIt) {
    Bitmap& pixels = screen.Pixels();
    pixels.Line(0, 20, 635, 20, true);  // the plot frame's top edge, through row 3
    screen.Locate(3, 44);
    screen.Print("** ARTIFICIAL DATA **");
    for (int x = 0; x <= 635; ++x) {
        // Pixel 344 is the first of column 44 and pixel 511 the last of column 64, the span of the
        // 21 characters; the line must be whole on both sides of it.
        const int column = x / 8 + 1;
        if (column >= 44 && column < 44 + 21) continue;
        EXPECT_TRUE(pixels.Pixel(x, 20)) << x;
    }
    for (int column = 44; column < 44 + 21; ++column) {
        EXPECT_TRUE(CellHolds(pixels, 3, column, screen.CodeAt(3, column))) << column;
    }
    // The blank after "**" (column 46) took the line's pixels with it.
    for (int x = 8 * 45; x < 8 * 46; ++x) EXPECT_FALSE(pixels.Pixel(x, 20)) << x;
}

TEST_F(GraphicsScreen, ClearingTheMessageWindowClearsItsPixelRowsOnly) {
    Bitmap& pixels = screen.Pixels();
    for (int y = 0; y < Bitmap::kHeight; ++y) pixels.Line(0, y, 639, y, true);
    screen.SetWindow(16, 21);
    screen.Clear();
    // Text rows 16 to 21 are pixel rows 120 to 167, from 8 * 15 to 8 * 21 - 1. That leaves 120
    // full rows above the window and 32 below it.
    EXPECT_EQ(LitInRows(pixels, 120, 167), 0);
    EXPECT_EQ(LitInRows(pixels, 0, 119), 640 * 120);
    EXPECT_EQ(LitInRows(pixels, 168, 199), 640 * 32);
    EXPECT_EQ(screen.CursorRow(), 16);
    EXPECT_EQ(screen.CursorColumn(), 1);
}

TEST_F(GraphicsScreen, PrintingScrollsTheWindowsPixelsWithItsText) {
    Bitmap& pixels = screen.Pixels();
    // Row 171 lies in text row 22 and row 116 in text row 15, the direct neighbours of the window,
    // so a scroll that moves one text row too many would shift or erase a frame line.
    pixels.Line(0, 171, 635, 171, true);  // the list frame below the window
    pixels.Line(0, 116, 635, 116, true);  // and above it
    screen.SetWindow(16, 21);
    for (char c = 'A'; c < 'A' + 7; ++c) screen.PrintLine(std::string(1, c));
    // Seven ended lines in six rows: A and B went off the top, G stands on
    // row 20 and the last line break left row 21 blank.
    EXPECT_EQ(screen.RowText(16), "C");
    EXPECT_TRUE(CellHolds(pixels, 16, 1, 'C'));
    EXPECT_TRUE(CellHolds(pixels, 20, 1, 'G'));
    EXPECT_TRUE(CellHolds(pixels, 21, 1, ' '));
    EXPECT_EQ(screen.RowText(21), "");
    EXPECT_EQ(LitInRows(pixels, 116, 116), 636);
    EXPECT_EQ(LitInRows(pixels, 171, 171), 636);
}

TEST_F(GraphicsScreen, SwitchingTheModeClearsEverything) {
    screen.Pixels().Rectangle(210, 20, 635, 109, true);
    screen.SetWindow(16, 21);
    screen.Print("dialog");
    const std::uint64_t before = screen.Version();
    // Choosing the mode that is already set still clears the pixels, the text, the window and the
    // cursor.
    screen.SetMode(DisplayMode::kGraphics);
    EXPECT_EQ(LitInRows(screen.Pixels(), 0, 199), 0);
    EXPECT_EQ(screen.Dump(), std::string(25, '\n'));
    EXPECT_EQ(screen.WindowTop(), 1);
    EXPECT_EQ(screen.WindowBottom(), 25);
    EXPECT_EQ(screen.CursorRow(), 1);
    EXPECT_GT(screen.Version(), before);

    // Printing in graphics mode lights pixels again, so the switch to text mode has something to
    // clear.
    screen.Print("text");
    screen.SetMode(DisplayMode::kText);
    EXPECT_FALSE(screen.Graphics());
    EXPECT_EQ(LitInRows(screen.Pixels(), 0, 199), 0);
    // Text mode leaves the bitmap alone.
    screen.Print("more text");
    EXPECT_EQ(LitInRows(screen.Pixels(), 0, 199), 0);
}

TEST_F(GraphicsScreen, TheScreenImageComesBackAfterADialog) {
    Bitmap& pixels = screen.Pixels();
    pixels.Rectangle(210, 20, 635, 109, true);
    screen.Locate(3, 44);
    screen.Print("** ARTIFICIAL DATA **");
    pixels.SetPixel(300, 64, true);  // a trace point
    // The image is a copy of its own, taken before the dialog draws; later changes to the screen
    // do not reach it.
    const Bitmap image = screen.SaveImage();

    // The dialog: the message window, cleared and printed in.
    screen.SetWindow(16, 21);
    screen.Clear();
    screen.PrintLine("Disk full");
    // Closing it: graphics mode again (which clears), then the image back.
    screen.ResetWindow();
    screen.SetMode(DisplayMode::kGraphics);
    // Both versions are read after the mode switch, so any growth found below comes from
    // RestoreImage alone.
    const std::uint64_t screenVersion = screen.Version();
    const std::uint64_t bitmapVersion = pixels.Version();
    screen.RestoreImage(image);
    EXPECT_EQ(screen.Pixels(), image);
    EXPECT_TRUE(pixels.Pixel(300, 64));
    EXPECT_EQ(LitInRows(pixels, 120, 167), 0);  // the dialog's text is gone
    // A backend sees the restored screen as changed.
    EXPECT_GT(screen.Version(), screenVersion);
    EXPECT_GT(pixels.Version(), bitmapVersion);
}

TEST(Picture, TextModeIsTheGridDrawnWithTheFont) {
    DisplayState screen;
    screen.Locate(2, 63);
    screen.Print("Current Buffer");
    screen.PutCode(0x10);
    auto picture = std::make_unique<Picture>();
    RenderPicture(screen, *picture);
    for (int column = 63; column <= 77; ++column) {
        const Glyph& glyph = GlyphOf(screen.CodeAt(2, column));
        for (int line = 0; line < 8; ++line) {
            for (int bit = 0; bit < 8; ++bit) {
                // The highest bit of a glyph byte is the leftmost pixel: bit 0 shifts by 7, bit 7
                // by 0. Text row 2 starts at picture row 8.
                EXPECT_EQ(picture->At(8 * (column - 1) + bit, 8 + line),
                          glyph[line] >> (7 - bit) & 1)
                    << "column " << column;
            }
        }
    }
    int lit = 0;
    // Picture pixels are 0 or 1, so their sum is the number lit. Comparing it with the set bits of
    // the 15 glyphs finds a stray pixel outside the cells checked above.
    for (const std::uint8_t pixel : picture->pixels) lit += pixel;
    int expected = 0;
    for (int column = 63; column <= 77; ++column) {
        for (const std::uint8_t row : GlyphOf(screen.CodeAt(2, column))) {
            expected += __builtin_popcount(row);
        }
    }
    EXPECT_EQ(lit, expected);  // nothing else is lit
}

TEST(Picture, GraphicsModeIsTheBitmap) {
    DisplayState screen;
    screen.SetMode(DisplayMode::kGraphics);
    screen.Pixels().Rectangle(210, 20, 635, 109, true);
    screen.Locate(1, 28);
    screen.Print("Taloscope");
    auto picture = std::make_unique<Picture>();
    RenderPicture(screen, *picture);
    for (int y = 0; y < Picture::kHeight; ++y) {
        for (int x = 0; x < Picture::kWidth; ++x) {
            ASSERT_EQ(picture->At(x, y), screen.Pixels().Pixel(x, y) ? 1 : 0) << x << "," << y;
        }
    }
    // Two blank pictures would pass the loop too; this corner of the rectangle shows that
    // something was drawn.
    EXPECT_EQ(picture->At(210, 20), 1);
}

}  // namespace
}  // namespace platform
