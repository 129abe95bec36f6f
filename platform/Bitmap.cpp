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

Bitmap& Bitmap::operator=(const Bitmap& other) {
    bits_ = other.bits_;
    version_ = std::max(version_, other.version_) + 1;
    return *this;
}

void Bitmap::Line(int x0, int y0, int x1, int y1, bool foreground) {
    ++version_;
    // A line wholly on one side of the screen draws nothing.
    if ((x0 < 0 && x1 < 0) || (y0 < 0 && y1 < 0) || (x0 >= kWidth && x1 >= kWidth) ||
        (y0 >= kHeight && y1 >= kHeight)) {
        return;
    }
    // A level or upright line (every line of the station's screen) is cut to
    // the screen first, which leaves its pixels as they are.
    if (y0 == y1) {
        if (x0 > x1) std::swap(x0, x1);
        x0 = std::max(x0, 0);
        x1 = std::min(x1, kWidth - 1);
        for (int x = x0; x <= x1; ++x) SetPixel(x, y0, foreground);
        return;
    }
    if (x0 == x1) {
        if (y0 > y1) std::swap(y0, y1);
        y0 = std::max(y0, 0);
        y1 = std::min(y1, kHeight - 1);
        for (int y = y0; y <= y1; ++y) SetPixel(x0, y, foreground);
        return;
    }
    // Bresenham's walk in 64 bits (no end is too far away to count); the
    // points off the screen are dropped one by one, which clips without
    // moving the points on it.
    std::int64_t x = x0, y = y0;
    const std::int64_t dx = std::abs(std::int64_t{x1} - x0);
    const std::int64_t dy = -std::abs(std::int64_t{y1} - y0);
    const int stepX = x0 < x1 ? 1 : -1;
    const int stepY = y0 < y1 ? 1 : -1;
    std::int64_t error = dx + dy;
    for (;;) {
        if (x >= 0 && x < kWidth && y >= 0 && y < kHeight) {
            SetPixel(static_cast<int>(x), static_cast<int>(y), foreground);
        }
        if (x == x1 && y == y1) break;
        const std::int64_t twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            x += stepX;
        }
        if (twice <= dx) {
            error += dx;
            y += stepY;
        }
    }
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
    if (lines <= 0) return;
    top = std::max(top, 0);
    bottom = std::min(bottom, kHeight - 1);
    for (int y = top; y <= bottom; ++y) {
        if (lines <= bottom - y) {
            std::memcpy(Row(y), Row(y + lines), kRowBytes);
        } else {
            std::memset(Row(y), 0, kRowBytes);
        }
    }
    ++version_;
}

}  // namespace platform
