#include "talo/events/StationEvents.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace talo::events {

Subscription::Subscription(std::size_t pointCapacity, std::size_t eventCapacity)
    : eventCapacity_(std::max<std::size_t>(1, eventCapacity)) {
    const std::size_t capacity = std::bit_ceil(std::max<std::size_t>(2, pointCapacity));
    slots_ = std::make_unique<std::atomic<std::uint64_t>[]>(capacity);
    mask_ = capacity - 1;
}

// Copies the next published words into the batch, then drops those that a
// later point may have overwritten meanwhile; false when nothing is new.
bool Subscription::FillBatch() {
    const std::uint64_t capacity = mask_ + 1;
    for (;;) {
        // After a lap found by the claims, next_ may be ahead of what is published.
        if (next_ >= seenHead_) {
            seenHead_ = head_.load(std::memory_order_acquire);
            if (next_ >= seenHead_) return false;
            if (!anchored_) {
                lastTime_us_ = anchor_us_.load(std::memory_order_relaxed);
                anchored_ = true;
            }
        }
        if (seenHead_ - next_ > capacity) {
            // Overwritten: the oldest are lost, told with the next point taken.
            pendingLost_ += seenHead_ - capacity - next_;
            next_ = seenHead_ - capacity;
        }
        const auto count =
            static_cast<std::size_t>(std::min<std::uint64_t>(seenHead_ - next_, kBatch));
        for (std::size_t n = 0; n < count; ++n) {
            batch_[n] = slots_[(next_ + n) & mask_].load(std::memory_order_relaxed);
        }
        std::atomic_thread_fence(std::memory_order_acquire);
        const std::uint64_t claimed = claimed_.load(std::memory_order_relaxed);
        // Points from `claimed - capacity` on were whole when read.
        const std::uint64_t oldestWhole = claimed > capacity ? claimed - capacity : 0;
        std::size_t first = 0;
        if (oldestWhole > next_) {
            const std::uint64_t overwritten = oldestWhole - next_;
            pendingLost_ += overwritten;
            if (overwritten >= count) {
                next_ = oldestWhole;
                seenHead_ = std::max(seenHead_, next_);
                continue;
            }
            first = static_cast<std::size_t>(overwritten);
            next_ = oldestWhole;
        }
        batchAt_ = first;
        batchEnd_ = count;
        return true;
    }
}

std::optional<TakenPoint> Subscription::TakePoint() {
    if (batchAt_ == batchEnd_ && !FillBatch()) return std::nullopt;
    const std::uint64_t word = batch_[batchAt_++];
    ++next_;
    // The time's high bits from the point before (times only move on).
    const std::uint64_t low = word >> kTimeShift;
    const std::uint64_t delta = (low - static_cast<std::uint64_t>(lastTime_us_)) & kTimeMask;
    auto step = static_cast<std::int64_t>(delta);
    if (delta >= (std::uint64_t{1} << (kTimeBits - 1))) {
        step -= std::int64_t{1} << kTimeBits;  // a step back of the host's clock
    }
    lastTime_us_ += step;
    TakenPoint taken;
    taken.point.time_ns = lastTime_us_ * kNanosecondsPerMicrosecond;
    taken.point.seismometer = static_cast<int>((word >> 16) & 0xF);
    taken.point.value = static_cast<std::int16_t>(static_cast<std::uint16_t>(word & 0xFFFF));
    taken.lostBefore = pendingLost_;
    pendingLost_ = 0;
    lostTotal_ += taken.lostBefore;
    return taken;
}

void Subscription::PutEvent(StationEvent event) {
    const std::lock_guard lock(eventsLock_);
    if (events_.size() >= eventCapacity_) {
        events_.pop_front();
        ++eventsLost_;
    }
    events_.push_back(std::move(event));
}

std::optional<TakenEvent> Subscription::TakeEvent() {
    const std::lock_guard lock(eventsLock_);
    if (events_.empty()) return std::nullopt;
    // The oldest events are dropped from the front, so the losses lie just before the one taken
    // now.
    TakenEvent taken{std::move(events_.front()), eventsLost_};
    events_.pop_front();
    eventsLost_ = 0;
    return taken;
}

std::shared_ptr<Subscription> StationEvents::Subscribe(std::size_t pointCapacity,
                                                       std::size_t eventCapacity) {
    Flush();  // the points staged so far belong to the subscribers there were
    auto subscription = std::make_shared<Subscription>(pointCapacity, eventCapacity);
    subscribers_.push_back(subscription);
    if (pointCapacity != kNoPoints) raw_.push_back(subscription.get());
    return subscription;
}

void StationEvents::Unsubscribe(const std::shared_ptr<Subscription>& subscription) {
    Flush();
    // raw_ holds plain pointers into what subscribers_ owns, so both entries have to go together.
    std::erase(raw_, subscription.get());
    std::erase(subscribers_, subscription);
}

void StationEvents::Publish(const StationEvent& event) {
    // Staged points are not flushed first, so a consumer can receive an event before points that
    // are older than it.
    for (const auto& subscriber : subscribers_) subscriber->PutEvent(event);
}

}  // namespace talo::events
