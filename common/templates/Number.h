#pragma once
// Reading numbers as the station reads option values and operator answers.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace common {

struct NumberReading {
    double value = 0;        // 0 when no number was found
    std::size_t length = 0;  // characters taken from the text, leading blanks included
    bool found = false;      // a number stood at the start (after the skipped blanks)
};

// Reads the number at the start of `text`: leading blanks, tabs and line feeds
// are skipped; then an optional sign and decimal digits with an optional point
// and exponent (E or D), or &H and hexadecimal digits, or &O (or & alone) and
// octal digits. Reading stops at the first character that cannot continue the
// number; &H and &O values are 16-bit words (&HFFFF reads as -1).
// Details: without a number nothing is taken (length 0); &H and &O keep the low
// 16 bits of longer numbers; an exponent letter counts only with a digit after
// it ("12E" reads 12, length 2); a sign belongs to decimal numbers only; a value
// beyond the double range reads as infinity, a tiny one as 0.
NumberReading ReadNumber(std::string_view text);

// The value of the number at the start of `text`, 0 when there is none.
inline double NumberValue(std::string_view text) {
    return ReadNumber(text).value;
}

// Nearest integer, a half going to the even neighbour (2.5 gives 2, 3.5 gives 4).
std::int64_t RoundHalfEven(double value);

}  // namespace common
