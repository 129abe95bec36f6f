#include "talo/seedlink/ArchiveRecords.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <fstream>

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
// A day file is read in pieces of up to this many records (32 kB).
constexpr std::uint32_t kMostReadRecords = 64;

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

// The UTC year and day of the year of a time.
std::pair<int, int> DayOf(std::int64_t utc_ns) {
    using namespace std::chrono;
    const year_month_day date{floor<days>(sys_time<nanoseconds>(nanoseconds(utc_ns)))};
    const int year = static_cast<int>(date.year());
    const auto first = sys_days(std::chrono::year(year) / January / 1);
    return {year, static_cast<int>((sys_days(date) - first).count()) + 1};
}

// The distance is counted forward from the oldest number: with first 100 and count 50, number 120
// is 20 on and inside, while 150 is 50 on and outside.
bool InRing(const RingSpan& ring, std::uint32_t sequence) {
    return ring.count > 0 && SequenceDistance(ring.first, sequence) < ring.count;
}

// A day file's whole records from a place on, read in pieces, each longer
// than the one before while the records are asked for in turn (a stretch
// that stops at its first record costs a small read).
class RecordReader {
  public:
    explicit RecordReader(const std::filesystem::path& path)
        : in_(path, std::ios::binary), buffer_(kMostReadRecords * archive::kRecordBytes) {}
    bool IsOpen() const { return in_.is_open(); }

    // The record at `index`; nothing past the file's whole records.
    std::optional<Bytes> At(std::uint32_t index) {
        if (index < first_ || index >= first_ + count_) {
            const bool inTurn = count_ > 0 && index == first_ + count_;
            want_ = inTurn ? std::min(2 * want_, kMostReadRecords) : 4;
            in_.clear();
            in_.seekg(static_cast<std::streamoff>(index) * archive::kRecordBytes);
            in_.read(reinterpret_cast<char*>(buffer_.data()),
                     static_cast<std::streamsize>(want_) * archive::kRecordBytes);
            first_ = index;
            count_ = static_cast<std::uint32_t>(in_.gcount() / archive::kRecordBytes);
            if (count_ == 0) return std::nullopt;
        }
        return Bytes(buffer_.data() + std::size_t{index - first_} * archive::kRecordBytes,
                     archive::kRecordBytes);
    }

  private:
    std::ifstream in_;
    std::vector<std::uint8_t> buffer_;
    std::uint32_t first_ = 0;
    std::uint32_t count_ = 0;
    std::uint32_t want_ = 4;
};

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

// One batch: the first `capacity` records wanted in send order after the
// run's last key, kept while the day files are read in a heap whose top is
// the last of them in send order.
class ArchiveRecords::Batch {
  public:
    Batch(ArchiveRun& run, const RingSpan& ring, const Wants& wants, std::size_t capacity)
        : run_(run),
          ring_(ring),
          wants_(wants),
          capacity_(std::max<std::size_t>(capacity, 1)),
          limit_(ring.count > 0 ? SequenceDistance(run.sequence, ring.first)
                                : archive::kLastSequence / 2) {}

    // The file's stretches from where the last batch left each, up to its
    // first record past this batch; then, stretch by stretch, the records
    // the station has added since the file was last read.
    void Read(std::uint32_t index);
    // The batch into the run, in send order, and whether more remain.
    void Finish();
    // Whether a record numbered as the resume's first was read (by number).
    bool Found() const { return found_; }

  private:
    // What a record is to this batch: sent before or never wanted (kDone),
    // wanted (kWanted), held by the ring for now (kLater), or past what the
    // resume reaches (kPast: so is every record after it in send order).
    enum class Kind { kDone, kWanted, kLater, kPast };
    struct Candidate {
        SendKey key;
        std::int64_t start_ns = 0;
        std::uint32_t file = 0;
        std::uint32_t record = 0;
        std::uint32_t sequence = 0;
    };

    // Send order; of two records of one key, the newer first.
    static bool Before(const Candidate& a, const Candidate& b) {
        if (a.key != b.key) return a.key < b.key;
        if (a.start_ns != b.start_ns) return a.start_ns > b.start_ns;
        return a.file != b.file ? a.file < b.file : a.record < b.record;
    }
    SendKey KeyOf(const RecordHeader& header) const {
        if (run_.byTime) return {header.start_ns, header.sequence};
        return {SequenceDistance(run_.sequence, header.sequence), 0};
    }
    Kind Classify(const RecordHeader& header, const SendKey& key) const;
    bool Full() const { return heap_.size() == capacity_; }
    void Offer(const Candidate& candidate);
    void Left(const SendKey& key) {
        if (!leftOut_ || *leftOut_ < key) leftOut_ = key;
    }

    ArchiveRun& run_;
    const RingSpan& ring_;
    const Wants& wants_;
    std::size_t capacity_;
    std::uint32_t limit_;  // by number: the distance of the ring's oldest
    std::vector<Candidate> heap_;
    std::optional<SendKey> leftOut_;  // the greatest key of a record wanted but not kept
    bool stopped_ = false;            // a stretch was left at a record past the batch
    bool found_ = false;
};

ArchiveRecords::Batch::Kind ArchiveRecords::Batch::Classify(const RecordHeader& header,
                                                            const SendKey& key) const {
    if (run_.byTime) {
        if (run_.end_ns && header.start_ns > *run_.end_ns) return Kind::kPast;
    } else if (key.major >= limit_) {
        return Kind::kPast;
    }
    if (run_.after && key <= *run_.after) return Kind::kDone;
    if (run_.byTime && header.end_ns < run_.begin_ns) return Kind::kDone;
    if (!wants_(header)) return Kind::kDone;
    if (run_.byTime && InRing(ring_, header.sequence)) return Kind::kLater;
    return Kind::kWanted;
}

void ArchiveRecords::Batch::Offer(const Candidate& candidate) {
    if (!Full()) {
        heap_.push_back(candidate);
        std::push_heap(heap_.begin(), heap_.end(), Before);
    } else if (Before(candidate, heap_.front())) {
        Left(heap_.front().key);
        std::pop_heap(heap_.begin(), heap_.end(), Before);
        heap_.back() = candidate;
        std::push_heap(heap_.begin(), heap_.end(), Before);
    } else {
        Left(candidate.key);
    }
}

void ArchiveRecords::Batch::Read(std::uint32_t index) {
    ArchiveFile& file = run_.files[index];
    RecordReader reader(file.path);
    if (!reader.IsOpen()) return;
    const auto take = [&](const RecordHeader& header, const SendKey& key, std::uint32_t record) {
        Offer({key, header.start_ns, index, record, header.sequence});
    };
    for (std::size_t s = 0; s < file.stretches.size(); ++s) {
        ArchiveFile::Stretch& stretch = file.stretches[s];
        const std::uint32_t end =
            s + 1 < file.stretches.size() ? file.stretches[s + 1].begin : file.known;
        bool doneSoFar = true;
        for (std::uint32_t i = stretch.next; i < end; ++i) {
            const std::optional<Bytes> bytes = reader.At(i);
            if (!bytes) break;
            const std::optional<RecordHeader> header = ReadRecordHeader(*bytes);
            Kind kind = Kind::kDone;
            SendKey key;
            if (header) {
                key = KeyOf(*header);
                kind = Classify(*header, key);
                found_ = found_ || header->sequence == run_.sequence;
            }
            if (header && stretch.ordered) {
                // Every record after this one comes after it in send order.
                if (kind == Kind::kPast) break;
                if (Full() && heap_.front().key < key) {
                    stopped_ = true;
                    break;
                }
            }
            if (kind == Kind::kDone) {
                if (doneSoFar) stretch.next = i + 1;
                continue;
            }
            doneSoFar = false;
            if (kind == Kind::kWanted) take(*header, key, i);
        }
    }
    // What the station has added since: each record read, and where the send
    // order falls back, a stretch begun.
    for (std::uint32_t i = file.known;; ++i) {
        const std::optional<Bytes> bytes = reader.At(i);
        if (!bytes) break;
        file.known = i + 1;
        const std::optional<RecordHeader> header = ReadRecordHeader(*bytes);
        if (!header) {
            if (!file.stretches.empty() && file.stretches.back().next == i) {
                file.stretches.back().next = i + 1;
            }
            continue;
        }
        found_ = found_ || header->sequence == run_.sequence;
        const SendKey key = KeyOf(*header);
        if (file.stretches.empty() ||
            (file.stretches.back().ordered && key < file.stretches.back().last)) {
            if (file.stretches.size() < kMostStretches) {
                file.stretches.push_back({i, i, key, true});
            } else {
                file.stretches.back().ordered = false;
            }
        }
        ArchiveFile::Stretch& stretch = file.stretches.back();
        stretch.last = key;
        const Kind kind = Classify(*header, key);
        if (kind == Kind::kDone && stretch.next == i) stretch.next = i + 1;
        if (kind == Kind::kWanted) take(*header, key, i);
    }
}

void ArchiveRecords::Batch::Finish() {
    std::sort_heap(heap_.begin(), heap_.end(), Before);
    run_.entries.clear();
    run_.entries.shrink_to_fit();
    run_.entries.reserve(heap_.size());
    for (std::size_t i = 0; i < heap_.size(); ++i) {
        // Of two records of one key, the first in send order (the newer).
        if (i > 0 && heap_[i].key == heap_[i - 1].key) continue;
        run_.entries.push_back(
            {heap_[i].file, heap_[i].record, heap_[i].sequence, heap_[i].start_ns});
    }
    if (heap_.empty()) {
        run_.more = false;
        return;
    }
    const SendKey last = heap_.back().key;
    run_.more = stopped_ || (leftOut_ && last < *leftOut_);
    run_.after = last;
}

ArchiveRecords::ArchiveRecords(std::filesystem::path root, archive::StreamCodes codes,
                               std::size_t batchRecords)
    : root_(std::move(root)), codes_(std::move(codes)), batchRecords_(batchRecords) {}

ArchiveFile ArchiveRecords::FileOfDay(DayFile file) {
    ArchiveFile read;
    read.path = std::move(file.path);
    read.year = file.year;
    read.day = file.day;
    return read;
}

std::vector<ArchiveRecords::DayFile> ArchiveRecords::DayFiles() const {
    std::vector<DayFile> files;
    const std::string prefix = codes_.network + "." + codes_.station + "." + codes_.location + ".";
    for (archive::StationDayFile& file : archive::StationDayFiles(root_, codes_)) {
        if (file.stream.compare(0, prefix.size(), prefix) == 0) {
            files.push_back({file.year, file.dayOfYear, std::move(file.path)});
        }
    }
    std::sort(files.begin(), files.end(), [](const DayFile& a, const DayFile& b) {
        return a.year != b.year ? a.year > b.year : a.day > b.day;
    });
    return files;
}

void ArchiveRecords::AddNewFiles(ArchiveRun& run) const {
    const auto oldest = std::make_pair(run.oldestYear, run.oldestDay);
    const auto last = run.byTime && run.end_ns ? DayOf(*run.end_ns) : std::make_pair(9999, 366);
    for (DayFile& file : DayFiles()) {
        const auto date = std::make_pair(file.year, file.day);
        if (date > last) continue;
        if (date < oldest) break;
        const bool known = std::any_of(run.files.begin(), run.files.end(),
                                       [&](const ArchiveFile& f) { return f.path == file.path; });
        if (!known) run.files.push_back(FileOfDay(std::move(file)));
    }
}

ArchiveRun ArchiveRecords::FromSequence(std::uint32_t sequence, const RingSpan& ring,
                                        const Wants& wants) const {
    ArchiveRun run;
    run.sequence = sequence;
    std::vector<DayFile> files = DayFiles();
    Batch batch(run, ring, wants, batchRecords_);
    int days = 0;
    for (std::size_t i = 0; i < files.size() && days < kArchiveDays;) {
        // One day's files of every channel, then the day before.
        const int year = files[i].year;
        const int day = files[i].day;
        for (; i < files.size() && files[i].year == year && files[i].day == day; ++i) {
            run.files.push_back(FileOfDay(std::move(files[i])));
            batch.Read(static_cast<std::uint32_t>(run.files.size() - 1));
        }
        run.oldestYear = year;
        run.oldestDay = day;
        ++days;
        if (batch.Found()) break;
    }
    batch.Finish();
    return run;
}

ArchiveRun ArchiveRecords::FromTime(std::int64_t begin_ns, std::optional<std::int64_t> end_ns,
                                    const RingSpan& ring, const Wants& wants) const {
    ArchiveRun run;
    run.byTime = true;
    run.begin_ns = begin_ns;
    run.end_ns = end_ns;
    const auto first = DayOf(begin_ns - kNanosecondsPerDay);  // a record may start the day before
    const auto last = end_ns ? DayOf(*end_ns) : std::make_pair(9999, 366);
    int days = 0;
    const std::vector<DayFile> files = DayFiles();
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto date = std::make_pair(files[i].year, files[i].day);
        if (date > last) continue;
        if (date < first) break;
        if (i == 0 || date != std::make_pair(files[i - 1].year, files[i - 1].day)) ++days;
        if (days > kTimeWindowDays) break;
        run.files.push_back(FileOfDay(files[i]));
        run.oldestYear = date.first;
        run.oldestDay = date.second;
    }
    Batch batch(run, ring, wants, batchRecords_);
    for (std::size_t i = 0; i < run.files.size(); ++i) batch.Read(static_cast<std::uint32_t>(i));
    batch.Finish();
    return run;
}

void ArchiveRecords::NextBatch(ArchiveRun& run, const RingSpan& ring, const Wants& wants) const {
    if (!run.more) {
        run.entries.clear();
        return;
    }
    AddNewFiles(run);
    // The oldest days first: their records come first in send order, so that
    // the newer days' stretches stop at their first record.
    std::vector<std::uint32_t> order(run.files.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return std::make_pair(run.files[a].year, run.files[a].day) <
               std::make_pair(run.files[b].year, run.files[b].day);
    });
    Batch batch(run, ring, wants, batchRecords_);
    for (const std::uint32_t index : order) batch.Read(index);
    batch.Finish();
}

bool ArchiveReader::Read(const ArchiveRun& run, const ArchiveEntry& entry,
                         std::array<std::uint8_t, archive::kRecordBytes>& bytes) {
    if (entry.file >= run.files.size()) return false;
    const std::filesystem::path& path = run.files[entry.file].path;
    auto open = std::find_if(open_.begin(), open_.end(),
                             [&](const Open& o) { return o.file.is_open() && o.path == path; });
    if (open == open_.end()) {
        // The one read longest ago makes way.
        open = std::min_element(open_.begin(), open_.end(),
                                [](const Open& a, const Open& b) { return a.used < b.used; });
        open->file = std::ifstream();
        open->file.rdbuf()->pubsetbuf(nullptr, 0);
        open->file.open(path, std::ios::binary);
        open->path = path;
    }
    open->used = ++reads_;
    open->file.clear();
    open->file.seekg(static_cast<std::streamoff>(entry.record) * archive::kRecordBytes);
    return static_cast<bool>(
        open->file.read(reinterpret_cast<char*>(bytes.data()), archive::kRecordBytes));
}

}  // namespace talo::seedlink
