// DOS wildcard rules for one name.
//
// Pattern and name are split at their last "." into base name and extension,
// and each part is matched on its own: "?" stands for one character, or for
// none at the end of the part (so "A??" matches "A"), and "*" for any run of
// characters within the part. A "*" followed by more characters still requires
// them (DOS 8.3 search dropped them): "*Z.ABC" matches only the names ending in
// Z, which keeps a deletion of one event's files from taking every event's.
// A pattern without a "." is matched against the whole name, so "*" and "*.*"
// both match every name. Letter case is ignored.

#include "platform/Files.h"

#include <cctype>

namespace platform {
namespace {

bool SameLetter(char a, char b) {
    return std::toupper(static_cast<unsigned char>(a)) ==
           std::toupper(static_cast<unsigned char>(b));
}

// One part (base name or extension) against its pattern part.
bool MatchPart(std::string_view pattern, std::string_view name) {
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t starPattern = std::string_view::npos;
    std::size_t starName = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || SameLetter(pattern[p], name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starPattern = p++;
            starName = n;
        } else if (starPattern != std::string_view::npos) {
            // Let the last "*" take one more character and try again.
            p = starPattern + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    // At the end of the name, "*" and "?" may match nothing.
    while (p < pattern.size() && (pattern[p] == '*' || pattern[p] == '?')) {
        ++p;
    }
    return p == pattern.size();
}

struct NameParts {
    std::string_view base;
    std::string_view extension;
};

NameParts SplitAtLastDot(std::string_view text) {
    const std::size_t dot = text.rfind('.');
    if (dot == std::string_view::npos) {
        return {text, {}};
    }
    return {text.substr(0, dot), text.substr(dot + 1)};
}

}  // namespace

bool WildcardMatch(std::string_view pattern, std::string_view name) {
    if (pattern.empty() || name.empty()) {
        return false;
    }
    if (pattern.find('.') == std::string_view::npos) {
        return MatchPart(pattern, name);
    }
    const NameParts patternParts = SplitAtLastDot(pattern);
    const NameParts nameParts = SplitAtLastDot(name);
    return MatchPart(patternParts.base, nameParts.base) &&
           MatchPart(patternParts.extension, nameParts.extension);
}

}  // namespace platform
