#pragma once
// The backlog: the points the sampler took that the loop has not worked
// through yet, in order, with the notes on them: where a run of steady times
// begins (its first point's time, the interval, the conversions of a point),
// and what the sampler has to report on a point (a failing COLLECT call, the
// converter's failure that stopped it). Points are numbered from 0, the
// first the sampler took; point n is of seismometer n mod the seismometers.
//
// It holds at least `leastPoints` (an hour of the station's points); beyond
// that the oldest are dropped a sweep of the seismometers at a time, so that
// every point the loop takes is still its seismometer's, and the loop learns
// how many it lost. The values sit in a ring of 16-bit words whose pages the
// system gives as they are first written, so a backlog that never grows
// costs only the pages its points ever reached.
//
// Thread rule: the sampler puts (on the station's thread, or on the sampler's
// own), the loop takes (on the station's thread). They share the count of
// points written and of the oldest kept; a note is handed over under a lock
// that either side holds only to move one note.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace talo::acquisition {

// Why the sampler stopped, which the loop reports when it reaches the point
// that could not be taken (the report ends the program).
struct SamplingStop {
    enum class Kind : std::uint8_t { kDacaError, kDas16Error, kInvalidConverterType };
    Kind kind = Kind::kDacaError;
    std::int16_t code = 0;  // the DACA's error word, the DAS-16's flag
    std::int16_t mode = 0;  // the DAS-16's mode of the failing call
};

struct BacklogNote {
    enum class Kind : std::uint8_t { kRun, kCollectFailed, kStopped };
    Kind kind = Kind::kRun;
    std::uint64_t point = 0;  // the point it belongs to (the first of a run)
    // kRun: the first point's time (station ns), from one point to the next,
    // and the conversions of each point.
    std::int64_t time_ns = 0;
    double interval_ns = 0;
    std::int16_t conversionsPerPoint = 1;
    int collectCode = 0;  // kCollectFailed: COLLECT's return code
    SamplingStop stop;    // kStopped
};

// Gives the ring's pages back to the system.
struct UnmapBacklog {
    std::size_t bytes = 0;
    void operator()(std::int16_t* values) const noexcept;
};

class Backlog {
  public:
    // At least `leastPoints` (rounded up to a power of two) of `seismometers`
    // read in turn.
    Backlog(std::size_t leastPoints, int seismometers);
    Backlog(const Backlog&) = delete;
    Backlog& operator=(const Backlog&) = delete;

    std::size_t Capacity() const { return mask_ + 1; }

    // --- the sampler's side
    // Point number Written() is `value`; the oldest sweep goes when the ring is full.
    void Put(std::int16_t value) noexcept {
        const std::uint64_t n = written_.load(std::memory_order_relaxed);
        const std::uint64_t oldest = oldest_.load(std::memory_order_relaxed);
        if (n - oldest > mask_) [[unlikely]] {
            // The oldest are given up before their words are written over.
            oldest_.store(oldest + static_cast<std::uint64_t>(sweep_), std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_release);
        }
        std::atomic_ref<std::int16_t>(values_[n & mask_]).store(value, std::memory_order_relaxed);
        written_.store(n + 1, std::memory_order_release);
    }
    // The points up to `point` went straight to the loop, which took them at
    // once on this same thread: they are counted, their words not written.
    void SkipTo(std::uint64_t point) noexcept {
        oldest_.store(point, std::memory_order_relaxed);
        written_.store(point, std::memory_order_release);
    }
    std::uint64_t Written() const { return written_.load(std::memory_order_acquire); }
    // The number of the oldest point kept (those before it were dropped).
    std::uint64_t Oldest() const { return oldest_.load(std::memory_order_acquire); }
    // A note on point `note.point`, which must be Written() or later; notes go
    // in the order of their points.
    void AddNote(const BacklogNote& note);

    // --- the loop's side
    // Copies up to `most` points from point `from` on into `into`, and
    // returns how many; `from` moves past them, and past the points dropped
    // before them, which `dropped` counts (whole sweeps: the point `from`
    // lands on is of the same seismometer).
    std::size_t Take(std::uint64_t& from, std::int16_t* into, std::size_t most,
                     std::uint64_t& dropped);
    // The oldest note, and its removal.
    std::optional<BacklogNote> FirstNote();
    void DropFirstNote();
    // The number of notes added so far: whether FirstNote may have changed.
    std::uint64_t NotesAdded() const { return notesAdded_.load(std::memory_order_acquire); }

  private:
    std::unique_ptr<std::int16_t[], UnmapBacklog> values_;
    std::uint64_t mask_ = 0;
    int sweep_ = 1;
    alignas(64) std::atomic<std::uint64_t> written_{0};
    alignas(64) std::atomic<std::uint64_t> oldest_{0};
    std::mutex notesLock_;
    std::deque<BacklogNote> notes_;
    std::atomic<std::uint64_t> notesAdded_{0};
};

}  // namespace talo::acquisition
