#pragma once
// The record feed: the station's samples, taken from a station-events
// subscription on a thread of its own, packed per seismometer into 512-byte
// Steim-2 miniSEED records (Records.h), numbered, and handed to the sinks
// (the archive's day files, the live feed's server) in the order made.
//
// Call order, all on the station's thread: the feed is made (it subscribes),
// AddSink for each sink, Start once the conversion clock has started, and
// Stop (or the destructor) at the end of the program: the points published
// so far are taken, every stream's partial record is finished and handed on,
// and the thread is joined.
//
// Each stream keeps one continuous series of samples at its rate: a point
// that does not follow the one before within half a sample interval (a gap,
// the clock held by a command, a changed rate) starts a new series, and the
// record of the old one is finished partial; so is a record at UTC midnight.
//
// Every record tells the clock's state when it was packed (blockette 1001's
// timing quality and the "clock locked" flag, common/miniseed/RecordPacking.h),
// read from the machine's shared state without a lock.
//
// With a live sink the feed also cuts each stream's samples into live
// records of one UTC second at most (Records.h): the same series, its record
// finished partial as soon as the second's last sample is in, numbered on by
// one and handed to the live sinks. The 512-byte records and their numbers
// are the same with live sinks or without. The station runs its live records
// as a feed of their own (liveOnly), beside the archive's.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ClockState.h"
#include "talo/archive/Records.h"
#include "talo/archive/SdsArchive.h"
#include "talo/events/PointFeed.h"

namespace talo::archive {

// One seismometer's stream.
struct StreamSetup {
    std::string channel;  // "EHZ"
    double rate_hz = 0;   // points of this seismometer per second (Hz)
};

struct FeedSetup {
    StreamCodes codes;
    std::vector<StreamSetup> streams;  // by seismometer, from 0
    // The station clock's time minus UTC (TALO_UTC_OFFSET), nanoseconds.
    std::int64_t utcOffset_ns = 0;
    // The number of the record before the first one this feed makes (0: the
    // first is 1); an archive's newest number makes the feed go on after it.
    std::uint32_t lastSequence = 0;
    // The number of the live record before the first this feed makes (0: no
    // feed before): a restarted feed's live numbers go on after it.
    std::uint64_t lastLiveNumber = 0;
    // A feed of live records only (for its live sinks), none of 512 bytes:
    // the live records on a thread of their own, whose losses are its own.
    bool liveOnly = false;
    // How often the feed's thread looks for points when none are waiting (a
    // record takes seconds to fill; a rarer look costs the station less).
    // After a look that found points it looks again within a millisecond,
    // so that the ring need not hold more than that at a fast station.
    std::int64_t idle_ms = 50;
    // The subscription's ring, in blocks (events::PointBlock): 8 MiB, 3.9
    // million points, the points of 4.5 hours at 236 points a second or
    // fewer (a block holds a second's points at most), two minutes at 30000.
    std::size_t ringBlocks = std::size_t{1} << 14;
    // The clock's state the records tell (the machine's); null: not
    // synchronised. It must outlive the feed.
    const platform::SharedClockState* clock = nullptr;
};

class StreamPacker;

class RecordFeed {
  public:
    // Subscribes to `events`: from now on its points are kept for the feed.
    RecordFeed(events::PointFeed& events, FeedSetup setup);
    ~RecordFeed();
    RecordFeed(const RecordFeed&) = delete;
    RecordFeed& operator=(const RecordFeed&) = delete;

    // Before Start: the sink gets every record, after the sinks added before it.
    void AddSink(RecordSink& sink);
    // Before Start: the sink gets every live record, after the live sinks
    // added before it.
    void AddLiveSink(RecordSink& sink);
    void Start();
    // Takes the points published, finishes and hands on every partial record,
    // joins the thread and unsubscribes. Once; later calls do nothing.
    void Stop();

    // Points lost so far (the feed fell behind and the oldest were dropped).
    std::uint64_t PointsLost() const { return lost_.load(std::memory_order_relaxed); }
    // The number of the last record made (the setup's lastSequence before
    // the first); read it after Stop.
    std::uint32_t LastSequence() const { return sequence_; }
    // Records made so far.
    std::uint64_t RecordsMade() const { return made_.load(std::memory_order_relaxed); }
    // The number of the last live record made (the setup's lastLiveNumber
    // before the first); read it after Stop.
    std::uint64_t LastLiveNumber() const { return liveNumber_; }

  private:
    void Run();
    // Takes what is waiting; false when there was nothing.
    bool TakeWaiting();
    void TakeRun(const events::PointRun& run);
    void Hand(Record& record);
    void HandLive(Record& record);
    void ReportLosses(bool now);

    events::PointFeed& events_;
    std::shared_ptr<events::Subscription> subscription_;
    FeedSetup setup_;
    std::vector<RecordSink*> sinks_;
    std::vector<std::unique_ptr<StreamPacker>> packers_;
    std::vector<RecordSink*> liveSinks_;
    std::vector<std::unique_ptr<StreamPacker>> livePackers_;  // made at Start, with live sinks
    std::uint32_t sequence_;
    std::uint64_t liveNumber_;
    std::uint64_t liveMade_ = 0;  // live records made by this feed
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::mutex wakeLock_;
    std::condition_variable wake_;
    bool started_ = false;
    bool stopped_ = false;
    std::atomic<std::uint64_t> lost_{0};
    std::atomic<std::uint64_t> made_{0};
    // Losses not reported yet, and when the last report went (steady clock).
    std::uint64_t unreported_ = 0;
    std::int64_t lastReport_ms_ = INT64_MIN / 2;
};

}  // namespace talo::archive
