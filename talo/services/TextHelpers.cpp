/*
 * Trims and joins message lines, replaces passages, cuts text into words and upper-cases letters.
 * Results depend on the arguments alone, and the only caller's data written is the slots given to
 * SplitWords.
 */
#include "talo/services/TextHelpers.h"

#include <algorithm>

namespace talo::services {

std::string OneLine(std::span<const std::string> lines) {
    std::string joined;
    for (const std::string& line : lines) {
        const std::size_t first = line.find_first_not_of(' ');
        if (first == std::string::npos) continue;
        const std::size_t last = line.find_last_not_of(' ');
        // The stop and the blank go in only when a further non-blank line follows, so the last
        // line keeps its own ending: " Disk full ", "" and "Stop" give "Disk full. Stop".
        if (!joined.empty()) {
            if (std::string_view(".!?:").find(joined.back()) == std::string_view::npos) {
                joined += '.';
            }
            joined += ' ';
        }
        joined.append(line, first, last - first + 1);
    }
    return joined;
}

std::string ReplaceAll(std::string_view text, std::string_view search,
                       std::string_view replacement) {
    std::string result(text);
    // An empty search would match at each position and the loop would never end.
    if (search.empty()) return result;
    std::size_t position = 0;
    while ((position = result.find(search, position)) != std::string::npos) {
        result.replace(position, search.size(), replacement);
        position += replacement.size();
    }
    return result;
}

int SplitWords(std::string_view text, std::string_view delimiters, std::span<std::string> words) {
    std::string_view rest = text;
    int last = -1;
    bool stopped = false;
    for (std::size_t slot = 0; slot < words.size(); ++slot) {
        // After the first missing word the remaining slots are only cleared, so no words of an
        // earlier call stay behind.
        if (stopped) {
            words[slot].clear();
            continue;
        }
        const std::size_t start = rest.find_first_not_of(delimiters);
        if (start == std::string_view::npos) {
            rest = {};
            words[slot].clear();
            stopped = true;
            continue;
        }
        rest.remove_prefix(start);
        // With no delimiter left the search gives npos, which min turns into the full length of
        // the rest.
        const std::size_t end = std::min(rest.find_first_of(delimiters), rest.size());
        words[slot] = std::string(rest.substr(0, end));
        rest.remove_prefix(end);
        last = static_cast<int>(slot);
    }
    return last;
}

std::string UpperCase(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        // A plain range test: the locale plays no part and the length stays the same.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return result;
}

}  // namespace talo::services
