#pragma once
// The 80 by 25 text screen as state: a grid of character codes (the PC
// character set, so 0x10 is the right-pointing triangle), a cursor and a text
// window confined to a band of rows. Backends draw it; tests read it.
//
// Positions are (row, column) counted from 1. Printing writes at the cursor and
// moves it on; past column 80 it wraps to the next row; a line break moves to
// column 1 of the next row; below the window's last row the window scrolls up.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

class TextScreen {
  public:
    static constexpr int kRows = 25;
    static constexpr int kColumns = 80;

    TextScreen();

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

    // Counts every change, so that a backend redraws only when it moved.
    std::uint64_t Version() const { return version_; }

  private:
    void ScrollWindow();

    std::array<std::array<std::uint8_t, kColumns>, kRows> cells_{};
    int row_ = 1;
    int column_ = 1;
    int windowTop_ = 1;
    int windowBottom_ = kRows;
    std::uint64_t version_ = 0;
};

// The Unicode text of one character code of the PC character set, UTF-8.
std::string_view CodePageCharacter(std::uint8_t code);

}  // namespace platform
