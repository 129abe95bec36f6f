/*
 * Builds the station's record feeds from its settings and runs them through the station's events.
 * The identity gives codes, channels and rates, the feed setup is made from it, and
 * StartRecordFeed joins the feeds to the day files and the SeedLink server. A feed cannot change
 * its rate while it runs, so a new one replaces it; the numbers it reached are kept in the context
 * between the two. The day files and the server outlast such a restart.
 */
#include "talo/program/StationFeed.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "platform/Notices.h"
#include "talo/acquisition/Acquisition.h"
#include "talo/archive/DayFiles.h"
#include "talo/program/Alerting.h"
#include "talo/seedlink/StationServer.h"
#include "talo/state/Talo.h"
#include "talo/web/WebMonitor.h"

namespace talo::program {

namespace {

// A double, so that offsets with part of an hour work: 5.5 h becomes 19,800,000,000,000 ns.
constexpr double kNanosecondsPerHour = 3600e9;

// The sinks of a feed: adding a sink is one line here.
void AddSinks(Talo& talo, archive::RecordFeed& feed) {
    if (talo.dayFiles) feed.AddSink(*talo.dayFiles);
    if (talo.seedlinkServer) feed.AddSink(talo.seedlinkServer->Sink());
}

// The live feed's sinks; without one there is no live feed.
bool AddLiveSinks(Talo& talo, archive::RecordFeed& feed) {
    // The result tells StartRecordFeed whether the live feed has anyone to write to.
    if (talo.seedlinkServer) feed.AddLiveSink(talo.seedlinkServer->LiveSink());
    return talo.seedlinkServer != nullptr;
}

}  // namespace

StationIdentity StationIdentityOf(const Talo& talo) {
    const FeedSettings& feeds = talo.feeds;
    // Null without metadata; the code lookups below take that pointer and fall back on the
    // settings.
    const stationmeta::StationMetadata* metadata = feeds.metadata ? &*feeds.metadata : nullptr;
    StationIdentity identity;
    identity.codes = stationmeta::StreamCodesOf(metadata, feeds.streamId, talo.settings.StationID);
    const double rate_hz =
        acquisition::SeismometerPointRate_hz(talo.settings, talo.acquisition.rateSetting.rate_hz);
    // Keeps the slot index below in range, and gives one channel even when the count is 0.
    const int seismometers = std::clamp(talo.settings.SeismometerCount, 1, kSeismometerSlotCount);
    for (int s = 0; s < seismometers; ++s) {
        stationmeta::RecordedChannel channel;
        channel.seismometer = s;
        channel.rate_hz = rate_hz;
        channel.orientation = talo.slots[static_cast<std::size_t>(s)].Orientation;
        // Looks only at the channels already added, so of two equal codes the earlier seismometer
        // keeps its own.
        const auto taken = [&](const std::string& code) {
            return std::any_of(identity.channels.begin(), identity.channels.end(),
                               [&](const auto& other) { return other.code == code; });
        };
        if (const std::optional<std::string> given = stationmeta::ChannelCodeOf(metadata, s)) {
            channel.code = *given;
        } else {
            channel.code = archive::ChannelCode(rate_hz, channel.orientation, s);
            // Two seismometers of one orientation would write into one series.
            if (taken(channel.code)) channel.code = archive::ChannelCode(rate_hz, "", s);
        }
        identity.channels.push_back(channel);
    }
    return identity;
}

archive::FeedSetup StationFeedSetup(const Talo& talo, std::uint32_t lastSequence) {
    const StationIdentity identity = StationIdentityOf(talo);
    archive::FeedSetup setup;
    setup.codes = identity.codes;
    setup.utcOffset_ns = std::llround(talo.feeds.utcOffset_h * kNanosecondsPerHour);
    setup.lastSequence = lastSequence;
    // Borrowed from the machine, which has to outlive the feed.
    setup.clock = &talo.machine.SharedClock();
    setup.lastLiveNumber = talo.lastLiveNumber;
    for (const stationmeta::RecordedChannel& channel : identity.channels) {
        archive::StreamSetup stream;
        stream.rate_hz = channel.rate_hz.value_or(0);
        stream.channel = channel.code;
        setup.streams.push_back(stream);
    }
    return setup;
}

bool WantsRecordFeed(const Talo& talo) {
    const FeedSettings& feeds = talo.feeds;
    return !feeds.archive.empty() || feeds.seedlink.has_value();
}

void StartRecordFeed(Talo& talo) {
    // A second call while a feed runs changes nothing.
    if (!WantsRecordFeed(talo) || talo.recordFeed) return;
    const FeedSettings& feeds = talo.feeds;
    // The numbers left by the last StopRecordFeed go in here, which is how a restart continues the
    // series.
    archive::FeedSetup setup = StationFeedSetup(talo, talo.lastRecordSequence);
    // Only the first start gets here. A restart finds the day files made and skips the reading of
    // the archive.
    if (!feeds.archive.empty() && !talo.dayFiles) {
        talo.dayFiles = std::make_unique<archive::DayFiles>(feeds.archive);
        const std::optional<std::uint64_t> free = talo.machine.Settings().freeSpace_bytes;
        talo.dayFiles->Keep(feeds.retention,
                            free ? archive::FreeSpaceStandIn(*free) : archive::DiskSpaceCall{});
        // Read once: the number to go on after, and each stream's newest time.
        const std::vector<archive::LastRecord> last =
            archive::LastRecords(feeds.archive, setup.codes);
        talo.dayFiles->KnowLastRecords(setup.codes, last);
        // On the first start the archive's newest number replaces the one from the context, or 0
        // when it has none.
        setup.lastSequence = archive::NewestSequence(feeds.archive, setup.codes, last).value_or(0);
    }
    // Opened after the day files and before the feeds, whose sinks come from it.
    if (feeds.seedlink && !talo.seedlinkServer) {
        talo.seedlinkServer =
            seedlink::OpenStationServer(feeds.seedlink, setup.codes, feeds.archive, feeds.allow);
        talo.seedlinkServer->Start();
    }
    // Copied before the setup is moved into the record feed, which would leave nothing to copy.
    archive::FeedSetup live = setup;
    talo.recordFeed = std::make_unique<archive::RecordFeed>(talo.pointFeed, std::move(setup));
    // The sinks are added before the start, so that they get the feed's first records.
    AddSinks(talo, *talo.recordFeed);
    talo.recordFeed->Start();
    // The second feed reads the same points but serves live data only, with its own ring size.
    live.liveOnly = true;
    live.ringBlocks = events::PointFeed::kDefaultBlocks;
    talo.liveFeed = std::make_unique<archive::RecordFeed>(talo.pointFeed, std::move(live));
    if (AddLiveSinks(talo, *talo.liveFeed)) {
        talo.liveFeed->Start();
    } else {
        // Without a SeedLink server the live feed is dropped before it was ever started.
        talo.liveFeed.reset();
    }
}

void StopRecordFeed(Talo& talo) {
    // The live feed is made only beside a record feed, so without the one there is no other to
    // stop.
    if (!talo.recordFeed) return;
    talo.recordFeed->Stop();
    // Read after Stop, when the last records have their numbers, and before the feed is destroyed.
    talo.lastRecordSequence = talo.recordFeed->LastSequence();
    // Added up, so that the total covers every feed of the run, restarts included.
    talo.pointsLostByFeedsStopped += talo.recordFeed->PointsLost();
    talo.recordFeed.reset();
    if (!talo.liveFeed) return;
    talo.liveFeed->Stop();
    talo.lastLiveNumber = talo.liveFeed->LastLiveNumber();
    talo.liveFeed.reset();
}

void StopStationFeed(Talo& talo) {
    StopRecordFeed(talo);
    // After the feed, whose last records still go to the server's sink.
    if (talo.seedlinkServer) talo.seedlinkServer->Stop();
}

void RestartRecordFeed(Talo& talo) {
    // A change of the conversions before monitoring needs no feed: the later start reads the rate
    // in force by then.
    if (!talo.recordFeed) return;
    StopRecordFeed(talo);
    StartRecordFeed(talo);
}

void RunFeedsForStationEvent(Talo& talo, const events::StationEvent& event) {
    switch (event.kind) {
        case events::StationEventKind::kMonitoringStarted:
            StartRecordFeed(talo);
            web::StartWebMonitor(talo, StationIdentityOf(talo));
            StartAlerts(talo);
            break;
        case events::StationEventKind::kConversionsChanged:
            RestartRecordFeed(talo);
            break;
        default:
            break;
    }
}

}  // namespace talo::program
