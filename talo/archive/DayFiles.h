#pragma once
// The continuous archive's day files: every record of the feed appended to
// its stream's SDS day file (by the day of its first sample), one write of
// 512 bytes a record, nothing buffered, so that a station killed at any
// moment leaves only whole records behind (at most the record being written
// torn, which the next open cuts back). A day file left by an earlier run is
// continued.
//
// A record that cannot be written is dropped with a notice (at most one line
// a second for a file that keeps failing) and the station goes on: the disk
// of the archive never stops acquisition. Its number is kept all the same:
// after each record the station's sequence file (SdsArchive.h) is written in
// place with the record's number, so that a restart goes on after the last
// number given (the live feed served the records the disk refused).
//
// After each write the day file is looked at: when it has no name left
// (removed, with its folders or alone), that is said, the folders and the day
// file are made anew, and the record is written again there. Its path is
// looked at once a second: when the file is no longer there (the folder moved
// away, the records so far with it), that is said and the file made anew for
// the next record. A sequence file removed is made anew too.
//
// A record that starts before the end of the newest record of its stream
// (the station's clock set back, before a restart or while it runs) is said,
// once each time the stream goes back, and appended all the same. The newest
// known is that of the last records of the stream's day files when its
// station's first record comes (LastRecords, or those the station read at
// its start and handed in), then of the records written.
//
// Each kind of notice goes at most once a second; those held back are
// counted in the next, or at the end.
//
// With rules to keep (Keep), Take also keeps the archive by them
// (Retention.h): at the first record, at each new UTC day of the records,
// and once a minute for a free-space floor, never removing a file it writes.
//
// Made and destroyed on the station's thread; Take only on the feed's. The
// counts may be read on any thread.

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "talo/archive/Records.h"
#include "talo/archive/Retention.h"
#include "talo/archive/SdsArchive.h"

namespace talo::archive {

// The UTC year and day of the year (1-366) of a time in nanoseconds since 1970.
struct UtcDay {
    int year = 1970;
    int dayOfYear = 1;
};
UtcDay UtcDayOf(std::int64_t utc_ns);

// The one seam through which the day files write (write(2)'s contract), so
// that tests can make writes fail or fall short.
using WriteCall = std::function<ssize_t(int fd, const void* bytes, std::size_t count)>;

class DayFiles : public RecordSink {
  public:
    // The archive under `root` (made when missing); `write` for tests (the
    // day files' writes; the sequence file is written in place apart).
    explicit DayFiles(std::filesystem::path root, WriteCall write = {});
    ~DayFiles() override;
    DayFiles(const DayFiles&) = delete;
    DayFiles& operator=(const DayFiles&) = delete;

    // The last records of a station's day files, read by the caller at the
    // start (on the station's thread, before the feed starts), so that they
    // are not read again when the station's first record comes.
    void KnowLastRecords(const StreamCodes& codes, const std::vector<LastRecord>& records);
    // What the archive keeps (TALO_ARCHIVE_KEEP_DAYS, TALO_ARCHIVE_MIN_FREE),
    // its disk read through `space` (for tests); before the feed starts.
    void Keep(const ArchiveRetention& rules, DiskSpaceCall space = {});
    void Take(const Record& record) override;

    // Records written to their day files, and dropped (not written), so far.
    std::uint64_t RecordsWritten() const { return written_.load(std::memory_order_relaxed); }
    std::uint64_t RecordsDropped() const { return dropped_.load(std::memory_order_relaxed); }

  private:
    struct OpenDay {
        int fd = -1;
        std::filesystem::path path;
        UtcDay day;               // of the file
        std::uintmax_t size = 0;  // whole records so far
        dev_t device = 0;         // the file opened, to tell when its path names it no more
        ino_t inode = 0;
        std::int64_t looked_ms = INT64_MIN / 2;  // when its path was last looked at (steady)
    };
    struct Stream {
        OpenDay open;
        std::int64_t newest_ns = INT64_MIN;  // the end of its newest record in the archive
        bool back = false;                   // its last record started before that
    };
    // A kind of notice: when the last line went, and the lines held back since.
    struct NoticeLimit {
        std::int64_t last_ms = INT64_MIN / 2;
        std::uint64_t held = 0;
    };

    // The record's stream; at its station's first record, the newest of the
    // streams' records in the archive are read.
    Stream& StreamOf(const Record& record);
    // The open day file of the record's day; nullptr after a notice.
    OpenDay* Open(OpenDay& open, const Record& record);
    // Appends the record; false after a notice (it is dropped).
    bool Append(OpenDay& day, const Record& record);
    // Writes the record into its day file, made anew when it was removed.
    bool Write(Stream& stream, const Record& record);
    // Whether the sequence file open was removed; looked at once a second.
    bool SequenceFileRemoved();
    // Says so when the record goes back in its stream's time.
    void LookAtTime(Stream& stream, const Record& record);
    // The record's number into the sequence file, in place.
    void KeepSequence(const Record& record);
    // The paths of the day files open for writing.
    std::set<std::filesystem::path> Writing() const;
    void Drop(const std::string& why);
    // The lines held back before this one when a line of the kind may go now,
    // else nothing (and this one is held).
    static std::optional<std::uint64_t> Due(NoticeLimit& limit);

    std::filesystem::path root_;
    WriteCall write_;
    std::map<std::string, Stream> streams_;  // by NET.STA.LOC.CHAN
    std::set<std::string> stationsRead_;     // NET.STA
    int sequenceFd_ = -1;
    StreamCodes sequenceCodes_;  // the station of the sequence file
    std::filesystem::path sequencePath_;
    std::int64_t sequenceLooked_ms_ = INT64_MIN / 2;  // when it was last looked at (steady)
    bool sequenceWhole_ = false;                      // the file opened holds the text alone
    std::optional<Retention> retention_;
    std::atomic<std::uint64_t> written_{0};
    std::atomic<std::uint64_t> dropped_{0};
    NoticeLimit drops_;
    NoticeLimit removals_;
    NoticeLimit goneBack_;
    NoticeLimit sequenceFailures_;
};

}  // namespace talo::archive
