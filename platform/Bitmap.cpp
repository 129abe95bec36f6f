#include "platform/Bitmap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace platform {

bool Bitmap::Pixel(int x, int y) const {
    if (x < 0 || x >= kWidth || y < 0 || y >= kHeight) return false;
    return (Row(y)[x / 8] & (0x80u >> (x % 8))) != 0;
}

void Bitmap::SetPixel(int x, int y, bool foreground) {
    if (x < 0 || x >= kWidth || y < 0 || y >= kHeight) return;
    std::uint8_t& byte = Row(y)[x / 8];
    const auto mask = static_cast<std::uint8_t>(0x80u >> (x % 8));
    byte = foreground ? static_cast<std::uint8_t>(byte | mask)
                      : static_cast<std::uint8_t>(byte & ~mask);
    ++version_;
}

void Bitmap::Line(int x0, int y0, int x1, int y1, bool foreground) {
    // Bresenham's walk; the points outside the screen are dropped one by one,
    // which clips without moving the points inside.
    const int dx = std::abs(x1 - x0);
    const int dy = -std::abs(y1 - y0);
    const int stepX = x0 < x1 ? 1 : -1;
    const int stepY = y0 < y1 ? 1 : -1;
    int error = dx + dy;
    for (;;) {
        SetPixel(x0, y0, foreground);
        if (x0 == x1 && y0 == y1) break;
        const int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            x0 += stepX;
        }
        if (twice <= dx) {
            error += dx;
            y0 += stepY;
        }
    }
    ++version_;
}

void Bitmap::Rectangle(int x0, int y0, int x1, int y1, bool foreground) {
    Line(x0, y0, x1, y0, foreground);
    Line(x1, y0, x1, y1, foreground);
    Line(x1, y1, x0, y1, foreground);
    Line(x0, y1, x0, y0, foreground);
}

void Bitmap::ClearRows(int top, int bottom) {
    top = std::max(top, 0);
    bottom = std::min(bottom, kHeight - 1);
    for (int y = top; y <= bottom; ++y) std::memset(Row(y), 0, kRowBytes);
    ++version_;
}

void Bitmap::ScrollRowsUp(int top, int bottom, int lines) {
    top = std::max(top, 0);
    bottom = std::min(bottom, kHeight - 1);
    for (int y = top; y <= bottom; ++y) {
        if (y + lines <= bottom) {
            std::memcpy(Row(y), Row(y + lines), kRowBytes);
        } else {
            std::memset(Row(y), 0, kRowBytes);
        }
    }
    ++version_;
}

}  // namespace platform
