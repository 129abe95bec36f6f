/*
 * Pins down a bitmap of 640 by 200 pixels, one bit each: its byte layout, lines and outlines
 * clipped to the screen, clearing and scrolling of row bands, and the version number that tells of
 * changes. Most drawing checks collect the lit pixels into a set and compare it with the expected
 * one, so a stray pixel fails as surely as a missing one.
 */
#include "platform/Bitmap.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace platform {
namespace {

using Points = std::set<std::pair<int, int>>;

Points LitPixels(const Bitmap& bitmap) {
    Points lit;
    for (int y = 0; y < Bitmap::kHeight; ++y) {
        for (int x = 0; x < Bitmap::kWidth; ++x) {
            if (bitmap.Pixel(x, y)) lit.insert({x, y});
        }
    }
    return lit;
}

TEST(Bitmap, PixelsAreBitsOfTheirRowLeftmostHighest) {
    Bitmap bitmap;
    bitmap.SetPixel(0, 0, true);
    bitmap.SetPixel(9, 0, true);
    bitmap.SetPixel(639, 199, true);
    // Byte x / 8 holds the pixel, at bit 0x80 >> (x % 8). For x = 9 that is byte 1 and 0x40; for x
    // = 639 it is byte 79 and 0x01.
    EXPECT_EQ(bitmap.Row(0)[0], 0x80);
    EXPECT_EQ(bitmap.Row(0)[1], 0x40);
    EXPECT_EQ(bitmap.Row(199)[79], 0x01);
    bitmap.SetPixel(9, 0, false);
    EXPECT_EQ(bitmap.Row(0)[1], 0x00);
    // Reading outside the screen answers false. These are the first positions past the left, right
    // and bottom edges.
    EXPECT_FALSE(bitmap.Pixel(-1, 0));
    EXPECT_FALSE(bitmap.Pixel(640, 0));
    EXPECT_FALSE(bitmap.Pixel(0, 200));
}

TEST(Bitmap, LinesDrawTheirPixelsAndClipToTheScreen) {
    struct Case {
        const char* name;
        int x0, y0, x1, y1;
        Points expected;
    };
    // Both ends are included, and from must not exceed to: row(3, 8, 12) gives five points, while
    // swapped ends would give none.
    auto row = [](int y, int from, int to) {
        Points points;
        for (int x = from; x <= to; ++x) points.insert({x, y});
        return points;
    };
    auto column = [](int x, int from, int to) {
        Points points;
        for (int y = from; y <= to; ++y) points.insert({x, y});
        return points;
    };
    // Where a line passes exactly between two pixels, the one towards its end point is lit. From
    // (0,0) to (4,2), y is 0.5 at x = 1 and becomes 1; drawn backwards it becomes 0, so direction
    // matters. Clipping must not shift the points that remain. From INT_MIN to INT_MAX the width
    // does not fit in an int, so the differences need a wider type.
    const std::vector<Case> cases = {
        {"one point", 5, 7, 5, 7, {{5, 7}}},
        {"level, either way", 12, 3, 8, 3, row(3, 8, 12)},
        {"upright", 203, 120, 203, 167, column(203, 120, 167)},
        {"the list frame's full width", 0, 116, 635, 116, row(116, 0, 635)},
        {"diagonal", 0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {"shallow", 0, 0, 4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
        {"shallow, drawn backwards", 4, 2, 0, 0, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}},
        {"cut at the left edge", -5, 10, 3, 10, row(10, 0, 3)},
        {"cut at the right edge", 630, 199, 700, 199, row(199, 630, 639)},
        {"cut at the top", 7, -100, 7, 2, column(7, 0, 2)},
        {"cut at the bottom", 639, 190, 639, 250, column(639, 190, 199)},
        {"across the whole screen and beyond", -10, 50, 700, 50, row(50, 0, 639)},
        {"wholly above", 0, -3, 639, -3, {}},
        {"wholly to the right", 640, 0, 700, 199, {}},
        {"ends far outside", INT_MIN, 5, INT_MAX, 5, row(5, 0, 639)},
        {"a diagonal through a corner keeps its points", -2, -2, 2, 2, {{0, 0}, {1, 1}, {2, 2}}},
    };
    for (const Case& c : cases) {
        Bitmap bitmap;
        bitmap.Line(c.x0, c.y0, c.x1, c.y1, true);
        EXPECT_EQ(LitPixels(bitmap), c.expected) << c.name;
        // Drawn again in colour 0 it leaves nothing.
        bitmap.Line(c.x0, c.y0, c.x1, c.y1, false);
        EXPECT_TRUE(LitPixels(bitmap).empty()) << c.name;
    }
}

TEST(Bitmap, RectanglesAreOutlines) {
    Bitmap bitmap;
    bitmap.Rectangle(210, 20, 635, 109, true);
    const Points lit = LitPixels(bitmap);
    // The outline is 635 - 210 + 1 = 426 wide and 109 - 20 + 1 = 90 high. The corners are counted
    // with the two rows, which leaves 88 for each upright side.
    EXPECT_EQ(lit.size(), 2u * 426 + 2u * 88);
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{
             {210, 20}, {635, 20}, {210, 109}, {635, 109}, {400, 20}, {400, 109}, {210, 64}}) {
        EXPECT_TRUE(bitmap.Pixel(x, y)) << x << "," << y;
    }
    EXPECT_FALSE(bitmap.Pixel(211, 21));
    EXPECT_FALSE(bitmap.Pixel(636, 20));

    // Partly off the screen: the sides on it remain.
    Bitmap clipped;
    clipped.Rectangle(600, 190, 700, 250, true);
    // Columns 600 to 639 give 40 and rows 190 to 199 give 10; the corner they share is counted
    // once.
    EXPECT_EQ(LitPixels(clipped).size(), 40u + 10u - 1u);  // the top row and the left side
}

TEST(Bitmap, ClearsAndScrollsBandsOfRows) {
    Bitmap bitmap;
    // One pixel in each row, on a diagonal, shows exactly which rows are cleared. Both bounds
    // belong to the band: 120 and 167 go, 119 and 168 stay.
    for (int y = 0; y < Bitmap::kHeight; ++y) bitmap.SetPixel(y, y, true);
    bitmap.ClearRows(120, 167);
    for (int y = 0; y < Bitmap::kHeight; ++y) {
        EXPECT_EQ(bitmap.Pixel(y, y), y < 120 || y > 167) << y;
    }

    Bitmap band;
    band.SetPixel(1, 120, true);
    band.SetPixel(2, 128, true);
    band.SetPixel(3, 167, true);
    band.SetPixel(4, 168, true);  // below the band: stays
    band.ScrollRowsUp(120, 167, 8);
    // Moving up by 8 takes row 128 to 120 and row 167 to 159; the pixel of row 120 leaves the band
    // and is lost.
    EXPECT_EQ(LitPixels(band), (Points{{2, 120}, {3, 159}, {4, 168}}));
    band.ScrollRowsUp(120, 167, 0);  // no move
    // A negative count does nothing; it does not scroll down.
    band.ScrollRowsUp(120, 167, -8);
    EXPECT_EQ(LitPixels(band), (Points{{2, 120}, {3, 159}, {4, 168}}));
    band.ScrollRowsUp(120, 167, 1000);  // more than the band: all of it cleared
    EXPECT_EQ(LitPixels(band), (Points{{4, 168}}));
}

TEST(Bitmap, AnImagePutBackCountsAsAChange) {
    Bitmap screen;
    screen.SetPixel(1, 1, true);
    const Bitmap saved = screen;
    const std::uint64_t before = screen.Version();
    screen.SetPixel(2, 2, true);
    screen = saved;
    EXPECT_EQ(screen, saved);
    // SetPixel may account for one step, so the assignment has to advance the number further. Had
    // it brought back the saved number, a reader comparing versions could miss the change.
    // Equality compares the image alone, since the versions differ here.
    EXPECT_GT(screen.Version(), before + 1);
    EXPECT_GT(screen.Version(), saved.Version());
}

}  // namespace
}  // namespace platform
