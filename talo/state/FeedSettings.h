#pragma once
// The settings of the station's feeds, read from the environment at the start
// of the program: the continuous archive, the streams' codes and the clock's
// offset to UTC, the SeedLink server and the web monitor; and a test setting
// of the service.

#include <optional>
#include <string>

#include "common/miniseed/SeedCodes.h"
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
    // For tests of the service's watchdog (TALO_TEST_STALL): seconds after
    // monitoring began at which the station's loop stops turning; none: never.
    std::optional<double> stallAfter_s;
};

}  // namespace talo
