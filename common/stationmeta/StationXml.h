#pragma once
// The station described for data centres: its codes, place and channels
// with their responses, from the metadata file and the options, and written
// as FDSN StationXML 1.2 (what talofile stationxml and the station's
// /fdsnws/station/1/query answer) or as the FDSN station service's text.
// One station, one epoch, open from its start (the archive's first day, or
// the file's start).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/miniseed/SeedCodes.h"
#include "common/stationmeta/Response.h"
#include "common/stationmeta/StationMetadata.h"

namespace stationmeta {

struct ChannelDescription {
    int seismometer = 0;  // 0 to 2
    std::string location, code;
    double latitude_deg = 0, longitude_deg = 0, elevation_m = 0, depth_m = 0;
    std::optional<double> azimuth_deg, dip_deg;
    std::optional<double> rate_hz;
    std::string sensorModel, digitiserModel;
    std::optional<ChannelResponse> response;
};

struct StationDescription {
    std::string network, station;
    double latitude_deg = 0, longitude_deg = 0, elevation_m = 0;
    std::string site;
    std::optional<std::int64_t> start_s;  // UTC seconds since 1970; none: unknown
    std::vector<ChannelDescription> channels;
};

// A channel the station records: what the options and the rate say of it.
struct RecordedChannel {
    int seismometer = 0;  // 0 to 2
    std::string code;     // the channel code its data go under
    std::optional<double> rate_hz;
    std::string orientation;  // the options file's (Z, N, E, ...)
};

// What the options file says of the station beside the metadata.
struct OptionFacts {
    std::string stationName;
    double latitude_deg = 0, longitude_deg = 0;
    int adcMinCounts = 0, adcMaxCounts = 0;
};

// The description: the codes given, each channel's azimuth and dip from the
// file (else from its orientation: Z straight down, N and E level), the
// coordinates from the file (else the options'), the response where the
// file gives the digitiser. `metadata` may be null (no file).
StationDescription Describe(const StationMetadata* metadata, const miniseed::StreamCodes& codes,
                            const std::vector<RecordedChannel>& channels, const OptionFacts& facts,
                            std::optional<std::int64_t> start_s);

enum class Level { kNetwork, kStation, kChannel, kResponse };

// The StationXML 1.2 document of `stations` (one or more; a document needs a
// network, so none is the services' "no data") to `level`, `created_s` its
// creation time.
std::string StationXml(const std::vector<StationDescription>& stations, Level level,
                       std::int64_t created_s);

// The FDSN station service's text ("#Network|Station|..."); at the response
// level, as at the channel level.
std::string StationText(const std::vector<StationDescription>& stations, Level level);

// "2026-03-27T14:37:00.000000Z" of nanoseconds since 1970 UTC.
std::string IsoTime(std::int64_t time_ns);

}  // namespace stationmeta
