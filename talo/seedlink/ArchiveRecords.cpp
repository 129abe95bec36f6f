#include "talo/seedlink/ArchiveRecords.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <chrono>
#include <fstream>
#include <unordered_map>

#include "talo/seedlink/Ring.h"

namespace talo::seedlink {

namespace {

constexpr std::int64_t kNanosecondsPerMicrosecond = 1000;
constexpr std::int64_t kMicrosecondsPerSecond = 1'000'000;
constexpr std::int64_t kNanosecondsPerDay = 86'400'000'000'000;
constexpr std::size_t kFixedHeaderBytes = 48;
constexpr int kMostBlockettes = 64;
constexpr std::uint8_t kRecordLengthExponent = 9;  // 2^9 = 512 bytes
constexpr std::uint8_t kTimeCorrectionApplied = 0x02;
constexpr std::uint8_t kLeapSecondWithin = 0x10;
// A span of samples longer than this (microseconds, some 30 years) is no record's.
constexpr double kMostSpan_us = 1e15;

using Bytes = std::span<const std::uint8_t, archive::kRecordBytes>;

std::uint16_t Word(Bytes bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

std::uint32_t LongWord(Bytes bytes, std::size_t at) {
    return static_cast<std::uint32_t>(Word(bytes, at)) << 16 | Word(bytes, at + 2);
}

// The header's code field of `size` letters at `at` as libmseed reads it:
// the spaces at the field's end left out, then up to a 0.
std::string Code(Bytes bytes, std::size_t at, std::size_t size) {
    std::size_t end = at + size;
    while (end > at && bytes[end - 1] == ' ') --end;
    std::string code;
    for (std::size_t i = at; i < end && bytes[i] != 0; ++i) code += static_cast<char>(bytes[i]);
    return code;
}

// libmseed's sample rate from the header's factor and multiplier.
double NominalRate(std::int16_t factor, std::int16_t multiplier) {
    double rate = 0;
    if (factor > 0) rate = factor;
    if (factor < 0) rate = -1.0 / factor;
    if (multiplier > 0) rate = rate * multiplier;
    if (multiplier < 0) rate = -1.0 * (rate / multiplier);
    return rate;
}

// "NET.STA.LOC.CHAN.D.YEAR.DAY": the year and day; nothing for another name.
std::optional<std::pair<int, int>> YearAndDay(const std::string& name, const std::string& prefix) {
    if (name.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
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
    if (y.ec != std::errc() || y.ptr != text + dayDot || d.ec != std::errc() ||
        d.ptr != text + name.size() || day < 1 || day > 366) {
        return std::nullopt;
    }
    return std::make_pair(year, day);
}

bool InRing(const RingSpan& ring, std::uint32_t sequence) {
    return ring.count > 0 && SequenceDistance(ring.first, sequence) < ring.count;
}

// Keeps the newest record of each number: an older one of the same number is
// from a time before the sequence last went round.
void KeepNewestOfEachNumber(ArchiveRun& run) {
    std::unordered_map<std::uint32_t, std::size_t> newest;
    std::vector<ArchiveEntry> kept;
    for (ArchiveEntry& entry : run.entries) {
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

std::optional<RecordHeader> ReadRecordHeader(Bytes bytes) {
    std::uint32_t sequence = 0;
    for (std::size_t i = 0; i < 6; ++i) {
        if (bytes[i] < '0' || bytes[i] > '9') return std::nullopt;
        sequence = sequence * 10 + (bytes[i] - '0');
    }
    const std::uint8_t quality = bytes[6];
    if (sequence == 0 || (quality != 'D' && quality != 'R' && quality != 'Q' && quality != 'M') ||
        (bytes[7] != ' ' && bytes[7] != 0)) {
        return std::nullopt;
    }
    const int year = Word(bytes, 20);
    const int day = Word(bytes, 22);
    const int hour = bytes[24];
    const int minute = bytes[25];
    const int second = bytes[26];
    const int fraction = Word(bytes, 28);
    if (year < 1900 || year > 2100 || day < 1 || day > 366 || hour > 23 || minute > 59 ||
        second > 60 || fraction > 9999) {
        return std::nullopt;
    }
    // The blockettes, each after the one before and inside the record.
    std::optional<float> blocketteRate;
    std::optional<std::int8_t> microseconds;
    bool lengthSaid = false;
    std::size_t previous = kFixedHeaderBytes - 1;
    for (std::size_t at = Word(bytes, 46), count = 0; at != 0; at = Word(bytes, at + 2), ++count) {
        if (count == kMostBlockettes || at <= previous || at + 4 > bytes.size()) {
            return std::nullopt;
        }
        previous = at;
        const std::uint16_t type = Word(bytes, at);
        if (type == 100 && !blocketteRate && at + 12 <= bytes.size()) {
            blocketteRate = std::bit_cast<float>(LongWord(bytes, at + 4));
        } else if (type == 1000 && !lengthSaid && at + 8 <= bytes.size() &&
                   bytes[at + 6] == kRecordLengthExponent) {
            lengthSaid = true;
        } else if (type == 1001 && !microseconds && at + 8 <= bytes.size()) {
            microseconds = static_cast<std::int8_t>(bytes[at + 5]);
        } else {
            return std::nullopt;
        }
    }
    if (!lengthSaid) return std::nullopt;

    using namespace std::chrono;
    const auto days = (sys_days(std::chrono::year(year) / January / 1) + std::chrono::days(day - 1))
                          .time_since_epoch()
                          .count();
    std::int64_t start_us =
        ((static_cast<std::int64_t>(days) * 24 + hour) * 60 + minute) * 60 + second;
    start_us = start_us * kMicrosecondsPerSecond + fraction * 100;
    const std::uint8_t activity = bytes[36];
    const auto correction = static_cast<std::int32_t>(LongWord(bytes, 40));
    if (correction != 0 && (activity & kTimeCorrectionApplied) == 0) {
        start_us += static_cast<std::int64_t>(correction) * 100;
    }
    if (microseconds) start_us += *microseconds;

    // The span of the samples as libmseed reckons it.
    const int samples = Word(bytes, 30);
    const double rate = blocketteRate ? static_cast<double>(*blocketteRate)
                                      : NominalRate(static_cast<std::int16_t>(Word(bytes, 32)),
                                                    static_cast<std::int16_t>(Word(bytes, 34)));
    std::int64_t span_us = 0;
    if (rate > 0.0 && samples > 0) {
        const double span = static_cast<double>(samples - 1) / rate * 1e6 + 0.5;
        if (!(span < kMostSpan_us)) return std::nullopt;
        span_us = static_cast<std::int64_t>(span);
    }
    if ((activity & kLeapSecondWithin) != 0) span_us -= kMicrosecondsPerSecond;

    RecordHeader header;
    header.sequence = sequence;
    header.start_ns = start_us * kNanosecondsPerMicrosecond;
    header.end_ns = (start_us + span_us) * kNanosecondsPerMicrosecond;
    header.location = Code(bytes, 13, 2);
    header.channel = Code(bytes, 15, 3);
    return header;
}

ArchiveRecords::ArchiveRecords(std::filesystem::path root, archive::StreamCodes codes)
    : root_(std::move(root)), codes_(std::move(codes)) {}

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
    run.files.push_back(file);
    std::array<std::uint8_t, archive::kRecordBytes> bytes{};
    std::uint32_t record = 0;
    while (run.entries.size() < kMostArchiveRecords &&
           in.read(reinterpret_cast<char*>(bytes.data()), archive::kRecordBytes)) {
        if (const std::optional<RecordHeader> header = ReadRecordHeader(bytes);
            header && keep(*header)) {
            run.entries.push_back({index, record, header->sequence, header->start_ns});
        }
        ++record;
    }
}

ArchiveRun ArchiveRecords::FromSequence(std::uint32_t sequence, const RingSpan& ring,
                                        const Wants& wants) const {
    ArchiveRun run;
    const std::uint32_t limit =
        ring.count > 0 ? SequenceDistance(sequence, ring.first) : archive::kLastSequence / 2;
    const std::vector<DayFile> files = DayFiles();
    int days = 0;
    for (std::size_t i = 0; i < files.size() && days < kArchiveDays;) {
        // One day's files of every channel, then the day before.
        const int year = files[i].year;
        const int day = files[i].day;
        for (; i < files.size() && files[i].year == year && files[i].day == day; ++i) {
            Scan(run, files[i].path, [&](const RecordHeader& header) {
                if (header.sequence == sequence) run.found = true;
                return SequenceDistance(sequence, header.sequence) < limit && wants(header);
            });
        }
        ++days;
        if (run.found) break;
    }
    KeepNewestOfEachNumber(run);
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
        if (date > last) continue;
        if (date < first) break;
        if (i == 0 || date != std::make_pair(files[i - 1].year, files[i - 1].day)) ++days;
        if (days > kArchiveDays * 4) break;
        Scan(run, files[i].path, [&](const RecordHeader& header) {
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
    if (!file_.is_open() || open_ != run.files[entry.file]) {
        file_.close();
        open_ = run.files[entry.file];
        file_.open(open_, std::ios::binary);
    }
    file_.clear();
    file_.seekg(static_cast<std::streamoff>(entry.record) * archive::kRecordBytes);
    return static_cast<bool>(
        file_.read(reinterpret_cast<char*>(bytes.data()), archive::kRecordBytes));
}

}  // namespace talo::seedlink
