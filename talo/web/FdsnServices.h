#pragma once
// The FDSN web services of the station, under /fdsnws/ on the web monitor's
// port, as the FDSN web services define them for a data centre of one
// station:
//
//   station/1/query        the station's StationXML 1.2 or text, to the level
//                          asked (network, station, channel, response)
//   dataselect/1/query     the archive's miniSEED records that overlap the
//                          window, whole, as the day files hold them, of
//                          the segments minimumlength and longestonly keep
//   availability/1/extent  each stream's earliest and latest data
//   availability/1/query   its spans of continuous data
//   .../version, .../application.wadl, and the page of each service
//
// GET and POST (POST: the services' "key=value" lines, then selection
// lines). A query that is wrong is answered with the FDSN error document
// (400, 413, ...); one that matches nothing with 204, or 404 with nodata=404.
// Called on the web server's thread: the archive is read there, a
// dataselect answer sent from disk as the client takes it, bounded by the
// most bytes an answer holds (413 beyond, before anything is sent).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/stationmeta/StationXml.h"
#include "talo/state/StationIdentity.h"
#include "talo/web/FdsnArchive.h"
#include "talo/web/HttpServer.h"

namespace talo::web {

struct FdsnSettings {
    std::filesystem::path archiveRoot;  // empty: no archive (no data, no epochs' start)
    StationIdentity identity;
    std::optional<stationmeta::StationMetadata> metadata;
    stationmeta::OptionFacts facts;
    std::uint64_t mostBytes = std::uint64_t{256} << 20;  // of one dataselect answer
};

class FdsnServices {
  public:
    explicit FdsnServices(FdsnSettings settings);

    // The answer to `path` (what follows /fdsnws/, as "station/1/query"),
    // its `query` string and, for a POST, its `body`; `target` is the whole
    // request, for the error document.
    HttpAnswer Answer(std::string_view path, std::string_view query,
                      const std::optional<std::string>& body, const std::string& target);

    // The station as the station service describes it now (its epoch from
    // the archive's first day).
    stationmeta::StationDescription Station() const;

  private:
    HttpAnswer StationQuery(const FdsnQuery& query, const std::string& target);
    HttpAnswer DataselectQuery(const FdsnQuery& query, const std::string& target);
    HttpAnswer AvailabilityQuery(const FdsnQuery& query, bool extent, const std::string& target);

    FdsnSettings settings_;
    FdsnArchive archive_;
};

// The FDSN error document: "Error STATUS: REASON", the message, the usage
// page of `service`, the request, its time and the service's version.
HttpAnswer FdsnErrorAnswer(int status, const std::string& message, std::string_view service,
                           const std::string& target);

}  // namespace talo::web
