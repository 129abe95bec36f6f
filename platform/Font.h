#pragma once
// The 8 by 8 font of the graphics mode: one glyph for each code of the PC
// character set (code page 437), eight rows, the leftmost pixel of a row in
// its high bit. The renderer of the display state draws cells with it.
//
// The glyphs are the 8-pixel VGA console fonts of the Linux console
// (console-setup-linux), turned into data at build time by talo_fontgen,
// which looks each code's Unicode character up in the fonts' Unicode tables;
// the few signs the fonts lack are drawn there (platform/fontgen/FontGen.cpp).

#include <array>
#include <cstdint>

namespace platform {

using Glyph = std::array<std::uint8_t, 8>;

// The glyph of character code `code`.
const Glyph& GlyphOf(std::uint8_t code);

}  // namespace platform
