/*
 * Appends each record it is given to the day file of its stream and drops the record with a notice
 * when that fails. Take asks Open for the file, which is reused while the day stays the same and
 * otherwise closed, repaired and opened anew. The size kept with each open file counts its whole
 * records and is the length a partial write is cut back to. Failures from both methods end in
 * Drop, which limits the notices, and the destructor reports the drops still untold.
 */
#include "talo/archive/DayFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "platform/Notices.h"

namespace talo::archive {

namespace {

constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
constexpr std::int64_t kNoticeEvery_ms = 1000;

std::int64_t SteadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string StreamName(const Record& record) {
    return record.network + "." + record.station + "." + record.location + "." + record.channel;
}

}  // namespace

UtcDay UtcDayOf(std::int64_t utc_ns) {
    std::int64_t seconds = utc_ns / kNanosecondsPerSecond;
    // Division truncates towards zero, so a time before 1970 needs one second less: -1 ns gives 0
    // with remainder -1, becomes second -1 and falls on day 365 of 1969.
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
    std::error_code error;
    std::filesystem::create_directories(root_, error);
    if (error) {
        throw std::runtime_error("cannot make the archive folder " + root_.string() + ": " +
                                 error.message());
    }
}

DayFiles::~DayFiles() {
    for (auto& [name, day] : open_) {
        if (day.fd >= 0) ::close(day.fd);
    }
    if (unreported_ > 0) {
        platform::Notice("archive: " + std::to_string(unreported_) +
                         " more records could not be written and were dropped");
    }
}

DayFiles::OpenDay* DayFiles::Open(const Record& record) {
    const UtcDay day = UtcDayOf(record.start_ns);
    // A stream seen for the first time gets an entry with fd -1 here, so it takes the opening path
    // below.
    OpenDay& open = open_[StreamName(record)];
    if (open.fd >= 0 && open.day.year == day.year && open.day.dayOfYear == day.dayOfYear) {
        return &open;
    }
    if (open.fd >= 0) ::close(open.fd);
    // Reset before the steps that can fail: an early return then leaves fd at -1, so the closed
    // descriptor is never used again and the stream's next record tries afresh.
    open = OpenDay{};
    const StreamCodes codes{record.network, record.station, record.location};
    const std::filesystem::path path =
        DayFilePath(root_, codes, record.channel, day.year, day.dayOfYear);
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) {
        Drop("cannot make the folder " + path.parent_path().string() + ": " + error.message());
        return nullptr;
    }
    try {
        // The cut must precede the open, since O_APPEND would otherwise put new records after the
        // torn one.
        if (const std::uintmax_t cut = CutBackTornRecord(path); cut > 0) {
            platform::Notice("archive: " + path.string() + " ended in a torn record (" +
                             std::to_string(cut) +
                             " bytes, from a station that was stopped while writing it): cut "
                             "back to its last whole record and continued");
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
    open.fd = fd;
    open.path = path;
    open.day = day;
    open.size = std::filesystem::file_size(path, error);
    if (error) open.size = 0;
    return &open;
}

void DayFiles::Take(const Record& record) {
    OpenDay* day = Open(record);
    if (day == nullptr) return;
    const ssize_t wrote = write_(day->fd, record.bytes.data(), record.bytes.size());
    if (wrote == static_cast<ssize_t>(record.bytes.size())) {
        day->size += record.bytes.size();
        ++written_;
        return;
    }
    // The reason is taken first because ftruncate and close may change errno. With 1024 bytes held
    // and 200 of 512 written, the file goes back to 1024.
    const std::string why = wrote < 0 ? std::strerror(errno) : "the disk took part of it";
    // A part of a record written is taken back, so that the file stays whole.
    if (wrote > 0 && ::ftruncate(day->fd, static_cast<off_t>(day->size)) != 0) {
        // The next open cuts it back.
        ::close(day->fd);
        // Makes the next record of this stream reopen the file through Open.
        day->fd = -1;
    }
    Drop("cannot write a record to " + day->path.string() + ": " + why);
}

void DayFiles::Drop(const std::string& why) {
    ++dropped_;
    ++unreported_;
    const std::int64_t now_ms = SteadyMilliseconds();
    if (now_ms - lastNotice_ms_ < kNoticeEvery_ms) return;
    lastNotice_ms_ = now_ms;
    // This drop is already counted, hence the minus one: drops at 0, 300, 600 and 1000 ms give a
    // notice at 0 and one at 1000 with 2 before it.
    const std::uint64_t more = unreported_ - 1;
    unreported_ = 0;
    platform::Notice("archive: " + why + "; the record is dropped" +
                     (more > 0 ? " (with " + std::to_string(more) + " before it)" : "") +
                     ", acquisition goes on: check the archive's disk and folder");
}

}  // namespace talo::archive
