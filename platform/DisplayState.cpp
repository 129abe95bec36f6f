/*
 * Keeps a grid of character codes and, in graphics mode, carries its changes into the bitmap.
 * Printing goes through PutCode and NewLine, which scrolls the window band when the cursor would
 * leave its last row. Rows and columns count from 1 while the arrays count from 0, hence the
 * offsets of one. The version count moves on with these changes, so that a backend can tell when
 * to redraw.
 */
#include "platform/DisplayState.h"

#include <algorithm>

#include "platform/Font.h"

namespace platform {

namespace {

constexpr std::uint8_t kBlank = 0x20;
constexpr int kCellPixels = 8;  // a character cell is 8 by 8 pixels

}  // namespace

DisplayState::DisplayState() {
    for (auto& row : cells_) row.fill(kBlank);
}

void DisplayState::Locate(int row, int column) {
    row_ = std::clamp(row, 1, kRows);
    column_ = std::clamp(column, 1, kColumns);
    ++version_;
}

// Each byte is taken as a character code, not as UTF-8, and control codes other than the line
// break are stored like any character.
void DisplayState::Print(std::string_view text) {
    for (char c : text) {
        if (c == '\n') {
            NewLine();
        } else {
            PutCode(static_cast<std::uint8_t>(c));
        }
    }
}

void DisplayState::SetCell(int row, int column, std::uint8_t code) {
    if (row < 1 || row > kRows || column < 1 || column > kColumns) return;
    std::uint8_t& cell = cells_[row - 1][column - 1];
    // An unchanged code is not drawn again, so a line drawn across that cell in the bitmap stays.
    if (cell == code) return;
    cell = code;
    if (Graphics()) DrawCell(row, column);
    ++version_;
}

void DisplayState::PutCode(std::uint8_t code) {
    // A character past the last column continues on the next row.
    if (column_ > kColumns) NewLine();
    cells_[row_ - 1][column_ - 1] = code;
    if (Graphics()) DrawCell(row_, column_);
    // After column 80 the cursor rests at 81 and wraps only with the next character, so filling
    // the last row does not scroll by itself.
    ++column_;
    ++version_;
}

void DisplayState::NewLine() {
    column_ = 1;
    // A cursor below the window also scrolls it and returns to its last row; one above the window
    // just moves down.
    if (row_ >= windowBottom_ && row_ >= windowTop_) {
        ScrollWindow();
        row_ = windowBottom_;
    } else {
        ++row_;
    }
    ++version_;
}

void DisplayState::ScrollWindow() {
    // From the top down, so that each row is copied before it is overwritten. A window of rows 5
    // to 10 covers pixel rows 32 to 79.
    for (int r = windowTop_; r < windowBottom_; ++r) cells_[r - 1] = cells_[r];
    cells_[windowBottom_ - 1].fill(kBlank);
    if (Graphics()) {
        pixels_.ScrollRowsUp(kCellPixels * (windowTop_ - 1), kCellPixels * windowBottom_ - 1,
                             kCellPixels);
    }
}

void DisplayState::Clear() {
    for (int r = windowTop_; r <= windowBottom_; ++r) cells_[r - 1].fill(kBlank);
    if (Graphics())
        pixels_.ClearRows(kCellPixels * (windowTop_ - 1), kCellPixels * windowBottom_ - 1);
    row_ = windowTop_;
    column_ = 1;
    ++version_;
}

void DisplayState::SetWindow(int top, int bottom) {
    windowTop_ = std::clamp(top, 1, kRows);
    windowBottom_ = std::clamp(bottom, windowTop_, kRows);
    row_ = windowTop_;
    column_ = 1;
    ++version_;
}

void DisplayState::SetMode(DisplayMode mode) {
    mode_ = mode;
    pixels_.Clear();
    // Must come before Clear, which blanks only the window's rows.
    ResetWindow();
    Clear();
}

void DisplayState::RestoreImage(const Bitmap& image) {
    pixels_ = image;
    ++version_;
}

void DisplayState::DrawCell(int row, int column) {
    const Glyph& glyph = GlyphOf(cells_[row - 1][column - 1]);
    const int x = kCellPixels * (column - 1);
    for (int line = 0; line < kCellPixels; ++line) {
        // A cell is one whole byte of its pixel row.
        pixels_.Row(kCellPixels * (row - 1) + line)[x / 8] = glyph[static_cast<std::size_t>(line)];
    }
    pixels_.Touch();
}

std::uint8_t DisplayState::CodeAt(int row, int column) const {
    return cells_[row - 1][column - 1];
}

std::string DisplayState::RowCodes(int row) const {
    const auto& cells = cells_[row - 1];
    return std::string(cells.begin(), cells.end());
}

std::string DisplayState::RowText(int row) const {
    const auto& cells = cells_[row - 1];
    // Only code 0x20 counts as blank here: a trailing 0 or 255 is kept, though it shows as a
    // space.
    int last = kColumns;
    while (last > 0 && cells[last - 1] == kBlank) --last;
    std::string text;
    for (int c = 0; c < last; ++c) text += CodePageCharacter(cells[c]);
    return text;
}

std::string DisplayState::Dump() const {
    std::string dump;
    for (int r = 1; r <= kRows; ++r) {
        dump += RowText(r);
        dump += '\n';
    }
    return dump;
}

}  // namespace platform
