#pragma once
// The glyphs of the 8 by 8 font in code order, generated at build time by
// talo_fontgen (platform/fontgen) from the console fonts; Font.cpp serves them.

#include <array>

#include "platform/Font.h"

namespace platform {

extern const std::array<Glyph, 256> kCodePageGlyphs;

}  // namespace platform
