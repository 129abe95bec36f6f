#pragma once
// What reading the options file found, by keyword: which keywords were found,
// the keyword fields nothing knows and the values refused. The rows of the
// keywords (names, kinds, actions) are startup/KeywordTable.h.

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace talo::startup {

// A keyword: the index of its row, 0 to kKeywordCount - 1.
enum class Keyword : int {};

inline constexpr int kKeywordCount = 47;

// An entry whose integer value does not fit a 16-bit word; the start-up checks
// refuse it.
struct RefusedValue {
    Keyword keyword{};
    std::string valueText;  // the number as written
};

// What reading the options file found; not used after start-up.
struct KeywordTable {
    std::array<bool, kKeywordCount> Found{};
    std::vector<std::string> UnrecognizedOptions;  // keyword fields as written, in file order
    std::vector<RefusedValue> RefusedValues;

    // Marks every keyword not found and forgets what an earlier reading found.
    void Reset() {
        Found.fill(false);
        UnrecognizedOptions.clear();
        RefusedValues.clear();
    }
    bool IsFound(Keyword keyword) const { return Found[static_cast<std::size_t>(keyword)]; }
};

}  // namespace talo::startup
