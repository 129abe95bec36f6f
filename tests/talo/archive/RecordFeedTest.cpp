// The record feed: the station's points packed per seismometer into numbered
// 512-byte records that libmseed reads back as the series they were, a new
// series at a gap and at UTC midnight, one sequence for all streams that
// wraps and goes on from an archive, and the points it lost told.

#include "talo/archive/RecordFeed.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TemporaryFolder.h"
#include "common/miniseed/MiniSeedRecords.h"
#include "common/miniseed/RecordPacking.h"
#include "platform/ClockState.h"
#include "talo/archive/DayFiles.h"

namespace talo::archive {
namespace {

constexpr std::int64_t kDay_ns = 86'400'000'000'000;
constexpr std::int64_t kStart_ns = 1'798'070'400'000'000'000;  // 2026-12-24 00:00:00 UTC
constexpr std::int64_t kInterval_ns = 10'000'000;              // 100 Hz

struct Collected : RecordSink {
    std::vector<Record> records;
    void Take(const Record& record) override { records.push_back(record); }
};

// The same, its records counted for a look from another thread.
struct Counted : Collected {
    std::atomic<std::size_t> count{0};
    void Take(const Record& record) override {
        Collected::Take(record);
        ++count;
    }
};

FeedSetup OneStream(double rate_hz = 100) {
    FeedSetup setup;
    setup.codes = StreamCodes{"XX", "BEN", ""};
    setup.streams = {{"EHZ", rate_hz}};
    setup.idle_ms = 1;
    return setup;
}

// The points given, fed through a feed started before them; the records made.
std::vector<Record> Feed(FeedSetup setup, const std::vector<events::Point>& points) {
    events::PointFeed events;
    Collected sink;
    RecordFeed feed(events, std::move(setup));
    feed.AddSink(sink);
    feed.Start();
    for (const events::Point& point : points) events.PublishPoint(point);
    feed.Stop();
    EXPECT_EQ(feed.PointsLost(), 0U);
    EXPECT_EQ(feed.RecordsMade(), sink.records.size());
    return sink.records;
}

std::vector<char> Bytes(const std::vector<Record>& records) {
    std::vector<char> bytes;
    for (const Record& record : records)
        bytes.insert(bytes.end(), record.bytes.begin(), record.bytes.end());
    return bytes;
}

std::int32_t Sample(std::int64_t n) {
    return static_cast<std::int32_t>((n * 37) % 4096 - (n % 7) * 100 - 1000);
}

TEST(RecordFeedTest, SamplesGoIntoNumberedRecordsThatReadBackAsOneSeries) {
    std::vector<events::Point> points;
    for (std::int64_t n = 0; n < 20000; ++n) {
        points.push_back({kStart_ns + n * kInterval_ns, 0, static_cast<std::int16_t>(Sample(n))});
    }
    const std::vector<Record> records = Feed(OneStream(), points);
    ASSERT_GT(records.size(), 20U);
    int samples = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Record& record = records[i];
        EXPECT_EQ(record.sequence, i + 1);
        const std::string header(record.bytes.begin(), record.bytes.begin() + 8);
        EXPECT_EQ(header.substr(0, 6),
                  std::string(6 - std::to_string(i + 1).size(), '0') + std::to_string(i + 1));
        EXPECT_EQ(header[6], 'D');
        EXPECT_EQ(
            record.network + "." + record.station + "." + record.location + "." + record.channel,
            "XX.BEN..EHZ");
        EXPECT_DOUBLE_EQ(record.rate_hz, 100);
        EXPECT_EQ(record.start_ns, kStart_ns + samples * kInterval_ns) << i;
        EXPECT_EQ(record.end_ns, record.start_ns + (record.samples - 1) * kInterval_ns) << i;
        samples += record.samples;
    }
    EXPECT_EQ(samples, 20000);
    const miniseed::TraceGroup group = miniseed::ReadRecords(Bytes(records));
    ASSERT_EQ(group->numtraces, 1);
    const MSTrace& trace = *group->traces;
    EXPECT_EQ(miniseed::NameOf(trace), "XX.BEN..EHZ");
    EXPECT_DOUBLE_EQ(trace.samprate, 100);
    EXPECT_EQ(trace.starttime, kStart_ns / 1000);
    ASSERT_EQ(trace.numsamples, 20000);
    for (std::int64_t n = 0; n < 20000; ++n)
        ASSERT_EQ(miniseed::SampleAt(trace, n), Sample(n)) << n;
}

// Where a series ends: the traces libmseed reads back, and no record over midnight.
TEST(RecordFeedTest, AGapAStepBackAndMidnightEachStartANewSeries) {
    struct Case {
        const char* what;
        std::int64_t first_ns;
        std::int64_t jumpAfter;  // samples before the jump
        std::int64_t jump_ns;    // added to the times after it
        int traces;
    };
    const Case cases[] = {
        {"steady", kStart_ns, 0, 0, 1},
        {"within half an interval", kStart_ns, 1500, kInterval_ns * 4 / 10, 1},
        {"a gap of one second", kStart_ns, 1500, 1'000'000'000, 2},
        {"a step back", kStart_ns, 1500, -3 * kInterval_ns, 2},
        // Midnight: a record ends there partial, the next day's follows on at once.
        {"midnight", kStart_ns + kDay_ns - 1500 * kInterval_ns, 0, 0, 1},
    };
    for (const Case& c : cases) {
        std::vector<events::Point> points;
        for (std::int64_t n = 0; n < 3000; ++n) {
            const std::int64_t time =
                c.first_ns + n * kInterval_ns + (n >= c.jumpAfter ? c.jump_ns : 0);
            points.push_back({time, 0, static_cast<std::int16_t>(Sample(n))});
        }
        const std::vector<Record> records = Feed(OneStream(), points);
        for (const Record& record : records) {
            EXPECT_EQ(record.start_ns / kDay_ns, record.end_ns / kDay_ns)
                << c.what << ": a record over midnight";
        }
        const miniseed::TraceGroup group = miniseed::ReadRecords(Bytes(records));
        EXPECT_EQ(group->numtraces, c.traces) << c.what;
        std::int64_t n = 0;
        for (const MSTrace* trace = group->traces; trace != nullptr; trace = trace->next) {
            for (std::int64_t i = 0; i < trace->numsamples; ++i, ++n) {
                ASSERT_EQ(miniseed::SampleAt(*trace, i), Sample(n)) << c.what << " " << n;
            }
        }
        EXPECT_EQ(n, 3000) << c.what;
    }
    // At midnight the records of the first day end with the last sample before it.
    std::vector<events::Point> points;
    for (std::int64_t n = 0; n < 3000; ++n) {
        points.push_back({kStart_ns + kDay_ns - 1500 * kInterval_ns + n * kInterval_ns, 0, 1});
    }
    const std::vector<Record> records = Feed(OneStream(), points);
    const auto first = std::find_if(records.begin(), records.end(), [](const Record& r) {
        return r.start_ns >= kStart_ns + kDay_ns;
    });
    ASSERT_NE(first, records.begin());
    ASSERT_NE(first, records.end());
    EXPECT_EQ(first->start_ns, kStart_ns + kDay_ns);
    EXPECT_EQ((first - 1)->end_ns, kStart_ns + kDay_ns - kInterval_ns);
}

// Three streams share one sequence, in the order the records are made; the
// numbers go from 999999 to 1; the header of each has its number.
TEST(RecordFeedTest, StreamsShareOneSequenceThatWraps) {
    FeedSetup setup = OneStream(100.0 / 3);
    setup.streams = {{"SHZ", 100.0 / 3}, {"SHN", 100.0 / 3}, {"SHE", 100.0 / 3}};
    setup.lastSequence = 999'990;
    std::vector<events::Point> points;
    for (std::int64_t n = 0; n < 3 * 8000; ++n) {
        points.push_back({kStart_ns + (n + 1) * kInterval_ns, static_cast<int>(n % 3),
                          static_cast<std::int16_t>(Sample(n))});
    }
    const std::vector<Record> records = Feed(setup, points);
    ASSERT_GT(records.size(), 20U);
    std::uint32_t expected = 999'991;
    std::set<std::string> channels;
    for (const Record& record : records) {
        EXPECT_EQ(record.sequence, expected);
        EXPECT_EQ(RecordSequence(reinterpret_cast<const char*>(record.bytes.data())), expected);
        expected = NextSequence(expected);
        channels.insert(record.channel);
    }
    EXPECT_EQ(channels.size(), 3U);
    EXPECT_EQ(NextSequence(kLastSequence), 1U);
    const miniseed::TraceGroup group = miniseed::ReadRecords(Bytes(records));
    ASSERT_EQ(group->numtraces, 3);
    for (const MSTrace* trace = group->traces; trace != nullptr; trace = trace->next) {
        EXPECT_EQ(trace->numsamples, 8000) << miniseed::NameOf(*trace);
        EXPECT_NEAR(trace->samprate, 100.0 / 3, 1e-9);
    }
}

// A feed on an archive goes on after the newest number in it, also round the wrap.
TEST(RecordFeedTest, TheSequenceGoesOnFromTheArchive) {
    test_support::TemporaryFolder folder("talo-feed");
    const StreamCodes codes{"XX", "BEN", ""};
    EXPECT_FALSE(NewestSequence(folder.Path(), codes));
    struct Case {
        std::uint32_t last;  // the number before the first run's records
        int records;         // of the first run (one record a stream)
    };
    for (const Case& c : {Case{0, 3}, Case{999'997, 3}, Case{999'998, 3}}) {
        test_support::TemporaryFolder archive("talo-feed");
        FeedSetup setup = OneStream(100);
        setup.streams = {{"EHZ", 100}, {"EHN", 100}, {"EHE", 100}};
        std::vector<events::Point> points;
        for (int n = 0; n < 30; ++n) {
            points.push_back({kStart_ns + (n / 3) * kInterval_ns, n % 3, 5});
        }
        std::uint32_t last = c.last;
        for (int run = 0; run < 2; ++run) {
            setup.lastSequence =
                NewestSequence(archive.Path(), codes).value_or(run == 0 ? c.last : 0);
            events::PointFeed events;
            DayFiles files(archive.Path());
            Collected made;
            RecordFeed feed(events, setup);
            feed.AddSink(files);
            feed.AddSink(made);
            feed.Start();
            for (events::Point point : points) {
                point.time_ns += run * 60'000'000'000;
                events.PublishPoint(point);
            }
            feed.Stop();
            ASSERT_EQ(made.records.size(), 3U);
            for (const Record& record : made.records) {
                last = NextSequence(last);
                EXPECT_EQ(record.sequence, last) << c.last << " run " << run;
            }
            EXPECT_EQ(feed.LastSequence(), last);
            EXPECT_EQ(NewestSequence(archive.Path(), codes), last) << c.last << " run " << run;
        }
    }
}

TEST(RecordFeedTest, PointsLostAreCountedAndTold) {
    events::PointFeed events;
    Collected sink;
    // At 100000 points a second, every block but the last is full.
    FeedSetup setup = OneStream(100000);
    setup.ringBlocks = 2;
    RecordFeed feed(events, setup);
    feed.AddSink(sink);
    // Published before the feed takes any: all but the newest two blocks are lost.
    constexpr std::uint64_t kPoints = 1000;
    for (std::uint64_t n = 0; n < kPoints; ++n) {
        events.PublishPoint({kStart_ns + static_cast<std::int64_t>(n) * 10'000, 0, 1});
    }
    events.Flush();  // the last block, partial, out before the feed looks
    const std::uint64_t kept = events::PointBlock::kPoints + kPoints % events::PointBlock::kPoints;
    testing::internal::CaptureStderr();
    feed.Start();
    feed.Stop();
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(feed.PointsLost(), kPoints - kept);
    EXPECT_NE(told.find("archive: " + std::to_string(kPoints - kept) + " points lost"),
              std::string::npos)
        << told;
    EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
    std::uint64_t samples = 0;
    for (const Record& record : sink.records) samples += static_cast<std::uint64_t>(record.samples);
    EXPECT_EQ(samples, kept);
}

// The station's clock two hours ahead of UTC: the records are in UTC, and
// their day is the UTC day (the station's midnight is no boundary).
TEST(RecordFeedTest, TheUtcOffsetIsTakenOffTheStationsTimes) {
    FeedSetup setup = OneStream();
    setup.utcOffset_ns = 2 * 3'600'000'000'000;
    std::vector<events::Point> points;
    // From 23:00 of the station's clock (21:00 UTC) for two hours.
    const std::int64_t first = kStart_ns + kDay_ns - 3'600'000'000'000;
    for (std::int64_t n = 0; n < 2 * 3600 * 100; n += 1) {
        points.push_back({first + n * kInterval_ns, 0, static_cast<std::int16_t>(n % 100)});
    }
    const std::vector<Record> records = Feed(setup, points);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.front().start_ns, first - setup.utcOffset_ns);
    const miniseed::TraceGroup group = miniseed::ReadRecords(Bytes(records));
    EXPECT_EQ(group->numtraces, 1) << "no cut at the station's own midnight";
}

// A feed stopped without being started, stopped twice, or only destroyed
// still hands on what was published.
TEST(RecordFeedTest, EveryEndHandsOnThePartialRecords) {
    for (int way = 0; way < 3; ++way) {
        events::PointFeed events;
        Collected sink;
        {
            RecordFeed feed(events, OneStream());
            feed.AddSink(sink);
            if (way == 1) feed.Start();
            for (std::int64_t n = 0; n < 10; ++n)
                events.PublishPoint({kStart_ns + n * kInterval_ns, 0, 7});
            if (way < 2) {
                feed.Stop();
                feed.Stop();
            }
        }
        ASSERT_EQ(sink.records.size(), 1U) << way;
        EXPECT_EQ(sink.records[0].samples, 10) << way;
        EXPECT_FALSE(events.HasSubscribers()) << way;
    }
}

// Each record tells the clock's state the machine shares when it is packed:
// blockette 1001's timing quality and the "clock locked" flag; the live
// records of the same samples tell it as the 512-byte ones do.
TEST(RecordFeedTest, EveryRecordTellsTheClocksStateWhenItWasPacked) {
    struct Case {
        const char* name;
        std::optional<platform::ClockState> state;  // none: no shared state
        int quality;
        bool locked;
    };
    const std::vector<Case> cases = {
        {"synchronised within 250 us", platform::ClockState{true, 250}, 90, true},
        {"synchronised within 40 us", platform::ClockState{true, 40}, 100, true},
        {"not synchronised", platform::ClockState{false, 16'000'000}, 0, false},
        {"no state shared", std::nullopt, 0, false},
    };
    std::vector<events::Point> points;
    for (std::int64_t n = 0; n < 5000; ++n) {
        points.push_back({kStart_ns + n * kInterval_ns, 0, static_cast<std::int16_t>(Sample(n))});
    }
    for (const Case& c : cases) {
        platform::SharedClockState shared;
        FeedSetup setup = OneStream();
        if (c.state) {
            shared.Store(*c.state);
            setup.clock = &shared;
        }
        events::PointFeed events;
        Collected archived;
        Collected live;
        RecordFeed feed(events, std::move(setup));
        feed.AddSink(archived);
        feed.AddLiveSink(live);
        feed.Start();
        for (const events::Point& point : points) events.PublishPoint(point);
        feed.Stop();
        ASSERT_GT(archived.records.size(), 3U) << c.name;
        ASSERT_GT(live.records.size(), 40U) << c.name;
        std::vector<Record> records = archived.records;
        records.insert(records.end(), live.records.begin(), live.records.end());
        for (Record& record : records) {
            MSRecord* read = nullptr;
            ASSERT_EQ(
                msr_unpack(reinterpret_cast<char*>(record.bytes.data()), kRecordBytes, &read, 0, 0),
                MS_NOERROR);
            ASSERT_NE(read->Blkt1001, nullptr) << c.name;
            EXPECT_EQ(read->Blkt1001->timing_qual, c.quality) << c.name;
            EXPECT_EQ((read->fsdh->io_flags & miniseed::kClockLockedFlag) != 0, c.locked) << c.name;
            msr_free(&read);
        }
    }
}

// The live records: the same samples cut at every UTC second (a gap and a
// step back end their series as they end the 512-byte records'), numbered on
// from the first one's second, the 512-byte records the same as without them.
TEST(RecordFeedTest, LiveRecordsHoldASecondEachOfTheSameSamples) {
    constexpr std::int64_t kFirst_ns = kStart_ns + 350'000'000;  // 0.35 s into a second
    std::vector<events::Point> points;
    for (std::int64_t n = 0; n < 1500; ++n) {
        const std::int64_t jump_ns = n >= 900 ? 2'000'000'000 : n >= 400 ? -3 * kInterval_ns : 0;
        points.push_back(
            {kFirst_ns + n * kInterval_ns + jump_ns, 0, static_cast<std::int16_t>(Sample(n))});
    }
    events::PointFeed events;
    Collected archived;
    Collected live;
    FeedSetup setup = OneStream();
    setup.lastLiveNumber = 17;  // a feed before, of an earlier run's numbers
    RecordFeed feed(events, setup);
    feed.AddSink(archived);
    feed.AddLiveSink(live);
    feed.Start();
    for (const events::Point& point : points) events.PublishPoint(point);
    feed.Stop();

    EXPECT_EQ(Bytes(archived.records), Bytes(Feed(OneStream(), points)));
    ASSERT_GT(live.records.size(), 15U);
    std::uint64_t number = kStart_ns / 1'000'000'000 * kLiveNumbersPerSecond;
    for (const Record& record : live.records) {
        EXPECT_EQ(record.number, number++);
        EXPECT_EQ(record.sequence, 0U);
        EXPECT_EQ(record.start_ns / 1'000'000'000, record.end_ns / 1'000'000'000)
            << "a live record over a second's end at " << record.start_ns;
        EXPECT_EQ(record.channel, "EHZ");
    }
    EXPECT_EQ(feed.LastLiveNumber(), number - 1);
    EXPECT_EQ(live.records.front().start_ns, kFirst_ns);
    // The live records read back as the three series the samples make.
    const miniseed::TraceGroup group = miniseed::ReadRecords(Bytes(live.records));
    EXPECT_EQ(group->numtraces, 3);
    std::int64_t n = 0;
    for (const MSTrace* trace = group->traces; trace != nullptr; trace = trace->next) {
        for (std::int64_t i = 0; i < trace->numsamples; ++i, ++n) {
            ASSERT_EQ(miniseed::SampleAt(*trace, i), Sample(n)) << n;
        }
    }
    EXPECT_EQ(n, 1500);
}

// A second's live record is handed on as its last sample comes, before any
// sample of the next second; a restarted feed's numbers go on after the last.
// A feed of live records only makes no 512-byte records.
TEST(RecordFeedTest, ASecondsLiveRecordGoesAsItsLastSampleComes) {
    events::PointFeed events;
    Counted live;
    Collected none;
    FeedSetup setup = OneStream();
    setup.lastLiveNumber = kStart_ns / 1'000'000'000 * kLiveNumbersPerSecond + 5000;
    setup.liveOnly = true;
    RecordFeed feed(events, setup);
    feed.AddSink(none);
    feed.AddLiveSink(live);
    feed.Start();
    for (std::int64_t n = 0; n < 150; ++n) {
        events.PublishPoint({kStart_ns + n * kInterval_ns, 0, static_cast<std::int16_t>(n)});
    }
    // 1.49 s: the first second is whole, the next has half its samples.
    for (int wait = 0; wait < 2000 && live.count == 0; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(live.count, 1U) << "the first second, before the feed's end";
    feed.Stop();
    ASSERT_EQ(live.records.size(), 2U);
    EXPECT_EQ(live.records[0].samples, 100);
    EXPECT_EQ(live.records[0].end_ns, kStart_ns + 99 * kInterval_ns);
    EXPECT_EQ(live.records[0].number, setup.lastLiveNumber + 1);
    EXPECT_EQ(live.records[1].samples, 50) << "the rest, at the feed's end";
    EXPECT_TRUE(none.records.empty());
    EXPECT_EQ(feed.RecordsMade(), 0U);
}

}  // namespace
}  // namespace talo::archive
