/*
 * Decides which day files must go and removes them. A caller asks Due and then calls Look, which
 * reads the disk when a floor is set and goes on to KeepFiles only when a new day meets an age
 * rule or the disk is under the floor. KeepFiles lists and sizes the files, has PlanRetention
 * choose among them without touching the disk, and passes each choice to RemoveDayFile. The object
 * remembers the last day, the time of the last disk read, the bytes removed and which notices were
 * given; no lock guards these, so its calls must not overlap.
 */
#include "talo/archive/Retention.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <system_error>
#include <utility>

#include "platform/Notices.h"

namespace talo::archive {

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kDiskReadEvery_ms = 60'000;
// A day file's path below the archive's folder: YEAR/NET/STA/CHAN.D/NAME.
constexpr std::size_t kDayFileDepth = 5;

std::int64_t SteadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool HasFloor(const ArchiveRetention& rules) {
    return rules.minFree_bytes > 0 || rules.minFree_percent > 0;
}

// A percentage wins over a byte count when both are set. It is rounded up to a whole byte: 5
// percent of 1,000,000,001 bytes is 50,000,000.05, so the floor is 50,000,001.
std::uint64_t FloorBytes(const ArchiveRetention& rules, const DiskSpace& space) {
    if (rules.minFree_percent > 0) {
        return static_cast<std::uint64_t>(
            std::ceil(static_cast<double>(space.size_bytes) * rules.minFree_percent / 100));
    }
    return rules.minFree_bytes;
}

// "5120 bytes", "5.0 KiB", "412.3 MiB": as the notices tell sizes.
std::string SizeText(std::uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " bytes";
    constexpr std::array<const char*, 5> kUnits = {"KiB", "MiB", "GiB", "TiB", "PiB"};
    double size = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    // Stops at the last unit, so a size beyond it is told as a large number of PiB. 1536 bytes
    // enter as 1.5 and stay "1.5 KiB".
    while (size >= 1024 && unit + 1 < kUnits.size()) {
        size /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", size, kUnits[unit]);
    return text;
}

// Closes every descriptor it holds when it goes.
struct Descriptors {
    std::vector<int> fds;
    ~Descriptors() {
        for (const int fd : fds) ::close(fd);
    }
};

}  // namespace

// The removed bytes are not needed here, as statvfs tells what the disk has now. The parameter is
// there to fit DiskSpaceCall.
std::optional<DiskSpace> DiskSpaceOf(const fs::path& root, std::uint64_t /*removed_bytes*/) {
    struct statvfs disk {};
    if (::statvfs(root.c_str(), &disk) != 0) return std::nullopt;
    // Block counts are in units of f_frsize; widening before the product keeps it in 64 bits.
    return DiskSpace{static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize,
                     static_cast<std::uint64_t>(disk.f_blocks) * disk.f_frsize};
}

// The free space grows with each removal, as a real disk's would: 1000 bytes free and 300 removed
// read as 1300. It gives a value even when the real disk cannot be read, with size 0.
DiskSpaceCall FreeSpaceStandIn(std::uint64_t free_bytes) {
    return [free_bytes](const fs::path& root,
                        std::uint64_t removed_bytes) -> std::optional<DiskSpace> {
        const std::optional<DiskSpace> real = DiskSpaceOf(root, removed_bytes);
        return DiskSpace{free_bytes + removed_bytes, real ? real->size_bytes : 0};
    };
}

std::int64_t DaysSince1970(int year, int dayOfYear) {
    using namespace std::chrono;
    // The day of the year counts from 1, hence the minus one: for day 60 of 2024, 19723 + 60 - 1 =
    // 19782, which is 2024-02-29.
    const sys_days first{std::chrono::year{year} / January / 1};
    return first.time_since_epoch().count() + dayOfYear - 1;
}

std::string DateText(std::int64_t days) {
    using namespace std::chrono;
    const year_month_day date{sys_days{std::chrono::days{days}}};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

RetentionPlan PlanRetention(const std::vector<SizedDayFile>& files, std::int64_t today,
                            const std::set<fs::path>& writing, const ArchiveRetention& rules,
                            std::optional<DiskSpace> space) {
    RetentionPlan plan;
    std::vector<std::size_t> order(files.size());
    std::iota(order.begin(), order.end(), 0);
    // Sorts indexes, not files, because each Removal refers to its file by its place in the
    // caller's list. The stream breaks ties within a day.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return std::tie(files[a].day, files[a].file.stream) <
               std::tie(files[b].day, files[b].file.stream);
    });
    std::vector<bool> going(files.size(), false);
    // Both passes ask this, so a file taken for its age is not counted again for space, and a file
    // dated today or later stays under either rule.
    const auto removable = [&](std::size_t i) {
        return !going[i] && files[i].day < today && !writing.contains(files[i].file.path);
    };
    std::uint64_t freed = 0;
    for (const std::size_t i : order) {
        // With 30 days kept, a file 30 days old goes and one 29 days old stays: today and the 29
        // days before it.
        if (rules.keepDays > 0 && removable(i) && today - files[i].day >= rules.keepDays) {
            plan.removals.push_back({i, RemovalReason::kAge});
            going[i] = true;
            freed += files[i].bytes;
        }
    }
    // Without a floor or a disk reading the plan ends with the age removals, and floorMet keeps
    // its default of true.
    if (!HasFloor(rules) || !space) return plan;
    plan.floor_bytes = FloorBytes(rules, *space);
    // Counts the age removals as done, so the second pass takes only what is still short. With a
    // floor of 100, 40 free and 30 freed by age, files of 20 and 25 bring 70 to 90 and then 115,
    // and the pass stops.
    std::uint64_t free = space->free_bytes + freed;
    for (const std::size_t i : order) {
        if (free >= plan.floor_bytes) break;
        if (!removable(i)) continue;
        plan.removals.push_back({i, RemovalReason::kFreeSpace});
        going[i] = true;
        free += files[i].bytes;
    }
    plan.floorMet = free >= plan.floor_bytes;
    return plan;
}

std::string RemoveDayFile(const fs::path& root, const StationDayFile& file) {
    // Works on the text of the path alone; the checks on the disk come with the opens below.
    const fs::path relative = file.path.lexically_relative(root);
    const std::vector<fs::path> parts(relative.begin(), relative.end());
    // The exact depth and the ban on ".." keep the walk from climbing out of the root.
    if (parts.size() != kDayFileDepth ||
        std::any_of(parts.begin(), parts.end(), [](const fs::path& part) {
            return part.empty() || part == "." || part == "..";
        })) {
        return "it is no day file under the archive's folder";
    }
    Descriptors folders;
    // Entry 0 is the root and entry k the folder parts[k - 1]; the clean-up loop at the end relies
    // on this.
    folders.fds.push_back(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The returned text is made before the descriptors are closed, so errno is still that of the
    // failed call.
    if (folders.fds.back() < 0) return std::strerror(errno);
    // Each folder opened in the one before, a link in its place not followed.
    for (std::size_t k = 0; k + 1 < parts.size(); ++k) {
        const int next = ::openat(folders.fds.back(), parts[k].c_str(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) return std::strerror(errno);
        folders.fds.push_back(next);
    }
    const char* name = parts.back().c_str();
    struct stat status {};
    if (::fstatat(folders.fds.back(), name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::strerror(errno);
    }
    // The status is that of the name itself, so a symbolic link is refused here too.
    if (!S_ISREG(status.st_mode)) return "it is no longer a plain file";
    if (::unlinkat(folders.fds.back(), name, 0) != 0) return std::strerror(errno);
    // The folders it leaves empty, from its own up; the first that holds more stays.
    for (std::size_t k = parts.size() - 1; k > 0; --k) {
        if (::unlinkat(folders.fds[k - 1], parts[k - 1].c_str(), AT_REMOVEDIR) != 0) break;
    }
    return {};
}

Retention::Retention(fs::path root, ArchiveRetention rules, DiskSpaceCall space, SteadyClock clock)
    : root_(std::move(root)),
      rules_(std::move(rules)),
      space_(std::move(space)),
      clock_(std::move(clock)) {
    if (!space_) space_ = DiskSpaceOf;
    if (!clock_) clock_ = SteadyMilliseconds;
}

// The first look is due before diskRead_ms_ is consulted, so its initial 0 does not matter. Any
// change of day counts, a step back included.
bool Retention::Due(std::int64_t today) const {
    if (!lastDay_ || today != *lastDay_) return true;
    return HasFloor(rules_) && clock_() - diskRead_ms_ >= kDiskReadEvery_ms;
}

void Retention::Look(const StreamCodes& codes, std::int64_t today,
                     const std::set<fs::path>& writing) {
    // Must be worked out before lastDay_ is overwritten.
    const bool newDay = !lastDay_ || today != *lastDay_;
    lastDay_ = today;
    std::optional<DiskSpace> space;
    if (HasFloor(rules_)) {
        // Noted before the read, so a failed read also waits a minute for the next try.
        diskRead_ms_ = clock_();
        space = space_(root_, removedBytes_);
        if (!space && !diskUnreadSaid_) {
            platform::Notice("archive: cannot read the free space of the archive's disk at " +
                             root_.string() + " (" + std::strerror(errno) +
                             "): TALO_ARCHIVE_MIN_FREE is not kept until it can");
        }
        // A reading that succeeds clears this, so a later failure is told again.
        diskUnreadSaid_ = !space;
    }
    const bool under = space && space->free_bytes < FloorBytes(rules_, *space);
    // Once the disk is no longer seen under the floor, the next shortfall may be told anew.
    if (!under) floorUnmetSaid_ = false;
    if ((newDay && rules_.keepDays > 0) || under) KeepFiles(codes, today, writing, space);
}

void Retention::KeepFiles(const StreamCodes& codes, std::int64_t today,
                          const std::set<fs::path>& writing, std::optional<DiskSpace> space) {
    std::vector<SizedDayFile> files;
    for (StationDayFile& file : OwnDayFiles(root_, codes)) {
        std::error_code error;
        const std::uintmax_t bytes = fs::file_size(file.path, error);
        const std::int64_t day = DaysSince1970(file.year, file.dayOfYear);
        // The size and the day are taken before the file is moved from. A file whose size cannot
        // be read counts as 0 bytes, so it adds nothing to the space the plan expects to gain.
        files.push_back({std::move(file), day, error ? 0 : static_cast<std::uint64_t>(bytes)});
    }
    const RetentionPlan plan = PlanRetention(files, today, writing, rules_, space);
    std::uint64_t free = space ? space->free_bytes : 0;
    std::string firstFailure;
    std::uint64_t failures = 0;
    for (const Removal& removal : plan.removals) {
        const SizedDayFile& file = files[removal.file];
        const std::string why = RemoveDayFile(root_, file.file);
        // A failed removal leaves the counters and the free space as they were; the remaining
        // removals still go ahead.
        if (!why.empty()) {
            if (failures++ == 0) firstFailure = file.file.path.string() + ": " + why;
            continue;
        }
        ++removedFiles_;
        removedBytes_ += file.bytes;
        const std::string removed = "archive: removed the day file " + file.file.path.string() +
                                    " of " + DateText(file.day);
        // The day told is the oldest one kept: 30 days on 2026-12-24 gives 2026-11-25.
        if (removal.reason == RemovalReason::kAge) {
            platform::Notice(
                removed + ": TALO_ARCHIVE_KEEP_DAYS=" + std::to_string(rules_.keepDays) +
                " keeps the days from " + DateText(today - rules_.keepDays + 1) + " on");
        } else {
            platform::Notice(removed + " (" + SizeText(file.bytes) +
                             "), the oldest: the archive's disk had " + SizeText(free) +
                             " free, less than TALO_ARCHIVE_MIN_FREE=" + rules_.minFreeText);
        }
        // Added after the notice, so each notice tells the free space before its own removal.
        free += file.bytes;
    }
    if (failures > 0) {
        platform::Notice("archive: cannot remove the day file " + firstFailure +
                         (failures > 1 ? " (with " + std::to_string(failures - 1) + " more)" : "") +
                         "; check the archive folder's owner and permissions");
    }
    // Rests on the plan, not on what was really removed: failed removals have their own notice
    // above.
    if (!plan.floorMet && !floorUnmetSaid_) {
        platform::Notice("archive: the archive's disk has " + SizeText(free) +
                         " free, less than TALO_ARCHIVE_MIN_FREE=" + rules_.minFreeText +
                         ", and no day file is left to remove but today's and those being "
                         "written: free space on the disk, or lower TALO_ARCHIVE_MIN_FREE");
        floorUnmetSaid_ = true;
    }
}

}  // namespace talo::archive
