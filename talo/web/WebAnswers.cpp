/*
 * Answers the web monitor's requests. A target is routed to a resource, one snapshot of the
 * station is taken, and the matching case builds an HttpAnswer from that snapshot, the event
 * folder, the archive or the FDSN service. Event files are read on request; where the archive
 * holds the same samples, its start time and rate replace those worked out from the file. The same
 * summary maker serves the event list and the live event messages, so both describe an event
 * alike. Failures become plain text answers with a status.
 */
#include "talo/web/WebAnswers.h"

#include <strings.h>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <iterator>
#include <variant>

#include "common/eventexport/ArchiveTiming.h"
#include "common/miniseed/SeedCodes.h"
#include "talo/web/Metrics.h"
#include "talo/web/PageFiles.h"
#include "talo/web/WebPaths.h"

namespace talo::web {

namespace fs = std::filesystem;

namespace {

constexpr const char* kJson = "application/json";

// The answers tell the state of the moment, so no-store forbids a browser or proxy to keep them.
HttpAnswer JsonAnswer(std::string body) {
    HttpAnswer answer;
    answer.contentType = kJson;
    answer.body = std::move(body);
    answer.headers.emplace_back("Cache-Control", "no-store");
    return answer;
}

HttpAnswer BytesAnswer(std::vector<std::uint8_t> bytes, std::string contentType,
                       const std::string& downloadName = {}) {
    HttpAnswer answer;
    answer.contentType = std::move(contentType);
    answer.body.assign(bytes.begin(), bytes.end());
    // With no-cache a copy may be kept, but it has to be checked with the server before it is used
    // again.
    answer.headers.emplace_back("Cache-Control", "no-cache");
    if (!downloadName.empty()) {
        answer.headers.emplace_back("Content-Disposition",
                                    "attachment; filename=\"" + downloadName + "\"");
    }
    return answer;
}

// The file sent from disk; nothing when it cannot be opened or is too large.
std::optional<HttpAnswer> FileAnswer(const fs::path& file, std::string contentType,
                                     const std::string& downloadName = {}) {
    // Opened here and not when the sending starts, so that a missing file can still become a 404.
    std::optional<SentFile> sent = SentFile::Open(file);
    if (!sent || sent->Bytes() > kMostServedBytes) return std::nullopt;
    // Called with no bytes, for its headers only. The body stays empty and the open file carries
    // the content.
    HttpAnswer answer = BytesAnswer({}, std::move(contentType), downloadName);
    answer.file = std::move(sent);
    return answer;
}

// A failure said as talofile says it, by the file's name only.
std::string ByName(std::string why, const fs::path& file, const std::string& name) {
    // Error texts may hold the file's full path. Swapping it for the bare name keeps the station's
    // folders out of the answer; a text without the path passes unchanged.
    if (const std::size_t at = why.find(file.string()); at != std::string::npos) {
        why.replace(at, file.string().size(), name);
    }
    return why;
}

// Leading zeros are fine: "087" gives 87. Reading stops at the first character that is not a
// digit, and a text with no number in front, or one too large for an int, leaves 0.
int Number(std::string_view text) {
    int value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

}  // namespace

// fdsn_ is built from the member settings_, because the parameter has been moved from by then.
// This needs settings_ to be declared before fdsn_ in the class, since members are initialised in
// the order of declaration.
WebAnswers::WebAnswers(WebState& state, AnswerSettings settings,
                       std::function<std::size_t()> connections,
                       std::function<std::uint64_t()> requests)
    : state_(state),
      settings_(std::move(settings)),
      connections_(std::move(connections)),
      requests_(std::move(requests)),
      fdsn_(FdsnSettings{settings_.archiveRoot, settings_.identity, settings_.metadata,
                         settings_.facts, settings_.fdsnMostBytes}) {}

// The path is cut at the first "?" or "#" and must then match exactly. AnswerPost looks only for
// an FDSN route, so the list of queries that take a POST is kept here.
bool WebAnswers::TakesPost(std::string_view target) {
    const std::string_view path = target.substr(0, target.find_first_of("?#"));
    return path == "/fdsnws/station/1/query" || path == "/fdsnws/dataselect/1/query" ||
           path == "/fdsnws/availability/1/query" || path == "/fdsnws/availability/1/extent";
}

HttpAnswer WebAnswers::AnswerPost(const std::string& target, const std::string& body) {
    const std::variant<Route, Refusal> routed = RouteTarget(target);
    const Route* route = std::get_if<Route>(&routed);
    if (route == nullptr || route->resource != Resource::kFdsn) {
        return TextAnswer(405, "Only the FDSN services' queries take a POST.");
    }
    // The query is passed empty and the body holds the request. A GET passes std::nullopt as its
    // body, so an empty POST can still be told from a GET.
    return fdsn_.Answer(route->name, {}, body, target);
}

// Makes the trace from the event file, puts the station's codes on it, and then lets the archive
// correct its timing. The codes must come before the search, which looks for the stream by them.
std::vector<std::uint8_t> WebAnswers::EventMiniSeed(const FoundEvent& found,
                                                    const StationSnapshot& station) const {
    eventexport::Trace trace = EventTrace(
        found.file, station.samplingRate,
        static_cast<long>(std::llround(static_cast<double>(settings_.utcOffset_ns) / 1e9)));
    const StationIdentity& identity = settings_.identity;
    if (!identity.codes.station.empty()) {
        trace.network = identity.codes.network;
        trace.station = identity.codes.station;
        trace.location = identity.codes.location;
        // The seismometer of the file's orientation, as the archive names its channel.
        const char orientation = static_cast<char>(found.entry.header.OrientationCode);
        // The first channel whose orientation starts with the file's letter wins, whatever the
        // case. The casts to unsigned char are needed because std::toupper is undefined for
        // negative values. With no match the trace keeps the channel it came with.
        for (const stationmeta::RecordedChannel& channel : identity.channels) {
            if (!channel.orientation.empty() &&
                std::toupper(static_cast<unsigned char>(channel.orientation.front())) ==
                    std::toupper(static_cast<unsigned char>(orientation))) {
                trace.channel = channel.code;
                // The last letter of the channel code is the component, so EHZ gives Z. The code
                // must not be empty.
                trace.component = channel.code.back();
                break;
            }
        }
    } else {
        // Without configured codes the station code is derived from the station's ID, as Facts and
        // the summaries do.
        trace.station = miniseed::StationCode(station.stationId);
    }
    if (const std::optional<eventexport::ArchiveTiming> timing = eventexport::FindInArchive(
            settings_.archiveRoot, {trace.network, trace.station, trace.location}, trace.channel,
            trace.samples, trace.startSeconds)) {
        // The start is split into whole seconds and microseconds: 1700000000123456789 ns gives
        // 1700000000 s and 123456 microseconds, and the last 789 ns are dropped.
        trace.startSeconds = timing->start_ns / 1'000'000'000;
        trace.startMicroseconds = timing->start_ns % 1'000'000'000 / 1000;
        trace.clock = timing->clock;
        trace.rate = timing->rate_hz;
    }
    return EncodeEventTrace(found.file, trace);
}

ServiceFacts WebAnswers::Facts(const StationSnapshot& station) const {
    ServiceFacts facts;
    // The steady clock does not jump when the computer's time is set, so the uptime cannot run
    // backwards.
    facts.uptime_s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    facts.seedlinkPort = settings_.seedlinkPort;
    facts.archiveOn = !settings_.archiveRoot.empty();
    if (!settings_.identity.codes.station.empty()) {
        facts.network = settings_.identity.codes.network;
        facts.stationCode = settings_.identity.codes.station;
    } else {
        facts.stationCode = miniseed::StationCode(station.stationId);
    }
    // A folder that is unknown or cannot be measured leaves its sizes empty. The metrics page then
    // writes no sample for them.
    if (!station.saveFolder.empty()) {
        std::error_code error;
        const fs::space_info space = fs::space(station.saveFolder, error);
        if (!error) {
            // The space available to an ordinary process, which can be less than all the free
            // space, as file systems may reserve some.
            facts.diskFreeBytes = space.available;
            facts.diskTotalBytes = space.capacity;
        }
    }
    if (!settings_.archiveRoot.empty()) {
        std::error_code error;
        const fs::space_info space = fs::space(settings_.archiveRoot, error);
        if (!error) {
            facts.archiveFreeBytes = space.available;
            facts.archiveTotalBytes = space.capacity;
        }
    }
    const WebState::SavedEvents saved = state_.Saved();
    facts.eventsSaved = saved.count;
    if (saved.last_ns) {
        // The saved time is in the station's clock. With an offset of one hour, 7200 s there is
        // 3600 s in UTC.
        facts.lastEventUtc_s = static_cast<double>(*saved.last_ns - settings_.utcOffset_ns) / 1e9;
    }
    // Calling an empty std::function throws, so an unset callback is skipped and its figure stays
    // 0.
    if (connections_) facts.clients = connections_();
    if (requests_) facts.requests = requests_();
    return facts;
}

std::vector<EventFileEntry> WebAnswers::EventFiles(const StationSnapshot& station) {
    // Without a save folder the list is empty, and /api/events answers with no events instead of
    // an error.
    if (station.saveFolder.empty()) return {};
    return folder_.Files(station.saveFolder, station.adcValueAtMaxVolts, Summarizer(station));
}

SummaryMaker WebAnswers::Summarizer(const StationSnapshot& station) const {
    return MakeSummaryMaker(settings_, station.samplingRate, station.stationId);
}

// The returned function refers to the settings and copies only the rate and the station ID. The
// settings must therefore outlive it.
SummaryMaker MakeSummaryMaker(const AnswerSettings& settings_, double rate, std::string stationId) {
    return [&settings_, rate, stationId = std::move(stationId)](
               const fs::path& file, const eventformat::EventImage& image, EventFileEntry& entry) {
        const eventformat::EventHeader& h = image.header;
        eventexport::TraceOptions options;
        // The offset is rounded to whole seconds, as EventMiniSeed does, so the list and the
        // download start from the same time.
        options.utcOffsetSeconds =
            static_cast<long>(std::llround(static_cast<double>(settings_.utcOffset_ns) / 1e9));
        // The rate as the download's: the header's times, else the station's own.
        eventexport::Trace trace;
        try {
            trace = eventexport::MakeTrace(file.string(), image, options);
        } catch (const common::FileError&) {
            // The first attempt takes the rate from the file alone. If that fails, the station's
            // rate is tried once; a rate of 0, a negative one or NaN passes the first error on,
            // and a second failure also leaves this function.
            if (!(rate > 0)) throw;
            options.rate = rate;
            trace = eventexport::MakeTrace(file.string(), image, options);
        }
        eventsummary::Recording recording;
        recording.name = entry.name;
        recording.points = image.Points();
        recording.null = h.AdcValueAtZeroVolts;
        recording.rate_hz = trace.rate;
        // A first value from the file's own start time. It is replaced below when the archive
        // holds the same samples.
        entry.first = eventsummary::FirstPointAt(trace.startSeconds);
        // The seismometer of the file's orientation, as the archive names its channel.
        std::optional<int> seismometer;
        const char orientation = static_cast<char>(h.OrientationCode);
        for (const stationmeta::RecordedChannel& channel : settings_.identity.channels) {
            if (!channel.orientation.empty() &&
                std::toupper(static_cast<unsigned char>(channel.orientation.front())) ==
                    std::toupper(static_cast<unsigned char>(orientation))) {
                recording.channel = channel.code;
                seismometer = channel.seismometer;
                break;
            }
        }
        // The fallback codes are the ones Facts tells for such a station: network XX and the code
        // made from the ID.
        const miniseed::StreamCodes codes =
            settings_.identity.codes.station.empty()
                ? miniseed::StreamCodes{"XX", miniseed::StationCode(stationId), ""}
                : settings_.identity.codes;
        // A search needs a stream to look in, so it is skipped when no channel matched the
        // orientation or no archive is kept.
        if (!recording.channel.empty() && !settings_.archiveRoot.empty()) {
            if (const std::optional<eventexport::ArchiveTiming> timing =
                    eventexport::FindInArchive(settings_.archiveRoot, codes, recording.channel,
                                               trace.samples, trace.startSeconds)) {
                entry.first = eventsummary::FirstPoint{timing->start_ns, true};
                recording.rate_hz = timing->rate_hz;
            } else {
                // Set only when a search was made and found nothing. The start and rate from the
                // file then stand.
                entry.exactLater = true;
            }
        }
        if (seismometer && settings_.metadata) {
            // A file of the new format brings its own converter range. For an older one the range
            // comes from the settings, since the counts cannot be scaled without it.
            const int low = h.NewFormat() ? h.AdcValueAtMinVolts : settings_.facts.adcMinCounts;
            const int high = h.NewFormat() ? h.AdcValueAtMaxVolts : settings_.facts.adcMaxCounts;
            recording.sensitivity =
                eventsummary::VelocitySensitivity(&*settings_.metadata, *seismometer, low, high);
        }
        entry.summary = eventsummary::SummarizeRecording(recording);
    };
}

// Only a "saved" event with files and a known save folder is looked up. Other events go out with
// no event entry, as does a saved one whose file is not found.
std::string WebAnswers::EventMessage(const WebEvent& event) {
    std::optional<EventEntry> saved;
    const StationSnapshot station = state_.Snapshot();
    if (event.kind == "saved" && !event.files.empty() && !station.saveFolder.empty()) {
        // The log's name of the first file ("QUAKES\26086OUZ.ABC"): its last part.
        std::string name = event.files.front();
        // Cuts at either kind of slash, since the names in the log may be written with
        // backslashes. A name without a folder stays whole.
        if (const std::size_t cut = name.find_last_of("\\/"); cut != std::string::npos) {
            name.erase(0, cut + 1);
        }
        const std::vector<EventFileEntry> files = folder_.Files(
            station.saveFolder, station.adcValueAtMaxVolts, Summarizer(station), true);
        // The message lists the whole event, not one file, so the files are grouped first and the
        // group holding the named file is taken. Case is ignored, so 26086ouz.abc on disk matches
        // 26086OUZ.ABC.
        for (EventEntry& grouped : GroupEvents(files)) {
            for (const EventFileEntry& file : grouped.files) {
                if (strcasecmp(file.name.c_str(), name.c_str()) == 0) saved = std::move(grouped);
            }
            if (saved) break;
        }
    }
    return EventStreamMessage(event, saved);
}

std::optional<WebAnswers::FoundEvent> WebAnswers::EventFile(const StationSnapshot& station,
                                                            const std::string& name) {
    if (station.saveFolder.empty()) return std::nullopt;
    // Yields nothing for a name that does not lead to a file under the save folder; this is tested
    // before the path is used.
    const std::optional<fs::path> file = FileUnder(station.saveFolder, name);
    // Only the event files of the folder: the options file may stand beside them.
    std::error_code error;
    // The file must stand directly in the save folder, so one in a subfolder is refused. The
    // folder is made canonical for the comparison, as a link or ".." in its path would make equal
    // folders look different.
    if (!file || file->parent_path() != fs::canonical(station.saveFolder, error) || error) {
        return std::nullopt;
    }
    std::optional<EventFileEntry> entry = EventFolder::ReadEntry(*file, station.adcValueAtMaxVolts);
    if (!entry) return std::nullopt;
    // The entry answers to the name that was asked for, so the JSON agrees with the address.
    entry->name = name;
    return FoundEvent{*file, std::move(*entry)};
}

std::vector<DayFileEntry> WebAnswers::ArchiveDays() const {
    // YEAR/NET/STA/CHAN.D/NET.STA.LOC.CHAN.D.YEAR.DAY
    std::vector<DayFileEntry> days;
    if (settings_.archiveRoot.empty()) return days;
    std::error_code error;
    // Counts each entry visited, folders included, so a huge tree cannot keep a request busy
    // without end.
    std::size_t looked = 0;
    for (fs::recursive_directory_iterator it(settings_.archiveRoot, error), end;
         !error && it != end && looked < kMostScannedEntries; it.increment(error), ++looked) {
        // Nothing hidden (a state file beside the day files) and no link:
        // the listing holds what the archive serves.
        const std::string name = it->path().filename().string();
        // Depth counts from 0 at the year, so the day files stand at depth 4. Nothing below them
        // is entered, nor any folder whose name the archive would not use.
        if (it.depth() >= 4 || !IsArchiveName(name)) it.disable_recursion_pending();
        if (it.depth() != 4 || !IsArchiveName(name)) continue;
        std::error_code statusError;
        // symlink_status looks at the entry itself and not at its target, so a link never counts
        // as a regular file.
        if (!fs::is_regular_file(it->symlink_status(statusError)) || statusError) continue;
        // NET.STA.LOC.CHAN.D.YEAR.DAY: seven parts.
        std::vector<std::string_view> parts;
        std::string_view rest = name;
        // Empty parts are kept, so an empty location still counts: XX.ABC..EHZ.D.2024.087 gives
        // seven parts, the stream XX.ABC..EHZ, year 2024 and day 87. The views point into name,
        // which lives until the end of this pass.
        for (std::size_t dot; (dot = rest.find('.')) != std::string_view::npos;) {
            parts.push_back(rest.substr(0, dot));
            rest.remove_prefix(dot + 1);
        }
        parts.push_back(rest);
        if (parts.size() != 7 || parts[4] != "D") continue;
        DayFileEntry day;
        day.stream = std::string(parts[0]) + "." + std::string(parts[1]) + "." +
                     std::string(parts[2]) + "." + std::string(parts[3]);
        day.year = Number(parts[5]);
        day.day = Number(parts[6]);
        day.bytes = it->file_size(statusError);
        // The relative path is worked out from the text of both paths without touching the disk,
        // and written with forward slashes on every platform.
        day.path =
            "/archive/" + it->path().lexically_relative(settings_.archiveRoot).generic_string();
        days.push_back(std::move(day));
    }
    // Newest day first; streams of the same day go by name, so the order does not depend on how
    // the disk lists them.
    std::sort(days.begin(), days.end(), [](const DayFileEntry& a, const DayFileEntry& b) {
        if (a.year != b.year) return a.year > b.year;
        if (a.day != b.day) return a.day > b.day;
        return a.stream < b.stream;
    });
    // Cut only after the sort, so the oldest days found are the ones left out.
    if (days.size() > kMostArchiveDays) days.resize(kMostArchiveDays);
    return days;
}

HttpAnswer WebAnswers::Answer(const std::string& target) {
    const std::variant<Route, Refusal> routed = RouteTarget(target);
    if (const Refusal* refusal = std::get_if<Refusal>(&routed)) {
        return TextAnswer(refusal->status, "Not served: " + refusal->reason + ".");
    }
    const Route& route = std::get<Route>(routed);
    // Taken once, so all parts of an answer that use the snapshot describe the same moment, even
    // if the station publishes a new one meanwhile.
    const StationSnapshot station = state_.Snapshot();
    switch (route.resource) {
        case Resource::kPage: {
            const std::optional<PageFile> page = FindPageFile(route.name);
            if (!page) return TextAnswer(404, "Not served: no such page.");
            HttpAnswer answer;
            answer.contentType = std::string(page->contentType);
            answer.body = std::string(page->bytes);
            answer.headers.emplace_back("Cache-Control", "no-cache");
            return answer;
        }
        case Resource::kStation:
            return JsonAnswer(StationJson(station, Facts(station), state_.Recent()));
        case Resource::kHealth:
            return JsonAnswer(HealthJson(station, Facts(station)));
        case Resource::kMetrics: {
            HttpAnswer answer;
            answer.contentType = kMetricsContentType;
            answer.body = MetricsText(station, Facts(station));
            answer.headers.emplace_back("Cache-Control", "no-store");
            return answer;
        }
        case Resource::kEvents:
            return JsonAnswer(EventsJson(GroupEvents(EventFiles(station))));
        case Resource::kEventStream: {
            HttpAnswer answer;
            // The answer carries only the greeting and the mark of a stream. The messages that
            // follow are made by EventMessage, one for an event.
            answer.eventStream = true;
            answer.contentType = "text/event-stream";
            answer.body = EventStreamGreeting();
            answer.headers.emplace_back("Cache-Control", "no-store");
            // A proxy in front (nginx) passes each message on at once.
            answer.headers.emplace_back("X-Accel-Buffering", "no");
            return answer;
        }
        case Resource::kArchiveDays:
            return JsonAnswer(ArchiveJson(ArchiveDays()));
        case Resource::kEventHeader: {
            const std::optional<FoundEvent> found = EventFile(station, route.name);
            if (!found) return TextAnswer(404, "Not served: no such event file.");
            // The header is told for a damaged file too, as its problems are not tested here.
            return JsonAnswer(EventHeaderJson(found->entry));
        }
        case Resource::kEventFile:
        case Resource::kEventMiniSeed:
        case Resource::kEventPicture: {
            const std::optional<FoundEvent> found = EventFile(station, route.name);
            if (!found) return TextAnswer(404, "Not served: no such event file.");
            // The raw file is handled before the test for damage, so a damaged file can still be
            // downloaded. Only the conversions below refuse it.
            if (route.resource == Resource::kEventFile) {
                std::optional<HttpAnswer> answer =
                    FileAnswer(found->file, "application/octet-stream", route.name);
                if (!answer) return TextAnswer(404, "Not served: the event file cannot be read.");
                return std::move(*answer);
            }
            // A damaged event file: said as talofile says it, by its name only.
            if (!found->entry.problems.empty()) {
                return TextAnswer(422, "Not converted: " + route.name + ": " +
                                           ProblemsText(found->entry.problems) + ".");
            }
            // A file can pass the earlier test and still fail to convert, for example for want of
            // a rate. The exception becomes a 422 here instead of leaving Answer.
            try {
                if (route.resource == Resource::kEventMiniSeed) {
                    return BytesAnswer(EventMiniSeed(*found, station), "application/vnd.fdsn.mseed",
                                       route.name + ".mseed");
                }
                return BytesAnswer(
                    EventPicture(found->file, station.samplingRate, station.temporaryBufferSize),
                    "image/png");
            } catch (const std::exception& failure) {
                return TextAnswer(
                    422, "Not converted: " + ByName(failure.what(), found->file, route.name) + ".");
            }
        }
        case Resource::kFdsn: {
            const std::size_t question = target.find('?');
            // The query runs from behind the "?" up to a "#": in /a?x=1#y it is x=1. With no "#"
            // after it the length comes out very large, and substr stops at the end of the text.
            const std::string_view query = question == std::string::npos
                                               ? std::string_view()
                                               : std::string_view(target).substr(
                                                     question + 1, target.find('#') - question - 1);
            return fdsn_.Answer(route.name, query, std::nullopt, target);
        }
        case Resource::kArchiveFile: {
            if (settings_.archiveRoot.empty()) {
                return TextAnswer(404, "Not served: the station keeps no archive (TALO_ARCHIVE).");
            }
            const std::optional<fs::path> file =
                ArchiveFileUnder(settings_.archiveRoot, route.name);
            if (!file) return TextAnswer(404, "Not served: no such day file.");
            // No download name is given, so the answer has no Content-Disposition header.
            std::optional<HttpAnswer> answer = FileAnswer(*file, "application/vnd.fdsn.mseed");
            if (!answer) return TextAnswer(404, "Not served: the day file cannot be read.");
            return std::move(*answer);
        }
    }
    // Each case above returns, so this is reached only by a resource that has no case.
    return TextAnswer(404, "Not served: no such page.");
}

}  // namespace talo::web
