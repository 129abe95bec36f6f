#pragma once
// The PC character set, code page 437, in Unicode: the one table of the
// station and talofile. The station's texts (its options file, its event
// files, the names it gives them, what the operator types) are in this code
// page; the screen draws its codes with it, and the JSON tells the texts in
// UTF-8 by it.

#include <cstdint>
#include <string>
#include <string_view>

namespace common {

// The character the PC drew for `code`, UTF-8: the control codes 1 to 31 and
// 127 as their symbols (0x10 is the right-pointing triangle), 0 as a blank,
// 0xFF as the no-break space.
std::string_view CodePage437Character(std::uint8_t code);

// `text`, in code page 437, as UTF-8: the codes from 0x80 as the PC's
// letters, lines and symbols (0x84 is "ä"), the codes below as ASCII, so that
// a control code stays a control character.
std::string Utf8FromCodePage437(std::string_view text);

}  // namespace common
