/*
 * Converts between code page 437 codes and UTF-8 text, finding codes beyond ASCII by searching the
 * forward mapping, so no second table is kept.
 */
#include "platform/CodePage.h"

#include "common/codepage/CodePage437.h"

namespace platform {

std::string_view CodePageCharacter(std::uint8_t code) {
    // A dump or a terminal shows a blank cell as a space, whichever blank it holds.
    if (code == 0xFF) return " ";
    return common::CodePage437Character(code);
}

std::optional<std::uint8_t> CodeOfCharacter(std::string_view character) {
    if (character.size() == 1) {
        const auto c = static_cast<unsigned char>(character[0]);
        if (c >= 32 && c < 127) return c;
        return std::nullopt;
    }
    // The counter is an int because a std::uint8_t would wrap before 256 and loop forever. 0xFF
    // never matches: its one-byte space was answered above as 32.
    for (int code = 128; code < 256; ++code) {
        if (CodePageCharacter(static_cast<std::uint8_t>(code)) == character) {
            return static_cast<std::uint8_t>(code);
        }
    }
    // Code 0 is left out, so it is never returned.
    for (int code = 1; code < 32; ++code) {
        if (CodePageCharacter(static_cast<std::uint8_t>(code)) == character) {
            return static_cast<std::uint8_t>(code);
        }
    }
    if (CodePageCharacter(127) == character) return std::uint8_t{127};
    return std::nullopt;
}

}  // namespace platform
