#pragma once
// The station's samples as miniSEED records: what the continuous archive
// writes to its day files and what the live feed serves, one record at a
// time, in the order the records are made.
//
// The record feed (one thread of its own, fed by a station-events
// subscription) packs each seismometer's samples into 512-byte Steim-2
// miniSEED 2 records. Every whole record gets the next number of one
// sequence shared by all the station's streams, from 1 to 999999 and then 1
// again; the number also stands in the record's own header (its six-digit
// sequence number field), so that a record read back from a day file says
// where it stood. A station that starts with an archive goes on from the
// number after the newest record found in it.
//
// A record never spans a UTC midnight: the feed finishes a stream's record at
// the day boundary (partial) and at the end of the run (partial).
//
// Beside them, for a live feed within a second, the record feed can cut a
// second series of records from the same samples: each holds the samples of
// one UTC second at most (a record of the same set-up, finished partial with
// the second's last sample), goes to the live sinks only, and has a 64-bit
// number of its own. The live numbers run on by one a record; a feed's first
// is the UTC second of its first live record times kLiveNumbersPerSecond (or
// the one after the last of the feed before, when that is greater), so that
// the numbers of a later run are greater than those of an earlier one.

#include <array>
#include <cstdint>
#include <string>

namespace talo::archive {

inline constexpr int kRecordBytes = 512;
inline constexpr std::uint32_t kLastSequence = 999'999;
// More than the live records a station makes in a second.
inline constexpr std::uint64_t kLiveNumbersPerSecond = 1000;

// The sequence number after `sequence` (999999 is followed by 1).
constexpr std::uint32_t NextSequence(std::uint32_t sequence) {
    return sequence >= kLastSequence ? 1 : sequence + 1;
}

// How far `sequence` lies after `from`, counting as the sequence goes
// (999999 is followed by 1): 0 for the same number.
constexpr std::uint32_t SequenceDistance(std::uint32_t from, std::uint32_t sequence) {
    const std::int64_t span = kLastSequence;
    std::int64_t distance = (static_cast<std::int64_t>(sequence) - from) % span;
    if (distance < 0) distance += span;
    return static_cast<std::uint32_t>(distance);
}

struct Record {
    std::uint32_t sequence = 0;  // 1..999999, also in the record's header; 0 for a live record
    std::uint64_t number = 0;    // a live record's number; 0 for the station's records
    std::string network;         // the stream: NET.STA.LOC.CHAN
    std::string station;
    std::string location;
    std::string channel;
    std::int64_t start_ns = 0;  // the first sample's time, nanoseconds since 1970 UTC
    std::int64_t end_ns = 0;    // the last sample's time
    double rate_hz = 0;
    int samples = 0;
    std::array<std::uint8_t, kRecordBytes> bytes{};
};

// Where the feed hands its records. Take is called on the feed's thread, for
// every record in the order made; it must return promptly (copy the record
// and go: the feed's subscription loses its oldest points when it is held up).
class RecordSink {
  public:
    virtual ~RecordSink() = default;
    virtual void Take(const Record& record) = 0;
};

}  // namespace talo::archive
