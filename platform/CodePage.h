#pragma once
// The PC character set (code page 437) on the screen: the Unicode character
// of each of the 256 character codes, control codes included (0x10 is the
// right-pointing triangle), as DOS drew them. Shared by the screen dump, the
// terminal and the generator that builds the 8 by 8 font, so that all three
// agree on what a code stands for. The table is common/codepage's, which the
// station's texts are read by as well.

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

// The Unicode text of one character code of the PC character set, UTF-8;
// 0xFF, the no-break space, shows as a plain space.
std::string_view CodePageCharacter(std::uint8_t code);
// The character code of one character (UTF-8): a printable code when the set
// has one, else a symbol among the control codes (1 to 31, 127); nothing for
// a character the set lacks.
std::optional<std::uint8_t> CodeOfCharacter(std::string_view character);

}  // namespace platform
