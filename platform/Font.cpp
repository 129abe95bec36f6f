#include "platform/Font.h"

namespace platform {

const Glyph& GlyphOf(std::uint8_t) {
    static constexpr Glyph kBlankGlyph{};
    return kBlankGlyph;
}

}  // namespace platform
