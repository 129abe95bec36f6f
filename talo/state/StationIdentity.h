#pragma once
// The one identity of the station's data: the codes every output gives its
// streams (the archive, the SeedLink server, the web monitor's downloads,
// the FDSN services and their StationXML) and each seismometer's channel
// with its rate. Worked out at the start of monitoring from the metadata
// file, TALO_STREAM_ID and the options (program/StationFeed.cpp), and
// handed to the feeds.

#include <vector>

#include "common/miniseed/SeedCodes.h"
#include "common/stationmeta/StationXml.h"

namespace talo {

struct StationIdentity {
    miniseed::StreamCodes codes;
    // One a seismometer recorded, in the options' order: its channel code,
    // rate and orientation.
    std::vector<stationmeta::RecordedChannel> channels;
};

}  // namespace talo
