/*
 * Serves the generated glyph table, indexed directly by character code.
 */
#include "platform/Font.h"

#include "platform/FontData.h"

namespace platform {

const Glyph& GlyphOf(std::uint8_t code) {
    return kCodePageGlyphs[code];
}

}  // namespace platform
