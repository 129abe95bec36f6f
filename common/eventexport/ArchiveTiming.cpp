/*
 * Finds when an event really began by searching the archive's day files for its exact run of
 * samples. FindInArchive gathers the raw records around the approximate start, joins them into
 * traces, searches each integer trace for the run, and then goes back to the raw records for the
 * clock state at the match. FirstArchiveDay_s and ArchiveRate instead rely on the sorted list of
 * day files, the first on names alone, the second on one record of the newest file. Missing files
 * and unreadable records end in an empty result, and no state is kept between calls.
 */
#include "common/eventexport/ArchiveTiming.h"

#include <libmseed.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <tuple>
#include <vector>

#include "common/eventexport/ExportTrace.h"
#include "common/miniseed/MiniSeedRecords.h"

namespace eventexport {

namespace {

namespace fs = std::filesystem;

// Day files are read in steps of this size, so their records must be 512 bytes long for the header
// offsets to line up.
constexpr std::size_t kRecordBytes = 512;
constexpr std::int64_t kSecondsPerDay = 86400;
// How far the first point may lie from the header's second, and the longest
// a record of the station spans before its first sample matters.
constexpr std::int64_t kSlack_s = 2;
constexpr std::int64_t kLongestRecord_s = 3600;
constexpr std::size_t kChunkRecords = 1024;

// The start of a record (its BTIME at offset 20, big-endian: year, day of
// the year, hour, minute, second, unused, 0.0001 s), seconds since 1970;
// nothing for bytes that hold no time.
std::optional<double> RecordStart_s(const char* record) {
    // Read as unsigned, since a plain char may be signed and a high byte would turn negative: the
    // bytes 0x07 0xE8 give 1792 + 232 = 2024.
    const auto byte = [&](int at) { return static_cast<unsigned char>(record[at]); };
    const int year = byte(20) << 8 | byte(21);
    const int day = byte(22) << 8 | byte(23);
    const int hour = byte(24), minute = byte(25), second = byte(26);
    const int tenThousandths = byte(28) << 8 | byte(29);
    // Second 60 is let through for a leap second, and day 366 in every year.
    if (year < 1900 || year > 2500 || day < 1 || day > 366 || hour > 23 || minute > 59 ||
        second > 60) {
        return std::nullopt;
    }
    // The day of the year counts from 1, hence the - 1: 1970, day 2, 00:00:01 and 5000
    // ten-thousandths give 86401.5.
    const std::int64_t days = DaysFromCivil(year, 1, 1) + day - 1;
    return static_cast<double>(days * kSecondsPerDay + hour * 3600 + minute * 60 + second) +
           tenThousandths / 1e4;
}

// The records of a day file that start from `from_s` to `to_s`.
std::vector<char> RecordsBetween(const fs::path& file, double from_s, double to_s) {
    std::vector<char> kept;
    std::ifstream in(file, std::ios::binary);
    std::vector<char> chunk(kChunkRecords * kRecordBytes);
    // The last read usually comes up short and fails the stream, but its bytes are still handled
    // before the loop ends. A file that did not open skips the loop and gives no records.
    while (in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        // Rounds down to whole records: a last read of 1300 bytes gives 2 records and drops the
        // other 276 bytes.
        const auto whole = static_cast<std::size_t>(in.gcount()) / kRecordBytes;
        for (std::size_t r = 0; r < whole; ++r) {
            const char* record = chunk.data() + r * kRecordBytes;
            const std::optional<double> start = RecordStart_s(record);
            if (start && *start >= from_s && *start <= to_s) {
                kept.insert(kept.end(), record, record + kRecordBytes);
            }
        }
    }
    return kept;
}

// The clock's state that the record holding the point at `time_ns` tells,
// among the records `bytes` of one channel; nothing when none holds it or it
// has no blockette 1001.
std::optional<miniseed::RecordTiming> ClockAt(const std::vector<char>& bytes,
                                              std::int64_t time_ns) {
    const miniseed::LogCapture quiet;
    for (std::size_t at = 0; at + kRecordBytes <= bytes.size(); at += kRecordBytes) {
        // libmseed may swap the bytes it reads: it reads a copy.
        std::vector<char> record(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                 bytes.begin() + static_cast<std::ptrdiff_t>(at + kRecordBytes));
        MSRecord* header = nullptr;
        // The first 0 asks for the header only, so the samples are not decoded.
        if (msr_unpack(record.data(), static_cast<int>(kRecordBytes), &header, 0, 0) !=
            MS_NOERROR) {
            msr_free(&header);
            continue;
        }
        // libmseed counts time in ticks of 1/HPTMODULUS second; the scaling stays in integers, so
        // no digits are lost to a double.
        const std::int64_t start_ns =
            static_cast<std::int64_t>(header->starttime) * (1'000'000'000 / HPTMODULUS);
        const std::int64_t end_ns =
            static_cast<std::int64_t>(msr_endtime(header)) * (1'000'000'000 / HPTMODULUS);
        std::optional<miniseed::RecordTiming> clock;
        const bool holds = start_ns <= time_ns && time_ns <= end_ns;
        if (holds && header->Blkt1001 != nullptr && header->fsdh != nullptr) {
            clock =
                miniseed::RecordTiming{header->Blkt1001->timing_qual,
                                       (header->fsdh->io_flags & miniseed::kClockLockedFlag) != 0};
        }
        // The clock holds copied values by now, as the blockette pointers die with the header.
        msr_free(&header);
        // The first record that spans the time settles the answer, even with no clock state to
        // tell; later overlapping records are not asked.
        if (holds) return clock;
    }
    return std::nullopt;
}

}  // namespace

std::optional<ArchiveTiming> FindInArchive(const fs::path& root, const miniseed::StreamCodes& codes,
                                           const std::string& channel,
                                           std::span<const std::int32_t> points,
                                           std::int64_t approxStart_s) {
    // An empty run must stop here, because std::search finds an empty pattern at once and would
    // report a match anywhere.
    if (root.empty() || points.empty()) return std::nullopt;
    // Records are taken from further back than matches are, since the one holding the first point
    // may start well before it. For a start of 100000, records count from 96398 but the match must
    // lie from 99998 to 100002.
    const double from_s = static_cast<double>(approxStart_s - kSlack_s - kLongestRecord_s);
    const double first_s = static_cast<double>(approxStart_s - kSlack_s);
    const double last_s = static_cast<double>(approxStart_s + kSlack_s);
    // The records of the days the event's first point may lie on, and of the
    // days its points reach (a day file ends at midnight).
    std::vector<char> bytes;
    // The last day is the one after the start's day, for an event that runs over midnight. The
    // first is the day before when the start lies within 3602 s after midnight: a start of 90000
    // visits days 0, 1 and 2.
    const std::int64_t lastDay = (approxStart_s + kSecondsPerDay) / kSecondsPerDay;
    for (std::int64_t day = (approxStart_s - kSlack_s - kLongestRecord_s) / kSecondsPerDay;
         day <= lastDay; ++day) {
        const CivilTime civil = CivilFromSeconds(day * kSecondsPerDay);
        const fs::path file =
            miniseed::SdsDayFilePath(root, codes, channel, civil.year, civil.dayOfYear);
        // With the error code, a missing or unreachable file is skipped rather than thrown on.
        std::error_code error;
        if (!fs::is_regular_file(file, error)) continue;
        const std::vector<char> some =
            RecordsBetween(file, from_s, static_cast<double>(approxStart_s + kSecondsPerDay));
        bytes.insert(bytes.end(), some.begin(), some.end());
    }
    if (bytes.empty()) return std::nullopt;
    miniseed::TraceGroup group;
    try {
        const miniseed::LogCapture quiet;
        group = miniseed::ReadRecords(bytes);
    } catch (const miniseed::RecordError&) {
        return std::nullopt;
    }
    for (const MSTrace* trace = group->traces; trace != nullptr; trace = trace->next) {
        // Type 'i' means 32-bit integers, which the cast below depends on and which can be
        // compared exactly with the points.
        if (!miniseed::HasSamples(*trace) || trace->sampletype != 'i') continue;
        const auto* samples = static_cast<const std::int32_t*>(trace->datasamples);
        const std::span<const std::int32_t> held(samples,
                                                 static_cast<std::size_t>(trace->numsamples));
        // Doubles serve for the time window only; near the present they resolve to about a quarter
        // of a microsecond, so the reported start is built from the integer start time.
        const double start_s = static_cast<double>(trace->starttime) / HPTMODULUS;
        // The first points the event may start at, by time.
        const double lowest = std::max(0.0, std::floor((first_s - start_s) * trace->samprate));
        // Skips the samples before the window: with a trace from 99900 at 100 Hz and a window from
        // 99998, the search begins at index 9800. The cap at the trace's size keeps the iterator
        // in range when the trace ends before the window.
        for (auto at = held.begin() + static_cast<std::ptrdiff_t>(std::min<double>(
                                          lowest, static_cast<double>(held.size())));
             at != held.end();) {
            at = std::search(at, held.end(), points.begin(), points.end());
            if (at == held.end()) break;
            const auto index = static_cast<double>(at - held.begin());
            const double time_s = start_s + index / trace->samprate;
            // Matches come in rising time, so one past the window ends the search of this trace.
            if (time_s > last_s) break;
            if (time_s >= first_s) {
                ArchiveTiming timing;
                timing.rate_hz = trace->samprate;
                // The offset comes from the index in one step, so rounding does not build up over
                // the samples: index 12345 at 100 Hz adds 123450000000 ns.
                timing.start_ns =
                    static_cast<std::int64_t>(trace->starttime) * (1'000'000'000 / HPTMODULUS) +
                    std::llround(index * 1e9 / trace->samprate);
                // The joined trace keeps no blockettes or flags of single records, so the raw
                // bytes are read again.
                timing.clock = ClockAt(bytes, timing.start_ns);
                return timing;
            }
            // A match that is too early moves on by one sample, not by the run's length, because
            // the next match may overlap it.
            ++at;
        }
    }
    return std::nullopt;
}

namespace {

// The (year, day) of the day files of `codes` under `root`, with their paths,
// from their names NET.STA.LOC.CHAN.D.YEAR.DAY; those of one channel only
// when `channel` is given.
std::vector<std::tuple<int, int, fs::path>> DayFiles(const fs::path& root,
                                                     const miniseed::StreamCodes& codes,
                                                     const std::string& channel) {
    std::vector<std::tuple<int, int, fs::path>> days;
    std::error_code error;
    for (fs::directory_iterator year(root, error), end; !error && year != end;
         year.increment(error)) {
        // Each level has its own error code, so a year without this station ends only its own
        // inner loop and the other years are still listed.
        std::error_code inner;
        const fs::path station = year->path() / codes.network / codes.station;
        for (fs::directory_iterator folder(station, inner), stop; !inner && folder != stop;
             folder.increment(inner)) {
            if (!channel.empty() && folder->path().filename() != channel + ".D") continue;
            std::error_code files;
            for (fs::directory_iterator file(folder->path(), files), last; !files && file != last;
                 file.increment(files)) {
                const std::string name = file->path().filename().string();
                int y = 0, d = 0;
                // The length is tested first, so the subtraction cannot wrap. The last nine
                // characters must look like ".2024.032"; %d reads 032 as decimal 32.
                if (name.size() < 9 || name.compare(name.size() - 9, 1, ".") != 0) continue;
                if (std::sscanf(name.c_str() + name.size() - 8, "%4d.%3d", &y, &d) != 2) continue;
                if (y < 1900 || d < 1 || d > 366) continue;
                days.emplace_back(y, d, file->path());
            }
        }
    }
    // Tuples sort by year, then day, then path, so callers take the oldest file from the front and
    // the newest from the back.
    std::sort(days.begin(), days.end());
    return days;
}

}  // namespace

std::optional<std::int64_t> FirstArchiveDay_s(const fs::path& root,
                                              const miniseed::StreamCodes& codes) {
    const auto days = DayFiles(root, codes, {});
    if (days.empty()) return std::nullopt;
    const auto& [year, day, path] = days.front();
    // Day 32 of 2024 is 19723 + 31 = 19754 days after 1970, which gives 1706745600.
    return (DaysFromCivil(year, 1, 1) + day - 1) * kSecondsPerDay;
}

std::optional<double> ArchiveRate(const fs::path& root, const miniseed::StreamCodes& codes,
                                  const std::string& channel) {
    const auto days = DayFiles(root, codes, channel);
    if (days.empty()) return std::nullopt;
    std::ifstream in(std::get<2>(days.back()), std::ios::binary);
    std::vector<char> record(kRecordBytes);
    // A file shorter than one record fails the read and gives no rate.
    if (!in.read(record.data(), static_cast<std::streamsize>(record.size()))) return std::nullopt;
    try {
        const miniseed::LogCapture quiet;
        const miniseed::TraceGroup group = miniseed::ReadRecords(record);
        // Written as a negated comparison so that a NaN rate is refused along with zero and
        // negative ones.
        if (group->numtraces < 1 || !(group->traces->samprate > 0)) return std::nullopt;
        return group->traces->samprate;
    } catch (const miniseed::RecordError&) {
        return std::nullopt;
    }
}

}  // namespace eventexport
