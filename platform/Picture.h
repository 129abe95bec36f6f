#pragma once
// The picture of the display state as a screen shows it: 640 by 200 pixels,
// whatever the mode. In graphics mode it is the bitmap; in text mode the 80 by
// 25 grid drawn with the same 8 by 8 font. Backends (the window, the PNG of
// the screen dump) present this picture and nothing else of the state.

#include <array>
#include <cstdint>

#include "platform/DisplayState.h"

namespace platform {

struct Picture {
    static constexpr int kWidth = Bitmap::kWidth;
    static constexpr int kHeight = Bitmap::kHeight;
    // One byte a pixel, row after row: 0 background, 1 foreground.
    std::array<std::uint8_t, static_cast<std::size_t>(kWidth) * kHeight> pixels{};

    std::uint8_t At(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)];
    }
};

// Fills `picture` with the picture of `screen`.
void RenderPicture(const DisplayState& screen, Picture& picture);

}  // namespace platform
