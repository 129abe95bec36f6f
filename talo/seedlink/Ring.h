#pragma once
// The ring: the station's newest records in memory, for the SeedLink
// clients; the server keeps one of its 512-byte records and one of its live
// records (numbered by their 64-bit numbers, which only grow within a ring).
// The record feed hands every record to Take (a RecordSink), which
// copies it into the oldest slot under a short lock and wakes the network.
// Every record has a position, counted from 0 for the first record taken and
// never reused; a client is a position (a cursor) into the ring, and a
// position older than the ring holds has fallen off.
//
// Threads: Take runs on the record feed's thread, the reads on the SeedLink
// server's; each call holds the ring's lock only to copy one record.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "talo/archive/Records.h"
#include "talo/seedlink/Session.h"

namespace talo::seedlink {

// 20000 records of 512 bytes and their codes and times: some 14 MB, and at a record every few
// seconds for each of a station's channels, hours of data.
inline constexpr std::size_t kRingRecords = 20'000;
// The live ring: an hour of a three-seismometer station's records of a
// second, some 7 MB.
inline constexpr std::size_t kLiveRingRecords = 10'800;

// How far `sequence` lies after `from`, counting round the wrap (Records.h).
using archive::SequenceDistance;

// The ring at one moment: the positions held, [oldest, next), and the
// sequence numbers of its oldest and newest records (0 when empty).
struct RingHeld {
    std::uint64_t oldest = 0;
    std::uint64_t next = 0;
    std::uint32_t first = 0;
    std::uint32_t newest = 0;
    bool Empty() const { return next == oldest; }
};

class RecordRing : public archive::RecordSink {
  public:
    explicit RecordRing(std::size_t capacity = kRingRecords);

    // Called for every new record (on the feed's thread, after the record is
    // in the ring): the network's wake-up. Set before records come.
    void OnRecord(std::function<void()> wake) { wake_ = std::move(wake); }
    void Take(const archive::Record& record) override;

    // The positions held are [Oldest(), Next()).
    std::uint64_t Oldest() const;
    std::uint64_t Next() const;
    // Oldest(), Next() and their records' numbers, under one lock: a record
    // taken between two calls cannot put them out of step.
    RingHeld Held() const;
    // The record at `position`; false when it has fallen off or is not yet made.
    bool Copy(std::uint64_t position, archive::Record& record) const;
    // The position of the record numbered `sequence`.
    std::optional<std::uint64_t> FindSequence(std::uint32_t sequence) const;
    // The first position whose record ends at or after `utc_ns`; Next() when none.
    std::uint64_t FindTime(std::int64_t utc_ns) const;
    // A live ring's: the first position whose record's number is `number` or
    // after it; Next() when none.
    std::uint64_t FindNumber(std::uint64_t number) const;
    // For INFO: the sequence numbers held and each stream's times.
    void Describe(StationState& state) const;
    // A live ring's, for INFO: the numbers held and each stream's times.
    void DescribeLive(StationState& state) const;

  private:
    // Each stream's times over the records held, added to `streams`; under the lock.
    void Streams(std::vector<StreamState>& streams) const;
    const archive::Record& At(std::uint64_t position) const {
        return slots_[position % slots_.size()];
    }

    mutable std::mutex lock_;
    std::vector<archive::Record> slots_;
    std::uint64_t next_ = 0;
    std::function<void()> wake_;
};

}  // namespace talo::seedlink
