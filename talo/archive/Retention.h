#pragma once
// What the continuous archive keeps: the day files of the last days
// (TALO_ARCHIVE_KEEP_DAYS: 30 keeps today's and the 29 days' before, by the
// UTC day of each file's name against the day of the station's newest
// record), and a floor of free space on the archive's disk
// (TALO_ARCHIVE_MIN_FREE: while the disk has less free, the oldest day files
// go first, by their day and then their stream).
//
// Only the station's own day files are removed (OwnDayFiles: at their exact
// SDS path under the archive's folder, through no symbolic link), never one
// being written nor one of today, never an event file or any other file.
// Folders a removal leaves empty go too, never the archive's folder. Each
// removal is a notice; a file that cannot be removed is said, at most one
// line a look.
//
// The archive's day files run it from Take, on the record feed's thread,
// never in the station's loop: at the first record, at each new day of the
// records, and with a floor once a minute, when the disk's free space is
// read (statvfs) and the files listed only when it is under the floor.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "talo/archive/SdsArchive.h"
#include "talo/state/FeedSettings.h"

namespace talo::archive {

// The room on a disk: what an unprivileged program may still write, and
// the disk's size.
struct DiskSpace {
    std::uint64_t free_bytes = 0;
    std::uint64_t size_bytes = 0;
};
// The one seam through which retention reads the disk of `root`, given the
// bytes it has removed so far; nothing when it cannot be read.
using DiskSpaceCall = std::function<std::optional<DiskSpace>(const std::filesystem::path& root,
                                                             std::uint64_t removed_bytes)>;
// statvfs of the disk that holds `root`.
std::optional<DiskSpace> DiskSpaceOf(const std::filesystem::path& root,
                                     std::uint64_t removed_bytes);
// A disk of `free_bytes` free, and what retention removed (TALO_FAULTS'
// free:BYTES, for tests), of the size of the disk that holds `root`.
DiskSpaceCall FreeSpaceStandIn(std::uint64_t free_bytes);

// Days since 1970-01-01 of a UTC day of the year (1-366).
std::int64_t DaysSince1970(int year, int dayOfYear);
// "2026-12-24" of days since 1970.
std::string DateText(std::int64_t days);

// A day file as retention sees it: its name's day and its size.
struct SizedDayFile {
    StationDayFile file;
    std::int64_t day = 0;  // days since 1970
    std::uint64_t bytes = 0;
};

enum class RemovalReason { kAge, kFreeSpace };
struct Removal {
    std::size_t file = 0;  // its index among the files planned for
    RemovalReason reason = RemovalReason::kAge;
};
struct RetentionPlan {
    std::vector<Removal> removals;  // in the order they are to go
    // Whether the floor is met once they have gone (true without a floor or
    // a disk read).
    bool floorMet = true;
    std::uint64_t floor_bytes = 0;  // the floor in bytes (a share of the disk worked out)
};

// The files to remove on `today` (days since 1970): first those older than
// the days kept, oldest first; then, while `space` lies under the floor
// (counting what those free), the oldest left. Never one of `writing` nor one
// of today or later. A pure function of its inputs.
RetentionPlan PlanRetention(const std::vector<SizedDayFile>& files, std::int64_t today,
                            const std::set<std::filesystem::path>& writing,
                            const ArchiveRetention& rules, std::optional<DiskSpace> space);

// Removes the day file `file` (at its exact path under `root`, opened folder
// by folder without following a link), then its folders up to `root` as
// they become empty. Returns an empty text when it is gone, else why not.
std::string RemoveDayFile(const std::filesystem::path& root, const StationDayFile& file);

class Retention {
  public:
    using SteadyClock = std::function<std::int64_t()>;  // milliseconds

    // The archive under `root` kept by `rules`; the calls are for tests.
    Retention(std::filesystem::path root, ArchiveRetention rules, DiskSpaceCall space = {},
              SteadyClock clock = {});

    // Whether the records of the UTC day `today` (days since 1970) call for a
    // look: the first, a new day, or a minute since the disk was read.
    bool Due(std::int64_t today) const;
    // Keeps the archive of the station `codes` by the rules on `today`, the
    // files `writing` being written.
    void Look(const StreamCodes& codes, std::int64_t today,
              const std::set<std::filesystem::path>& writing);

    std::uint64_t FilesRemoved() const { return removedFiles_; }

  private:
    // Lists, plans and removes; `space` the disk as read, if it was.
    void KeepFiles(const StreamCodes& codes, std::int64_t today,
                   const std::set<std::filesystem::path>& writing, std::optional<DiskSpace> space);
    std::filesystem::path root_;
    ArchiveRetention rules_;
    DiskSpaceCall space_;
    SteadyClock clock_;
    std::optional<std::int64_t> lastDay_;  // of the last look
    std::int64_t diskRead_ms_ = 0;         // when the disk was last read
    bool floorUnmetSaid_ = false;          // the unmet floor was said, and is unmet still
    bool diskUnreadSaid_ = false;
    std::uint64_t removedFiles_ = 0;
    std::uint64_t removedBytes_ = 0;
};

}  // namespace talo::archive
