#pragma once
// SeedLink stream selectors: "LLCCC.T", where LL is the location, CCC the
// channel and T the record type (D data, E event, C calibration, O opaque,
// T timing, L log). "LL", ".T" and "LLCCC." may be left out, meaning any; a
// "?" stands for any one letter of the location or channel, and "--" for an
// empty location. A leading "!" makes the selector negative. A record goes to
// the client when it matches some positive selector (or there is none) and
// no negative one.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talo::seedlink {

struct Selector {
    bool negative = false;
    std::string location;  // two letters, '?' for any; empty for any location
    std::string channel;   // three letters, '?' for any; empty for any channel
    char type = 0;         // one of DECOTL; 0 for any
};

// A SELECT argument as a selector; nothing when it has no such form.
std::optional<Selector> ParseSelector(std::string_view text);

// Whether a record of `location` (0 to 2 letters) and `channel` of `type`
// goes to a client with `selectors`.
bool Selects(const std::vector<Selector>& selectors, std::string_view location,
             std::string_view channel, char type);

// Whether `code` matches `pattern`, where '?' stands for any one letter and
// '*' for any letters: the STATION command's station and network.
bool CodeMatches(std::string_view pattern, std::string_view code);

}  // namespace talo::seedlink
