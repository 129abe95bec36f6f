#pragma once
// The one place the station and talofile make JSON. A document is built of
// Boost.JSON's values (an object keeps its members in the order they are put
// in) and written by JsonText. A text of the station goes in by StationText,
// a number by the helper that says how its field is rounded. Boost.JSON reads
// JSON as well (boost::json::parse); a reader of outside JSON gets a fuzz
// target of its own.

#include <string>
#include <string_view>

#include <boost/json/string.hpp>
#include <boost/json/value.hpp>

namespace common {

// A text of the station (code page 437: its options, its event files, the
// names it gives) as a JSON string in UTF-8.
boost::json::string StationText(std::string_view text);

// `value` rounded to `digits` significant digits: a whole number as an
// integer, a value that is no finite number as null.
boost::json::value SignificantNumber(double value, int digits);

// `value` rounded to `decimals` places: a whole number as an integer.
boost::json::value FixedNumber(double value, int decimals);

// The text of `document`: boost::json::serialize's, but for its doubles,
// which are written in decimals as printf's %.10g writes them, with more
// digits only when a double needs them to read back the same ("4.5" and
// "100", where Boost 1.81 writes "4.5E0" and "1E2"), and as null when they
// are no finite number.
std::string JsonText(const boost::json::value& document);

}  // namespace common
