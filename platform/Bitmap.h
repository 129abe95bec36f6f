#pragma once
// The 640 by 200 two-colour graphics screen as state: one bit a pixel, (0,0)
// at the top left, y growing downwards. Colour 0 is the background (black),
// colour 1 the foreground (white). Every drawing operation clips to the
// screen, so a line partly or wholly outside it draws only what lies inside.

#include <array>
#include <cstdint>

namespace platform {

class Bitmap {
  public:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 200;

    Bitmap() = default;
    Bitmap(const Bitmap&) = default;
    // Takes the other's pixels and counts a change: the version only grows, so
    // that a backend sees a screen image put back as a change even when the
    // image is older than what it shows.
    Bitmap& operator=(const Bitmap& other);

    bool Pixel(int x, int y) const;  // false outside the screen
    void SetPixel(int x, int y, bool foreground);
    // A straight line from (x0,y0) to (x1,y1), both ends included: the pixels
    // of Bresenham's walk that lie on the screen, whatever the ends.
    void Line(int x0, int y0, int x1, int y1, bool foreground);
    // The outline of the rectangle with corners (x0,y0) and (x1,y1).
    void Rectangle(int x0, int y0, int x1, int y1, bool foreground);
    // Pixel rows top to bottom (included) to colour 0.
    void ClearRows(int top, int bottom);
    void Clear() { ClearRows(0, kHeight - 1); }
    // Moves pixel rows top + lines .. bottom up by `lines`; the freed rows at
    // the bottom become colour 0. Nothing moves for `lines` of 0 or less.
    void ScrollRowsUp(int top, int bottom, int lines);

    // One pixel row as 80 bytes, the leftmost pixel in the high bit of byte 0.
    const std::uint8_t* Row(int y) const { return bits_[static_cast<std::size_t>(y)].data(); }
    std::uint8_t* Row(int y) { return bits_[static_cast<std::size_t>(y)].data(); }

    // Counts every change, so that a backend redraws only when it moved.
    std::uint64_t Version() const { return version_; }
    // Counts a change made through Row().
    void Touch() { ++version_; }

    bool operator==(const Bitmap& other) const { return bits_ == other.bits_; }

  private:
    static constexpr int kRowBytes = kWidth / 8;
    std::array<std::array<std::uint8_t, kRowBytes>, kHeight> bits_{};
    std::uint64_t version_ = 0;
};

}  // namespace platform
