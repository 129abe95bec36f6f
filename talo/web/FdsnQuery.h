#pragma once
// The queries of the FDSN web services (station, dataselect and
// availability) as the FDSN web services define them, read into a value
// before anything is looked up: a GET's query string, or a POST's body of
// "key=value" lines followed by selection lines "NET STA LOC CHA START END".
//
// Every parameter is checked here: an unknown one, a value that is none of
// its kind, a time that is no time, a window that ends before it starts is a
// QueryError 400 whose line says which; a request of more selections or
// codes than a station serves is 413. Codes are letters and digits with the
// wildcards ? and *, in lists with ","; location "--" is the empty location.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace talo::web {

inline constexpr std::size_t kMostSelections = 20'000;  // POST lines
inline constexpr std::size_t kMostCodesInList = 1'000;  // codes in one parameter's list
inline constexpr std::size_t kMostPostBytes = 1 << 20;  // a POST body

enum class FdsnService { kStation, kDataselect, kAvailability };

struct TimeWindow {
    std::optional<std::int64_t> start_ns, end_ns;  // none: open
};

// One selection: a station's codes (each a list of patterns) and a window.
struct Selection {
    std::vector<std::string> networks{"*"}, stations{"*"}, locations{"*"}, channels{"*"};
    TimeWindow window;

    // Whether the codes match: each against one pattern of its list.
    bool Matches(std::string_view network, std::string_view station, std::string_view location,
                 std::string_view channel) const;
};

struct FdsnQuery {
    std::vector<Selection> selections;  // at least one
    std::string format;                 // as given (lower case), else the service's default
    int nodata = 204;
    // station
    std::string level = "station";
    std::optional<std::int64_t> startBefore_ns, startAfter_ns, endBefore_ns, endAfter_ns;
    std::optional<double> minLatitude, maxLatitude, minLongitude, maxLongitude;
    std::optional<double> latitude, longitude, minRadius, maxRadius;  // degrees
    // availability
    std::vector<std::string> merge;     // samplerate, quality, overlap
    std::optional<double> mergeGaps_s;  // gaps this long or shorter are no gaps
    bool showLatestUpdate = false;
    std::optional<std::size_t> limit;  // rows at most
    std::string orderBy = "nslc_time_quality_samplerate";
    // dataselect
    std::optional<double> minimumLength_s;
    bool longestOnly = false;
};

struct QueryError {
    int status = 400;  // 400 or 413
    std::string message;
};

// Whether `text` matches `pattern`: ? one character, * any run.
bool MatchesPattern(std::string_view pattern, std::string_view text);

// "2026-03-27T14:37:00.25" (a "Z" at its end, fractions to nanoseconds) or
// "2026-03-27": nanoseconds since 1970 UTC; nothing for any other text.
std::optional<std::int64_t> ParseFdsnTime(std::string_view text);

// A GET's query string (after the "?", %-encoded).
std::variant<FdsnQuery, QueryError> ParseFdsnQuery(FdsnService service, std::string_view query);
// A POST's body.
std::variant<FdsnQuery, QueryError> ParseFdsnPost(FdsnService service, std::string_view body);

}  // namespace talo::web
