/*
 * Lists the event files of a folder for the web monitor and turns a single one into a trace, a
 * miniSEED download or a picture. Files scans the folder under a lock and keeps what it learnt of
 * a file by name, so a file whose size and modification time stand still is not opened again just
 * to be listed. New files go through ReadEntry, which decodes the head, and, when they show no
 * problems, through Summarize, which reads them whole. GroupEvents then joins listed files into
 * events. The trace and picture functions keep no state: they read the file afresh and throw when
 * it is not a whole event file.
 */
#include "talo/web/EventFolder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "common/eventexport/EventFiles.h"
#include "common/eventexport/ExportTrace.h"
#include "common/fileerror/FileError.h"
#include "common/miniseed/MiniSeedRecords.h"
#include "common/seismogram/Seismogram.h"
#include "platform/Files.h"
#include "talo/web/WebPaths.h"

namespace talo::web {

namespace fs = std::filesystem;

namespace {

constexpr auto kRescanAfter = std::chrono::seconds(1);
// The wait before the second summary of a file; Summarize doubles it from one summary to the next.
constexpr auto kFirstSummaryAgain = std::chrono::seconds(5);
constexpr double kPercent = 100;
constexpr int kPictureWidth_px = 720;
constexpr int kPictureHeight_px = 240;

// Newest first. The times compare as text because EventTimeText pads the fields with zeros and
// puts the year first. The name settles ties, so files of equal times keep the same order from
// scan to scan.
bool Newer(const EventFileEntry& a, const EventFileEntry& b) {
    if (a.time != b.time) return a.time > b.time;
    if (a.modified != b.modified) return a.modified > b.modified;
    return a.name < b.name;
}

// The whole event file, read as talofile reads it; a FileError naming the
// file unless it is an event file that is whole.
eventformat::EventImage ReadWholeEvent(const fs::path& file) {
    eventformat::EventImage image = eventexport::ReadEvent(file);
    eventexport::RequireEventFile(file, image);
    const std::vector<std::string> problems = eventformat::Problems(image);
    if (!problems.empty()) throw common::FileError(file.string(), ProblemsText(problems));
    return image;
}

}  // namespace

std::string ProblemsText(const std::vector<std::string>& problems) {
    std::string text;
    for (const std::string& problem : problems) text += (text.empty() ? "" : "; ") + problem;
    return text;
}

// Gives, for example, 2024-03-05T07:08:09, with no zone, as the header's fields stand.
std::string EventTimeText(const eventformat::EventHeader& header) {
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", header.Year, header.Month,
                  header.Day, header.StartHour, header.StartMinute, header.StartSecond);
    return text;
}

// The peak is the larger distance from the null to either side. With null 2048, maximum 3000 and
// minimum 1000 the distances are 952 and 1048, so peakCounts is 1048; a full-scale value of 4095
// makes the range 2047 and the peak about 51.2 per cent. An old-format header takes its full-scale
// value from the caller.
void FillPeak(EventFileEntry& entry, int fallbackMaxVolts) {
    const eventformat::EventHeader& header = entry.header;
    const int null = header.AdcValueAtZeroVolts;
    entry.peakCounts = std::max(std::abs(header.SeismometerMaximum - null),
                                std::abs(header.SeismometerMinimum - null));
    const int maxVolts = header.NewFormat() ? header.AdcValueAtMaxVolts : fallbackMaxVolts;
    // The range is a 16-bit difference, as the station's words are.
    const auto range = static_cast<double>(static_cast<std::int16_t>(maxVolts - null));
    // A range of 0 leaves the percentage empty instead of dividing by zero; a negative range
    // counts by its size.
    entry.peakPercent.reset();
    if (range != 0) entry.peakPercent = entry.peakCounts * kPercent / std::abs(range);
}

// Files belong to one event when their start time, end time and station name agree. Events come
// out in the order their first file has in the input, so a newest-first list stays newest first.
std::vector<EventEntry> GroupEvents(const std::vector<EventFileEntry>& files) {
    std::vector<EventEntry> events;
    std::map<std::string, std::size_t> byKey;
    for (const EventFileEntry& file : files) {
        const eventformat::EventHeader& h = file.header;
        const std::string key = file.time + "/" + std::to_string(h.EndHour) + ":" +
                                std::to_string(h.EndMinute) + ":" + std::to_string(h.EndSecond) +
                                "/" + h.StationName;
        // The map holds positions, not pointers, because push_back may move the events. For a new
        // key the position is the size before the push, which is where the new event lands.
        auto [at, added] = byKey.emplace(key, events.size());
        if (added) events.push_back(EventEntry{file.time, {}, 0, {}, {}, {}});
        EventEntry& event = events[at->second];
        event.files.push_back(file);
        event.peakCounts = std::max(event.peakCounts, file.peakCounts);
        if (file.peakPercent && (!event.peakPercent || *file.peakPercent > *event.peakPercent))
            event.peakPercent = file.peakPercent;
    }
    for (EventEntry& event : events) {
        // Name order makes the choice of the first time below independent of the order the files
        // came in.
        std::sort(event.files.begin(), event.files.end(),
                  [](const auto& a, const auto& b) { return a.name < b.name; });
        std::vector<eventsummary::SeismometerSummary> summaries;
        for (const EventFileEntry& file : event.files) {
            if (!file.summary) continue;
            summaries.push_back(*file.summary);
            // The files of an event start at one point: the exact time, where one has it.
            if (file.first && (!event.first || (file.first->exact && !event.first->exact))) {
                event.first = file.first;
            }
        }
        if (!summaries.empty()) event.summary = eventsummary::Combine(std::move(summaries));
    }
    return events;
}

// The summary maker sets exactLater again when a later attempt may give a better result; Files
// acts on it. A failure clears the summary and the flag, so the file stays listed and is not tried
// again until its size or modification time changes.
void EventFolder::Summarize(const SummaryMaker& summarize, const fs::path& file,
                            EventFileEntry& entry, std::chrono::steady_clock::time_point now) {
    // Read whole, here; a file that changed meanwhile is read again next time.
    entry.exactLater = false;
    try {
        summarize(file, ReadWholeEvent(file), entry);
    } catch (const std::exception&) {
        entry.summary.reset();
        entry.exactLater = false;
    }
    // With the count at 0, 1 and 2 the waits are 5, 10 and 20 seconds. The count goes up after the
    // wait is worked out, and Files stops repeating at kMostSummaries, which also bounds the
    // shift.
    entry.summariseAgain = now + kFirstSummaryAgain * (1 << entry.summarised);
    ++entry.summarised;
}

std::optional<EventFileEntry> EventFolder::ReadEntry(const fs::path& file, int fallbackMaxVolts) {
    // The station's temporary files are its own, renamed or removed soon.
    if (platform::IsTemporaryFileName(file.filename().string())) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::uint8_t> bytes(eventformat::kHeadBytes);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A file shorter than the head is no error here: the buffer shrinks to what was read and the
    // decoder judges it.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    // The size of the file just read, not of whatever has its name by now.
    in.clear();
    // A short read leaves the stream failed, and seeking would fail too without the clear before
    // it. A failed tellg gives -1, which the size check below turns away.
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < static_cast<std::streamoff>(bytes.size())) return std::nullopt;
    const std::optional<eventformat::EventImage> image =
        eventformat::DecodeEventHead(bytes, static_cast<std::uintmax_t>(size));
    // The word count is checked before the header mark, so that a head too short to hold the mark
    // is not taken for an event file.
    if (!image || image->mark != eventformat::kImageMark ||
        image->words.size() <= static_cast<std::size_t>(eventformat::kHeaderMarkWord) ||
        image->header.HeaderMark != eventformat::kHeaderMark) {
        return std::nullopt;
    }
    EventFileEntry entry;
    entry.name = file.filename().string();
    entry.bytes = static_cast<std::uintmax_t>(size);
    entry.header = image->header;
    entry.heldPoints = eventformat::HeldPoints(*image);
    // Problems do not keep a file off the list; they are stored with it, and Files then skips its
    // summary.
    entry.problems = eventformat::Problems(*image);
    entry.time = EventTimeText(entry.header);
    FillPeak(entry, fallbackMaxVolts);
    return entry;
}

std::vector<EventFileEntry> EventFolder::Files(const fs::path& folder, int fallbackMaxVolts,
                                               const SummaryMaker& summarize, bool fresh) {
    // Held through the scan, the summaries and the copy of the list returned. A second caller
    // waits, and the summary maker must not call Files on the same object, as the mutex is not
    // recursive.
    const std::lock_guard<std::mutex> hold(lock_);
    const auto now = std::chrono::steady_clock::now();
    if (!fresh && folder == folder_ && now - scanned_ < kRescanAfter) return listed_;
    // Known entries are keyed by name without the folder, so those of another folder must go
    // before the comparison below.
    if (folder != folder_) known_.clear();
    folder_ = folder;
    scanned_ = now;

    std::map<std::string, EventFileEntry> seen;
    std::error_code error;
    std::size_t looked = 0;
    // The bound counts every directory entry looked at, event file or not. An error of the
    // iteration ends the scan with what was found so far.
    for (fs::directory_iterator it(folder, error), end;
         !error && it != end && looked < kMostScannedEntries; it.increment(error), ++looked) {
        const std::string name = it->path().filename().string();
        if (!IsEventFileName(name)) continue;
        // Kept apart from the scan's own error, so that one unreadable file is skipped without
        // ending the loop.
        std::error_code fileError;
        if (!it->is_regular_file(fileError) || fileError) continue;
        // A link is listed only when it stays in the folder, as it is served.
        if (it->is_symlink(fileError) && !FileUnder(folder, name)) continue;
        const std::uintmax_t bytes = it->file_size(fileError);
        const fs::file_time_type modified = it->last_write_time(fileError);
        if (fileError) continue;
        const auto knownAt = known_.find(name);
        if (knownAt != known_.end() && knownAt->second.bytes == bytes &&
            knownAt->second.modified == modified) {
            EventFileEntry& known = knownAt->second;
            if (summarize && known.exactLater && known.summarised < kMostSummaries &&
                now >= known.summariseAgain) {
                Summarize(summarize, it->path(), known, now);
            }
            seen.emplace(name, known);
            continue;
        }
        std::optional<EventFileEntry> entry = ReadEntry(it->path(), fallbackMaxVolts);
        if (!entry) continue;
        // This time was taken before the file was read, so a write during the reading shows as a
        // changed time at the next scan.
        entry->modified = modified;
        if (summarize && entry->problems.empty()) Summarize(summarize, it->path(), *entry, now);
        seen.emplace(name, std::move(*entry));
    }
    // Replacing the map forgets files that are gone. It also keeps the files cut from the list
    // below, which therefore need no new reading.
    known_ = std::move(seen);
    listed_.clear();
    for (const auto& [name, entry] : known_) listed_.push_back(entry);
    std::sort(listed_.begin(), listed_.end(), Newer);
    if (listed_.size() > kMostListedFiles) listed_.resize(kMostListedFiles);
    return listed_;
}

// The first attempt passes no rate. If it fails with a FileError, the second uses the caller's
// rate, or 100 when that is not positive; a failure there goes to the caller.
eventexport::Trace EventTrace(const fs::path& file, double rate_hz, long utcOffset_s) {
    const eventformat::EventImage image = ReadWholeEvent(file);
    eventexport::TraceOptions options;
    options.utcOffsetSeconds = utcOffset_s;
    try {
        return eventexport::MakeTrace(file.filename().string(), image, options);
    } catch (const common::FileError&) {
        // Start and end in the same second: the station's own rate stands for it.
        options.rate = rate_hz > 0 ? rate_hz : 100;
        return eventexport::MakeTrace(file.filename().string(), image, options);
    }
}

std::vector<std::uint8_t> EncodeEventTrace(const fs::path& file, const eventexport::Trace& trace) {
    // Made before the try block, so that it is in place while the encoder runs and still there in
    // the handler, where its first message is added to the error.
    const miniseed::LogCapture capture;
    try {
        return eventexport::EncodeMiniSeed({trace});
    } catch (const std::runtime_error& failure) {
        const std::string why = capture.First();
        throw std::runtime_error(file.string() + ": " + failure.what() +
                                 (why.empty() ? "" : " (" + why + ")"));
    }
}

std::vector<std::uint8_t> EventMiniSeed(const fs::path& file, double rate_hz) {
    return EncodeEventTrace(file, EventTrace(file, rate_hz, 0));
}

std::vector<std::uint8_t> EventPicture(const fs::path& file, double rate_hz, int halfBufferPoints) {
    const eventformat::EventImage image = ReadWholeEvent(file);
    seismogram::PlotTrace trace;
    trace.fileName = file.filename().string();
    trace.header = image.header;
    const auto points = image.Points();
    trace.points.assign(points.begin(), points.end());
    // The rate estimated from the header and the point count comes first, then the caller's if
    // positive; otherwise the trace keeps its default.
    if (const auto estimated =
            seismogram::EstimateRate(image.header, static_cast<int>(trace.points.size()))) {
        trace.rate_hz = *estimated;
    } else if (rate_hz > 0) {
        trace.rate_hz = rate_hz;
    }
    seismogram::PlotLayout layout;
    layout.width_px = kPictureWidth_px;
    layout.height_px = kPictureHeight_px;
    layout.halfBufferPoints = halfBufferPoints;
    return seismogram::DrawSeismograms({trace}, layout, seismogram::PictureFormat::kPng);
}

}  // namespace talo::web
