/*
 * Turns the text of a request into an FdsnQuery, or into the first QueryError it meets. A GET is
 * cut at & and =, then percent-decoded; a POST is read line by line and not decoded. Both hand
 * their pieces to one Reader, which looks the key up in a table, checks the value and stores it in
 * the query it builds, remembering the names already given. Finish must come last: it puts POST
 * selections in place of the default one, checks what spans several parameters and gives the query
 * away. Pattern matching and time parsing keep no state.
 */
#include "talo/web/FdsnQuery.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <set>

#include "common/eventexport/ExportTrace.h"
#include "talo/web/WebPaths.h"

namespace talo::web {

namespace {

// Counts the characters of one pattern, wildcards included. It also bounds the work MatchesPattern
// has with patterns that come through CodeList.
constexpr std::size_t kMostCodeLength = 8;
constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;

// Which services take a parameter, by its names (the long one first).
enum Services : unsigned { kStation = 1, kDataselect = 2, kAvailability = 4, kAll = 7 };

// An empty shortName means there is no second name. services is a sum of Services bits, so
// kDataselect | kAvailability is 6, and & with one service's bit tells whether that service takes
// the parameter.
struct Parameter {
    std::string_view name, shortName;
    unsigned services;
};

// Names stand in lower case because Take lowers the key before it compares. A row alone is not
// enough for a new parameter: Take needs a branch for its name too, since a name that no branch
// claims falls through to the numbers at its end.
constexpr Parameter kParameters[] = {
    {"network", "net", kAll},
    {"station", "sta", kAll},
    {"location", "loc", kAll},
    {"channel", "cha", kAll},
    {"starttime", "start", kAll},
    {"endtime", "end", kAll},
    {"format", "", kAll},
    {"nodata", "", kAll},
    {"level", "", kStation},
    {"startbefore", "", kStation},
    {"startafter", "", kStation},
    {"endbefore", "", kStation},
    {"endafter", "", kStation},
    {"minlatitude", "minlat", kStation},
    {"maxlatitude", "maxlat", kStation},
    {"minlongitude", "minlon", kStation},
    {"maxlongitude", "maxlon", kStation},
    {"latitude", "lat", kStation},
    {"longitude", "lon", kStation},
    {"minradius", "", kStation},
    {"maxradius", "", kStation},
    {"includerestricted", "", kStation | kAvailability},
    {"includeavailability", "", kStation},
    {"matchtimeseries", "", kStation},
    {"updatedafter", "", kStation},
    {"quality", "", kDataselect | kAvailability},
    {"minimumlength", "", kDataselect},
    {"longestonly", "", kDataselect},
    {"merge", "", kAvailability},
    {"mergegaps", "", kAvailability},
    {"show", "", kAvailability},
    {"limit", "", kAvailability},
    {"orderby", "", kAvailability},
};

// Needed because FdsnService counts from 0: kStation there has no bit set and could not be tested
// with & against a row.
unsigned Bit(FdsnService service) {
    switch (service) {
        case FdsnService::kStation:
            return kStation;
        case FdsnService::kDataselect:
            return kDataselect;
        case FdsnService::kAvailability:
            return kAvailability;
    }
    // Reached only by a value outside the enum's names. 0 shares no bit with a row, so Take would
    // refuse every parameter as unknown.
    return 0;
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    // The cast matters: tolower on a negative char is undefined, and a byte above 0x7F is negative
    // where char is signed. The same holds for toupper and isspace below.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

std::string Upper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// Moves only the ends of the view, so the result points into the caller's text and must not
// outlive it. Text of nothing but spaces comes back empty. A carriage return counts as a space
// here, which is how POST lines with CRLF endings lose it.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

// What the caller sees of a value: printable, and not too long to echo.
std::string Shown(std::string_view value) {
    std::string shown;
    // Cuts at 64 bytes and works byte by byte, so a two-byte UTF-8 letter shows as two question
    // marks. Line breaks become ? as well, which keeps the echoed value on one line of the
    // message.
    for (const char c : value.substr(0, 64)) {
        const auto byte = static_cast<unsigned char>(c);
        shown += byte < 0x20 || byte >= 0x7F ? '?' : c;
    }
    if (value.size() > 64) shown += "...";
    return shown;
}

QueryError Bad(std::string message) {
    return QueryError{400, std::move(message)};
}

// A list of code patterns; the error when one is no code.
std::variant<std::vector<std::string>, QueryError> CodeList(std::string_view name,
                                                            std::string_view value, bool location) {
    std::vector<std::string> codes;
    std::size_t start = 0;
    // The test is <= so that an empty piece after the last comma is seen too: "A," gives A and
    // then an empty code, which only a location may have. An empty value runs the loop once. At
    // the last piece comma is value.size(), so start ends up one past it and the loop stops.
    while (start <= value.size()) {
        const std::size_t comma = std::min(value.find(',', start), value.size());
        std::string code = Upper(Trim(value.substr(start, comma - start)));
        start = comma + 1;
        // From here on the empty location has one form, the empty string, which MatchesPattern
        // finds equal to an empty code. For the other parameters "--" stays as it is and fails the
        // shape test, because - is no code character.
        if (location && code == "--") code.clear();
        const bool shaped =
            code.size() <= kMostCodeLength && std::all_of(code.begin(), code.end(), [](char c) {
                // The test against 0x80 comes first because isalnum depends on the locale and
                // could accept accented letters above it.
                const auto byte = static_cast<unsigned char>(c);
                return (byte < 0x80 && std::isalnum(byte)) || c == '?' || c == '*';
            });
        if (!shaped || (code.empty() && !location)) {
            return Bad(std::string(name) + " \"" + Shown(value) +
                       "\" holds no code: give letters and digits with the wildcards ? and *, "
                       "separated by commas" +
                       (location ? " (-- for the empty location)" : ""));
        }
        codes.push_back(std::move(code));
        // Tested after the push, so exactly kMostCodesInList codes pass and the next one gives
        // 413.
        if (codes.size() > kMostCodesInList) {
            return QueryError{413, std::string(name) + " lists more than " +
                                       std::to_string(kMostCodesInList) + " codes"};
        }
    }
    return codes;
}

std::optional<double> Decimal(std::string_view text) {
    double value = 0;
    // from_chars ignores the locale and takes no leading space or plus sign. The number must reach
    // the end of the text, or "12km" would pass as 12. isfinite is needed because "inf" and "nan"
    // are read as well, and a nan would slip through both comparisons of the range check in Take.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Collects one request, piece by piece. After an error the query is half filled and has to be
// dropped, as both parse functions do by returning at once. After Finish it has been moved out, so
// a Reader serves a single request.
class Reader {
  public:
    explicit Reader(FdsnService service) : service_(service) {
        // Take writes into selections.front(), so one selection must exist from the start. Its
        // lists begin as "*" and its window is open, so an empty query string asks for any code at
        // any time.
        query_.selections.emplace_back();
        query_.format = service == FdsnService::kStation      ? "xml"
                        : service == FdsnService::kDataselect ? "miniseed"
                                                              : "text";
    }

    // One "key=value"; an error when it is wrong.
    std::optional<QueryError> Take(std::string_view rawKey, std::string_view value) {
        const std::string key = Lower(Trim(rawKey));
        value = Trim(value);
        const Parameter* parameter = nullptr;
        for (const Parameter& p : kParameters) {
            // The guard on shortName keeps an empty key, as in "=5", from matching the rows
            // without a second name.
            if (key == p.name || (!p.shortName.empty() && key == p.shortName)) parameter = &p;
        }
        // A parameter of another service gets the same error as one that does not exist: level is
        // unknown to dataselect.
        if (parameter == nullptr || (parameter->services & Bit(service_)) == 0) {
            return Bad("unknown parameter \"" + Shown(key) + "\"");
        }
        const std::string name(parameter->name);
        // The long name goes into the set, so "net=XX&network=YY" counts as given twice. Finish
        // reads the same set to find options that clash with selection lines.
        if (!given_.insert(name).second) return Bad(name + " is given twice");
        Selection& selection = query_.selections.front();
        if (name == "network" || name == "station" || name == "location" || name == "channel") {
            auto codes = CodeList(name, value, name == "location");
            if (auto* error = std::get_if<QueryError>(&codes)) return *error;
            auto& list = name == "network"    ? selection.networks
                         : name == "station"  ? selection.stations
                         : name == "location" ? selection.locations
                                              : selection.channels;
            // Replaces the default "*" instead of adding to it; otherwise the list would still
            // match any code.
            list = std::move(std::get<std::vector<std::string>>(codes));
            return std::nullopt;
        }
        if (name == "starttime" || name == "endtime" || name == "startbefore" ||
            name == "startafter" || name == "endbefore" || name == "endafter" ||
            name == "updatedafter") {
            const std::optional<std::int64_t> time = ParseFdsnTime(value);
            if (!time) {
                return Bad(name + " \"" + Shown(value) +
                           "\" is no time: give YYYY-MM-DDThh:mm:ss[.ssssss] in UTC, or "
                           "YYYY-MM-DD");
            }
            if (name == "starttime") selection.window.start_ns = time;
            if (name == "endtime") selection.window.end_ns = time;
            if (name == "startbefore") query_.startBefore_ns = time;
            if (name == "startafter") query_.startAfter_ns = time;
            if (name == "endbefore") query_.endBefore_ns = time;
            if (name == "endafter") query_.endAfter_ns = time;
            return std::nullopt;
        }
        if (name == "format") return Format(Lower(value));
        if (name == "nodata") {
            if (value != "204" && value != "404") return Bad("nodata is 204 or 404");
            query_.nodata = value == "204" ? 204 : 404;
            return std::nullopt;
        }
        if (name == "level") {
            const std::string level = Lower(value);
            if (level != "network" && level != "station" && level != "channel" &&
                level != "response") {
                return Bad("level is network, station, channel or response");
            }
            query_.level = level;
            return std::nullopt;
        }
        if (name == "includerestricted" || name == "includeavailability" ||
            name == "matchtimeseries" || name == "longestonly") {
            const std::string flag = Lower(value);
            if (flag != "true" && flag != "false") return Bad(name + " is true or false");
            if (name == "longestonly") query_.longestOnly = flag == "true";
            return std::nullopt;
        }
        if (name == "quality") {
            const std::string quality = Upper(value);
            if (quality != "D" && quality != "R" && quality != "Q" && quality != "M" &&
                quality != "B" && quality != "*") {
                return Bad("quality is D, R, Q, M, B or *");
            }
            return std::nullopt;
        }
        if (name == "merge") {
            // The same comma loop as in CodeList, so an empty item is refused here too, whether it
            // comes from an empty value or from a comma at the end.
            for (std::size_t start = 0; start <= value.size();) {
                const std::size_t comma = std::min(value.find(',', start), value.size());
                const std::string item = Lower(Trim(value.substr(start, comma - start)));
                start = comma + 1;
                if (item != "samplerate" && item != "quality" && item != "overlap") {
                    return Bad("merge is a list of samplerate, quality and overlap");
                }
                query_.merge.push_back(item);
            }
            return std::nullopt;
        }
        if (name == "show") {
            if (Lower(value) != "latestupdate") return Bad("show is latestupdate");
            query_.showLatestUpdate = true;
            return std::nullopt;
        }
        if (name == "orderby") {
            const std::string order = Lower(value);
            constexpr std::string_view kOrders[] = {"nslc_time_quality_samplerate", "latestupdate",
                                                    "latestupdate_desc", "timespancount",
                                                    "timespancount_desc"};
            // The order is kept as text, and AvailabilityQuery compares the same spellings, so a
            // new order has to be added in both places.
            if (std::find(std::begin(kOrders), std::end(kOrders), order) == std::end(kOrders)) {
                return Bad(
                    "orderby is nslc_time_quality_samplerate, latestupdate, "
                    "latestupdate_desc, timespancount or timespancount_desc");
            }
            query_.orderBy = order;
            return std::nullopt;
        }
        if (name == "limit") {
            std::size_t limit = 0;
            const auto [end, error] =
                std::from_chars(value.data(), value.data() + value.size(), limit);
            // Reading into an unsigned type makes a minus sign an error, and a number too large
            // for size_t comes back as out of range. With 0 refused as well, a limit in the query
            // is at least 1, so cutting rows by it cannot empty a list that had some.
            if (error != std::errc() || end != value.data() + value.size() || limit == 0) {
                return Bad("limit is a whole number above 0");
            }
            query_.limit = limit;
            return std::nullopt;
        }
        // What remains are numbers.
        const std::optional<double> number = Decimal(value);
        // An empty number fails here too, so text that is no number and a number out of range
        // share one message. Both ends belong to the range: 90 is a latitude, 90.5 is not.
        const auto range = [&](double low, double high) -> std::optional<QueryError> {
            if (!number || *number < low || *number > high) {
                char text[64];
                std::snprintf(text, sizeof text, "a number from %g to %g", low, high);
                return Bad(name + " \"" + Shown(value) + "\" is no " + text);
            }
            return std::nullopt;
        };
        std::optional<QueryError> error;
        if (name == "minlatitude" || name == "maxlatitude" || name == "latitude") {
            error = range(-90, 90);
        } else if (name == "minlongitude" || name == "maxlongitude" || name == "longitude") {
            error = range(-180, 180);
        } else if (name == "minradius" || name == "maxradius") {
            error = range(0, 180);
        } else {
            error = range(0, 1e9);  // mergegaps, minimumlength: seconds
        }
        if (error) return error;
        // Picks the member by name so that one assignment serves the ten number parameters. The
        // last choice has no test of its own and takes whatever is left, so a new number parameter
        // needs its line above it.
        std::optional<double>* field = name == "minlatitude"    ? &query_.minLatitude
                                       : name == "maxlatitude"  ? &query_.maxLatitude
                                       : name == "minlongitude" ? &query_.minLongitude
                                       : name == "maxlongitude" ? &query_.maxLongitude
                                       : name == "latitude"     ? &query_.latitude
                                       : name == "longitude"    ? &query_.longitude
                                       : name == "minradius"    ? &query_.minRadius
                                       : name == "maxradius"    ? &query_.maxRadius
                                       : name == "mergegaps"    ? &query_.mergeGaps_s
                                                                : &query_.minimumLength_s;
        *field = number;
        return std::nullopt;
    }

    // One POST selection line: NET STA LOC CHA START END.
    std::optional<QueryError> TakeSelection(std::string_view line, std::size_t number) {
        std::vector<std::string_view> words;
        // Splits at runs of whitespace, so the columns may be padded. Spaces left at the end of a
        // line give end == start, and then no word is added.
        for (std::size_t start = 0; start < line.size();) {
            while (start < line.size() && std::isspace(static_cast<unsigned char>(line[start]))) {
                ++start;
            }
            std::size_t end = start;
            while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end]))) ++end;
            if (end > start) words.push_back(line.substr(start, end - start));
            start = end;
        }
        const std::string where = "selection line " + std::to_string(number);
        if (words.size() != 6) {
            return Bad(where + " \"" + Shown(line) +
                       "\" is not NET STA LOC CHA START END (six words; * for any time)");
        }
        // Filled aside and added only when whole, so a line with an error leaves posted_ as it
        // was.
        Selection selection;
        const char* names[] = {"network", "station", "location", "channel"};
        std::vector<std::string>* lists[] = {&selection.networks, &selection.stations,
                                             &selection.locations, &selection.channels};
        for (int i = 0; i < 4; ++i) {
            auto codes =
                CodeList(where + " " + names[i], words[static_cast<std::size_t>(i)], i == 2);
            if (auto* error = std::get_if<QueryError>(&codes)) return *error;
            *lists[i] = std::move(std::get<std::vector<std::string>>(codes));
        }
        for (int i = 4; i < 6; ++i) {
            const std::string_view word = words[static_cast<std::size_t>(i)];
            // Leaves this side of the window unset, which means open.
            if (word == "*") continue;
            const std::optional<std::int64_t> time = ParseFdsnTime(word);
            if (!time) return Bad(where + ": \"" + Shown(word) + "\" is no time");
            (i == 4 ? selection.window.start_ns : selection.window.end_ns) = time;
        }
        // Tested before the push, so kMostSelections lines pass and the next one gives 413.
        if (posted_.size() >= kMostSelections) {
            return QueryError{413, "more than " + std::to_string(kMostSelections) +
                                       " selection lines: ask for fewer at a time"};
        }
        posted_.push_back(std::move(selection));
        return std::nullopt;
    }

    std::variant<FdsnQuery, QueryError> Finish() {
        if (!posted_.empty()) {
            // Codes and times among the options went into the default selection, which the posted
            // ones are about to replace, so without this test they would be dropped silently. The
            // set holds long names, so "sta=" is caught as station.
            for (const char* code :
                 {"network", "station", "location", "channel", "starttime", "endtime"}) {
                if (given_.count(code)) {
                    return Bad(std::string(code) +
                               " stands among a POST's options; give it in the selection lines");
                }
            }
            query_.selections = std::move(posted_);
        }
        for (const Selection& selection : query_.selections) {
            const TimeWindow& w = selection.window;
            // Equal times are refused too, as such a window has no length. A window that is open
            // on either side passes.
            if (w.start_ns && w.end_ns && *w.start_ns >= *w.end_ns) {
                return Bad("the window ends before it starts (endtime not after starttime)");
            }
        }
        if ((query_.latitude || query_.longitude || query_.minRadius || query_.maxRadius) &&
            !(query_.latitude && query_.longitude)) {
            if (query_.minRadius || query_.maxRadius) {
                return Bad("minradius and maxradius need latitude and longitude");
            }
        }
        // Leaves query_ moved from, which is why Finish is called once and last.
        return std::move(query_);
    }

    // Stays false until the first selection line is taken, which lets ParseFdsnPost tell the two
    // halves of a body apart.
    bool Posted() const { return !posted_.empty(); }

  private:
    std::optional<QueryError> Format(const std::string& format) {
        // Expects the format in lower case, as Take passes it. Both spellings of miniSEED are
        // accepted but stored as "miniseed", so code that reads the query has one name to compare.
        const bool known =
            service_ == FdsnService::kStation ? format == "xml" || format == "text"
            : service_ == FdsnService::kDataselect
                ? format == "miniseed" || format == "mseed"
                : format == "text" || format == "json" || format == "geocsv" || format == "request";
        if (!known) {
            return Bad("format \"" + Shown(format) + "\" is not served here: " +
                       (service_ == FdsnService::kStation      ? "xml or text"
                        : service_ == FdsnService::kDataselect ? "miniseed"
                                                               : "text, json, geocsv or request"));
        }
        query_.format = format == "mseed" ? "miniseed" : format;
        return std::nullopt;
    }

    FdsnService service_;
    FdsnQuery query_;
    // Stays empty for a GET; Finish goes by that when it chooses between these and the default
    // selection.
    std::vector<Selection> posted_;
    std::set<std::string> given_;
};

// Digits at text[at, at + count) as a number; nothing when they are not all digits.
std::optional<int> Digits(std::string_view text, std::size_t at, std::size_t count) {
    // Tests the length first, so callers may ask for places the text does not have. Signs and
    // spaces are refused: in "2026-3-27" the two characters at 5 are "3-", which gives nothing.
    // Callers ask for four digits at most, so value cannot overflow.
    if (at + count > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

bool MatchesPattern(std::string_view pattern, std::string_view text) {
    // Greedy with one point to go back to: patterns are short.
    std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    // Only the last * needs remembering, because an earlier one gains nothing by taking more.
    // Trace of "A*C" on "ABCC": A matches, * first takes nothing, and C fails on B, so * takes B.
    // C then matches the third letter, but one letter is left over, so * takes that C too and the
    // pattern's C matches the fourth. A * at the end of the pattern may stand for nothing, which
    // the loop after this one allows for.
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool Selection::Matches(std::string_view network, std::string_view station,
                        std::string_view location, std::string_view channel) const {
    const auto any = [](const std::vector<std::string>& patterns, std::string_view code) {
        // An empty list matches nothing, so "any code" has to be written as "*". The comparison is
        // exact, and CodeList has raised the patterns to upper case, so the codes must come in
        // upper case too.
        return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& pattern) {
            return MatchesPattern(pattern, code);
        });
    };
    return any(networks, network) && any(stations, station) && any(locations, location) &&
           any(channels, channel);
}

std::optional<std::int64_t> ParseFdsnTime(std::string_view text) {
    if (!text.empty() && (text.back() == 'Z' || text.back() == 'z')) text.remove_suffix(1);
    const std::optional<int> year = Digits(text, 0, 4);
    const std::optional<int> month = Digits(text, 5, 2);
    const std::optional<int> day = Digits(text, 8, 2);
    // The day was found at places 8 and 9, so the text has at least ten characters when text[4]
    // and text[7] are read. The order of the tests keeps that true.
    if (!year || !month || !day || text[4] != '-' || text[7] != '-') return std::nullopt;
    // February stands at 29, and the leap test takes that day away in other years: 2024-02-29
    // passes, 2023-02-29 does not. The month must be tested before it is used as an index here.
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (*year % 4 == 0 && *year % 100 != 0) || *year % 400 == 0;
    // Nanoseconds since 1970 reach to 2262.
    if (*year < 1900 || *year > 2261 || *month < 1 || *month > 12 || *day < 1 ||
        *day > kDays[*month - 1] || (*month == 2 && *day == 29 && !leap)) {
        return std::nullopt;
    }
    // For "2026-03-27T14:37:00.25" the date is day 20539, which gives 1,774,569,600 s. The time
    // adds 50,400 + 2,220, making 1,774,622,220 s, and the fraction is kept apart as nanoseconds
    // until the end.
    std::int64_t seconds = eventexport::DaysFromCivil(*year, *month, *day) * 86400;
    std::int64_t fraction_ns = 0;
    // A time needs at least hours and minutes, 16 characters in all; seconds may be left out, and
    // a fraction needs seconds before it.
    if (text.size() > 10) {
        const std::optional<int> hour = Digits(text, 11, 2);
        const std::optional<int> minute = Digits(text, 14, 2);
        if (text[10] != 'T' || !hour || !minute || text.size() < 16 || text[13] != ':' ||
            *hour > 23 || *minute > 59) {
            return std::nullopt;
        }
        seconds += *hour * 3600 + *minute * 60;
        if (text.size() > 16) {
            const std::optional<int> second = Digits(text, 17, 2);
            // 60 is let through, as in a leap second, and runs into the next minute: 23:59:60
            // gives the same count as 00:00:00 of the following day.
            if (text[16] != ':' || !second || *second > 60) return std::nullopt;
            seconds += *second;
            if (text.size() > 19) {
                // Twenty characters would be a bare point with no digit, and 29 is the point with
                // nine digits, the finest step a nanosecond count can hold.
                if (text[19] != '.' || text.size() == 20 || text.size() > 29) return std::nullopt;
                std::int64_t scale = 100'000'000;
                for (std::size_t i = 20; i < text.size(); ++i, scale /= 10) {
                    if (text[i] < '0' || text[i] > '9') return std::nullopt;
                    // For .25 this adds 2 * 100,000,000 and 5 * 10,000,000, so 250,000,000 ns.
                    fraction_ns += (text[i] - '0') * scale;
                }
            }
        }
    }
    return seconds * kNanosecondsPerSecond + fraction_ns;
}

std::variant<FdsnQuery, QueryError> ParseFdsnQuery(FdsnService service, std::string_view query) {
    Reader reader(service);
    std::size_t start = 0;
    while (start < query.size()) {
        const std::size_t amp = std::min(query.find('&', start), query.size());
        // The cuts at & and = come before the decoding, so an escaped %26 or %3D stays part of its
        // value.
        const std::string_view pair = query.substr(start, amp - start);
        start = amp + 1;
        if (pair.empty()) continue;  // "a=1&&b=2", or a "&" at the end
        const std::size_t equals = pair.find('=');
        std::string raw(pair);
        // A plus means a space in a query string, and has to be replaced before decoding so that
        // %2B still gives a plus. One character replaces one, so the place of the = found in pair
        // holds for raw too.
        std::replace(raw.begin(), raw.end(), '+', ' ');
        const std::optional<std::string> key =
            PercentDecode(std::string_view(raw).substr(0, std::min(equals, raw.size())));
        const std::optional<std::string> value =
            equals == std::string_view::npos
                ? std::optional<std::string>("")
                : PercentDecode(std::string_view(raw).substr(equals + 1));
        if (!key || !value) return Bad("a broken %-escape in the query");
        // "net" without an = ends here, while "loc=" goes on with an empty value, which CodeList
        // takes as the empty location.
        if (equals == std::string_view::npos) return Bad("\"" + Shown(*key) + "\" has no value");
        if (std::optional<QueryError> error = reader.Take(*key, *value)) return *error;
    }
    return reader.Finish();
}

std::variant<FdsnQuery, QueryError> ParseFdsnPost(FdsnService service, std::string_view body) {
    if (body.size() > kMostPostBytes) {
        return QueryError{
            413, "the request is larger than " + std::to_string(kMostPostBytes >> 10) + " kB"};
    }
    Reader reader(service);
    std::size_t number = 0;
    while (!body.empty()) {
        // Blank lines and comments count too, so the number in a message is the line's real place
        // in the body.
        ++number;
        const std::size_t end = std::min(body.find('\n'), body.size());
        std::string_view line = Trim(body.substr(0, end));
        // The last line may lack its newline. end is then body.size(), and without the min the
        // view would be moved one past its end.
        body.remove_prefix(std::min(end + 1, body.size()));
        if (line.empty() || line.front() == '#') continue;
        const std::size_t equals = line.find('=');
        // An = anywhere makes the line an option. Codes and times contain none, so a valid
        // selection line is not mistaken for one.
        if (equals != std::string_view::npos) {
            if (reader.Posted()) {
                return Bad("line " + std::to_string(number) +
                           ": the options come before the selection lines");
            }
            if (std::optional<QueryError> error =
                    reader.Take(line.substr(0, equals), line.substr(equals + 1))) {
                return *error;
            }
            continue;
        }
        if (std::optional<QueryError> error = reader.TakeSelection(line, number)) return *error;
    }
    // Options alone are not enough here, unlike in a GET, where leaving out the codes asks for any
    // of them.
    if (!reader.Posted()) return Bad("a POST needs at least one selection line");
    return reader.Finish();
}

}  // namespace talo::web
