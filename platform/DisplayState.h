#pragma once
// The screen a program draws, as one record: the 80 by 25 grid of character
// codes (the PC character set, so 0x10 is the right-pointing triangle), a
// cursor, a text window confined to a band of rows, the mode, and the 640 by
// 200 two-colour bitmap of the graphics mode. Backends present it; tests read it.
//
// Positions are (row, column) counted from 1. Printing writes at the cursor and
// moves it on; past column 80 it wraps to the next row; a line break moves to
// column 1 of the next row; below the window's last row the window scrolls up.
//
// In graphics mode the grid is drawn into the bitmap as well: text row r covers
// pixel rows 8(r-1) to 8r-1, column k pixel columns 8(k-1) to 8k-1, and a
// printed character replaces the whole 8 by 8 cell under it (text over a line
// removes that part of the line). Clearing the text window clears its pixel
// rows across the full width; scrolling it scrolls them.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Bitmap.h"
#include "platform/CodePage.h"

namespace platform {

enum class DisplayMode { kText, kGraphics };

class DisplayState {
  public:
    static constexpr int kRows = 25;
    static constexpr int kColumns = 80;

    DisplayState();

    void Locate(int row, int column);  // clamped to the screen
    int CursorRow() const { return row_; }
    int CursorColumn() const { return column_; }

    // Prints the text at the cursor; "\n" in the text is a line break.
    void Print(std::string_view text);
    // Prints the text and ends the line.
    void PrintLine(std::string_view text) {
        Print(text);
        NewLine();
    }
    void NewLine();
    // Prints one character code (0 to 255) at the cursor.
    void PutCode(std::uint8_t code);
    // Writes one character code at (row, column) without moving the cursor or
    // scrolling, as a whole screen is copied into the grid.
    void SetCell(int row, int column, std::uint8_t code);

    // Clears the text window (the whole screen when no band is set) and puts
    // the cursor at its first row, column 1.
    void Clear();
    // Confines printing and scrolling to rows top to bottom; SetWindow(1, 25)
    // (or ResetWindow) gives the whole screen back. The cursor goes to `top`.
    void SetWindow(int top, int bottom);
    void ResetWindow() { SetWindow(1, kRows); }
    int WindowTop() const { return windowTop_; }
    int WindowBottom() const { return windowBottom_; }

    std::uint8_t CodeAt(int row, int column) const;
    // Row as text (codes above 127 and below 32 mapped to Unicode, UTF-8),
    // trailing blanks dropped.
    std::string RowText(int row) const;
    // The row as raw codes, all 80.
    std::string RowCodes(int row) const;
    // All 25 rows, each ended by "\n", trailing blanks dropped.
    std::string Dump() const;

    // Switches to `mode` and clears the whole screen (grid and bitmap); the
    // text window is the whole screen again and the cursor at (1, 1).
    void SetMode(DisplayMode mode);
    DisplayMode Mode() const { return mode_; }
    bool Graphics() const { return mode_ == DisplayMode::kGraphics; }

    // The bitmap of the graphics mode. Drawing into it directly is for
    // graphics mode; it stays blank in text mode.
    Bitmap& Pixels() { return pixels_; }
    const Bitmap& Pixels() const { return pixels_; }

    // The screen image: a copy of all 640 by 200 pixels, as the graphics
    // screen is saved around a text dialog, and putting it back (the grid is
    // left as it is). Restoring counts as a change of the screen.
    Bitmap SaveImage() const { return pixels_; }
    void RestoreImage(const Bitmap& image);

    // Counts every change of the grid, the cursor or the mode, so that a
    // backend redraws only when it moved (the bitmap counts its own).
    std::uint64_t Version() const { return version_; }

  private:
    void ScrollWindow();
    // Draws cell (row, column) into the bitmap: its glyph over a cleared cell.
    void DrawCell(int row, int column);

    std::array<std::array<std::uint8_t, kColumns>, kRows> cells_{};
    int row_ = 1;
    int column_ = 1;
    int windowTop_ = 1;
    int windowBottom_ = kRows;
    DisplayMode mode_ = DisplayMode::kText;
    Bitmap pixels_;
    std::uint64_t version_ = 0;
};

}  // namespace platform
