/*
 * Walks the archive folder for day files by name, reads their 512-byte records, and turns them
 * either into runs of record places to send or into spans of continuous time. DayFiles feeds both
 * ways and sorts by stream, then day, so that Records and Spans can tell where a stream ends by
 * comparing neighbouring files. A run names its file by index, so RecordSender needs the files and
 * runs of one selection together when it later reads the bytes. Spans goes through SpansOf, which
 * changes kept_ without a lock, so its calls must not overlap.
 */
#include "talo/web/FdsnArchive.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <span>

#include "common/eventexport/ExportTrace.h"
#include "talo/seedlink/ArchiveRecords.h"
#include "talo/web/EventFolder.h"
#include "talo/web/WebPaths.h"

namespace talo::web {

namespace {

namespace fs = std::filesystem;

// Places in a file are record numbers times this size, so a tail shorter than a record is left
// unread.
constexpr std::size_t kRecordBytes = 512;
constexpr std::size_t kChunkRecords = 256;
constexpr std::int64_t kNanosecondsPerDay = 86'400'000'000'000;
// These stand in for the side of a window that a selection leaves open.
constexpr std::int64_t kEarliest = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kLatest = std::numeric_limits<std::int64_t>::max();

// The whole text must be a number: "086" gives 86, while "86a" and an empty text give -1, which
// the range check in DayFileNamed refuses.
int Number(std::string_view text) {
    int value = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? value : -1;
}

// NET.STA.LOC.CHAN.D.YEAR.DAY: its parts; nothing for another name.
std::optional<ArchiveDayFile> DayFileNamed(const std::string& name) {
    std::vector<std::string_view> parts;
    std::string_view rest = name;
    for (std::size_t dot; (dot = rest.find('.')) != std::string_view::npos;) {
        parts.push_back(rest.substr(0, dot));
        rest.remove_prefix(dot + 1);
    }
    // What follows the last dot is a part too. An empty location still counts:
    // "XX.ABC..BHZ.D.2026.086" has seven parts, the third of them empty.
    parts.push_back(rest);
    if (parts.size() != 7 || parts[4] != "D") return std::nullopt;
    ArchiveDayFile file;
    file.network = parts[0];
    file.station = parts[1];
    file.location = parts[2];
    file.channel = parts[3];
    file.year = Number(parts[5]);
    file.day = Number(parts[6]);
    if (file.year < 1900 || file.year > 2500 || file.day < 1 || file.day > 366) return std::nullopt;
    // Day 1 is 1 January itself, hence the minus one: day 32 is 31 days on, the midnight that
    // begins 1 February.
    file.dayStart_ns =
        (eventexport::DaysFromCivil(file.year, 1, 1) + file.day - 1) * kNanosecondsPerDay;
    return file;
}

// The selections that match a stream's codes.
std::vector<const Selection*> Matching(const std::vector<Selection>& selections,
                                       const ArchiveDayFile& file) {
    // The pointers lead into the caller's vector, which must outlive them unchanged.
    std::vector<const Selection*> matching;
    for (const Selection& selection : selections) {
        if (selection.Matches(file.network, file.station, file.location, file.channel)) {
            matching.push_back(&selection);
        }
    }
    return matching;
}

// The span's end is its last moment and counts; the window's end does not. For a window from 100
// to 200, a span of 50 to 100 overlaps and one of 200 to 250 does not.
bool Overlaps(const TimeWindow& window, std::int64_t start_ns, std::int64_t end_ns) {
    return end_ns >= window.start_ns.value_or(kEarliest) &&
           start_ns < window.end_ns.value_or(kLatest);
}

// The parts were split at dots and so hold none, which means two different streams cannot give the
// same text.
std::string StreamOf(const ArchiveDayFile& file) {
    return file.network + "." + file.station + "." + file.location + "." + file.channel;
}

// A record's rate from its header's factor and multiplier (offset 32 and 34,
// big-endian, signed), as SEED reads them; 0 when they give none.
double RecordRate(std::span<const std::uint8_t, kRecordBytes> bytes) {
    const auto word = [&](int at) {
        // The cast to 16 bits brings the sign back: bytes FF 9C make 65436, which becomes -100.
        return static_cast<double>(static_cast<std::int16_t>(bytes[at] << 8 | bytes[at + 1]));
    };
    // A negative value divides instead of multiplying: 100 and 1 give 100 Hz, 100 and -2 give 50
    // Hz, -10 and 1 give 0.1 Hz, -10 and -2 give 0.05 Hz.
    const double factor = word(32), multiplier = word(34);
    if (factor == 0 || multiplier == 0) return 0;
    if (factor > 0 && multiplier > 0) return factor * multiplier;
    if (factor > 0) return -factor / multiplier;
    if (multiplier > 0) return -multiplier / factor;
    return 1 / (factor * multiplier);
}

// Reads the records of a file from record `from` on, chunk by chunk, handing
// each record's place, header (nothing for one that is not the station's)
// and bytes; the records read up to the last whole one.
template <typename Each>
std::uint64_t ForEachRecord(const fs::path& path, std::uint64_t from, Each each) {
    // A file that cannot be opened skips the loop and returns `from`, so a caller that keeps its
    // place loses nothing.
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(from * kRecordBytes));
    std::vector<std::uint8_t> chunk(kChunkRecords * kRecordBytes);
    std::uint64_t record = from;
    while (in) {
        in.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
        // The last read usually comes up short and fails the stream, yet its bytes count, so
        // gcount decides. A record only partly written is neither handed on nor counted.
        const auto whole = static_cast<std::size_t>(in.gcount()) / kRecordBytes;
        for (std::size_t r = 0; r < whole; ++r, ++record) {
            const std::span<const std::uint8_t, kRecordBytes> bytes(chunk.data() + r * kRecordBytes,
                                                                    kRecordBytes);
            // The bytes lie in the chunk, which the next read overwrites, so `each` must not keep
            // the span.
            each(record, seedlink::ReadRecordHeader(bytes), bytes);
        }
        // A short chunk is the end of the file: 300 records come as 256 and 44, and 300 is
        // returned.
        if (whole < kChunkRecords) break;
    }
    return record;
}

}  // namespace

std::vector<ArchiveDayFile> FdsnArchive::DayFiles(const std::vector<Selection>& selections) const {
    std::vector<ArchiveDayFile> files;
    if (root_.empty()) return files;
    // Which streams the selections take, worked out once a stream.
    std::map<std::string, std::vector<const Selection*>> streams;
    std::error_code error;
    // Counts folders and skipped entries as well as day files, since `continue` still runs the
    // loop's increment. An error on the way ends the walk with what was found so far.
    std::size_t looked = 0;
    for (fs::recursive_directory_iterator it(root_, error), end;
         !error && it != end && looked < kMostScannedEntries; it.increment(error), ++looked) {
        // YEAR/NET/STA/CHAN.D/FILE, nothing hidden and no link on the way.
        const std::string name = it->path().filename().string();
        std::error_code statusError;
        // Asks about the entry itself, not what a link leads to; otherwise the link test below
        // could never be true.
        const fs::file_status status = it->symlink_status(statusError);
        if (!IsArchiveName(name) || fs::is_symlink(status)) {
            it.disable_recursion_pending();
            continue;
        }
        // The root's own entries have depth 0, so YEAR is 0, CHAN.D is 3 and the day files are 4.
        // Folders above that are simply walked into.
        if (it.depth() < 4) continue;
        it.disable_recursion_pending();
        if (!fs::is_regular_file(status)) continue;
        std::optional<ArchiveDayFile> file = DayFileNamed(name);
        if (!file) continue;
        const std::string stream = StreamOf(*file);
        auto found = streams.find(stream);
        if (found == streams.end())
            found = streams.emplace(stream, Matching(selections, *file)).first;
        const bool wanted =
            std::any_of(found->second.begin(), found->second.end(), [&](const Selection* s) {
                // The day ends a nanosecond before the next midnight, so a window starting at that
                // midnight does not take this file.
                return Overlaps(s->window, file->dayStart_ns,
                                file->dayStart_ns + kNanosecondsPerDay - 1);
            });
        if (!wanted) continue;
        file->path = it->path();
        files.push_back(std::move(*file));
    }
    // The folder walk comes in no set order, and Records and Spans both need a stream's files side
    // by side and its days ascending.
    std::sort(files.begin(), files.end(), [](const ArchiveDayFile& a, const ArchiveDayFile& b) {
        return std::tie(a.network, a.station, a.location, a.channel, a.year, a.day) <
               std::tie(b.network, b.station, b.location, b.channel, b.year, b.day);
    });
    return files;
}

namespace {

// A stream's continuous records as they are read: their runs, and the time
// their samples cover.
struct Segment {
    std::vector<RecordRun> runs;
    std::uint64_t records = 0;
    std::int64_t start_ns = 0;
    std::int64_t end_ns = 0;  // the last sample's time
    std::int64_t step_ns = 0;
    double rate_hz = 0;

    // The last sample lasts a step too: 100 samples at 100 Hz lie 990 ms apart from first to last,
    // and with the 10 ms step cover 1 s.
    std::int64_t Length_ns() const { return end_ns - start_ns + step_ns; }
    // Whether a record of `rate` from `from_ns` goes on from the last one.
    bool GoesOn(std::int64_t from_ns, double rate) const {
        // A record without a usable rate has no step to measure by, so it always stands as a
        // segment of its own.
        if (records == 0 || rate != rate_hz || rate <= 0) return false;
        const double after = static_cast<double>(from_ns - end_ns);
        // At 100 Hz the step is 10 ms, so the next record must start more than 5 and less than 15
        // ms after the last sample. A record that overlaps the last one therefore starts a new
        // segment.
        return after > static_cast<double>(step_ns) / 2 &&
               after < static_cast<double>(step_ns) * 1.5;
    }
    void Add(std::size_t file, std::uint64_t record) {
        // Records 4, 5 and 7 of a file become two runs, 4 with count 2 and 7 with count 1.
        if (!runs.empty() && runs.back().file == file &&
            runs.back().first + runs.back().count == record) {
            ++runs.back().count;
        } else {
            runs.push_back({file, record, 1});
        }
        ++records;
    }
};

// Adds a segment's runs to those kept, joining runs that follow on in a file.
void Keep(SelectedRecords& selected, Segment& segment) {
    for (const RecordRun& run : segment.runs) {
        RecordRun* last = selected.runs.empty() ? nullptr : &selected.runs.back();
        // Segments split by a gap in time can still be neighbours in the file; joined, they are
        // sent as one read.
        if (last != nullptr && last->file == run.file && last->first + last->count == run.first) {
            last->count += run.count;
        } else {
            selected.runs.push_back(run);
        }
    }
    selected.records += segment.records;
    // Empties the caller's segment, so that it is ready for the next one and cannot be kept twice.
    segment = Segment{};
}

}  // namespace

SelectedRecords FdsnArchive::Records(const std::vector<Selection>& selections,
                                     std::uint64_t mostRecords, const SegmentChoice& choice) const {
    SelectedRecords selected;
    selected.files = DayFiles(selections);
    const auto minimum_ns = choice.minimumLength_s
                                ? std::optional<double>(*choice.minimumLength_s * 1e9)
                                : std::nullopt;
    Segment open;     // the stream's segment being read
    Segment longest;  // with longestonly: the stream's longest so far
    // A segment that has ended: kept, dropped, or with longestonly held
    // while it is the longest.
    const auto close = [&] {
        if (open.records == 0) return;
        // The length is that of the records taken for the window, not of all the data around it. A
        // segment of exactly the minimum stays.
        if (minimum_ns && static_cast<double>(open.Length_ns()) < *minimum_ns) {
            open = Segment{};
        } else if (!choice.longestOnly) {
            Keep(selected, open);
        } else if (longest.records == 0 || open.Length_ns() > longest.Length_ns()) {
            longest = std::move(open);
            // Moving leaves the record count and times behind, so without this reset GoesOn would
            // still see a segment in progress.
            open = Segment{};
        } else {
            open = Segment{};
        }
    };
    for (std::size_t f = 0; f < selected.files.size() && !selected.tooMany; ++f) {
        const ArchiveDayFile& file = selected.files[f];
        // Without this, a channel starting where another ended at the same rate could continue its
        // segment. Between two days of one stream the segment stays open and runs across midnight.
        // The open segment is closed first, because it may prove the longest.
        if (f > 0 && StreamOf(file) != StreamOf(selected.files[f - 1])) {
            close();
            if (longest.records > 0) Keep(selected, longest);
        }
        const std::vector<const Selection*> matching = Matching(selections, file);
        ForEachRecord(file.path, 0,
                      [&](std::uint64_t record, const std::optional<seedlink::RecordHeader>& header,
                          std::span<const std::uint8_t, kRecordBytes> bytes) {
                          if (!header || selected.tooMany) return;
                          // A record that several selections want is still taken once.
                          const bool wanted = std::any_of(
                              matching.begin(), matching.end(), [&](const Selection* s) {
                                  return Overlaps(s->window, header->start_ns, header->end_ns);
                              });
                          if (!wanted) return;
                          const double rate = RecordRate(bytes);
                          if (!open.GoesOn(header->start_ns, rate)) {
                              close();
                              open.start_ns = header->start_ns;
                              open.rate_hz = rate;
                              open.step_ns = rate > 0 ? std::llround(1e9 / rate) : 0;
                          }
                          open.end_ns = std::max(open.end_ns, header->end_ns);
                          open.Add(f, record);
                          // With longestOnly just one of the two can be kept, so the larger
                          // counts. With 600 records selected, 300 open and 450 in the longest,
                          // the total is 1050, over a limit of 1000.
                          const std::uint64_t held = choice.longestOnly
                                                         ? std::max(open.records, longest.records)
                                                         : open.records;
                          if (selected.records + held > mostRecords) {
                              selected.tooMany = true;
                              selected.runs.clear();
                          }
                      });
    }
    // The last stream has no next one to end it, so its segments are settled here.
    if (!selected.tooMany) {
        close();
        if (longest.records > 0) Keep(selected, longest);
    }
    return selected;
}

const std::vector<DataSpan>& FdsnArchive::SpansOf(const ArchiveDayFile& file) {
    // A new file arriving at a full store empties it all, which ends references returned earlier;
    // Spans copies each file's spans before asking for the next.
    if (kept_.size() >= kMostKeptFiles && !kept_.count(file.path)) kept_.clear();
    Kept& kept = kept_[file.path];
    std::error_code error;
    const std::uintmax_t bytes = fs::file_size(file.path, error);
    // A day file is taken to grow only at its end. One that has shrunk, or whose size cannot be
    // had, is forgotten and read from the start.
    if (error || bytes < kept.bytes) kept = Kept{};
    const std::uint64_t read = ForEachRecord(
        file.path, kept.bytes / kRecordBytes,
        [&](std::uint64_t, const std::optional<seedlink::RecordHeader>& header,
            std::span<const std::uint8_t, kRecordBytes> record) {
            if (!header) return;
            const DataSpan span{header->start_ns, header->end_ns, RecordRate(record)};
            std::vector<DataSpan>& spans = kept.spans;
            // The last span may come from an earlier call, so newly appended records lengthen it.
            // Records out of time order start spans of their own, which Spans sorts later.
            if (!spans.empty() && spans.back().rate_hz == span.rate_hz && span.rate_hz > 0) {
                DataSpan& last = spans.back();
                // The next record starts a sample after the last one ended,
                // give or take half a sample.
                const double step_ns = 1e9 / span.rate_hz;
                const double after = static_cast<double>(span.start_ns - last.end_ns);
                if (after > step_ns / 2 && after < step_ns * 1.5) {
                    last.end_ns = std::max(last.end_ns, span.end_ns);
                    return;
                }
            }
            spans.push_back(span);
        });
    // Only whole records count as read, so one caught half written is read from its beginning next
    // time.
    kept.bytes = read * kRecordBytes;
    return kept.spans;
}

std::vector<StreamSpans> FdsnArchive::Spans(const std::vector<Selection>& selections,
                                            double mergeGaps_s) {
    std::vector<StreamSpans> streams;
    const std::vector<ArchiveDayFile> files = DayFiles(selections);
    // The inner loop moves `f` on; it takes at least the file `first` refers to, so the outer one
    // always advances.
    for (std::size_t f = 0; f < files.size();) {
        const ArchiveDayFile& first = files[f];
        StreamSpans stream;
        stream.network = first.network;
        stream.station = first.station;
        stream.location = first.location;
        stream.channel = first.channel;
        // The window: the hull of those of the selections that take it.
        std::int64_t from = kLatest, to = kEarliest;
        for (const Selection* s : Matching(selections, first)) {
            from = std::min(from, s->window.start_ns.value_or(kEarliest));
            to = std::max(to, s->window.end_ns.value_or(kLatest));
        }
        std::vector<DataSpan> spans;
        for (; f < files.size() && StreamOf(files[f]) == StreamOf(first); ++f) {
            for (const DataSpan& span : SpansOf(files[f])) spans.push_back(span);
            std::error_code error;
            const auto modified = fs::last_write_time(files[f].path, error);
            if (!error) {
                // The file clock may count from another epoch than the system clock, so the time
                // is converted before it is stored.
                const auto since = std::chrono::file_clock::to_sys(modified).time_since_epoch();
                stream.updated_ns = std::max<std::int64_t>(
                    stream.updated_ns,
                    std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
            }
        }
        // The joining below looks only at the last span kept, so the spans must come by start
        // time.
        std::stable_sort(spans.begin(), spans.end(), [](const DataSpan& a, const DataSpan& b) {
            return a.start_ns < b.start_ns;
        });
        const auto gap_ns = static_cast<std::int64_t>(mergeGaps_s * 1e9);
        for (const DataSpan& span : spans) {
            if (span.end_ns < from || span.start_ns >= to) continue;
            if (stream.rate_hz == 0) stream.rate_hz = span.rate_hz;
            DataSpan cut{std::max(span.start_ns, from), std::min(span.end_ns, to), span.rate_hz};
            // Across midnight the day files' spans join as a record's do.
            const std::int64_t step =
                span.rate_hz > 0 ? static_cast<std::int64_t>(1.5e9 / span.rate_hz) : 0;
            // At 100 Hz the step is 15 ms, so with no merge gap a next sample 10 ms on still
            // joins. Overlapping spans give a negative difference and join too, whatever their
            // rates.
            if (!stream.spans.empty() &&
                cut.start_ns - stream.spans.back().end_ns <= std::max(gap_ns, step)) {
                // A span lying inside the last one must not pull its end back.
                stream.spans.back().end_ns = std::max(stream.spans.back().end_ns, cut.end_ns);
                continue;
            }
            stream.spans.push_back(cut);
        }
        if (!stream.spans.empty()) streams.push_back(std::move(stream));
    }
    return streams;
}

std::size_t RecordSender::Fill(char* buffer, std::size_t room) {
    std::size_t filled = 0;
    // Goes on from where the last call stopped. Room for less than one record returns 0, which
    // reads as the end, so the caller must offer at least 512 bytes.
    while (run_ < records_.runs.size() && filled + kRecordBytes <= room) {
        const RecordRun& run = records_.runs[run_];
        // The file stays open between runs and calls. The first run always opens one, as openFile_
        // starts at a value that is no index.
        if (openFile_ != run.file) {
            file_ = std::ifstream(records_.files[run.file].path, std::ios::binary);
            openFile_ = run.file;
        }
        const std::uint64_t left = run.count - sent_;
        // A run may take several calls: 300 records with room for 128 go out as 128, 128 and 44.
        const std::uint64_t take = std::min<std::uint64_t>(left, (room - filled) / kRecordBytes);
        file_.seekg(static_cast<std::streamoff>((run.first + sent_) * kRecordBytes));
        file_.read(buffer + filled, static_cast<std::streamsize>(take * kRecordBytes));
        // Bytes of the short read may be in the buffer but are not counted; the records of earlier
        // runs in this call still are. With run_ at the end, later calls return 0.
        if (static_cast<std::uint64_t>(file_.gcount()) != take * kRecordBytes) {
            run_ = records_.runs.size();  // the file went short: the answer ends here
            return filled;
        }
        filled += static_cast<std::size_t>(take * kRecordBytes);
        sent_ += take;
        if (sent_ == run.count) {
            ++run_;
            sent_ = 0;
        }
    }
    return filled;
}

}  // namespace talo::web
