#pragma once
// The record feed in the station: made and started once the conversion clock
// runs (so that its first time is right), with the archive's day files as its
// sink when TALO_ARCHIVE is set, and stopped, its last records written, at
// every end of the program.

#include <cstdint>

#include "talo/archive/RecordFeed.h"
#include "talo/events/StationEvent.h"
#include "talo/state/StationIdentity.h"

namespace talo {
struct Talo;
}

namespace talo::program {

// The station's one identity: the codes (TALO_STREAM_ID, else the metadata
// file's, else network XX and the StationID) and each seismometer's channel
// (the metadata file's, else from its rate and orientation; one that another
// seismometer already has takes the seismometer's number) with its rate.
StationIdentity StationIdentityOf(const Talo& talo);

// The feed's streams for this station: its identity's codes, channels and
// rates, the UTC offset; `lastSequence` to go on from.
archive::FeedSetup StationFeedSetup(const Talo& talo, std::uint32_t lastSequence);

// Whether this run has a record feed.
bool WantsRecordFeed(const Talo& talo);
// Makes the feed (and on the first call the day files and the SeedLink
// server, which ends the program with status 2 when it cannot listen), adds
// its sinks and starts it; nothing without TALO_ARCHIVE or TALO_SEEDLINK. On the station's thread,
// after the conversion clock has started.
void StartRecordFeed(Talo& talo);
// Stops the feed: every point published goes into records, handed to the
// sinks. Safe to call when there is none, and more than once.
void StopRecordFeed(Talo& talo);
// At the end of the program: the feed stopped, then the SeedLink server, its
// clients closed.
void StopStationFeed(Talo& talo);
// After a change of the conversions per point: the records so far are
// finished and a new feed goes on at the new rate, with the next numbers.
void RestartRecordFeed(Talo& talo);

// The feeds as a listener of the station's events: monitoring started (the
// conversion clock runs, so the feed's first time is right) starts the record
// feed, then the web monitor, then the alerts; a change of the conversions per point
// restarts the record feed.
void RunFeedsForStationEvent(Talo& talo, const events::StationEvent& event);

}  // namespace talo::program
