#pragma once
// What the web monitor answers to a request target: a page file, an answer
// of the JSON API, an event file (as it is, as miniSEED, as a picture), a
// day file of the archive, or an FDSN web service (FdsnServices.h). Every file it reads is found by
// FileUnder below the save folder the station published or the archive's folder (a day file by
// ArchiveFileUnder: no link on its way); anything else is refused (WebPaths.h). Files are sent from
// disk (SentFile), never read whole; an event file that is not whole is sent as it is, but neither
// its miniSEED nor its picture is made. Called on the server's thread; the station's state comes
// from WebState.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "common/miniseed/SeedCodes.h"
#include "talo/state/StationIdentity.h"
#include "talo/web/EventFolder.h"
#include "talo/web/FdsnServices.h"
#include "talo/web/HttpServer.h"
#include "talo/web/JsonApi.h"
#include "talo/web/WebState.h"

namespace talo::web {

// The largest file served (a day file of the archive is far smaller).
inline constexpr std::uintmax_t kMostServedBytes = 256ull << 20;
inline constexpr std::size_t kMostArchiveDays = 400;

struct AnswerSettings {
    std::filesystem::path archiveRoot;          // empty: no archive
    std::optional<std::uint16_t> seedlinkPort;  // the station's SeedLink server, if any
    // The station's one identity; a station code left empty is the StationID's.
    StationIdentity identity;
    // The rest of what the FDSN station service describes.
    std::optional<stationmeta::StationMetadata> metadata;
    stationmeta::OptionFacts facts;
    std::int64_t utcOffset_ns = 0;  // TALO_UTC_OFFSET: the station clock's time less UTC
    std::uint64_t fdsnMostBytes = std::uint64_t{256} << 20;
};

// Fills a whole event file's summary: its rate and first point the archive's
// where it holds the file's points, else the rate of the header's times (the
// station's measured `stationRate` where they give none, as the download
// takes it) and the header's whole second; its velocity by the station's
// metadata. `settings` must outlive the maker.
SummaryMaker MakeSummaryMaker(const AnswerSettings& settings, double stationRate,
                              std::string stationId);

class WebAnswers {
  public:
    // `connections` and `requests` tell the server's counts (for /api/health).
    WebAnswers(WebState& state, AnswerSettings settings,
               std::function<std::size_t()> connections = {},
               std::function<std::uint64_t()> requests = {});

    HttpAnswer Answer(const std::string& target);
    // A POST: only the FDSN services' queries take one.
    HttpAnswer AnswerPost(const std::string& target, const std::string& body);
    // Whether a POST to `target` is taken.
    static bool TakesPost(std::string_view target);
    // The event stream's message of a station event; a saved one's files are
    // looked for at once, and summarised, here on the server's thread.
    std::string EventMessage(const WebEvent& event);

  private:
    // MakeSummaryMaker of the station's settings and its measured rate.
    SummaryMaker Summarizer(const StationSnapshot& station) const;
    ServiceFacts Facts(const StationSnapshot& station) const;
    std::vector<EventFileEntry> EventFiles(const StationSnapshot& station);
    struct FoundEvent {
        std::filesystem::path file;
        EventFileEntry entry;
    };
    std::optional<FoundEvent> EventFile(const StationSnapshot& station, const std::string& name);
    std::vector<DayFileEntry> ArchiveDays() const;
    // An event file as miniSEED under the station's codes, its times the
    // archive's where the archive holds its points.
    std::vector<std::uint8_t> EventMiniSeed(const FoundEvent& found,
                                            const StationSnapshot& station) const;

    WebState& state_;
    AnswerSettings settings_;
    std::function<std::size_t()> connections_;
    std::function<std::uint64_t()> requests_;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    EventFolder folder_;
    FdsnServices fdsn_;
};

}  // namespace talo::web
