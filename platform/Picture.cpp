#include "platform/Picture.h"

#include "platform/Font.h"

namespace platform {

void RenderPicture(const DisplayState& screen, Picture& picture) {
    const Bitmap& bitmap = screen.Pixels();
    for (int y = 0; y < Picture::kHeight; ++y) {
        std::uint8_t* out = picture.pixels.data() + static_cast<std::size_t>(y) * Picture::kWidth;
        const int row = y / 8 + 1;
        for (int column = 1; column <= DisplayState::kColumns; ++column) {
            // In graphics mode the bitmap holds the text too; in text mode the
            // cell's glyph row is the picture.
            const std::uint8_t bits =
                screen.Graphics()
                    ? bitmap.Row(y)[column - 1]
                    : GlyphOf(screen.CodeAt(row, column))[static_cast<std::size_t>(y % 8)];
            for (int bit = 0; bit < 8; ++bit) *out++ = (bits >> (7 - bit)) & 1u;
        }
    }
}

}  // namespace platform
