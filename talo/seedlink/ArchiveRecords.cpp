/*
 * Finds archived records that fit a client's request and notes where they lie, so that they can be
 * fetched one at a time later. Each search lists the day files newest first, scans them header by
 * header with its own filter, drops older records that reuse a number and sorts the rest into
 * sending order. An entry holds only an index into its run's list of files, so the reader needs
 * the run and the entry together.
 */
#include "talo/seedlink/ArchiveRecords.h"

#include <libmseed.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <fstream>
#include <unordered_map>

#include "talo/seedlink/Ring.h"

namespace talo::seedlink {

namespace {

// A libmseed tick is a microsecond, so this is 1'000'000'000 / 1'000'000 = 1000 ns.
constexpr std::int64_t kNanosecondsPerHpTick = 1'000'000'000 / HPTMODULUS;
constexpr std::int64_t kNanosecondsPerDay = 86'400'000'000'000;

std::optional<RecordHeader> ReadHeader(
    const std::array<std::uint8_t, archive::kRecordBytes>& bytes) {
    MSRecord* record = nullptr;
    // The record is only read; libmseed takes a char* all the same.
    std::array<std::uint8_t, archive::kRecordBytes> copy = bytes;
    // The first 0 leaves the samples packed: only the header is needed, which keeps a scan of
    // whole days cheap.
    const int status =
        msr_unpack(reinterpret_cast<char*>(copy.data()), archive::kRecordBytes, &record, 0, 0);
    if (status != MS_NOERROR || record == nullptr) {
        msr_free(&record);
        return std::nullopt;
    }
    RecordHeader header;
    header.sequence = static_cast<std::uint32_t>(std::max<int32_t>(record->sequence_number, 0));
    header.start_ns = static_cast<std::int64_t>(record->starttime) * kNanosecondsPerHpTick;
    // msr_endtime gives the time of the last sample, not of the sample that would follow it.
    header.end_ns = static_cast<std::int64_t>(msr_endtime(record)) * kNanosecondsPerHpTick;
    header.location = record->location;
    header.channel = record->channel;
    // The record belongs to libmseed's allocator, so it is freed on both ways out, after its
    // fields have been copied.
    msr_free(&record);
    return header;
}

// "NET.STA.LOC.CHAN.D.YEAR.DAY": the year and day; nothing for another name.
std::optional<std::pair<int, int>> YearAndDay(const std::string& name, const std::string& prefix) {
    if (name.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    // The name is taken apart from its end. For "XX.ABC..BHZ.D.2024.123" the last dot stands
    // before 123, the one before it ahead of 2024, and ".D" must come just before that, which
    // gives 2024 and 123.
    const std::size_t dayDot = name.rfind('.');
    if (dayDot == std::string::npos || dayDot < 7) return std::nullopt;
    const std::size_t yearDot = name.rfind('.', dayDot - 1);
    if (yearDot == std::string::npos || name.compare(yearDot - 2, 2, ".D") != 0)
        return std::nullopt;
    int year = 0;
    int day = 0;
    const char* text = name.data();
    const auto y = std::from_chars(text + yearDot + 1, text + dayDot, year);
    const auto d = std::from_chars(text + dayDot + 1, text + name.size(), day);
    // Both numbers must use up their whole text, so a name ending in "2024.12x" is refused rather
    // than read as day 12.
    if (y.ec != std::errc() || y.ptr != text + dayDot || d.ec != std::errc() ||
        d.ptr != text + name.size() || day < 1 || day > 366) {
        return std::nullopt;
    }
    return std::make_pair(year, day);
}

// The distance is counted forward from the oldest number: with first 100 and count 50, number 120
// is 20 on and inside, while 150 is 50 on and outside.
bool InRing(const RingSpan& ring, std::uint32_t sequence) {
    return ring.count > 0 && SequenceDistance(ring.first, sequence) < ring.count;
}

// Keeps the newest record of each number: an older one of the same number is
// from a time before the sequence last went round.
void KeepNewestOfEachNumber(ArchiveRun& run) {
    std::unordered_map<std::uint32_t, std::size_t> newest;
    std::vector<ArchiveEntry> kept;
    for (ArchiveEntry& entry : run.entries) {
        // The map holds each number's index in kept, which is kept.size() just before the entry is
        // added. Of two entries with the same start the first one met stays. The result is in the
        // order of first meeting, so both searches sort afterwards.
        auto [place, inserted] = newest.emplace(entry.sequence, kept.size());
        if (inserted) {
            kept.push_back(std::move(entry));
        } else if (kept[place->second].start_ns < entry.start_ns) {
            kept[place->second] = std::move(entry);
        }
    }
    run.entries = std::move(kept);
}

}  // namespace

ArchiveRecords::ArchiveRecords(std::filesystem::path root, archive::StreamCodes codes)
    : root_(std::move(root)), codes_(std::move(codes)) {}

// Walks root/year/network/station/channel. A folder that cannot be opened counts as empty, so a
// year without this station is passed over. The date comes from the file's name, not from the year
// folder.
std::vector<ArchiveRecords::DayFile> ArchiveRecords::DayFiles() const {
    std::vector<DayFile> files;
    std::error_code error;
    const std::string prefix = codes_.network + "." + codes_.station + "." + codes_.location + ".";
    for (const auto& year : std::filesystem::directory_iterator(root_, error)) {
        const std::filesystem::path station = year.path() / codes_.network / codes_.station;
        std::error_code inner;
        for (const auto& channel : std::filesystem::directory_iterator(station, inner)) {
            std::error_code files_error;
            for (const auto& file :
                 std::filesystem::directory_iterator(channel.path(), files_error)) {
                const auto date = YearAndDay(file.path().filename().string(), prefix);
                if (date && file.is_regular_file(files_error)) {
                    files.push_back({date->first, date->second, file.path()});
                }
            }
        }
    }
    // Files of one day, one or more for each channel, end up side by side. Both searches rely on
    // this to count days and to stop going back.
    std::sort(files.begin(), files.end(), [](const DayFile& a, const DayFile& b) {
        return a.year != b.year ? a.year > b.year : a.day > b.day;
    });
    return files;
}

template <typename Keep>
void ArchiveRecords::Scan(ArchiveRun& run, const std::filesystem::path& file, Keep keep) const {
    std::ifstream in(file, std::ios::binary);
    if (!in) return;
    const auto index = static_cast<std::uint32_t>(run.files.size());
    // A file gets its index only once it has opened, so entries never point at one that failed
    // here.
    run.files.push_back(file);
    std::array<std::uint8_t, archive::kRecordBytes> bytes{};
    std::uint32_t record = 0;
    // The limit counts the entries of the whole run, not of this file. A last record that is not
    // yet whole fails the read and ends the loop.
    while (run.entries.size() < kMostArchiveRecords &&
           in.read(reinterpret_cast<char*>(bytes.data()), archive::kRecordBytes)) {
        if (const std::optional<RecordHeader> header = ReadHeader(bytes); header && keep(*header)) {
            run.entries.push_back({index, record, header->sequence, header->start_ns});
        }
        // Unreadable and unwanted records are counted too, since the reader turns this number into
        // a byte offset.
        ++record;
    }
}

ArchiveRun ArchiveRecords::FromSequence(std::uint32_t sequence, const RingSpan& ring,
                                        const Wants& wants) const {
    ArchiveRun run;
    // With sequence 100 and the ring's oldest 250 the limit is 150, so 100 to 249 pass and 250 is
    // left to the ring. With an empty ring, numbers more than half the span on count as lying
    // behind.
    const std::uint32_t limit =
        ring.count > 0 ? SequenceDistance(sequence, ring.first) : archive::kLastSequence / 2;
    const std::vector<DayFile> files = DayFiles();
    int days = 0;
    // The inner loop moves i on. Only days that have files are counted, so gaps in the archive do
    // not use up the allowance.
    for (std::size_t i = 0; i < files.size() && days < kArchiveDays;) {
        // One day's files of every channel, then the day before.
        const int year = files[i].year;
        const int day = files[i].day;
        for (; i < files.size() && files[i].year == year && files[i].day == day; ++i) {
            Scan(run, files[i].path, [&](const RecordHeader& header) {
                // Set before the other tests, even for a record the client does not want: it tells
                // that the search has gone back far enough. The day is still finished, as other
                // channels may hold later numbers.
                if (header.sequence == sequence) run.found = true;
                return SequenceDistance(sequence, header.sequence) < limit && wants(header);
            });
        }
        ++days;
        if (run.found) break;
    }
    KeepNewestOfEachNumber(run);
    // Sorting by distance from the start, not by number, keeps the order right where the numbers
    // go round.
    std::sort(run.entries.begin(), run.entries.end(),
              [sequence](const ArchiveEntry& a, const ArchiveEntry& b) {
                  return SequenceDistance(sequence, a.sequence) <
                         SequenceDistance(sequence, b.sequence);
              });
    return run;
}

ArchiveRun ArchiveRecords::FromTime(std::int64_t begin_ns, std::optional<std::int64_t> end_ns,
                                    const RingSpan& ring, const Wants& wants) const {
    using namespace std::chrono;
    ArchiveRun run;
    // Gives year and day of the year, counted from 1. Rounding down matters before 1970: a begin
    // of 0 less one day is 31 December 1969, which gives 1969 and 365.
    const auto dayOf = [](std::int64_t utc_ns) {
        const year_month_day date{floor<days>(sys_time<nanoseconds>(nanoseconds(utc_ns)))};
        const int year = static_cast<int>(date.year());
        const auto first = sys_days(std::chrono::year(year) / January / 1);
        return std::make_pair(year, static_cast<int>((sys_days(date) - first).count()) + 1);
    };
    const auto first = dayOf(begin_ns - kNanosecondsPerDay);  // a record may start the day before
    const auto last = end_ns ? dayOf(*end_ns) : std::make_pair(9999, 366);
    int days = 0;
    const std::vector<DayFile> files = DayFiles();
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto date = std::make_pair(files[i].year, files[i].day);
        // Pairs compare by year, then day. As the newest day comes first, days after the end are
        // skipped and the first day before the range ends the search.
        if (date > last) continue;
        if (date < first) break;
        if (i == 0 || date != std::make_pair(files[i - 1].year, files[i - 1].day)) ++days;
        // Days are counted only inside the range, up to 7 * 4 = 28 that have files.
        if (days > kArchiveDays * 4) break;
        Scan(run, files[i].path, [&](const RecordHeader& header) {
            // A record that began before begin_ns but reaches it is kept, so the client's first
            // moments are covered.
            return header.end_ns >= begin_ns && (!end_ns || header.start_ns <= *end_ns) &&
                   !InRing(ring, header.sequence) && wants(header);
        });
    }
    KeepNewestOfEachNumber(run);
    std::sort(
        run.entries.begin(), run.entries.end(), [](const ArchiveEntry& a, const ArchiveEntry& b) {
            return a.start_ns != b.start_ns ? a.start_ns < b.start_ns : a.sequence < b.sequence;
        });
    return run;
}

bool ArchiveReader::Read(const ArchiveRun& run, const ArchiveEntry& entry,
                         std::array<std::uint8_t, archive::kRecordBytes>& bytes) {
    if (entry.file >= run.files.size()) return false;
    // Paths are compared, not indexes, because the same index can mean another file in another
    // run.
    if (!file_.is_open() || open_ != run.files[entry.file]) {
        file_.close();
        open_ = run.files[entry.file];
        file_.open(open_, std::ios::binary);
    }
    // A read that ran past the end leaves the stream failed, and every later seek and read would
    // fail with it.
    file_.clear();
    // Record 3 begins at byte 3 * 512 = 1536.
    file_.seekg(static_cast<std::streamoff>(entry.record) * archive::kRecordBytes);
    return static_cast<bool>(
        file_.read(reinterpret_cast<char*>(bytes.data()), archive::kRecordBytes));
}

}  // namespace talo::seedlink
