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
// An event file stores no rate: a reader tells it from the points between the
// header's start and end, whole seconds of a day. So its recording spans less
// than a day, at most 86399 s from the start to the end.
inline constexpr long kLongestRecording_s = 86399;
// The fastest rate imported: a sample a microsecond, the finest time libmseed
// gives a record, and the fastest rate talofile export takes.
inline constexpr double kFastestImportRate_hz = 1e6;

// The most points of a recording at `rate_hz` that an event file holds: at
// most 25000, spanning at most 86399 s. 0 for a rate it cannot hold: not a
// number, 0 or less, slower than a point in 86399 s, or faster than 1000000 Hz.
int HeldPoints(double rate_hz);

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
//  - its rate, that of the first of its segments at a rate an event file
//    holds (HeldPoints); the segments at another rate are left out, with a
//    note;
//  - at most HeldPoints from its first sample (a longer recording is cut,
//    with a note);
//  - scaled so that the mean of the points is the null and their largest swing
//    from it 90% of the smaller side of the range (null - min, max - null),
//    every point kept within min to max; a flat recording is the null;
//  - date and start time from the first sample (UTC, whole seconds), the end
//    time the start + points / rate (whole seconds; a note when they are the
//    same second, so that the file does not tell the rate); the station name
//    from the station code, the orientation from the channel code's last
//    letter (1 is N, 2 is E); the new format, the converter's null and range
//    in words 41 to 43, one conversion per point.
// An ImportError when the bytes are no miniSEED, a record is damaged, there
// are no samples, or they are at a rate an event file cannot hold.
ImportResult ImportMiniSeed(std::span<const char> bytes, const ImportOptions& options);

}  // namespace talofile
