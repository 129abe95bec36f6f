#pragma once
// A miniSEED recording turned into an event file that the station replays
// (talo /I FILE): one channel of the recording, its samples scaled to a
// converter's range, with a header made from the records.

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/eventformat/EventFormat.h"

namespace talofile {

// The most points an event file holds: words 100 to 25099 of the station's
// sample array.
inline constexpr int kLargestImportPoints = 25000;

struct ImportOptions {
    std::optional<std::string> channel;  // a channel code, "BHZ"
    std::optional<std::string> stream;   // "NET.STA.LOC.CHA", as the file names it
    // The converter: its null and range, in counts (min < null < max).
    std::int16_t null = 0;
    std::int16_t min = -2048;
    std::int16_t max = 2047;
    std::optional<std::string> station;  // else the station code of the recording
    std::optional<char> orientation;     // Z, N or E; else from the channel code
    std::optional<double> latitude;      // degrees, north positive
    std::optional<double> longitude;     // degrees, east positive
};

// What is wrong with a recording, in words that follow the file's name.
struct ImportError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct ImportResult {
    std::vector<std::int16_t> words;  // the image: header and points, RecordedEnd words
    eventformat::EventHeader header;
    std::string stream;              // NET.STA.LOC.CHA of the channel imported
    double rate_hz = 0;              // its samples per second
    std::vector<std::string> notes;  // what a person should know (a recording cut short)
};

// The event image of the recording in `bytes`:
//  - the channel: the one the file holds, or the one `options` chooses (an
//    ImportError listing them when the file holds several and none is
//    chosen); its segments at their times, gaps at the null;
//  - at most 25000 points from its first sample (a longer recording is cut,
//    with a note);
//  - scaled so that the mean of the points is the null and their largest swing
//    from it 90% of the smaller side of the range (null - min, max - null),
//    every point kept within min to max; a flat recording is the null;
//  - date and start time from the first sample (UTC, whole seconds), the end
//    time the start + points / rate (whole seconds); the station name from the
//    station code, the orientation from the channel code's last letter (1 is
//    N, 2 is E); the new format, the converter's null and range in words 41 to
//    43, one conversion per point.
// An ImportError when the bytes are no miniSEED, a record is damaged, or there
// are no samples.
ImportResult ImportMiniSeed(std::span<const char> bytes, const ImportOptions& options);

}  // namespace talofile
