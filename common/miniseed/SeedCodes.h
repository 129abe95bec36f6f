#pragma once
// The codes a station's data goes under in the networks' formats.

#include <string>
#include <string_view>

namespace miniseed {

// A SEED station code from a station's name or ID: its first five ASCII
// letters and digits, in upper case; "TALO" when it has none.
std::string StationCode(std::string_view name);

}  // namespace miniseed
