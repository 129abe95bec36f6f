#pragma once
// The archive's day files as a source of records for a SeedLink client that
// resumes further back than the ring holds. The day files of the station's
// streams (the continuous archive's SDS layout) are read record by record,
// newest day first; each record says its sequence number in its header.
//
// What is found is a run of places (file and offset), not the records: a
// client is sent one record at a time, read as it goes.

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "talo/archive/Records.h"
#include "talo/archive/SdsArchive.h"

namespace talo::seedlink {

// A resume reaches at most this many days back, and no further than this
// many records: a client that asks for more gets the newest of them.
inline constexpr int kArchiveDays = 7;
inline constexpr std::size_t kMostArchiveRecords = 200'000;

// What a client's choice of records looks at in a record's header.
struct RecordHeader {
    std::uint32_t sequence = 0;
    std::int64_t start_ns = 0;
    std::int64_t end_ns = 0;
    std::string location;
    std::string channel;
};
// Whether a client wants the record: its selectors and times.
using Wants = std::function<bool(const RecordHeader&)>;

// The header of one of the station's 512-byte records, read from its bytes
// as libmseed reads it; nothing when it is not one of those. The fields read:
//
//   offset  bytes  field
//   0       6      sequence number, ASCII digits (1 to 999999)
//   6       1      data quality: D, R, Q or M
//   7       1      reserved: a space or 0
//   13      2      location, 15 3 channel (the spaces at the end left out,
//                  then up to a 0)
//   20      10     start time (BTIME): year 2, day of year 2, hour, minute,
//                  second, unused, fraction 2 (0.0001 s)
//   30      2      number of samples
//   32      2      sample rate factor, 34 2 multiplier
//   36      1      activity flags: 0x02 time correction applied, 0x10 a leap
//                  second within the record
//   40      4      time correction (0.0001 s)
//   46      2      offset of the first blockette
//
// Big-endian, as the station writes them. Each blockette: type 2, offset of
// the next 2; 100 (sample rate, float 4), 1000 (record length 2^9 at +6,
// required) and 1001 (microseconds, int8 at +5), each at most once; a
// blockette of another type makes the record one that is not the station's.
std::optional<RecordHeader> ReadRecordHeader(
    std::span<const std::uint8_t, archive::kRecordBytes> bytes);

// A record a client is to get: 24 bytes, so that a long resume stays small.
struct ArchiveEntry {
    std::uint32_t file = 0;    // index into ArchiveRun::files
    std::uint32_t record = 0;  // the record's place in its file, counted from 0
    std::uint32_t sequence = 0;
    std::int64_t start_ns = 0;
};

struct ArchiveRun {
    std::vector<std::filesystem::path> files;
    std::vector<ArchiveEntry> entries;  // in the order they are to be sent
    bool found = false;                 // FromSequence: the record asked for is among them
};

// The ring's run of sequence numbers when a resume begins, so that the
// archive gives only what the ring does not hold.
struct RingSpan {
    std::uint32_t first = 0;  // the oldest record's number
    std::uint64_t count = 0;  // 0: the ring is empty
};

// Reads a run's records, keeping the file it read last open.
class ArchiveReader {
  public:
    // An entry's 512 bytes; false when the file can no longer be read.
    bool Read(const ArchiveRun& run, const ArchiveEntry& entry,
              std::array<std::uint8_t, archive::kRecordBytes>& bytes);

  private:
    std::ifstream file_;
    std::filesystem::path open_;
};

class ArchiveRecords {
  public:
    ArchiveRecords(std::filesystem::path root, archive::StreamCodes codes);

    // The records wanted numbered from `sequence` on, up to the ring's
    // oldest (with the ring empty, up to half the sequence's span on), in
    // sequence order.
    ArchiveRun FromSequence(std::uint32_t sequence, const RingSpan& ring, const Wants& wants) const;
    // The records wanted that end at or after `begin_ns` (and start by
    // `end_ns`) and that the ring does not hold, in time order.
    ArchiveRun FromTime(std::int64_t begin_ns, std::optional<std::int64_t> end_ns,
                        const RingSpan& ring, const Wants& wants) const;

  private:
    struct DayFile {
        int year = 0;
        int day = 0;
        std::filesystem::path path;
    };
    // The station's day files, newest day first.
    std::vector<DayFile> DayFiles() const;
    // Reads every whole record of a file into entries, with `keep` choosing.
    template <typename Keep>
    void Scan(ArchiveRun& run, const std::filesystem::path& file, Keep keep) const;

    std::filesystem::path root_;
    archive::StreamCodes codes_;
};

}  // namespace talo::seedlink
