#pragma once
// Station events: the one tap through which the station hands what happens to
// whoever listens (the archive, later a live feed). The acquisition loop
// publishes every converted point of every seismometer with its time, and the
// station publishes its events (an event saved with its file names, an alarm
// started, a rate measured, the save path changed).
//
// Each subscriber gets its own bounded queues. The loop never waits for a
// subscriber: publishing a point writes one slot of the subscriber's ring and
// never allocates, never locks. A subscriber that falls behind loses its
// OLDEST points, and is told how many when it next takes one. Station events
// are rare; they go through a short queue of their own, under a lock that
// either side holds only to move one entry, and the oldest go first too.
//
// Subscribe and unsubscribe on the station's thread (before the loop starts,
// or at a check point); a subscription's Take calls belong to one consumer
// thread.
//
// Times are nanoseconds since 1970-01-01 00:00:00 of the station's clock
// (its local time, read as if it were UTC), the time the point's
// conversions were due on the conversion clock.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace talo::events {

// One converted point of one seismometer.
struct Point {
    std::int64_t time_ns = 0;
    int seismometer = 0;
    std::int16_t value = 0;
};

enum class StationEventKind : std::uint8_t {
    kEventSaved,       // files: the saved event's files as the log names them
    kAlarmStarted,     // the alarm (or the beep) for a saved event or an immediate alarm
    kRateMeasured,     // rate: the sampling rate the station shows, points per second
    kSavePathChanged,  // text: the new save path
};

struct StationEvent {
    StationEventKind kind = StationEventKind::kEventSaved;
    std::int64_t time_ns = 0;
    std::vector<std::string> files;
    double rate = 0;
    std::string text;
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

// One subscriber's queues: a single-producer single-consumer ring of points
// that overwrites its oldest slot when full, and a short queue of events.
//
// A point takes one 64-bit word of the ring (the value, the seismometer, and
// the low 44 bits of its time in microseconds; the consumer restores the rest
// from the point before, so a subscriber must not fall behind by 100 days).
// The producer counts each point as claimed before writing its slot; the
// consumer, after reading slots, drops those a later point may have claimed.
class Subscription {
  public:
    // `pointCapacity` is rounded up to a power of two (at least 2).
    Subscription(std::size_t pointCapacity, std::size_t eventCapacity);

    // --- the consumer's side
    std::optional<TakenPoint> TakePoint();
    std::optional<TakenEvent> TakeEvent();
    std::size_t PointCapacity() const { return mask_ + 1; }
    // Points lost in total so far (counted by TakePoint as it finds them).
    std::uint64_t PointsLost() const { return lostTotal_; }

    // --- the producer's side (the station's thread, through StationEvents)
    // Copies `count` packed points into the ring and publishes them; `first_us`
    // is the first one's time.
    void PutBatch(const std::uint64_t* words, std::size_t count, std::int64_t first_us) noexcept {
        const std::uint64_t index = written_;
        if (index == 0) anchor_us_.store(first_us, std::memory_order_relaxed);
        // Claimed before written: a consumer that reads a new word sees the claim.
        claimed_.store(index + count, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        // A ring smaller than the batch keeps its newest points only.
        const std::size_t first = count > mask_ + 1 ? count - (mask_ + 1) : 0;
        for (std::size_t n = first; n < count; ++n) {
            slots_[(index + n) & mask_].store(words[n], std::memory_order_relaxed);
        }
        written_ = index + count;
        head_.store(written_, std::memory_order_release);
    }
    void PutEvent(StationEvent event);

    // One point as a word of the ring: the value, the seismometer, and the
    // low bits of its time in microseconds.
    static std::uint64_t Pack(const Point& point, std::int64_t time_us) {
        return (static_cast<std::uint64_t>(time_us) << kTimeShift) |
               (static_cast<std::uint64_t>(point.seismometer & 0xF) << 16) |
               static_cast<std::uint16_t>(point.value);
    }
    static constexpr std::int64_t kNanosecondsPerMicrosecond = 1000;

  private:
    bool FillBatch();
    static constexpr int kTimeShift = 20;
    static constexpr int kTimeBits = 44;
    static constexpr std::uint64_t kTimeMask = (std::uint64_t{1} << kTimeBits) - 1;

    std::unique_ptr<std::atomic<std::uint64_t>[]> slots_;
    std::size_t mask_ = 0;
    // The producer's own.
    std::uint64_t written_ = 0;
    alignas(64) std::atomic<std::uint64_t> claimed_{0};  // points claimed (written or being)
    alignas(64) std::atomic<std::uint64_t> head_{0};     // points published
    std::atomic<std::int64_t> anchor_us_{0};             // the first point's time
    // The consumer's own.
    alignas(64) std::uint64_t next_ = 0;  // the next index to take
    std::uint64_t seenHead_ = 0;          // head_ as last read
    // Words copied from the ring and found whole: batch_[batchAt_..batchEnd_)
    // are the points from index next_ on.
    static constexpr std::size_t kBatch = 256;
    std::array<std::uint64_t, kBatch> batch_{};
    std::size_t batchAt_ = 0;
    std::size_t batchEnd_ = 0;
    std::int64_t lastTime_us_ = 0;  // the last point's time taken
    bool anchored_ = false;
    std::uint64_t pendingLost_ = 0;  // lost since the last point taken
    std::uint64_t lostTotal_ = 0;

    std::mutex eventsLock_;
    std::deque<StationEvent> events_;
    std::size_t eventCapacity_;
    std::uint64_t eventsLost_ = 0;  // under eventsLock_, since the last TakeEvent
};

class StationEvents {
  public:
    static constexpr std::size_t kDefaultPointCapacity = std::size_t{1} << 16;
    static constexpr std::size_t kDefaultEventCapacity = 256;

    std::shared_ptr<Subscription> Subscribe(std::size_t pointCapacity = kDefaultPointCapacity,
                                            std::size_t eventCapacity = kDefaultEventCapacity);
    void Unsubscribe(const std::shared_ptr<Subscription>& subscription);

    // A subscription of no points takes only the station's events: the loop
    // pays nothing per point for it.
    static constexpr std::size_t kNoPoints = 0;

    bool HasSubscribers() const { return !subscribers_.empty(); }
    // Whether any subscriber takes points.
    bool TakesPoints() const { return !raw_.empty(); }

    // A point is seen by the consumers once published: every kPublishEvery
    // points, when the station clock has moved kPublishAfter_ns since the last
    // publication, or at Flush. Points are staged here once for all
    // subscribers and copied to their rings a batch at a time, so that the
    // loop pays a store a point and the two sides share a cache line rarely.
    static constexpr std::size_t kPublishEvery = 32;
    static constexpr std::int64_t kPublishAfter_ns = 10'000'000;

    // A point to every subscriber; nothing at all without one.
    void PublishPoint(const Point& point) noexcept {
        if (raw_.empty()) return;
        const std::int64_t time_us = point.time_ns / Subscription::kNanosecondsPerMicrosecond;
        if (staged_ == 0) stagedFirst_us_ = time_us;
        staging_[staged_++] = Subscription::Pack(point, time_us);
        if (staged_ == kPublishEvery || point.time_ns >= publishAt_ns_) [[unlikely]] {
            Flush();
            publishAt_ns_ = point.time_ns + kPublishAfter_ns;
        }
    }
    // Publishes to the consumers the points put so far.
    void Flush() noexcept {
        if (staged_ == 0) return;
        for (Subscription* subscriber : raw_) {
            subscriber->PutBatch(staging_.data(), staged_, stagedFirst_us_);
        }
        staged_ = 0;
    }
    void Publish(const StationEvent& event);

  private:
    std::vector<std::shared_ptr<Subscription>> subscribers_;
    std::vector<Subscription*> raw_;  // those that take points, for the loop's point path
    std::array<std::uint64_t, kPublishEvery> staging_{};
    std::size_t staged_ = 0;
    std::int64_t stagedFirst_us_ = 0;
    std::int64_t publishAt_ns_ = INT64_MIN;  // a point from this time on publishes
};

}  // namespace talo::events
