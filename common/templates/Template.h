#pragma once
// Output templates, the free number format and number text.
//
// A template is literal text with fields, filled with the values of one output
// statement in order:
//   "&"                      a text, whole
//   "\" n blanks "\"         a text in n + 2 positions (cut or padded on the right)
//   "#" ... with one "."     a number, right-aligned; "%" in front when it overflows
// Any other character (a "." away from "#", "%", "-", ">") is a literal.
//
// A number field with i positions before the point and d after it rounds the
// magnitude half away from zero at the d-th decimal (a real is first taken to
// 16 significant digits of its stored value), writes "-" before the first
// digit of any value below zero (so -0.04 in "##.#" is "-0.0"; negative zero is
// 0) and right-aligns. Sign and integer digits wider than i give "%" and the
// whole number; 5 or more positions too wide give "%" and the exponent form
// sign, d.ddd, "E" ("D" for a double), exponent sign and at least two digits,
// with as many significant digits as the field has "#" (12345678 in "###" is
// "%1.23E+07"). Infinity and NaN give "%INF", "%-INF", "%NAN".
//
// Number text writes a real in plain digits when its rounded significant
// digits fit in 7 (single) or 16 (double) digit places, counting the zeros
// after the point, and otherwise in exponent form with trailing zeros and a
// bare point dropped: 1.5E+10, 1E+07, 1.5E-07; a double uses "D" (1D+16).

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace common {

// One value of an output statement: a text, an integer (16- or 32-bit), a
// single-precision (float) or a double-precision real. The two reals are kept
// apart because they print differently (7 and 16 significant digits).
using OutputValue = std::variant<std::string, std::int64_t, float, double>;

// Fills the template with the values in order and returns the text, without
// a line end. After the last value the literals up to the next field (or the
// end) are added.
// A value that does not suit its field (a text for a number field, a number for
// a text field) or more values than fields throws std::invalid_argument.
std::string FillTemplate(std::string_view outputTemplate,
                         std::initializer_list<OutputValue> values);

// The same, for values gathered at run time or kept in a table.
std::string FillTemplate(std::string_view outputTemplate, std::span<const OutputValue> values);

// Number text: a sign position (blank or "-") and the digits, as a number is
// joined into a message. 5 gives " 5"; 7.5f gives " 7.5"; 0.5f gives " .5".
std::string NumberText(const OutputValue& number);

// Free number format: the number text and one blank, as a number printed alone.
inline std::string FreeNumber(const OutputValue& number) {
    return NumberText(number) + " ";
}

}  // namespace common
