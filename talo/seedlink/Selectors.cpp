/*
 * Parses the two forms of SELECT argument into selectors and tests records against them. Both
 * parsers turn the text to upper case, cut it at its punctuation and refuse what does not fit, so
 * the matching functions can rely on well-formed parts. Selects and SelectsStream share one rule:
 * a matching negative selector refuses the record at once, and otherwise it needs a matching
 * positive one if there is any. The older form compares fixed-length codes letter by letter, the
 * newer one goes through CodeMatches with its wildcards.
 */
#include "talo/seedlink/Selectors.h"

#include <cctype>

namespace talo::seedlink {

namespace {

constexpr std::string_view kTypes = "DECOTL";
constexpr std::size_t kLongestStreamSelector = 64;

bool IsCodeLetter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '?';
}

std::string Upper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// Only the pattern's '?' is a wildcard, and it needs a letter to stand for, as the lengths must
// agree.
bool Letters(std::string_view pattern, std::string_view code) {
    if (pattern.size() != code.size()) return false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '?' && pattern[i] != code[i]) return false;
    }
    return true;
}

bool MatchesOne(const Selector& selector, std::string_view location, std::string_view channel,
                char type) {
    if (selector.type != 0 && selector.type != type) return false;
    if (!selector.channel.empty() && !Letters(selector.channel, channel)) return false;
    if (selector.location.empty()) return true;
    // Tested before the letters are compared, because "--" would never equal the two blanks of an
    // empty location.
    if (selector.location == "--") return location.empty();
    // An empty location is two blanks in the record; '?' takes a blank too.
    std::string padded(location);
    // A location of "0" becomes "0 ", which "0?" matches.
    padded.resize(2, ' ');
    return Letters(selector.location, padded);
}

}  // namespace

// "!00bhz.d" becomes negative, with type 'D', location "00" and channel "BHZ". The views cut below
// point into `pattern`, so the parts are copied into the selector before it goes.
std::optional<Selector> ParseSelector(std::string_view text) {
    Selector selector;
    if (!text.empty() && text[0] == '!') {
        selector.negative = true;
        text.remove_prefix(1);
    }
    const std::string pattern = Upper(text);
    std::string_view stream = pattern;
    const std::size_t dot = pattern.find('.');
    if (dot != std::string::npos) {
        const std::string_view type = std::string_view(pattern).substr(dot + 1);
        // Exactly one letter may follow the dot, so "BHZ." and "BHZ.DE" are refused.
        if (type.size() != 1 || kTypes.find(type[0]) == std::string_view::npos) {
            return std::nullopt;
        }
        selector.type = type[0];
        stream = std::string_view(pattern).substr(0, dot);
    } else if (pattern.size() == 1) {
        // A single letter without a dot is a type: "D" means the same as ".D".
        if (kTypes.find(pattern[0]) == std::string_view::npos) return std::nullopt;
        selector.type = pattern[0];
        stream = {};
    }
    // Five letters are a location and a channel. A location alone, such as "00", passes neither
    // length test and is refused below.
    if (stream.size() == 5) {
        const std::string_view location = stream.substr(0, 2);
        if (location != "--" && !(IsCodeLetter(location[0]) && IsCodeLetter(location[1]))) {
            return std::nullopt;
        }
        selector.location = std::string(location);
        stream.remove_prefix(2);
    }
    if (stream.size() == 3) {
        for (const char c : stream) {
            if (!IsCodeLetter(c)) return std::nullopt;
        }
        selector.channel = std::string(stream);
    } else if (!stream.empty()) {
        return std::nullopt;
    }
    // Refuses "" and "!", which name nothing to select.
    if (selector.type == 0 && selector.channel.empty()) return std::nullopt;
    return selector;
}

bool Selects(const std::vector<Selector>& selectors, std::string_view location,
             std::string_view channel, char type) {
    // Told apart from `positive` so that a list of negative selectors alone still lets the other
    // records through: with just "!LHZ", BHZ goes and LHZ does not.
    bool anyPositive = false;
    bool positive = false;
    for (const Selector& selector : selectors) {
        const bool matches = MatchesOne(selector, location, channel, type);
        if (selector.negative) {
            if (matches) return false;
        } else {
            anyPositive = true;
            positive = positive || matches;
        }
    }
    return !anyPositive || positive;
}

std::string StationId(std::string_view network, std::string_view station) {
    return std::string(network) + "_" + std::string(station);
}

std::string StreamId(std::string_view location, std::string_view channel) {
    std::string id = std::string(location) + "_";
    if (channel.size() == 3) {
        id += std::string(1, channel[0]) + "_" + channel[1] + "_" + channel[2];
    } else {
        // Two more underscores keep the ID's count at three, so "AB" without a location gives
        // "_AB__".
        id += std::string(channel) + "__";
    }
    return id;
}

std::optional<StreamSelector> ParseStreamSelector(std::string_view text) {
    // The length is taken before the '!' is cut off, so that sign counts among the letters.
    if (text.empty() || text.size() > kLongestStreamSelector) return std::nullopt;
    StreamSelector selector;
    std::string pattern = Upper(text);
    if (pattern[0] == '!') {
        selector.negative = true;
        pattern.erase(0, 1);
    }
    // The filter is cut from the end first, then the format: "00_B_H_?.3:native" leaves filter
    // "NATIVE", format "3" and stream "00_B_H_?".
    const std::size_t colon = pattern.find(':');
    if (colon != std::string::npos) {
        selector.filter = pattern.substr(colon + 1);
        pattern.resize(colon);
        if (selector.negative || (selector.filter != "NATIVE" && selector.filter != "3")) {
            return std::nullopt;
        }
    }
    const std::size_t dot = pattern.find('.');
    if (dot != std::string::npos) {
        selector.format = pattern.substr(dot + 1);
        pattern.resize(dot);
        // A dot with nothing after it is refused, because an empty format would read as any
        // format.
        if (selector.format.empty()) return std::nullopt;
    }
    selector.stream = pattern;
    const auto letters = [](std::string_view part, std::string_view others) {
        for (const char c : part) {
            if (std::isalnum(static_cast<unsigned char>(c)) == 0 &&
                others.find(c) == std::string_view::npos) {
                return false;
            }
        }
        return true;
    };
    if (selector.stream.empty() || !letters(selector.stream, "_*?") ||
        !letters(selector.format, "*?")) {
        return std::nullopt;
    }
    return selector;
}

bool FormatMatches(const StreamSelector& selector, std::string_view code) {
    // The added star makes the pattern a prefix: "3" becomes "3*" and takes "3D".
    return selector.format.empty() || CodeMatches(selector.format + "*", code);
}

bool SelectsStream(const std::vector<StreamSelector>& selectors, std::string_view streamId,
                   std::string_view code) {
    bool anyPositive = false;
    bool positive = false;
    for (const StreamSelector& selector : selectors) {
        const bool matches =
            FormatMatches(selector, code) && CodeMatches(selector.stream, streamId);
        if (selector.negative) {
            if (matches) return false;
        } else {
            anyPositive = true;
            positive = positive || matches;
        }
    }
    return !anyPositive || positive;
}

// Of "A*C" against "ABCC", the star first takes nothing, then "B", then "BC" when the first C
// leaves a letter over, and the last C ends the match. Going back to the last star is enough,
// since an earlier star taking more could not help a later one.
bool CodeMatches(std::string_view pattern, std::string_view code) {
    // The last star's place and the code's where it took over: a mismatch
    // after it lets the star take one letter more. Each letter of the code
    // is tried against the pattern a few times at most, whatever the stars.
    const auto same = [](char p, char c) {
        return p == '?' || std::toupper(static_cast<unsigned char>(p)) ==
                               std::toupper(static_cast<unsigned char>(c));
    };
    std::size_t p = 0;
    std::size_t c = 0;
    std::size_t star = std::string_view::npos;
    std::size_t resume = 0;
    while (c < code.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = c;
        } else if (p < pattern.size() && same(pattern[p], code[c])) {
            ++p;
            ++c;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            c = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Stars left over stand for no letters; anything else left in the pattern is unmatched.
    return p == pattern.size();
}

}  // namespace talo::seedlink
