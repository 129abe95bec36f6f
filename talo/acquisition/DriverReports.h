#pragma once
// The error reports of the DAS-4 and DAS-16 drivers: the warning tone, the
// line for the driver's flag (none for a flag without one), the prompt, a key,
// and the end of the program.

#include <cstdint>
#include <optional>
#include <string>

namespace talo {
struct Talo;
}

namespace talo::acquisition {

// The line of the DAS-4 report for `flag`, if it has one.
std::optional<std::string> Das4ErrorLine(std::int16_t flag);
// The line of the DAS-16 report for `flag`; `mode` is the mode of the failing
// call (named by the line of flag 2).
std::optional<std::string> Das16ErrorLine(std::int16_t flag, std::int16_t mode);

inline constexpr char kDas4ReportPrompt[] = "Press any key";
inline constexpr char kDas16ReportPrompt[] = "Press any key to end program";

// Print at the cursor, wait for a key (taken), end the program.
[[noreturn]] void ReportDas4Error(Talo& talo, std::int16_t flag);
[[noreturn]] void ReportDas16Error(Talo& talo, std::int16_t flag, std::int16_t mode);

}  // namespace talo::acquisition
