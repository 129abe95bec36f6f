#include "platform/Font.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

// The glyph as eight rows of '#' and '.', for messages that show the shape.
std::string Shape(const Glyph& glyph) {
    std::string text;
    for (const std::uint8_t row : glyph) {
        for (int bit = 7; bit >= 0; --bit) text += (row >> bit & 1) ? '#' : '.';
        text += '\n';
    }
    return text;
}

int LitIn(const Glyph& glyph, int firstColumn, int lastColumn) {
    int lit = 0;
    for (const std::uint8_t row : glyph) {
        for (int column = firstColumn; column <= lastColumn; ++column)
            lit += row >> (7 - column) & 1;
    }
    return lit;
}

TEST(Font, PinnedGlyphs) {
    // The VGA letter A: an arch with a bar, the last row blank.
    EXPECT_EQ(GlyphOf('A'), (Glyph{0x38, 0x6C, 0xC6, 0xFE, 0xC6, 0xC6, 0xC6, 0x00}))
        << Shape(GlyphOf('A'));
    EXPECT_EQ(GlyphOf(' '), Glyph{});
    EXPECT_EQ(GlyphOf(0x00), Glyph{});
    EXPECT_EQ(GlyphOf(0xFF), Glyph{});
    EXPECT_EQ(GlyphOf(0xDB), (Glyph{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(GlyphOf(0xDF), (Glyph{0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(GlyphOf(0xC4)[4], 0xFF) << Shape(GlyphOf(0xC4));  // ─ crosses the cell
}

TEST(Font, TheMarkerTrianglePointsRight) {
    const Glyph& triangle = GlyphOf(0x10);
    // Solid on the left, narrowing to a point on the right; the same for 0x11 mirrored.
    EXPECT_GT(LitIn(triangle, 0, 3), 2 * LitIn(triangle, 4, 7)) << Shape(triangle);
    EXPECT_GT(LitIn(triangle, 4, 7), 0) << Shape(triangle);
    const Glyph& left = GlyphOf(0x11);
    EXPECT_GT(LitIn(left, 4, 7), 2 * LitIn(left, 0, 3)) << Shape(left);
    // A triangle, not an arrow: its widest column is lit over several rows.
    EXPECT_GE(LitIn(triangle, 0, 0), 5) << Shape(triangle);
}

TEST(Font, EveryPrintableCodeHasAGlyphOfItsOwn) {
    // Blank only where the character is blank; the letters differ from one another.
    for (int code = 1; code < 256; ++code) {
        if (code == ' ' || code == 0xFF) continue;
        EXPECT_NE(GlyphOf(static_cast<std::uint8_t>(code)), Glyph{}) << "code " << code;
    }
    for (int a = 'A'; a <= 'z'; ++a) {
        for (int b = a + 1; b <= 'z'; ++b) {
            EXPECT_NE(GlyphOf(static_cast<std::uint8_t>(a)), GlyphOf(static_cast<std::uint8_t>(b)))
                << char(a) << " and " << char(b);
        }
    }
    // The Greek letters are their own signs, not copies of neighbours.
    EXPECT_NE(GlyphOf(0xE0), GlyphOf(0xE1));  // α, ß
    EXPECT_NE(GlyphOf(0xE3), GlyphOf(0xF0));  // π, ≡
}

}  // namespace
}  // namespace platform
