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

// SeedLink 4 names a station "NET_STA" and a stream of it "LOC_B_S_SS" (the
// FDSN source identifier's parts), and a record's format and subformat by
// two letters: "2D" for the station's miniSEED 2 records of data, "3D" for
// its live records in miniSEED 3.
std::string StationId(std::string_view network, std::string_view station);
// The stream ID of a channel: "_E_H_Z" for EHZ with no location; a channel
// of other than three letters is its band code whole.
std::string StreamId(std::string_view location, std::string_view channel);

// SeedLink 4's SELECT argument, "[!]STREAM[.FORMAT][:FILTER]": STREAM a
// pattern of the stream ID, FORMAT one of the format and subformat (matched
// from its start: "3" takes "3D"), FILTER "native" (the station's own
// records, miniSEED 2) or "3" (miniSEED 3). '*' stands for any letters and
// '?' for one. A record goes to the client when it matches some positive
// selector (or there is none) and no negative one.
struct StreamSelector {
    bool negative = false;
    std::string stream;  // upper case
    std::string format;  // upper case; empty: any
    std::string filter;  // "", "NATIVE" or "3"
};

// A SELECT argument of SeedLink 4 as a selector; nothing when it has no
// such form (letters other than code letters, '_' and wildcards, a
// filter other than those, a filter on a negative selector, over 64 letters).
std::optional<StreamSelector> ParseStreamSelector(std::string_view text);
// Whether the selector's format pattern takes the format and subformat `code`.
bool FormatMatches(const StreamSelector& selector, std::string_view code);
// Whether a record of `streamId` in the format and subformat `code` goes to
// a client with `selectors`.
bool SelectsStream(const std::vector<StreamSelector>& selectors, std::string_view streamId,
                   std::string_view code);

}  // namespace talo::seedlink
