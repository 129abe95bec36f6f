#pragma once
// The point feed: the one tap through which the station hands what happens to
// the threads that listen (the archive, the SeedLink server, the web monitor).
// The sampler publishes every converted point of every seismometer with its
// time, as it takes it (it never waits for the loop), and the station
// events' last listener (events/Dispatcher.h) publishes the station events
// the other threads want (an event saved with its file names, an alarm
// started, a rate measured, the save path changed).
//
// Points travel in runs: points read in turn from the seismometers at a
// steady interval, told by the time of the first, the interval, and the
// values. A run holds as long as the conversion clock's schedule goes on
// unbroken; the sampler stages each point's value with one store, and reads
// no clock for it. It tells the staging of each of the schedule's services:
// a schedule that did not go on as the run foretold ends the run there, and
// what is staged is published once the points of its first point's whole
// second of station time are in (the next point falls in a later second), and
// at the latest a second after its first point: a live feed gets each
// second's points as that second ends.
//
// Each subscriber gets its own bounded queues. The sampler never waits for a
// subscriber: publishing writes a block of the subscriber's ring and never
// allocates, never locks. A subscriber that falls behind loses its OLDEST
// points, and is told how many when it next takes one. Station events are
// rare; they go through a short queue of their own, under a lock that either
// side holds only to move one entry, and the oldest go first too.
//
// Thread rule: points are published from one thread, the publisher's (the
// sampler's: the station's thread, or the sampler's own); subscribe,
// unsubscribe and publish station events on the station's thread; a
// subscription's Take calls belong to one consumer thread. The list of
// subscribers is under a lock that the publisher takes once a block and the
// station's thread only to add or remove one. While the points are
// published from another thread (PublishFromAnotherThread), a change of
// subscribers does not flush the points staged: they go to the subscribers
// there are when they are published.
//
// Times are nanoseconds since 1970-01-01 00:00:00 of the station's clock
// (its local time, read as if it were UTC), the time the point's
// conversions were due on the conversion clock.

#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "talo/events/StationEvent.h"

namespace talo::events {

// One converted point of one seismometer.
struct Point {
    std::int64_t time_ns = 0;
    int seismometer = 0;
    std::int16_t value = 0;
};

// Points read in turn at a steady interval: point n (from 0) is of
// seismometer (firstSeismometer + n) % seismometers, at time_ns + n interval.
struct PointRun {
    std::int64_t time_ns = 0;  // the first point's time
    double interval_ns = 0;    // from one point to the next
    int firstSeismometer = 0;
    int seismometers = 1;
    std::span<const std::int16_t> values;
    std::uint64_t lostBefore = 0;  // points lost just before this run since the last take

    std::int64_t TimeOf(std::size_t n) const {
        return time_ns + std::llround(static_cast<double>(n) * interval_ns);
    }
    int SeismometerOf(std::size_t n) const {
        return static_cast<int>((static_cast<std::size_t>(firstSeismometer) + n) %
                                static_cast<std::size_t>(seismometers));
    }
};

// A point taken from a subscription: the point, and how many points were lost
// (dropped as the oldest) just before it since the last Take.
struct TakenPoint {
    Point point;
    std::uint64_t lostBefore = 0;
};

struct TakenEvent {
    StationEvent event;
    std::uint64_t lostBefore = 0;
};

// A block of the rings, in words: its mark, a run's header and up to kPoints
// values, four to a word.
struct PointBlock {
    static constexpr std::size_t kWords = 64;
    // The mark: 2 n + 1 while block n is written into its place, 2 n + 2
    // once it is whole. The header: the first point's time, the interval
    // (the bits of a double), the number of the first point among all the
    // publisher's, and the count, the first seismometer and the
    // seismometers, a byte each from the low end up (the count two bytes).
    static constexpr std::size_t kMarkWord = 0;
    static constexpr std::size_t kHeaderWords = 4;
    static constexpr std::size_t kValuesWord = 1 + kHeaderWords;
    static constexpr std::size_t kPoints = (kWords - kValuesWord) * 4;
    std::array<std::uint64_t, kWords> words{};
};

// Gives a ring's pages back to the system.
struct UnmapRing {
    std::size_t bytes = 0;
    void operator()(std::uint64_t* slots) const noexcept;
};

// One subscriber's queues: a single-producer single-consumer ring of blocks
// that overwrites its oldest block when full, and a short queue of events.
//
// Each block's place tells by its mark which block it holds and whether it is
// whole: the consumer takes a block whose mark is the same before and after
// it copies it, and learns from a later block's mark that it fell a lap
// behind. The two sides share no counter, only the blocks themselves, which
// the producer writes a lap after the consumer read them.
class Subscription {
  public:
    // A ring of at least `blocks` blocks (two or more, a power of two).
    Subscription(std::size_t blocks, std::size_t eventCapacity, std::uint64_t firstPoint);

    // --- the consumer's side
    // The points published since the last take, a run (or part of one) at a
    // time; the values stay valid until the next Take call.
    std::optional<PointRun> TakeRun();
    std::optional<TakenPoint> TakePoint();
    std::optional<TakenEvent> TakeEvent();
    std::size_t BlockCapacity() const { return mask_ + 1; }
    // Points lost in total so far (counted as the takes find them).
    std::uint64_t PointsLost() const { return lostTotal_; }
    // Before its first take: the number of its first point among the publisher's.
    void StartAt(std::uint64_t firstPoint) { nextPoint_ = firstPoint; }

    // --- the producer's side (the station's thread, through PointFeed)
    // A block of the header's words and `count` values (the header's count).
    void PutBlock(const std::array<std::uint64_t, PointBlock::kHeaderWords>& header,
                  const std::int16_t* values, std::size_t count) noexcept {
        const std::uint64_t index = written_;
        std::uint64_t* slot = Slot(index);
        const std::atomic_ref<std::uint64_t> mark(slot[PointBlock::kMarkWord]);
        // Marked as being written before any word of it changes.
        mark.store(2 * index + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        for (std::size_t w = 0; w < PointBlock::kHeaderWords; ++w) {
            std::atomic_ref<std::uint64_t>(slot[1 + w]).store(header[w], std::memory_order_relaxed);
        }
        // The values four to a word, only as many words as they fill.
        std::uint64_t* words = slot + PointBlock::kValuesWord;
        for (std::size_t w = 0; w < (count + 3) / 4; ++w) {
            std::uint64_t word = 0;
            std::memcpy(&word, values + 4 * w, sizeof word);
            std::atomic_ref<std::uint64_t>(words[w]).store(word, std::memory_order_relaxed);
        }
        mark.store(2 * index + 2, std::memory_order_release);
        written_ = index + 1;
        // The next block's place is fetched for writing meanwhile.
        const char* next = reinterpret_cast<const char*>(Slot(index + 1));
        for (std::size_t line = 0; line < sizeof(std::uint64_t) * PointBlock::kWords;
             line += kCacheLine) {
            __builtin_prefetch(next + line, 1);
        }
    }
    void PutEvent(StationEvent event);

  private:
    static constexpr std::size_t kCacheLine = 64;
    std::uint64_t* Slot(std::uint64_t index) const {
        return &slots_[(index & mask_) * PointBlock::kWords];
    }
    // Copies the next whole block into taken_; false when nothing is new.
    bool NextBlock();

    // Pages of the system's, zeroed and mapped at once when the ring is
    // made, so that the loop meets no page fault in its first lap; every
    // access is atomic.
    std::unique_ptr<std::uint64_t[], UnmapRing> slots_;
    std::size_t mask_ = 0;  // blocks - 1
    // The producer's own.
    std::uint64_t written_ = 0;  // blocks written
    // The consumer's own.
    alignas(64) std::uint64_t next_ = 0;  // the next block to take
    PointBlock taken_;                    // the block being taken
    std::array<std::int16_t, PointBlock::kPoints> values_{};
    PointRun run_;                   // the block's run
    std::size_t runAt_ = 0;          // the next of its points TakePoint hands out
    std::uint64_t nextPoint_ = 0;    // the number of the point expected next
    std::uint64_t pendingLost_ = 0;  // lost since the last point taken
    std::uint64_t lostTotal_ = 0;

    std::mutex eventsLock_;
    std::deque<StationEvent> events_;
    std::size_t eventCapacity_;
    std::uint64_t eventsLost_ = 0;  // under eventsLock_, since the last TakeEvent
};

class PointFeed {
  public:
    // A block holds up to PointBlock::kPoints (236) points, or those of a
    // second (kPublishAfter_ns) at lower rates: 256 blocks, 128 KiB, hold
    // 60416 points, the points of 256 s at 236 points a second or fewer.
    static constexpr std::size_t kDefaultBlocks = 256;
    static constexpr std::size_t kDefaultEventCapacity = 256;

    PointFeed() = default;
    PointFeed(const PointFeed&) = delete;
    PointFeed& operator=(const PointFeed&) = delete;

    std::shared_ptr<Subscription> Subscribe(std::size_t blocks = kDefaultBlocks,
                                            std::size_t eventCapacity = kDefaultEventCapacity);
    void Unsubscribe(const std::shared_ptr<Subscription>& subscription);

    // A subscription of no blocks takes only the station's events: the loop
    // pays nothing per point for it.
    static constexpr std::size_t kNoPoints = 0;

    bool HasSubscribers() const { return !subscribers_.empty(); }
    // Whether any subscriber takes points (the publisher asks it a point).
    bool TakesPoints() const { return takesPoints_.load(std::memory_order_relaxed); }
    // The points are published from another thread from now on, or (false)
    // from the station's again.
    void PublishFromAnotherThread(bool elsewhere) {
        publishedElsewhere_.store(elsewhere, std::memory_order_relaxed);
    }

    // What is staged is published at the latest this long (station time)
    // after its first point, or when the next point falls in a later whole
    // second than the first, or when a block is full, or at Flush.
    static constexpr std::int64_t kPublishAfter_ns = 1'000'000'000;
    static constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
    // A schedule off the run's own times by more than this ends the run.
    static constexpr std::int64_t kScheduleSlack_ns = 1000;

    // --- the loop's side: a run begun, then one value a point.
    bool RunOpen() const { return runOpen_; }
    void BeginRun(std::int64_t time_ns, double interval_ns, int seismometer, int seismometers);
    void Put(std::int16_t value) noexcept {
        stagedValues_[staged_++] = value;
        if (staged_ == PointBlock::kPoints) [[unlikely]]
            PublishStaged();
    }

    // A point of (at least) `seismometers` read in turn: it continues the
    // open run when it is the next seismometer's at the run's interval (the
    // second point of a run sets the interval), and begins a new run
    // otherwise. A run of fewer seismometers than a point's ends before it.
    void PublishPoint(const Point& point, int seismometers = 1);

    // Publishes what is staged and ends the run: the next point begins anew.
    void Flush() noexcept;
    void Publish(const StationEvent& event);

    // The conversion clock's service, told by the sampler: the run ends when
    // the schedule did not go on as it foretold; what is staged goes out when
    // it has waited long.
    void ScheduleServiced(std::int64_t taken_ns) noexcept;

  private:
    // Publishes the staged values as a block of the open run, which goes on.
    void PublishStaged() noexcept;
    // Whether a point at `next_ns` falls in a later whole second than the
    // first point staged: the staged points hold the rest of its second.
    bool StagedSecondWhole(std::int64_t next_ns) noexcept;
    int NextSeismometer() const {
        return static_cast<int>(
            (static_cast<std::uint64_t>(runSeismometer_) + runPoints_ + staged_) %
            static_cast<std::uint64_t>(runSeismometers_));
    }
    std::int64_t RunTimeOf(std::uint64_t n) const {
        return runTime_ns_ + std::llround(static_cast<double>(n) * runInterval_ns_);
    }

    std::vector<std::shared_ptr<Subscription>> subscribers_;
    std::vector<Subscription*> raw_;  // those that take points, under subscribersLock_
    std::mutex subscribersLock_;
    std::atomic<bool> takesPoints_{false};
    std::atomic<bool> publishedElsewhere_{false};

    // The open run: its first point's time and seismometer, its points
    // published so far (runPoints_) and those staged.
    bool runOpen_ = false;
    bool intervalKnown_ = false;  // PublishPoint's runs learn it from their second point
    std::int64_t runTime_ns_ = 0;
    double runInterval_ns_ = 0;
    int runSeismometer_ = 0;
    int runSeismometers_ = 1;
    std::uint64_t runPoints_ = 0;
    // Room for whole words of values (PutBlock reads four at a time).
    std::array<std::int16_t, PointBlock::kPoints + 3> stagedValues_{};
    std::size_t staged_ = 0;
    // The whole second after the first point staged, once reckoned (a
    // division a block, not a point).
    std::optional<std::int64_t> blockSecondEnd_ns_;
    std::uint64_t published_ = 0;  // points published in all
};

}  // namespace talo::events
