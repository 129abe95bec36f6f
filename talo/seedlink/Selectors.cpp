/*
 * Parses a client's SELECT patterns and decides by them which records it gets. ParseSelector turns
 * the text into upper-case parts, an empty part meaning any; Selects then compares a record with
 * each selector through MatchesOne. CodeMatches stands apart, with its own wildcards, for station
 * and network names.
 */
#include "talo/seedlink/Selectors.h"

#include <cctype>

namespace talo::seedlink {

namespace {

constexpr std::string_view kTypes = "DECOTL";

bool IsCodeLetter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '?';
}

std::string Upper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// The lengths must be equal, so '?' stands for exactly one character and never for a missing one.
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
    if (selector.location == "--") return location.empty();
    // An empty location is two blanks in the record; '?' takes a blank too.
    std::string padded(location);
    padded.resize(2, ' ');
    return Letters(selector.location, padded);
}

}  // namespace

// "!00bhz.d" gives a negative selector with location "00", channel "BHZ" and type 'D'.
std::optional<Selector> ParseSelector(std::string_view text) {
    Selector selector;
    if (!text.empty() && text[0] == '!') {
        selector.negative = true;
        text.remove_prefix(1);
    }
    const std::string pattern = Upper(text);
    // A view into `pattern`, which must therefore stay unchanged until the parts are copied out.
    std::string_view stream = pattern;
    const std::size_t dot = pattern.find('.');
    if (dot != std::string::npos) {
        const std::string_view type = std::string_view(pattern).substr(dot + 1);
        if (type.size() != 1 || kTypes.find(type[0]) == std::string_view::npos) {
            return std::nullopt;
        }
        selector.type = type[0];
        stream = std::string_view(pattern).substr(0, dot);
    } else if (pattern.size() == 1) {
        if (kTypes.find(pattern[0]) == std::string_view::npos) return std::nullopt;
        selector.type = pattern[0];
        stream = {};
    }
    // Five characters are location and channel together; once the location is taken off, the
    // remaining three go through the channel check below.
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
        // Other lengths are refused, so a location cannot stand without a channel.
        return std::nullopt;
    }
    // Refuses an empty argument and a lone "!", which would otherwise match everything.
    if (selector.type == 0 && selector.channel.empty()) return std::nullopt;
    return selector;
}

// A negative match decides at once, whatever the order. With "BHZ" and "!00BHZ", channel BHZ
// passes from location "10" but not from "00"; with negative selectors alone, whatever they do not
// match passes.
bool Selects(const std::vector<Selector>& selectors, std::string_view location,
             std::string_view channel, char type) {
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

bool CodeMatches(std::string_view pattern, std::string_view code) {
    if (pattern.empty()) return code.empty();
    if (pattern[0] == '*') {
        // Stars in a row are one star: the tries stay few.
        while (pattern.size() > 1 && pattern[1] == '*') pattern.remove_prefix(1);
        // Tries each length for the star, from nothing up to the whole rest of the code, hence the
        // <=.
        for (std::size_t skip = 0; skip <= code.size(); ++skip) {
            if (CodeMatches(pattern.substr(1), code.substr(skip))) return true;
        }
        return false;
    }
    // Letters of the pattern remain but the code has ended; '?' needs a letter too.
    if (code.empty()) return false;
    const bool same = pattern[0] == '?' || std::toupper(static_cast<unsigned char>(pattern[0])) ==
                                               std::toupper(static_cast<unsigned char>(code[0]));
    return same && CodeMatches(pattern.substr(1), code.substr(1));
}

}  // namespace talo::seedlink
