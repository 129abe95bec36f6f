#pragma once
// The table of the 47 option keywords, in their fixed order: each row holds the
// keyword as it is written, the kind of value it takes and what applying an
// entry of it does. A row's index is the keyword's identity; rows 0 to 29 are
// required in every options file. The names, the skeleton file, the reports and
// ApplyOption all read this one table.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "talo/state/KeywordsFound.h"
#include "talo/state/StationSettings.h"

namespace talo::startup {

inline constexpr int kRequiredKeywordCount = 30;  // rows 0 to 29

// How an entry's value text is read before the row's action gets it.
enum class ValueKind {
    kText,       // as written, letter case kept
    kUpperText,  // turned to upper case
    kWordTest,   // compared in upper case with the words the action knows
    kInteger,    // a number rounded half to even; outside -32768..32767 it is refused
    kReal,       // a number held in single precision
};

// One entry's value, read as its row's kind says.
struct OptionValue {
    std::string_view text;     // as written
    std::string upper;         // in upper case
    std::int16_t integer = 0;  // kInteger rows: the value, in range
    float real = 0;            // kReal rows
};

// What an action changes. An action that cannot store the value (a number that
// does not fit its setting) sets `refused` and leaves the settings alone.
struct OptionTarget {
    StationSettings& settings;
    SeismometerSlots& slots;
    bool refused = false;
};

struct KeywordRow {
    std::string_view name;  // as written in files and in the skeleton file
    ValueKind kind;
    void (*apply)(OptionTarget& target, const OptionValue& value);
};

// The 47 rows in their fixed order.
std::span<const KeywordRow, kKeywordCount> KeywordRows();

inline const KeywordRow& RowOf(Keyword keyword) {
    return KeywordRows()[static_cast<std::size_t>(keyword)];
}
inline std::string_view KeywordName(Keyword keyword) {
    return RowOf(keyword).name;
}

// The row whose keyword equals the field without regard to letter case.
std::optional<Keyword> FindKeyword(std::string_view keywordField);

}  // namespace talo::startup
