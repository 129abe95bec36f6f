// Station events: the subscribers' queues (order, the oldest dropped and the
// loss told, several subscribers, none at all, a consumer on its own thread),
// and the station publishing its points and events from the loop.

#include "talo/events/StationEvents.h"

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

TEST(StationEventsTest, PointsArriveInOrderWithEveryField) {
    StationEvents events;
    auto subscription = events.Subscribe(8);
    for (int n = 0; n < 5; ++n) events.PublishPoint(PointNumber(n));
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

// Points reach the consumer in batches, so that the two sides rarely share a
// cache line, but never later than a few dozen points or 10 ms of station time.
TEST(StationEventsTest, PointsAreSeenAfterABatchOrTenMillisecondsOrAFlush) {
    StationEvents events;
    auto subscription = events.Subscribe(1024);
    auto count = [&] {
        int taken = 0;
        while (subscription->TakePoint()) ++taken;
        return taken;
    };
    const auto batch = static_cast<int>(StationEvents::kPublishEvery);
    events.PublishPoint(PointNumber(0));
    EXPECT_EQ(count(), 1) << "the first point at once";
    for (int n = 1; n < batch; ++n) events.PublishPoint(PointNumber(n));
    EXPECT_EQ(count(), 0);
    events.PublishPoint(PointNumber(batch));
    EXPECT_EQ(count(), batch);
    events.PublishPoint(Point{9'999'000, 0, 1});
    EXPECT_EQ(count(), 0);
    events.PublishPoint(Point{StationEvents::kPublishAfter_ns + 32'000, 0, 2});
    EXPECT_EQ(count(), 2) << "10 ms after the last publication";
    events.PublishPoint(Point{StationEvents::kPublishAfter_ns + 33'000, 0, 3});
    EXPECT_EQ(count(), 0);
    events.Flush();
    EXPECT_EQ(count(), 1);
}

TEST(StationEventsTest, ASubscriberThatFallsBehindLosesTheOldestAndIsToldHowMany) {
    StationEvents events;
    auto subscription = events.Subscribe(8);
    ASSERT_EQ(subscription->PointCapacity(), 8U);
    for (int n = 0; n < 20; ++n) events.PublishPoint(PointNumber(n));
    events.Flush();
    // The newest eight are kept: 12 to 19; the loss comes with the first.
    std::optional<TakenPoint> taken = subscription->TakePoint();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->point.time_ns, 12000);
    EXPECT_EQ(taken->lostBefore, 12U);
    for (int n = 13; n < 20; ++n) {
        taken = subscription->TakePoint();
        ASSERT_TRUE(taken);
        EXPECT_EQ(taken->point.time_ns, n * 1000);
        EXPECT_EQ(taken->lostBefore, 0U);
    }
    EXPECT_FALSE(subscription->TakePoint());
    EXPECT_EQ(subscription->PointsLost(), 12U);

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

TEST(StationEventsTest, EverySubscriberGetsEverythingAtItsOwnPace) {
    StationEvents events;
    auto fast = events.Subscribe(64);
    auto slow = events.Subscribe(4);
    for (int n = 0; n < 10; ++n) events.PublishPoint(PointNumber(n));
    events.Flush();
    StationEvent rate;
    rate.kind = StationEventKind::kRateMeasured;
    rate.rate = 99.5;
    events.Publish(rate);

    for (int n = 0; n < 10; ++n) {
        const std::optional<TakenPoint> taken = fast->TakePoint();
        ASSERT_TRUE(taken);
        EXPECT_EQ(taken->point.time_ns, n * 1000);
    }
    std::optional<TakenPoint> taken = slow->TakePoint();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->point.time_ns, 6000);
    EXPECT_EQ(taken->lostBefore, 6U);
    for (auto* subscription : {fast.get(), slow.get()}) {
        const std::optional<TakenEvent> event = subscription->TakeEvent();
        ASSERT_TRUE(event);
        EXPECT_EQ(event->event.kind, StationEventKind::kRateMeasured);
        EXPECT_DOUBLE_EQ(event->event.rate, 99.5);
    }

    // One that leaves gets nothing more; the other goes on.
    events.Unsubscribe(slow);
    events.PublishPoint(PointNumber(10));
    events.Flush();
    EXPECT_TRUE(fast->TakePoint());
    for (int n = 7; n < 10; ++n) EXPECT_TRUE(slow->TakePoint());
    EXPECT_FALSE(slow->TakePoint());
}

TEST(StationEventsTest, WithoutSubscribersNothingIsKept) {
    StationEvents events;
    EXPECT_FALSE(events.HasSubscribers());
    for (int n = 0; n < 100; ++n) events.PublishPoint(PointNumber(n));
    events.Publish(StationEvent{});
    auto late = events.Subscribe(8);
    EXPECT_TRUE(events.HasSubscribers());
    EXPECT_FALSE(late->TakePoint()) << "a subscriber gets only what comes after it";
    EXPECT_FALSE(late->TakeEvent());
}

TEST(StationEventsTest, ASubscriberOfNoPointsGetsTheEventsAndCostsTheLoopNoPoint) {
    StationEvents events;
    auto eventsOnly = events.Subscribe(StationEvents::kNoPoints);
    EXPECT_TRUE(events.HasSubscribers());
    EXPECT_FALSE(events.TakesPoints()) << "the loop reads no clock and stages no point for it";
    for (int n = 0; n < 100; ++n) events.PublishPoint(PointNumber(n));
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

// A consumer on its own thread, slower than the producer at times: every point
// it takes is newer than the last, and what it took and what it was told it
// lost add up to what was published.
TEST(StationEventsTest, AConsumerOnItsOwnThreadSeesOrderAndEveryLossCounted) {
    constexpr std::int64_t kPoints = 400000;
    // A ring smaller than a batch of publication, and a larger one.
    for (const std::size_t capacity : {std::size_t{8}, std::size_t{256}}) {
        StationEvents events;
        auto subscription = events.Subscribe(capacity);
        std::uint64_t taken = 0;
        std::uint64_t lost = 0;
        bool ordered = true;
        std::thread consumer([&] {
            std::int64_t last = -1;
            while (last != kPoints - 1) {
                const std::optional<TakenPoint> point = subscription->TakePoint();
                if (!point) {
                    std::this_thread::yield();
                    continue;
                }
                const std::int64_t n = point->point.time_ns / 1000;
                if (n != last + 1 + static_cast<std::int64_t>(point->lostBefore)) ordered = false;
                if (point->point.value != static_cast<std::int16_t>(n - 20000)) ordered = false;
                last = n;
                ++taken;
                lost += point->lostBefore;
            }
        });
        for (std::int64_t n = 0; n < kPoints; ++n) events.PublishPoint(PointNumber(n));
        events.Flush();
        consumer.join();
        EXPECT_TRUE(ordered) << "ring of " << capacity;
        EXPECT_EQ(taken + lost, static_cast<std::uint64_t>(kPoints)) << "ring of " << capacity;
        EXPECT_EQ(subscription->PointsLost(), lost);
    }
}

// The station publishes every point of every seismometer with the conversion
// clock's time, and the saved event with its files: the points equal those in
// the files.
TEST(StationEventsTest, TheLoopPublishesEveryPointWithItsTimeAndTheSavedEvent) {
    talo_test::AcquisitionStation station(OperatingModeCode::kRandom);
    station.UseSeismometers(3);
    station.talo.acquisition.eventBudget = 1;
    station.talo.settings.AlarmLevel = 0;
    station.talo.settings.BeepOnFileSave = "ALARM";
    auto subscription = station.talo.stationEvents.Subscribe(std::size_t{1} << 17);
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
