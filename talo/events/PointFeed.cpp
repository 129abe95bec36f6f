/*
 * Carries points and station events from the publisher to each subscriber's own queues. Points are
 * staged in the feed under an open run, whose start, interval and seismometer order imply every
 * point's time. PublishStaged turns the staged values into one block and copies it into every ring
 * that takes points, and NextBlock copies a block out again, checks it and leaves it for TakeRun
 * or TakePoint. Lost points show as gaps in the running point number that each block carries. A
 * change of run must publish the staged values first, because their times are worked out from the
 * current run's fields.
 */
#include "talo/events/PointFeed.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/mman.h>
#include <utility>

namespace talo::events {

namespace {

constexpr std::uint64_t kByte = 0xFF;
// Places within the header's last word: 236 points starting at seismometer 1 of 3 are 236 + (1 <<
// 16) + (3 << 24). PublishStaged packs the word and NextBlock unpacks it, so the two must agree.
constexpr int kSeismometerShift = 16;
constexpr int kSeismometersShift = 24;
constexpr std::uint64_t kCountMask = 0xFFFF;

std::uint64_t DoubleBits(double value) {
    return std::bit_cast<std::uint64_t>(value);
}

}  // namespace

Subscription::Subscription(std::size_t blocks, std::size_t eventCapacity, std::uint64_t firstPoint)
    : nextPoint_(firstPoint), eventCapacity_(std::max<std::size_t>(1, eventCapacity)) {
    // A power of two lets Slot find a place with a mask: 200 blocks asked for become 256, and 0
    // becomes 2.
    const std::size_t ring = std::bit_ceil(std::max<std::size_t>(2, blocks));
    const std::size_t bytes = ring * PointBlock::kWords * sizeof(std::uint64_t);
    void* pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (pages == MAP_FAILED) throw std::bad_alloc();
    slots_ = std::unique_ptr<std::uint64_t[], UnmapRing>(static_cast<std::uint64_t*>(pages),
                                                         UnmapRing{bytes});
    mask_ = ring - 1;
}

// The length has to travel with the pointer, since munmap needs it and these pages did not come
// from new.
void UnmapRing::operator()(std::uint64_t* slots) const noexcept {
    munmap(slots, bytes);
}

bool Subscription::NextBlock() {
    const std::uint64_t capacity = mask_ + 1;
    for (;;) {
        std::uint64_t* slot = Slot(next_);
        const std::atomic_ref<std::uint64_t> mark(slot[PointBlock::kMarkWord]);
        // The mark block next_ has once it is complete. A fresh ring's zeroed marks are below even
        // block 0's value of 2, so an unwritten place reads as nothing new.
        const std::uint64_t whole = 2 * next_ + 2;
        const std::uint64_t before = mark.load(std::memory_order_acquire);
        if (before < whole) return false;  // not written yet, or being written
        // The header, then the words its count says the values fill.
        for (std::size_t w = 1; w < PointBlock::kValuesWord; ++w) {
            taken_.words[w] =
                std::atomic_ref<std::uint64_t>(slot[w]).load(std::memory_order_relaxed);
        }
        // The count is bounded before the copy is known to be consistent, so a header caught
        // during a rewrite cannot lead the reads past the block. Five values take (5 + 3) / 4 = 2
        // words.
        const std::size_t words =
            PointBlock::kValuesWord +
            (std::min<std::uint64_t>(taken_.words[4] & kCountMask, PointBlock::kPoints) + 3) / 4;
        for (std::size_t w = PointBlock::kValuesWord; w < words; ++w) {
            taken_.words[w] =
                std::atomic_ref<std::uint64_t>(slot[w]).load(std::memory_order_relaxed);
        }
        // Keeps the copy's relaxed loads ahead of the second look at the mark. Without it a block
        // overwritten during the copy could still appear unchanged.
        std::atomic_thread_fence(std::memory_order_acquire);
        const std::uint64_t after = mark.load(std::memory_order_relaxed);
        if (before != whole || after != whole) {
            // A block a lap (or more) later took the place, before the copy or
            // during it: the blocks from next_ to a lap before it are lost.
            next_ = (std::max(before, after) - 1) / 2 - capacity + 1;
            continue;
        }
        ++next_;
        const std::uint64_t shape = taken_.words[4];
        const std::uint64_t first = taken_.words[3];
        const auto count = static_cast<std::size_t>(
            std::min<std::uint64_t>(shape & kCountMask, PointBlock::kPoints));
        // Skipped blocks are not counted when they are skipped; the gap in point numbers tells the
        // loss. Expecting point 1000 and finding 1472 adds 472, which waits in pendingLost_ for
        // the next take.
        if (first > nextPoint_) pendingLost_ += first - nextPoint_;
        nextPoint_ = first + count;
        std::memcpy(values_.data(), &taken_.words[PointBlock::kValuesWord],
                    count * sizeof(std::int16_t));
        run_.time_ns = static_cast<std::int64_t>(taken_.words[1]);
        run_.interval_ns = std::bit_cast<double>(taken_.words[2]);
        run_.firstSeismometer = static_cast<int>((shape >> kSeismometerShift) & kByte);
        // At least 1, because SeismometerOf divides by it.
        run_.seismometers = std::max(1, static_cast<int>((shape >> kSeismometersShift) & kByte));
        run_.values = std::span<const std::int16_t>(values_.data(), count);
        runAt_ = 0;
        if (count > 0) return true;
    }
}

// Returns what TakePoint has left of the current block, or else the next block, so the two calls
// can be mixed. After two points of a run starting at seismometer 1 of 3, the rest starts at (1 +
// 2) % 3 = 0 with the third point's time.
std::optional<PointRun> Subscription::TakeRun() {
    if (runAt_ == run_.values.size() && !NextBlock()) return std::nullopt;
    PointRun rest = run_;
    if (runAt_ > 0) {
        rest.time_ns = run_.TimeOf(runAt_);
        rest.firstSeismometer = run_.SeismometerOf(runAt_);
        rest.values = run_.values.subspan(runAt_);
    }
    runAt_ = run_.values.size();
    rest.lostBefore = pendingLost_;
    lostTotal_ += pendingLost_;
    pendingLost_ = 0;
    return rest;
}

std::optional<TakenPoint> Subscription::TakePoint() {
    if (runAt_ == run_.values.size() && !NextBlock()) return std::nullopt;
    TakenPoint taken;
    taken.point.time_ns = run_.TimeOf(runAt_);
    taken.point.seismometer = run_.SeismometerOf(runAt_);
    taken.point.value = run_.values[runAt_];
    ++runAt_;
    taken.lostBefore = pendingLost_;
    lostTotal_ += pendingLost_;
    pendingLost_ = 0;
    return taken;
}

void Subscription::PutEvent(StationEvent event) {
    const std::lock_guard lock(eventsLock_);
    // A full queue gives up its oldest event, and the count of those dropped goes out with the
    // next one taken.
    if (events_.size() >= eventCapacity_) {
        events_.pop_front();
        ++eventsLost_;
    }
    events_.push_back(std::move(event));
}

std::optional<TakenEvent> Subscription::TakeEvent() {
    const std::lock_guard lock(eventsLock_);
    if (events_.empty()) return std::nullopt;
    TakenEvent taken{std::move(events_.front()), eventsLost_};
    events_.pop_front();
    eventsLost_ = 0;
    return taken;
}

std::shared_ptr<Subscription> PointFeed::Subscribe(std::size_t blocks, std::size_t eventCapacity) {
    const bool elsewhere = publishedElsewhere_.load(std::memory_order_relaxed);
    // The points staged so far belong to the subscribers there were.
    if (!elsewhere) Flush();
    // Its ring's pages are mapped before the lock: the publisher never waits for them.
    auto subscription = std::make_shared<Subscription>(blocks, eventCapacity, 0);
    {
        const std::lock_guard hold(subscribersLock_);
        // Its first point is the next the publisher publishes.
        subscription->StartAt(published_);
        if (blocks != kNoPoints) raw_.push_back(subscription.get());
        takesPoints_.store(!raw_.empty(), std::memory_order_relaxed);
    }
    subscribers_.push_back(subscription);
    return subscription;
}

void PointFeed::Unsubscribe(const std::shared_ptr<Subscription>& subscription) {
    if (!publishedElsewhere_.load(std::memory_order_relaxed)) Flush();
    {
        // raw_ holds plain pointers. The subscription leaves it under the lock before the owning
        // reference is dropped, so the publisher cannot be writing to a ring that is being freed.
        const std::lock_guard hold(subscribersLock_);
        std::erase(raw_, subscription.get());
        takesPoints_.store(!raw_.empty(), std::memory_order_relaxed);
    }
    std::erase(subscribers_, subscription);
}

void PointFeed::BeginRun(std::int64_t time_ns, double interval_ns, int seismometer,
                         int seismometers) {
    if (staged_ > 0) PublishStaged();
    runOpen_ = true;
    intervalKnown_ = true;
    runTime_ns_ = time_ns;
    runInterval_ns_ = interval_ns;
    // Limited to 255 to fit the header's byte, and to at least 1 for the modulo. The seismometer
    // is clamped afterwards because its bound depends on this result.
    runSeismometers_ = std::clamp(seismometers, 1, static_cast<int>(kByte));
    runSeismometer_ = std::clamp(seismometer, 0, runSeismometers_ - 1);
    runPoints_ = 0;
    blockSecondEnd_ns_.reset();
}

bool PointFeed::StagedSecondWhole(std::int64_t next_ns) noexcept {
    if (!blockSecondEnd_ns_) {
        const std::int64_t first_ns = RunTimeOf(runPoints_);
        // Rounds down for times before 1970 too: -1.5 s divides to -1 and is corrected to -2, so
        // its second ends at -1 s. A first point at 2.3 s gives an end of 3 s.
        const std::int64_t second =
            first_ns / kNanosecondsPerSecond - (first_ns % kNanosecondsPerSecond < 0 ? 1 : 0);
        blockSecondEnd_ns_ = (second + 1) * kNanosecondsPerSecond;
    }
    return next_ns >= *blockSecondEnd_ns_;
}

void PointFeed::PublishPoint(const Point& point, int seismometers) {
    if (!TakesPoints()) return;
    seismometers = std::max(seismometers, point.seismometer + 1);
    // Seismometers seen in the run count too: 0, 1, 2, 0 goes on a run of three.
    bool follows = runOpen_ && std::max(seismometers, runSeismometers_) == runSeismometers_ &&
                   point.seismometer == NextSeismometer();
    if (follows) {
        const std::uint64_t n = runPoints_ + staged_;
        // The second point sets the interval, and later ones must match the foretold time exactly.
        // Points at 0 and 5 ms make 10 ms the only time that continues the run. A second point
        // earlier than the first leaves the interval unknown and starts a new run.
        if (!intervalKnown_ && n == 1 && point.time_ns >= runTime_ns_) {
            runInterval_ns_ = static_cast<double>(point.time_ns - runTime_ns_);
            intervalKnown_ = true;
        }
        follows = intervalKnown_ && point.time_ns == RunTimeOf(n);
    }
    if (!follows) {
        BeginRun(point.time_ns, 0, point.seismometer, seismometers);
        intervalKnown_ = false;
    }
    Put(point.value);
    // Put may just have published a full block, leaving nothing staged. The look ahead to the next
    // point needs a known interval, since with 0 every point would seem to share one time.
    if (staged_ > 0 && (point.time_ns - RunTimeOf(runPoints_) >= kPublishAfter_ns ||
                        (intervalKnown_ && StagedSecondWhole(RunTimeOf(runPoints_ + staged_))))) {
        PublishStaged();
    }
}

void PointFeed::PublishStaged() noexcept {
    if (staged_ == 0) return;
    // The block's first seismometer follows from the points already published in the run: starting
    // at 1 of 3, after 236 points it is (1 + 236) % 3 = 0.
    const auto first =
        static_cast<std::uint64_t>((static_cast<std::uint64_t>(runSeismometer_) + runPoints_) %
                                   static_cast<std::uint64_t>(runSeismometers_));
    const std::array<std::uint64_t, PointBlock::kHeaderWords> header = {
        static_cast<std::uint64_t>(RunTimeOf(runPoints_)), DoubleBits(runInterval_ns_), published_,
        staged_ | (first << kSeismometerShift) |
            (static_cast<std::uint64_t>(runSeismometers_) << kSeismometersShift)};
    {
        const std::lock_guard hold(subscribersLock_);
        for (Subscription* subscriber : raw_) {
            subscriber->PutBlock(header, stagedValues_.data(), staged_);
        }
        published_ += staged_;
    }
    // The run goes on after a block. Moving the staged count into runPoints_ keeps RunTimeOf and
    // NextSeismometer in step, and the cached second is cleared because it belonged to the old
    // first point.
    runPoints_ += staged_;
    staged_ = 0;
    blockSecondEnd_ns_.reset();
}

void PointFeed::Flush() noexcept {
    PublishStaged();
    runOpen_ = false;
}

void PointFeed::ScheduleServiced(std::int64_t taken_ns) noexcept {
    if (!runOpen_) return;
    const std::int64_t next_ns = RunTimeOf(runPoints_ + staged_);
    // Being off by exactly 1000 ns still continues the run, in either direction; 1001 ns ends it
    // and sends out what was staged under its own times.
    if (std::llabs(taken_ns - next_ns) > kScheduleSlack_ns) {
        Flush();
    } else if (staged_ > 0 && (taken_ns - RunTimeOf(runPoints_) >= kPublishAfter_ns ||
                               StagedSecondWhole(next_ns))) {
        PublishStaged();
    }
}

void PointFeed::Publish(const StationEvent& event) {
    // Goes through subscribers_, not raw_, so that those who take only events are reached too.
    // Each gets its own copy.
    for (const auto& subscriber : subscribers_) subscriber->PutEvent(event);
}

}  // namespace talo::events
