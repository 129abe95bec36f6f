#pragma once
// The station's name and version: the one place they are written. The screen's
// header row, the start-up banner, --version, the help screen, the web monitor's
// state and the SeedLink greeting all take them from here.

#include <string_view>

namespace talo {

inline constexpr std::string_view kProductName = "Taloscope";
// The release of the station's programs.
inline constexpr std::string_view kReleaseNumber = "6.1";
// The version as the station shows it: "V", the release, its revision letter.
inline constexpr std::string_view kVersionText = "V6.1f";
static_assert(kVersionText.substr(1, kReleaseNumber.size()) == kReleaseNumber,
              "the version text names the release");

}  // namespace talo
