/*
 * Puts each record it is given at the end of its stream's file for the record's UTC day, and the
 * record's number into one small file per station. Take runs the steps in a fixed order: find the
 * stream, compare times, write, store the number, then let retention look. Streams live in a map,
 * each holding at most one open descriptor and the newest end time known for it. A descriptor of
 * -1 is the shared signal for "open this anew", so failures and removed files are handled by
 * closing and letting the next use reopen. Write failures become counted notices through Drop and
 * Due instead of exceptions.
 */
#include "talo/archive/DayFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "platform/Notices.h"

namespace talo::archive {

namespace {

constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
// One interval serves three throttles: notices in Due, the day file's path check in Write and the
// removal check of the sequence file. Changing it changes all three.
constexpr std::int64_t kNoticeEvery_ms = 1000;

// Steady time, since the station's clock may be set back while running, which would stall a
// throttle measured in wall time.
std::int64_t SteadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The key of streams_. KnowLastRecords looks streams up by LastRecord's own name, so the two
// spellings must agree or a stream's newest time is never found.
std::string StreamName(const Record& record) {
    return record.network + "." + record.station + "." + record.location + "." + record.channel;
}

StreamCodes CodesOf(const Record& record) {
    return {record.network, record.station, record.location};
}

// "2026-12-24T02:00:00Z".
std::string UtcText(std::int64_t utc_ns) {
    std::int64_t seconds = utc_ns / kNanosecondsPerSecond;
    // Division truncates toward zero, so a time before 1970 with a fraction is moved down: -1 ns
    // gives 0, then -1, which prints as 1969-12-31T23:59:59Z.
    if (utc_ns % kNanosecondsPerSecond < 0) --seconds;
    const auto time = static_cast<std::time_t>(seconds);
    std::tm utc{};
    gmtime_r(&time, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// A span in seconds: whole from ten on, else to the millisecond.
std::string SecondsText(std::int64_t span_ns) {
    const double seconds = static_cast<double>(span_ns) / 1e9;
    char text[32];
    // 12.7 s gives "12" and 9.5 s gives "9.500". The whole form rounds down, the other to the
    // nearest millisecond.
    if (seconds >= 10) {
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(std::floor(seconds)));
    } else {
        std::snprintf(text, sizeof text, "%.3f", seconds);
    }
    return text;
}

// Whether the file open as `fd` has no name left (removed).
bool Unlinked(int fd) {
    // Asks the descriptor, not the path, because an open file outlives its last name. A failed
    // fstat counts as still linked, so an error here does not start a remake.
    struct stat status {};
    return ::fstat(fd, &status) == 0 && status.st_nlink == 0;
}

}  // namespace

// Floors as UtcText does, so that an instant just before midnight stays in the old day: -1 ns is
// day 365 of 1969, not day 1 of 1970. tm counts years from 1900 and days from 0, hence the two
// additions.
UtcDay UtcDayOf(std::int64_t utc_ns) {
    std::int64_t seconds = utc_ns / kNanosecondsPerSecond;
    if (utc_ns % kNanosecondsPerSecond < 0) --seconds;
    const auto time = static_cast<std::time_t>(seconds);
    std::tm utc{};
    gmtime_r(&time, &utc);
    return {utc.tm_year + 1900, utc.tm_yday + 1};
}

DayFiles::DayFiles(std::filesystem::path root, WriteCall write)
    : root_(std::move(root)), write_(std::move(write)) {
    if (!write_)
        write_ = [](int fd, const void* bytes, std::size_t count) {
            return ::write(fd, bytes, count);
        };
    // A folder already there is no error. A root that cannot be made ends construction, while a
    // folder that fails later, in Open, costs only the record.
    std::error_code error;
    std::filesystem::create_directories(root_, error);
    if (error) {
        throw std::runtime_error("cannot make the archive folder " + root_.string() + ": " +
                                 error.message());
    }
}

DayFiles::~DayFiles() {
    for (auto& [name, stream] : streams_) {
        if (stream.open.fd >= 0) ::close(stream.open.fd);
    }
    if (sequenceFd_ >= 0) ::close(sequenceFd_);
    // Due reports held lines only with a later line of the same kind, so whatever is still held at
    // the end is said here or lost.
    if (drops_.held > 0) {
        platform::Notice("archive: " + std::to_string(drops_.held) +
                             " more records could not be written and were dropped",
                         platform::Priority::kWarning);
    }
    if (removals_.held > 0) {
        platform::Notice("archive: " + std::to_string(removals_.held) +
                             " more files of the archive were removed while written and made anew",
                         platform::Priority::kWarning);
    }
    if (goneBack_.held > 0) {
        platform::Notice("archive: " + std::to_string(goneBack_.held) +
                             " more times a stream went back in time; its records were appended "
                             "all the same",
                         platform::Priority::kWarning);
    }
    if (sequenceFailures_.held > 0) {
        platform::Notice("archive: " + std::to_string(sequenceFailures_.held) +
                             " more numbers could not be kept in the sequence file",
                         platform::Priority::kWarning);
    }
}

DayFiles::Stream& DayFiles::StreamOf(const Record& record) {
    const std::string name = StreamName(record);
    if (const auto known = streams_.find(name); known != streams_.end()) return known->second;
    // Tested by station, not by stream: the second channel of a station finds the key set and
    // reads nothing from disk.
    if (!stationsRead_.contains(record.network + "." + record.station)) {
        const StreamCodes codes = CodesOf(record);
        KnowLastRecords(codes, LastRecords(root_, codes));
    }
    // A stream with nothing in the archive starts with newest_ns at INT64_MIN, so its first record
    // never counts as going back. The reference stays valid as others are added, since map nodes
    // do not move.
    return streams_[name];
}

void DayFiles::KnowLastRecords(const StreamCodes& codes, const std::vector<LastRecord>& records) {
    // The first call for a station wins and later ones are ignored. Records handed in at the start
    // therefore keep StreamOf from reading them again.
    if (!stationsRead_.insert(codes.network + "." + codes.station).second) return;
    for (const LastRecord& last : records) {
        // May create the stream before any record of it comes. Its descriptor is then -1, which
        // Writing and the destructor skip.
        Stream& known = streams_[last.stream];
        known.newest_ns = std::max(known.newest_ns, last.end_ns);
    }
}

DayFiles::OpenDay* DayFiles::Open(OpenDay& open, const Record& record) {
    const UtcDay day = UtcDayOf(record.start_ns);
    // The usual path: the file stays open until a record of another day comes, earlier or later.
    if (open.fd >= 0 && open.day.year == day.year && open.day.dayOfYear == day.dayOfYear) {
        return &open;
    }
    if (open.fd >= 0) ::close(open.fd);
    // Everything is reset before the steps that can fail. If one does, fd stays -1 and the next
    // record tries the whole opening again. The fresh looked_ms also makes Write check the path
    // right after the first record.
    open = OpenDay{};
    const std::filesystem::path path =
        DayFilePath(root_, CodesOf(record), record.channel, day.year, day.dayOfYear);
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) {
        Drop("cannot make the folder " + path.parent_path().string() + ": " + error.message());
        return nullptr;
    }
    try {
        // Must come before the open for appending: O_APPEND puts new bytes after whatever is
        // there, so a torn tail would shift every later record off its 512-byte place.
        if (const std::uintmax_t cut = CutBackTornRecord(path); cut > 0) {
            platform::Notice("archive: " + path.string() + " ended in a torn record (" +
                                 std::to_string(cut) +
                                 " bytes, from a station that was stopped while writing it): cut "
                                 "back to its last whole record and continued",
                             platform::Priority::kNotice);
        }
    } catch (const std::exception& failure) {
        Drop(failure.what());
        return nullptr;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        Drop("cannot open the day file " + path.string() + ": " + std::strerror(errno));
        return nullptr;
    }
    struct stat status {};
    if (::fstat(fd, &status) == 0) {
        // Device and inode identify this very file, so Write can tell it from another one made
        // later at the same path. The size is where Append cuts back to after a partial write.
        open.device = status.st_dev;
        open.inode = status.st_ino;
        open.size = static_cast<std::uintmax_t>(status.st_size);
    }
    open.fd = fd;
    open.path = path;
    open.day = day;
    return &open;
}

bool DayFiles::Append(OpenDay& day, const Record& record) {
    // The whole record goes in one call and a short count is not continued. With 512 bytes to
    // write and 200 taken, the file is cut back to day.size and the record dropped.
    const ssize_t wrote = write_(day.fd, record.bytes.data(), record.bytes.size());
    if (wrote == static_cast<ssize_t>(record.bytes.size())) {
        day.size += record.bytes.size();
        ++written_;
        return true;
    }
    // Taken before ftruncate and close, either of which may overwrite errno.
    const std::string why = wrote < 0 ? std::strerror(errno) : "the disk took part of it";
    // A part of a record written is taken back, so that the file stays whole.
    if (wrote > 0 && ::ftruncate(day.fd, static_cast<off_t>(day.size)) != 0) {
        // The next open cuts it back.
        ::close(day.fd);
        // Makes the next record go through Open, and so through CutBackTornRecord, instead of
        // appending behind the fragment.
        day.fd = -1;
    }
    Drop("cannot write a record to " + day.path.string() + ": " + why);
    return false;
}

bool DayFiles::Write(Stream& stream, const Record& record) {
    OpenDay* day = Open(stream.open, record);
    if (day == nullptr || !Append(*day, record)) return false;
    // A file removed has no link left: looked at for every record, so that
    // none is lost in it. A folder moved away keeps its records: its path is
    // looked at once a second.
    const bool removed = Unlinked(day->fd);
    if (!removed) {
        const std::int64_t now_ms = SteadyMilliseconds();
        if (now_ms - day->looked_ms < kNoticeEvery_ms) return true;
        day->looked_ms = now_ms;
        struct stat status {};
        // A path that cannot be read, or that names another file, counts as gone.
        if (::stat(day->path.c_str(), &status) == 0 && status.st_dev == day->device &&
            status.st_ino == day->inode) {
            return true;
        }
    }
    if (const std::optional<std::uint64_t> held = Due(removals_)) {
        platform::Notice(
            "archive: the day file " + day->path.string() +
                (removed ? " was removed while the station wrote it"
                         : " is no longer at its path (the archive folder moved away?), and the "
                           "records written since it went are in it there") +
                ": the folders and the day file are made anew and the records go on there" +
                (*held > 0 ? " (with " + std::to_string(*held) + " more like it)" : ""),
            platform::Priority::kWarning);
    }
    ::close(day->fd);
    // Forces Open past its same-day shortcut, which would otherwise hand back the old file.
    day->fd = -1;
    // The sequence file went with the folder: it is opened anew by its path.
    if (sequenceFd_ >= 0) ::close(sequenceFd_);
    sequenceFd_ = -1;
    // In a moved file the record is still kept, so it must not be written twice. The next record
    // opens the new file.
    if (!removed) return true;
    // Keeps each record counted once: from 10, the first write gives 11, this gives 10, and the
    // second gives 11 again. If the second fails, Drop counts the record as dropped instead.
    --written_;  // that one went into the file removed: it is written again
    day = Open(stream.open, record);
    return day != nullptr && Append(*day, record);
}

bool DayFiles::SequenceFileRemoved() {
    if (sequenceFd_ < 0) return false;
    const std::int64_t now_ms = SteadyMilliseconds();
    // Up to a second of numbers may go into a removed file before this notices. The next number
    // written to the new file replaces them all, as only the latest matters.
    if (now_ms - sequenceLooked_ms_ < kNoticeEvery_ms) return false;
    sequenceLooked_ms_ = now_ms;
    return Unlinked(sequenceFd_);
}

void DayFiles::LookAtTime(Stream& stream, const Record& record) {
    // Strictly before: a record starting exactly at the newest end is not back. Since newest_ns
    // never falls, a stream set back stays "back" until its records reach the old end.
    const bool back = record.start_ns < stream.newest_ns;
    // With the newest end at 100 s, records at 40 s and 50 s give one notice. One starting at 101
    // s clears the flag, and a later one at 90 s gives another.
    if (back && !stream.back) {
        if (const std::optional<std::uint64_t> held = Due(goneBack_)) {
            const UtcDay day = UtcDayOf(record.start_ns);
            platform::Notice(
                "archive: " + StreamName(record) +
                    " goes back in time (the station's clock was set back?): its record from " +
                    UtcText(record.start_ns) + " starts " +
                    SecondsText(stream.newest_ns - record.start_ns) +
                    " s before the end of its newest record in the archive, and is appended to " +
                    DayFilePath(root_, CodesOf(record), record.channel, day.year, day.dayOfYear)
                        .filename()
                        .string() +
                    " all the same, so that the archive holds that time twice: check the station's "
                    "clock" +
                    (*held > 0 ? " (with " + std::to_string(*held) + " more like it)" : ""),
                platform::Priority::kWarning);
        }
    }
    // Set even when Due held the line, so that episode is counted as held once and not again for
    // its next records.
    stream.back = back;
}

void DayFiles::KeepSequence(const Record& record) {
    // Just one station's sequence file is open at a time. Location is not compared, so records of
    // two locations share the file opened for the first.
    if (sequencePath_.empty() || record.network != sequenceCodes_.network ||
        record.station != sequenceCodes_.station) {
        if (sequenceFd_ >= 0) ::close(sequenceFd_);
        sequenceFd_ = -1;
        sequenceCodes_ = CodesOf(record);
        sequencePath_ = SequenceFilePath(root_, sequenceCodes_);
    } else if (SequenceFileRemoved()) {
        if (const std::optional<std::uint64_t> held = Due(removals_)) {
            platform::Notice(
                "archive: the sequence file " + sequencePath_.string() +
                    " was removed while the station wrote it: it is made anew" +
                    (*held > 0 ? " (with " + std::to_string(*held) + " more like it)" : ""),
                platform::Priority::kWarning);
        }
        ::close(sequenceFd_);
        sequenceFd_ = -1;
    }
    const std::filesystem::path& path = sequencePath_;
    std::string why;
    if (sequenceFd_ < 0) {
        // Opened without O_TRUNC, so the old number stays until the new one is written over it.
        // Bytes left from a longer old text are cut after the first write, once per opening.
        sequenceWhole_ = false;
        sequenceFd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (sequenceFd_ < 0) why = std::strerror(errno);
    }
    if (sequenceFd_ >= 0) {
        // In place: a full disk takes it (its block is there), and a station
        // killed now leaves the number before or this one.
        const std::string text = SequenceFileText(record.sequence);
        const ssize_t wrote = ::pwrite(sequenceFd_, text.data(), text.size(), 0);
        if (wrote == static_cast<ssize_t>(text.size()) &&
            (sequenceWhole_ || ::ftruncate(sequenceFd_, static_cast<off_t>(text.size())) == 0)) {
            sequenceWhole_ = true;
            return;
        }
        // A full count here means that ftruncate failed, so errno holds its reason. Only a short
        // write leaves errno without one.
        why = wrote < 0 || wrote == static_cast<ssize_t>(text.size()) ? std::strerror(errno)
                                                                      : "the disk took part of it";
        // A number behind the ones given must not be taken by a restart.
        ::close(sequenceFd_);
        sequenceFd_ = -1;
        ::unlink(path.c_str());
    }
    if (const std::optional<std::uint64_t> held = Due(sequenceFailures_)) {
        platform::Notice("archive: cannot keep the number of the record in the sequence file " +
                             path.string() + ": " + why +
                             (*held > 0 ? " (with " + std::to_string(*held) + " before it)" : "") +
                             "; a restart numbers on after the newest record of the day files, so "
                             "numbers served for records the disk refused may come again",
                         platform::Priority::kWarning);
    }
}

void DayFiles::Keep(const ArchiveRetention& rules, DiskSpaceCall space) {
    // With every rule at zero no Retention is made, and Take skips that step altogether.
    if (rules.keepDays == 0 && rules.minFree_bytes == 0 && rules.minFree_percent == 0) return;
    retention_.emplace(root_, rules, std::move(space));
}

void DayFiles::Take(const Record& record) {
    Stream& stream = StreamOf(record);
    // Must precede the update of newest_ns below: compared with its own end, nearly every record
    // would seem to go back.
    LookAtTime(stream, record);
    if (Write(stream, record)) stream.newest_ns = std::max(stream.newest_ns, record.end_ns);
    // Runs whether or not the write succeeded, and after it, because Write may have closed the
    // sequence file for reopening.
    KeepSequence(record);
    if (retention_) {
        // The record's UTC day: the station clock's date, as its day files have it.
        const UtcDay day = UtcDayOf(record.start_ns);
        const std::int64_t today = DaysSince1970(day.year, day.dayOfYear);
        // Comes after the write, so the file just opened for this record is in the set Writing
        // returns and is kept from removal.
        if (retention_->Due(today)) retention_->Look(CodesOf(record), today, Writing());
    }
}

std::set<std::filesystem::path> DayFiles::Writing() const {
    std::set<std::filesystem::path> open;
    for (const auto& [name, stream] : streams_) {
        // A stream that lags may still hold yesterday's file, so the set can span several days.
        if (stream.open.fd >= 0) open.insert(stream.open.path);
    }
    return open;
}

void DayFiles::Drop(const std::string& why) {
    // Counted before the throttle, so RecordsDropped is exact even when the line is held back.
    ++dropped_;
    const std::optional<std::uint64_t> more = Due(drops_);
    if (!more) return;
    platform::Notice("archive: " + why + "; the record is dropped" +
                         (*more > 0 ? " (with " + std::to_string(*more) + " before it)" : "") +
                         ", acquisition goes on: check the archive's disk and folder",
                     platform::Priority::kWarning);
}

// Lines at 0, 200, 700 and 1100 ms give 0, nothing, nothing, then 2. Callers must test for a value
// first, since a returned 0 means "say it, none were held".
std::optional<std::uint64_t> DayFiles::Due(NoticeLimit& limit) {
    const std::int64_t now_ms = SteadyMilliseconds();
    if (now_ms - limit.last_ms < kNoticeEvery_ms) {
        ++limit.held;
        return std::nullopt;
    }
    limit.last_ms = now_ms;
    const std::uint64_t held = limit.held;
    limit.held = 0;
    return held;
}

}  // namespace talo::archive
