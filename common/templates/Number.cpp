#include "common/templates/Number.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace common {

namespace {

bool IsDecimalDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsOctalDigit(char c) {
    return c >= '0' && c <= '7';
}

int HexDigitValue(char c) {
    if (IsDecimalDigit(c)) return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool IsLeadingBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

// Reads the digits of a &H or &O number starting at `pos`. The value is kept
// as a 16-bit word: higher digits fall off, so &H10000 reads as 0 and &HFFFF
// as -1, the way the word is stored in a setting.
NumberReading ReadPrefixedNumber(std::string_view text, std::size_t pos, unsigned radix) {
    std::uint32_t word = 0;
    std::size_t end = pos;
    while (end < text.size()) {
        const int digit = radix == 16 ? HexDigitValue(text[end])
                                      : (IsOctalDigit(text[end]) ? text[end] - '0' : -1);
        if (digit < 0) break;
        word = (word * radix + static_cast<std::uint32_t>(digit)) & 0xFFFFu;
        ++end;
    }
    if (end == pos) return {};
    return {static_cast<double>(static_cast<std::int16_t>(word)), end, true};
}

// Reads sign, digits, point and exponent starting at `pos`. An exponent letter
// (E or D) counts only when at least one exponent digit follows it.
NumberReading ReadDecimalNumber(std::string_view text, std::size_t pos) {
    std::size_t end = pos;
    bool negative = false;
    if (end < text.size() && (text[end] == '+' || text[end] == '-')) {
        negative = text[end] == '-';
        ++end;
    }
    // The number is rebuilt in the form from_chars reads: no sign, "e" for the exponent.
    std::string plain;
    std::size_t mantissaDigits = 0;
    while (end < text.size() && IsDecimalDigit(text[end])) {
        plain += text[end++];
        ++mantissaDigits;
    }
    if (end < text.size() && text[end] == '.') {
        plain += text[end++];
        while (end < text.size() && IsDecimalDigit(text[end])) {
            plain += text[end++];
            ++mantissaDigits;
        }
    }
    if (mantissaDigits == 0) return {};

    bool negativeExponent = false;
    if (end < text.size() &&
        (text[end] == 'E' || text[end] == 'e' || text[end] == 'D' || text[end] == 'd')) {
        std::size_t exponentEnd = end + 1;
        if (exponentEnd < text.size() && (text[exponentEnd] == '+' || text[exponentEnd] == '-')) {
            negativeExponent = text[exponentEnd] == '-';
            ++exponentEnd;
        }
        const std::size_t exponentDigitsStart = exponentEnd;
        while (exponentEnd < text.size() && IsDecimalDigit(text[exponentEnd])) ++exponentEnd;
        if (exponentEnd > exponentDigitsStart) {
            plain += 'e';
            if (negativeExponent) plain += '-';
            plain.append(text.substr(exponentDigitsStart, exponentEnd - exponentDigitsStart));
            end = exponentEnd;
        } else {
            negativeExponent = false;
        }
    }

    double magnitude = 0;
    const auto result = std::from_chars(plain.data(), plain.data() + plain.size(), magnitude);
    if (result.ec == std::errc::result_out_of_range) {
        // Beyond the double range: a huge value reads as infinity, a tiny one as 0.
        magnitude = negativeExponent ? 0.0 : std::numeric_limits<double>::infinity();
    }
    return {negative ? -magnitude : magnitude, end, true};
}

}  // namespace

NumberReading ReadNumber(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size() && IsLeadingBlank(text[pos])) ++pos;
    if (pos < text.size() && text[pos] == '&') {
        const std::size_t next = pos + 1;
        if (next < text.size() && (text[next] == 'H' || text[next] == 'h')) {
            return ReadPrefixedNumber(text, next + 1, 16);
        }
        if (next < text.size() && (text[next] == 'O' || text[next] == 'o')) {
            return ReadPrefixedNumber(text, next + 1, 8);
        }
        return ReadPrefixedNumber(text, next, 8);
    }
    return ReadDecimalNumber(text, pos);
}

std::int64_t RoundHalfEven(double value) {
    if (std::isnan(value)) return 0;
    // 2^63 is exact in a double; anything at or beyond it cannot be held.
    constexpr double kLimit = 9223372036854775808.0;
    if (value >= kLimit) return std::numeric_limits<std::int64_t>::max();
    if (value < -kLimit) return std::numeric_limits<std::int64_t>::min();
    const double below = std::floor(value);
    // value - below is exact here, so a true half is recognised and 0.49999999999999994
    // does not round up as it would through floor(value + 0.5).
    const double fraction = value - below;
    double rounded = below;
    if (fraction > 0.5) {
        rounded = below + 1;
    } else if (fraction == 0.5) {
        rounded = std::fmod(below, 2.0) == 0 ? below : below + 1;
    }
    if (rounded >= kLimit) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(rounded);
}

}  // namespace common
