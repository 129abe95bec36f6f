#pragma once
// The settings of the station's feeds, read from the environment at the start
// of the program: the continuous archive, the streams' codes and the clock's
// offset to UTC, the SeedLink server and the web monitor; and the station
// metadata file, read once the options file is known.

#include <cstdint>
#include <optional>
#include <string>

#include "common/miniseed/SeedCodes.h"
#include "common/stationmeta/StationMetadata.h"
#include "platform/Endpoint.h"

namespace talo {

struct FeedSettings {
    // The continuous archive: its folder (TALO_ARCHIVE, empty when off), the
    // streams' codes (TALO_STREAM_ID, none: from the StationID) and the
    // station clock's offset to UTC (TALO_UTC_OFFSET, hours).
    std::string archive;
    std::optional<miniseed::StreamCodes> streamId;
    double utcOffset_h = 0;
    std::optional<platform::Endpoint> http;      // TALO_HTTP: the web monitor's; none: off
    std::optional<platform::Endpoint> seedlink;  // TALO_SEEDLINK: the SeedLink server's; none: off
    // The station metadata file: TALO_METADATA, else TALO.STA beside the
    // options file; what it holds, none without one.
    std::string metadataFile;
    std::optional<stationmeta::StationMetadata> metadata;
    // TALO_FDSN_LIMIT: the most bytes of miniSEED one dataselect answer holds (MiB).
    std::uint64_t fdsnMostBytes = std::uint64_t{256} << 20;
};

}  // namespace talo
