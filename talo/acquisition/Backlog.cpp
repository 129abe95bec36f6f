/*
 * Keeps the sampled points in a ring of 16-bit words and the notes on them in a locked queue. The
 * ring is read without a lock: Take copies the points first and then looks again at the oldest
 * point kept, copying anew if the writer has overtaken it. Notes go in at the back and stay at the
 * front until dropped.
 */
#include "talo/acquisition/Backlog.h"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <new>

namespace talo::acquisition {

Backlog::Backlog(std::size_t leastPoints, int seismometers) : sweep_(std::max(1, seismometers)) {
    // Two sweeps at the least, so dropping one still leaves points. A power of two lets mask_
    // replace a division: 1000 points of 3 seismometers give 1024 words and mask 1023.
    const std::size_t points =
        std::bit_ceil(std::max<std::size_t>(leastPoints, static_cast<std::size_t>(sweep_) * 2));
    const std::size_t bytes = points * sizeof(std::int16_t);
    // No page is given before it is written: an idle station's backlog costs
    // the pages its few points reach.
    void* pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (pages == MAP_FAILED) throw std::bad_alloc();
    values_ = std::unique_ptr<std::int16_t[], UnmapBacklog>(static_cast<std::int16_t*>(pages),
                                                            UnmapBacklog{bytes});
    mask_ = points - 1;
}

void UnmapBacklog::operator()(std::int16_t* values) const noexcept {
    munmap(values, bytes);
}

void Backlog::AddNote(const BacklogNote& note) {
    {
        const std::lock_guard hold(notesLock_);
        notes_.push_back(note);
    }
    // Counted only after the note is queued, so whoever sees the new count finds the note.
    notesAdded_.fetch_add(1, std::memory_order_release);
}

std::optional<BacklogNote> Backlog::FirstNote() {
    const std::lock_guard hold(notesLock_);
    if (notes_.empty()) return std::nullopt;
    return notes_.front();
}

void Backlog::DropFirstNote() {
    const std::lock_guard hold(notesLock_);
    if (!notes_.empty()) notes_.pop_front();
}

std::size_t Backlog::Take(std::uint64_t& from, std::int16_t* into, std::size_t most,
                          std::uint64_t& dropped) {
    const auto sweep = static_cast<std::uint64_t>(sweep_);
    const std::uint64_t written = written_.load(std::memory_order_acquire);
    for (;;) {
        std::uint64_t at = from;
        // With 3 seismometers, from 4 and oldest 9, at becomes 10: both 4 and 10 are seismometer
        // 1's, and 6 points count as dropped.
        const std::uint64_t oldest = oldest_.load(std::memory_order_acquire);
        // The same seismometer's point of the oldest sweep kept follows the
        // points lost.
        if (at < oldest) at = oldest + (sweep - (oldest - at) % sweep) % sweep;
        const std::size_t count =
            at < written ? static_cast<std::size_t>(std::min<std::uint64_t>(most, written - at))
                         : 0;
        for (std::size_t i = 0; i < count; ++i) {
            into[i] = std::atomic_ref<std::int16_t>(values_[(at + i) & mask_])
                          .load(std::memory_order_relaxed);
        }
        std::atomic_thread_fence(std::memory_order_acquire);
        // Words the sampler wrote over while they were copied are given up.
        if (oldest_.load(std::memory_order_relaxed) > at) continue;
        // Added only once the copy has held, so a repeated pass counts no loss twice.
        dropped += at - from;
        from = at + count;
        return count;
    }
}

}  // namespace talo::acquisition
