#pragma once
// The archive's day files as a source of records for a SeedLink client that
// resumes further back than the ring holds. The day files of the station's
// streams (the continuous archive's SDS layout) are read record by record;
// each record says its sequence number in its header.
//
// What is found is a run of places (file and offset), not the records: a
// client is sent one record at a time, read as it goes. A run holds at most
// a batch of them (kArchiveBatchRecords), the first in send order after those
// of the batch before, and says whether more remain; NextBatch reads the next
// batch when these are sent. So what a client holds stays small however far
// back it asks, and reading the day files is the scan thread's work alone.
//
// A day file holds its records in the order the station made them, which is
// their send order but where the records before the one asked for end, where
// the clock was set back, or where the station started again on other
// numbers. A run remembers each file's stretches in send order, so that a
// batch reads each stretch from where the last batch left it up to the first
// record past the batch, not the whole day again; a file of more stretches
// than kMostStretches is read whole for each batch.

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

// A resume by number reaches the day files of at most this many days back
// (the newest days the archive holds), a TIME window those of at most
// kTimeWindowDays back from its end. Every record wanted in them is sent.
inline constexpr int kArchiveDays = 7;
inline constexpr int kTimeWindowDays = 4 * kArchiveDays;
// The records of the archive a client's run holds at a time: 24 kB of
// entries and 4 kB of their numbers (some 45 kB with the places of its day
// files, 3 MB for the 64 clients the server takes), a thousand records for
// each refill on the scan thread.
inline constexpr std::size_t kArchiveBatchRecords = 1024;
// The stretches in send order a run remembers of one day file.
inline constexpr std::size_t kMostStretches = 16;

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

// Where a record stands in send order: by number, how far it lies after the
// number asked for; by time, its start and then its number. Two records of
// one number have the same key by number.
struct SendKey {
    std::int64_t major = 0;
    std::uint32_t minor = 0;
    auto operator<=>(const SendKey&) const = default;
};

// One day file as a run reads it.
struct ArchiveFile {
    // Records [begin, the next stretch's begin) in send order; the last
    // stretch ends at `known`.
    struct Stretch {
        std::uint32_t begin = 0;
        std::uint32_t next = 0;  // those before it are sent or never wanted
        SendKey last;            // its last record's
        bool ordered = true;     // false: read whole for each batch
    };
    std::filesystem::path path;
    int year = 0;
    int day = 0;
    std::uint32_t known = 0;  // records read once (the station appends to the newest)
    std::vector<Stretch> stretches;
};

struct ArchiveRun {
    std::vector<ArchiveFile> files;
    std::vector<ArchiveEntry> entries;  // the batch, in the order to be sent
    bool more = false;                  // records after these remain: NextBatch reads them

    // How the resume was asked for, and where it stands.
    bool byTime = false;
    std::uint32_t sequence = 0;  // by number: the first wanted
    std::int64_t begin_ns = 0;   // by time
    std::optional<std::int64_t> end_ns;
    int oldestYear = 0;  // the oldest day whose files the resume reads
    int oldestDay = 0;
    std::optional<SendKey> after;  // the last batch's last key
};

// The ring's run of sequence numbers when a resume begins, so that the
// archive gives only what the ring does not hold.
struct RingSpan {
    std::uint32_t first = 0;  // the oldest record's number
    std::uint64_t count = 0;  // 0: the ring is empty
};

// Reads a run's records, keeping the files it read last open (a batch
// takes its records of each channel's day file in turn), unbuffered.
class ArchiveReader {
  public:
    // The files held open at most, each a file descriptor.
    static constexpr std::size_t kOpenFiles = 4;

    // An entry's 512 bytes; false when the file can no longer be read.
    bool Read(const ArchiveRun& run, const ArchiveEntry& entry,
              std::array<std::uint8_t, archive::kRecordBytes>& bytes);

  private:
    struct Open {
        std::ifstream file;
        std::filesystem::path path;
        std::uint64_t used = 0;  // when last read, counted in reads
    };
    std::array<Open, kOpenFiles> open_;
    std::uint64_t reads_ = 0;
};

// Called on one thread at a time (the server's scan thread). The reads are
// virtual so that a test can let a station go on making records while a
// cursor reads them.
class ArchiveRecords {
  public:
    // `batchRecords`: the entries a run holds at most (tests make it small).
    ArchiveRecords(std::filesystem::path root, archive::StreamCodes codes,
                   std::size_t batchRecords = kArchiveBatchRecords);
    virtual ~ArchiveRecords() = default;

    // The first batch of the records wanted numbered from `sequence` on, up
    // to the ring's oldest (with the ring empty, up to half the sequence's
    // span on), in sequence order; of two records of one number, the newer.
    // The days are read newest first, back to the one that holds `sequence`.
    virtual ArchiveRun FromSequence(std::uint32_t sequence, const RingSpan& ring,
                                    const Wants& wants) const;
    // The first batch of the records wanted that end at or after `begin_ns`
    // (and start by `end_ns`) and that the ring does not hold, in time order.
    virtual ArchiveRun FromTime(std::int64_t begin_ns, std::optional<std::int64_t> end_ns,
                                const RingSpan& ring, const Wants& wants) const;
    // After a batch with `more`: the next one, up to the ring as it is now.
    virtual void NextBatch(ArchiveRun& run, const RingSpan& ring, const Wants& wants) const;

  private:
    struct DayFile {
        int year = 0;
        int day = 0;
        std::filesystem::path path;
    };
    class Batch;

    // The station's day files, newest day first.
    std::vector<DayFile> DayFiles() const;
    // A day file as a run reads it, before its first read.
    static ArchiveFile FileOfDay(DayFile file);
    // The run's files of the days it reads, with those the station has begun since.
    void AddNewFiles(ArchiveRun& run) const;

    std::filesystem::path root_;
    archive::StreamCodes codes_;
    std::size_t batchRecords_;
};

}  // namespace talo::seedlink
