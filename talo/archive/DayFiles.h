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
// of the archive never stops acquisition.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "talo/archive/Records.h"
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
    // The archive under `root` (made when missing); `write` for tests.
    explicit DayFiles(std::filesystem::path root, WriteCall write = {});
    ~DayFiles() override;
    DayFiles(const DayFiles&) = delete;
    DayFiles& operator=(const DayFiles&) = delete;

    void Take(const Record& record) override;

    std::uint64_t RecordsWritten() const { return written_; }
    std::uint64_t RecordsDropped() const { return dropped_; }

  private:
    struct OpenDay {
        int fd = -1;
        std::filesystem::path path;
        UtcDay day;               // of the file
        std::uintmax_t size = 0;  // whole records so far
    };
    // The open day file of the record's stream and day; nullptr after a notice.
    OpenDay* Open(const Record& record);
    void Drop(const std::string& why);

    std::filesystem::path root_;
    WriteCall write_;
    std::map<std::string, OpenDay> open_;  // by NET.STA.LOC.CHAN
    std::uint64_t written_ = 0;
    std::uint64_t dropped_ = 0;
    std::uint64_t unreported_ = 0;  // dropped since the last notice
    std::int64_t lastNotice_ms_ = INT64_MIN / 2;
};

}  // namespace talo::archive
