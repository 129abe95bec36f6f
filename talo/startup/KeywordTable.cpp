#include "talo/startup/KeywordTable.h"

#include "talo/startup/TextHelpers.h"

namespace talo::startup {

void KeywordTable::Reset() {
    Found.fill(false);
    UnrecognizedOptions.clear();
    RefusedValues.clear();
}

std::optional<Keyword> FindKeyword(std::string_view keywordField) {
    const std::string wanted = UpperCase(keywordField);
    for (int row = 0; row < kKeywordCount; ++row) {
        if (UpperCase(kKeywordNames[static_cast<std::size_t>(row)]) == wanted) {
            return static_cast<Keyword>(row);
        }
    }
    return std::nullopt;
}

}  // namespace talo::startup
