// Station events: the subscribers' queues (order, the oldest dropped and the
// loss told, several subscribers, none at all, a consumer on its own thread),
// and the station publishing its points and events from the loop.

#include "talo/events/PointFeed.h"

#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "EventFileWords.h"
#include "acquisition/AcquisitionFixture.h"

namespace talo::events {
namespace {

Point PointNumber(std::int64_t n) {
    return Point{n * 1000, static_cast<int>(n % 3), static_cast<std::int16_t>(n - 20000)};
}

constexpr auto kBlock = static_cast<std::int64_t>(PointBlock::kPoints);

// Points `from` up to `to` of three seismometers, a microsecond apart.
void PublishNumbers(PointFeed& events, std::int64_t from, std::int64_t to) {
    for (std::int64_t n = from; n < to; ++n) events.PublishPoint(PointNumber(n), 3);
}

TEST(PointFeedTest, PointsArriveInOrderWithEveryField) {
    PointFeed events;
    auto subscription = events.Subscribe(8);
    PublishNumbers(events, 0, 5);
    events.Flush();
    for (int n = 0; n < 5; ++n) {
        const std::optional<TakenPoint> taken = subscription->TakePoint();
        ASSERT_TRUE(taken);
        EXPECT_EQ(taken->point.time_ns, n * 1000);
        EXPECT_EQ(taken->point.seismometer, n % 3);
        EXPECT_EQ(taken->point.value, n - 20000);
        EXPECT_EQ(taken->lostBefore, 0U);
    }
    EXPECT_FALSE(subscription->TakePoint());
}

// Points reach the consumer a block at a time, so that the two sides rarely
// share a cache line, but never later than a block or a second of station time.
TEST(PointFeedTest, PointsAreSeenAfterABlockOrTheirWholeSecondOrAFlush) {
    PointFeed events;
    auto subscription = events.Subscribe(4);
    auto count = [&] {
        std::int64_t taken = 0;
        while (subscription->TakePoint()) ++taken;
        return taken;
    };
    PublishNumbers(events, 0, kBlock - 1);
    EXPECT_EQ(count(), 0);
    PublishNumbers(events, kBlock - 1, kBlock);
    EXPECT_EQ(count(), kBlock) << "a full block";

    // Ten points a second from half a second on: the points of a second go
    // as its last is staged (the next falls in a later second), so that a
    // live feed has each second's points as the second ends.
    const std::int64_t base_ns = 1'500'000'000;
    constexpr std::int64_t kStep_ns = PointFeed::kPublishAfter_ns / 10;
    for (int n = 0; n < 4; ++n) events.PublishPoint(Point{base_ns + n * kStep_ns, 0, 1});
    EXPECT_EQ(count(), 0);
    events.PublishPoint(Point{base_ns + 4 * kStep_ns, 0, 1});
    EXPECT_EQ(count(), 5) << "the rest of the first second, as its last point is staged";
    for (int n = 5; n < 14; ++n) events.PublishPoint(Point{base_ns + n * kStep_ns, 0, 2});
    EXPECT_EQ(count(), 0);
    events.PublishPoint(Point{base_ns + 14 * kStep_ns, 0, 2});
    EXPECT_EQ(count(), 10) << "the next second whole";
    events.PublishPoint(Point{base_ns + 15 * kStep_ns, 0, 3});
    EXPECT_EQ(count(), 0);
    events.Flush();
    EXPECT_EQ(count(), 1);
}

// The sampler's way: a run's values, each followed by the schedule's service.
// A second's points go at the service that finds the next point due in the
// second after, not a second after the first of them.
TEST(PointFeedTest, TheSchedulesServicePublishesEachSecondAsItEnds) {
    PointFeed events;
    auto subscription = events.Subscribe(4);
    constexpr std::int64_t kStart_ns = 7'500'000'000;
    constexpr std::int64_t kInterval_ns = 10'000'000;  // 100 points/s
    events.BeginRun(kStart_ns, kInterval_ns, 0, 1);
    std::vector<int> after;  // the points after which a block came
    for (int n = 0; n < 150; ++n) {
        events.Put(static_cast<std::int16_t>(n));
        events.ScheduleServiced(kStart_ns + (n + 1) * kInterval_ns);
        bool came = false;
        while (subscription->TakePoint()) came = true;
        if (came) after.push_back(n);
    }
    // 7.99 s and 8.99 s: the last points of their seconds.
    EXPECT_EQ(after, (std::vector<int>{49, 149}));
}

// The publisher's side: a run begun with its time and interval, then values
// only. The conversion clock's services keep the run while they agree with
// it; one that does not, or a flush, ends it, and the next point begins anew.
TEST(PointFeedTest, ARunLastsWhileTheScheduleAgreesWithIt) {
    PointFeed events;
    auto subscription = events.Subscribe(4);
    constexpr std::int64_t kStart_ns = 5'000'000'000;
    constexpr double kInterval_ns = 1'000'000.0 / 3;  // 3 seismometers at 1000 points/s
    events.BeginRun(kStart_ns, kInterval_ns, 1, 3);
    for (std::int16_t n = 0; n < 6; ++n) events.Put(n);
    // The schedule's time of point 6: on the run's (to the nanosecond's rounding).
    events.ScheduleServiced(kStart_ns + 2'000'001);
    EXPECT_TRUE(events.RunOpen());
    events.Put(6);
    // Point 7 comes 5 us late: the run ends before it.
    events.ScheduleServiced(kStart_ns + 2'338'333);
    EXPECT_FALSE(events.RunOpen());
    events.BeginRun(kStart_ns + 2'338'333, kInterval_ns, 2, 3);
    events.Put(7);
    events.Flush();
    EXPECT_FALSE(events.RunOpen());

    std::vector<std::int64_t> times;
    std::vector<int> seismometers;
    while (const std::optional<TakenPoint> taken = subscription->TakePoint()) {
        EXPECT_EQ(taken->point.value, static_cast<std::int16_t>(times.size()));
        times.push_back(taken->point.time_ns);
        seismometers.push_back(taken->point.seismometer);
    }
    EXPECT_EQ(seismometers, (std::vector<int>{1, 2, 0, 1, 2, 0, 1, 2}));
    EXPECT_EQ(times, (std::vector<std::int64_t>{kStart_ns, kStart_ns + 333'333, kStart_ns + 666'667,
                                                kStart_ns + 1'000'000, kStart_ns + 1'333'333,
                                                kStart_ns + 1'666'667, kStart_ns + 2'000'000,
                                                kStart_ns + 2'338'333}));
}

TEST(PointFeedTest, ASubscriberThatFallsBehindLosesTheOldestAndIsToldHowMany) {
    PointFeed events;
    auto subscription = events.Subscribe(1);
    ASSERT_EQ(subscription->BlockCapacity(), 2U) << "two blocks at least";
    PublishNumbers(events, 0, 5 * kBlock);
    events.Flush();
    // The newest two blocks are kept; the loss comes with the first point.
    std::optional<TakenPoint> taken = subscription->TakePoint();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->point.time_ns, 3 * kBlock * 1000);
    EXPECT_EQ(taken->lostBefore, static_cast<std::uint64_t>(3 * kBlock));
    for (std::int64_t n = 3 * kBlock + 1; n < 5 * kBlock; ++n) {
        taken = subscription->TakePoint();
        ASSERT_TRUE(taken);
        ASSERT_EQ(taken->point.time_ns, n * 1000);
        ASSERT_EQ(taken->lostBefore, 0U);
    }
    EXPECT_FALSE(subscription->TakePoint());
    EXPECT_EQ(subscription->PointsLost(), static_cast<std::uint64_t>(3 * kBlock));

    // Station events: the oldest go too, and the count comes with the next.
    auto few = events.Subscribe(8, 2);
    for (const char* path : {"A\\", "B\\", "C\\"}) {
        StationEvent changed;
        changed.kind = StationEventKind::kSavePathChanged;
        changed.text = path;
        events.Publish(changed);
    }
    std::optional<TakenEvent> event = few->TakeEvent();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->event.text, "B\\");
    EXPECT_EQ(event->lostBefore, 1U);
    event = few->TakeEvent();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->event.text, "C\\");
    EXPECT_EQ(event->lostBefore, 0U);
    EXPECT_FALSE(few->TakeEvent());
}

TEST(PointFeedTest, EverySubscriberGetsEverythingAtItsOwnPace) {
    PointFeed events;
    auto fast = events.Subscribe(8);
    auto slow = events.Subscribe(2);
    PublishNumbers(events, 0, 3 * kBlock);
    events.Flush();
    StationEvent rate;
    rate.kind = StationEventKind::kRateMeasured;
    rate.rate = 99.5;
    events.Publish(rate);

    for (std::int64_t n = 0; n < 3 * kBlock; ++n) {
        const std::optional<TakenPoint> taken = fast->TakePoint();
        ASSERT_TRUE(taken);
        ASSERT_EQ(taken->point.time_ns, n * 1000);
    }
    std::optional<TakenPoint> taken = slow->TakePoint();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->point.time_ns, kBlock * 1000);
    EXPECT_EQ(taken->lostBefore, static_cast<std::uint64_t>(kBlock));
    for (auto* subscription : {fast.get(), slow.get()}) {
        const std::optional<TakenEvent> event = subscription->TakeEvent();
        ASSERT_TRUE(event);
        EXPECT_EQ(event->event.kind, StationEventKind::kRateMeasured);
        EXPECT_DOUBLE_EQ(event->event.rate, 99.5);
    }

    // One that leaves gets nothing more; the other goes on.
    events.Unsubscribe(slow);
    PublishNumbers(events, 3 * kBlock, 3 * kBlock + 1);
    events.Flush();
    EXPECT_TRUE(fast->TakePoint());
    for (std::int64_t n = kBlock + 1; n < 3 * kBlock; ++n) ASSERT_TRUE(slow->TakePoint());
    EXPECT_FALSE(slow->TakePoint());
}

TEST(PointFeedTest, WithoutSubscribersNothingIsKept) {
    PointFeed events;
    EXPECT_FALSE(events.HasSubscribers());
    PublishNumbers(events, 0, 100);
    events.Publish(StationEvent{});
    auto late = events.Subscribe(8);
    EXPECT_TRUE(events.HasSubscribers());
    EXPECT_FALSE(late->TakePoint()) << "a subscriber gets only what comes after it";
    EXPECT_FALSE(late->TakeEvent());
}

TEST(PointFeedTest, ASubscriberOfNoPointsGetsTheEventsAndCostsTheLoopNoPoint) {
    PointFeed events;
    auto eventsOnly = events.Subscribe(PointFeed::kNoPoints);
    EXPECT_TRUE(events.HasSubscribers());
    EXPECT_FALSE(events.TakesPoints()) << "the loop reads no clock and stages no point for it";
    PublishNumbers(events, 0, 100);
    events.Flush();
    StationEvent saved;
    saved.text = "saved";
    events.Publish(saved);
    EXPECT_FALSE(eventsOnly->TakePoint());
    const auto taken = eventsOnly->TakeEvent();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->event.text, "saved");

    auto withPoints = events.Subscribe(8);
    EXPECT_TRUE(events.TakesPoints());
    events.Unsubscribe(withPoints);
    EXPECT_FALSE(events.TakesPoints());
}

// A consumer on its own thread, slower than the producer at times, taking
// points one by one or a run at a time: every point it takes is newer than
// the last, and what it took and what it was told it lost add up to what was
// published.
TEST(PointFeedTest, AConsumerOnItsOwnThreadSeesOrderAndEveryLossCounted) {
    constexpr std::int64_t kPoints = 400000;
    // The smallest ring, and a larger one.
    for (const std::size_t capacity : {std::size_t{1}, std::size_t{64}}) {
        for (const bool byRuns : {false, true}) {
            PointFeed events;
            auto subscription = events.Subscribe(capacity);
            std::uint64_t taken = 0;
            std::uint64_t lost = 0;
            bool ordered = true;
            std::thread consumer([&] {
                std::int64_t last = -1;
                auto take = [&](const Point& point, std::uint64_t lostBefore) {
                    const std::int64_t n = point.time_ns / 1000;
                    if (n != last + 1 + static_cast<std::int64_t>(lostBefore)) ordered = false;
                    if (point.value != static_cast<std::int16_t>(n - 20000)) ordered = false;
                    if (point.seismometer != n % 3) ordered = false;
                    last = n;
                    ++taken;
                    lost += lostBefore;
                };
                while (last != kPoints - 1) {
                    if (byRuns) {
                        if (const std::optional<PointRun> run = subscription->TakeRun()) {
                            for (std::size_t k = 0; k < run->values.size(); ++k) {
                                take(Point{run->TimeOf(k), run->SeismometerOf(k), run->values[k]},
                                     k == 0 ? run->lostBefore : 0);
                            }
                            continue;
                        }
                    } else if (const std::optional<TakenPoint> point = subscription->TakePoint()) {
                        take(point->point, point->lostBefore);
                        continue;
                    }
                    std::this_thread::yield();
                }
            });
            PublishNumbers(events, 0, kPoints);
            events.Flush();
            consumer.join();
            const std::string ring = "ring of " + std::to_string(capacity) + " blocks" +
                                     (byRuns ? ", by runs" : ", by points");
            EXPECT_TRUE(ordered) << ring;
            EXPECT_EQ(taken + lost, static_cast<std::uint64_t>(kPoints)) << ring;
            EXPECT_EQ(subscription->PointsLost(), lost) << ring;
        }
    }
}

// The station publishes every point of every seismometer with the conversion
// clock's time, and the saved event with its files: the points equal those in
// the files.
TEST(PointFeedTest, TheLoopPublishesEveryPointWithItsTimeAndTheSavedEvent) {
    talo_test::AcquisitionStation station(OperatingModeCode::kRandom);
    station.UseSeismometers(3);
    station.talo.acquisition.eventBudget = 1;
    station.talo.settings.AlarmLevel = 0;
    station.talo.settings.BeepOnFileSave = "ALARM";
    auto subscription = station.talo.pointFeed.Subscribe(std::size_t{1} << 14);
    ASSERT_EQ(station.Run(), 0);

    std::vector<std::vector<std::int16_t>> values(3);
    std::vector<std::int64_t> times;
    bool inTurn = true;
    int expected = 0;
    while (const std::optional<TakenPoint> taken = subscription->TakePoint()) {
        EXPECT_EQ(taken->lostBefore, 0U);
        if (taken->point.seismometer != expected) inTurn = false;
        expected = (expected + 1) % 3;
        values[static_cast<std::size_t>(taken->point.seismometer)].push_back(taken->point.value);
        times.push_back(taken->point.time_ns);
    }
    EXPECT_TRUE(inTurn);
    // At 100 conversions per second from 14:37:00 on the virtual clock, the
    // n-th point (counting from 1) is due n / 100 s after the start.
    ASSERT_EQ(times.size(), 3U * (kSampleArraySize - kHeaderWords));
    for (std::size_t n = 1; n < times.size(); ++n) {
        ASSERT_EQ(times[n] - times[n - 1], 10'000'000) << "point " << n;
    }
    EXPECT_EQ(times[0] % (std::int64_t{86400} * 1'000'000'000),
              (std::int64_t{14} * 3600 + 37 * 60) * 1'000'000'000 + 10'000'000);

    const std::vector<std::string> files = station.SavedFiles();
    ASSERT_EQ(files.size(), 3U);
    // The rate shown at the swap of halves, the save, then the alarm for it.
    std::optional<TakenEvent> saved;
    std::vector<StationEventKind> kinds;
    while (std::optional<TakenEvent> event = subscription->TakeEvent()) {
        kinds.push_back(event->event.kind);
        if (event->event.kind == StationEventKind::kEventSaved) saved = std::move(event);
    }
    EXPECT_EQ(kinds, (std::vector<StationEventKind>{StationEventKind::kRateMeasured,
                                                    StationEventKind::kEventSaved,
                                                    StationEventKind::kAlarmStarted}));
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->event.files.size(), 3U);
    for (std::size_t s = 0; s < 3; ++s) {
        EXPECT_EQ(station.talo.machine.GetFiles().Resolve(saved->event.files[s]).string(),
                  files[s]);
        const std::vector<std::int16_t> words = test_support::ReadEventFileWords(files[s]);
        const std::vector<std::int16_t> recorded(words.begin() + kHeaderWords, words.end());
        EXPECT_EQ(recorded, values[s]) << "seismometer " << s;
    }
}

}  // namespace
}  // namespace talo::events
