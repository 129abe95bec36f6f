/*
 * Keeps the newest records in a fixed set of slots, each record going to the slot of its position
 * modulo the capacity. Besides the slots the ring holds one number, next_, from which the readers
 * derive the oldest position still held. Take writes and counts up under the lock; the readers
 * take the same lock and search or copy within [oldest, next_). A position found by one call may
 * have fallen off by the next, so Copy checks the range again.
 */
#include "talo/seedlink/Ring.h"

#include <algorithm>

namespace talo::seedlink {

// A capacity of 0 becomes one slot, as the slot index is a remainder by the size.
RecordRing::RecordRing(std::size_t capacity) : slots_(std::max<std::size_t>(capacity, 1)) {}

void RecordRing::Take(const archive::Record& record) {
    {
        const std::lock_guard<std::mutex> guard(lock_);
        slots_[next_ % slots_.size()] = record;
        ++next_;
    }
    // Called after the lock is released: the mutex is not recursive, so a wake-up that read the
    // ring under it would deadlock.
    if (wake_) wake_();
}

std::uint64_t RecordRing::Oldest() const {
    const std::lock_guard<std::mutex> guard(lock_);
    // With 4 slots and next_ at 6, positions 2 to 5 are held; with next_ at 3 nothing is
    // overwritten yet and the oldest is 0.
    return next_ > slots_.size() ? next_ - slots_.size() : 0;
}

std::uint64_t RecordRing::Next() const {
    const std::lock_guard<std::mutex> guard(lock_);
    return next_;
}

RingHeld RecordRing::Held() const {
    const std::lock_guard<std::mutex> guard(lock_);
    RingHeld held;
    held.oldest = next_ > slots_.size() ? next_ - slots_.size() : 0;
    held.next = next_;
    // In an empty ring next_ - 1 could wrap below zero, so the numbers stay 0.
    if (!held.Empty()) {
        held.first = At(held.oldest).sequence;
        held.newest = At(next_ - 1).sequence;
    }
    return held;
}

bool RecordRing::Copy(std::uint64_t position, archive::Record& record) const {
    const std::lock_guard<std::mutex> guard(lock_);
    const std::uint64_t oldest = next_ > slots_.size() ? next_ - slots_.size() : 0;
    if (position < oldest || position >= next_) return false;
    record = At(position);
    return true;
}

std::optional<std::uint64_t> RecordRing::FindSequence(std::uint32_t sequence) const {
    const std::lock_guard<std::mutex> guard(lock_);
    const std::uint64_t oldest = next_ > slots_.size() ? next_ - slots_.size() : 0;
    if (next_ == oldest) return std::nullopt;
    // The numbers run on by one a record, so the place is reckoned, then checked.
    const std::uint32_t first = At(oldest).sequence;
    // With the oldest record at position 100 and numbered 16, number 21 gives the guess 105.
    const std::uint64_t guess = oldest + SequenceDistance(first, sequence);
    if (guess < next_ && At(guess).sequence == sequence) return guess;
    // A feed restarted in between broke the run: look record by record.
    for (std::uint64_t position = next_; position > oldest; --position) {
        // The newest come first, so a number held twice gives its later record.
        if (At(position - 1).sequence == sequence) return position - 1;
    }
    return std::nullopt;
}

std::uint64_t RecordRing::FindTime(std::int64_t utc_ns) const {
    const std::lock_guard<std::mutex> guard(lock_);
    const std::uint64_t oldest = next_ > slots_.size() ? next_ - slots_.size() : 0;
    for (std::uint64_t position = oldest; position < next_; ++position) {
        // Record by record, as end times are not taken to rise with the position.
        if (At(position).end_ns >= utc_ns) return position;
    }
    return next_;
}

std::uint64_t RecordRing::FindNumber(std::uint64_t number) const {
    const std::lock_guard<std::mutex> guard(lock_);
    std::uint64_t low = next_ > slots_.size() ? next_ - slots_.size() : 0;
    std::uint64_t high = next_;
    while (low < high) {
        const std::uint64_t middle = low + (high - low) / 2;
        // Halving needs numbers that rise with the position: of 5, 7 and 9, asking for 8 gives the
        // place of 9.
        if (At(middle).number < number) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

// Takes no lock itself, since its callers already hold it. A stream is one location and channel;
// its rate is that of its oldest record held.
void RecordRing::Streams(std::vector<StreamState>& streams) const {
    const std::uint64_t oldest = next_ > slots_.size() ? next_ - slots_.size() : 0;
    for (std::uint64_t position = oldest; position < next_; ++position) {
        const archive::Record& record = At(position);
        auto stream =
            std::find_if(streams.begin(), streams.end(), [&record](const StreamState& known) {
                return known.channel == record.channel && known.location == record.location;
            });
        if (stream == streams.end()) {
            streams.push_back(
                {record.location, record.channel, record.start_ns, record.end_ns, record.rate_hz});
        } else {
            stream->begin_ns = std::min(stream->begin_ns, record.start_ns);
            stream->end_ns = std::max(stream->end_ns, record.end_ns);
        }
    }
}

void RecordRing::Describe(StationState& state) const {
    const std::lock_guard<std::mutex> guard(lock_);
    const std::uint64_t oldest = next_ > slots_.size() ? next_ - slots_.size() : 0;
    // An empty ring leaves the state as the caller gave it.
    if (next_ == oldest) return;
    state.beginSequence = At(oldest).sequence;
    state.endSequence = At(next_ - 1).sequence;
    Streams(state.streams);
}

void RecordRing::DescribeLive(StationState& state) const {
    const std::lock_guard<std::mutex> guard(lock_);
    const std::uint64_t oldest = next_ > slots_.size() ? next_ - slots_.size() : 0;
    if (next_ == oldest) return;
    state.liveBegin = At(oldest).number;
    state.liveEnd = At(next_ - 1).number;
    Streams(state.liveStreams);
}

}  // namespace talo::seedlink
