#pragma once
// The feeds' settings from the TALO_* environment: TALO_ARCHIVE (the folder is
// made and must take files), TALO_STREAM_ID, TALO_UTC_OFFSET, TALO_HTTP and
// TALO_SEEDLINK; TALO_METADATA (the metadata file's name, read later by
// ReadStationMetadata) and TALO_FDSN_LIMIT.

#include "talo/state/FeedSettings.h"

namespace talo::startup {

// Reads them; raises std::invalid_argument naming a bad value and what to
// give instead. An archive or a SeedLink server needs a paced TALO_RATE.
FeedSettings FeedSettingsFromEnvironment();

}  // namespace talo::startup
