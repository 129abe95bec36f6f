// The backlog: the points in order, the oldest sweeps dropped beyond its
// bound with every point still its seismometer's, the notes in the order of
// their points, and a sampler and a loop on two threads.

#include "talo/acquisition/Backlog.h"

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace talo::acquisition {
namespace {

// A value that tells its point: the point's number, modulo 2^15.
std::int16_t ValueOf(std::uint64_t point) {
    return static_cast<std::int16_t>(point & 0x7FFF);
}

TEST(BacklogTest, BeyondItsBoundTheOldestSweepsGoAndEachPointStaysItsSeismometers) {
    struct Case {
        int seismometers;
        std::uint64_t put;   // points put before the loop takes
        std::uint64_t from;  // the loop's next point
    };
    // The capacity is 2^16: beyond it whole sweeps go, the oldest first.
    const Case cases[] = {
        {1, 70000, 0}, {3, 70000, 0}, {3, 70000, 1},     {3, 70000, 2},
        {2, 65536, 0}, {2, 65537, 1}, {3, 200000, 4000}, {3, 65536, 100},
    };
    for (const Case& c : cases) {
        Backlog backlog(1 << 16, c.seismometers);
        ASSERT_EQ(backlog.Capacity(), 65536U);
        for (std::uint64_t n = 0; n < c.put; ++n) backlog.Put(ValueOf(n));
        std::uint64_t from = c.from;
        std::uint64_t dropped = 0;
        std::vector<std::int16_t> taken(100);
        const std::size_t count = backlog.Take(from, taken.data(), taken.size(), dropped);
        ASSERT_EQ(count, 100U) << c.seismometers << " seismometers, " << c.put << " put";
        const std::uint64_t first = from - count;
        EXPECT_EQ(first % c.seismometers, c.from % c.seismometers) << "the same seismometer";
        EXPECT_EQ(first, c.from + dropped);
        EXPECT_LE(c.put - first, backlog.Capacity()) << "within the bound";
        if (dropped > 0) {
            EXPECT_GE(c.put - first, backlog.Capacity() - 2 * c.seismometers)
                << "no more dropped than the bound asks, " << c.put << " put";
        }
        for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(taken[i], ValueOf(first + i)) << i;
    }
}

TEST(BacklogTest, TakesWhatWasPutAndNotesComeInTheOrderOfTheirPoints) {
    Backlog backlog(1000, 3);
    BacklogNote run;
    run.kind = BacklogNote::Kind::kRun;
    run.point = 0;
    backlog.AddNote(run);
    for (std::uint64_t n = 0; n < 10; ++n) backlog.Put(ValueOf(n));
    BacklogNote report;
    report.kind = BacklogNote::Kind::kCollectFailed;
    report.point = 10;
    report.collectCode = -2;
    backlog.AddNote(report);
    EXPECT_EQ(backlog.NotesAdded(), 2U);

    std::uint64_t from = 4;
    std::uint64_t dropped = 0;
    std::int16_t taken[20] = {};
    EXPECT_EQ(backlog.Take(from, taken, 20, dropped), 6U);
    EXPECT_EQ(from, 10U);
    EXPECT_EQ(dropped, 0U);
    EXPECT_EQ(taken[0], 4);
    EXPECT_EQ(backlog.Take(from, taken, 20, dropped), 0U) << "nothing new";

    ASSERT_TRUE(backlog.FirstNote());
    EXPECT_EQ(backlog.FirstNote()->kind, BacklogNote::Kind::kRun);
    backlog.DropFirstNote();
    EXPECT_EQ(backlog.FirstNote()->point, 10U);
    EXPECT_EQ(backlog.FirstNote()->collectCode, -2);
    backlog.DropFirstNote();
    EXPECT_FALSE(backlog.FirstNote());
}

// The sampler puts on its thread, faster than the loop takes at times, so
// that the bound drops sweeps while the loop copies: every point taken is
// the right one for its number, the numbers only grow, and the seismometer
// of each stays.
TEST(BacklogTest, ASamplerAndALoopOnTwoThreadsAgreeOnEveryPoint) {
    constexpr std::uint64_t kPoints = 3'000'000;
    constexpr int kSeismometers = 3;
    Backlog backlog(1 << 16, kSeismometers);
    std::thread sampler([&] {
        for (std::uint64_t n = 0; n < kPoints; ++n) backlog.Put(ValueOf(n));
    });
    std::uint64_t from = 0;
    std::uint64_t dropped = 0;
    std::uint64_t seen = 0;
    std::vector<std::int16_t> taken(256);
    bool right = true;
    while (from < kPoints && right) {
        const std::uint64_t before = from;
        const std::size_t count = backlog.Take(from, taken.data(), taken.size(), dropped);
        const std::uint64_t first = from - count;
        right = first >= before && first % kSeismometers == before % kSeismometers;
        for (std::size_t i = 0; i < count && right; ++i) right = taken[i] == ValueOf(first + i);
        seen += count;
        // Now and then the loop is slow.
        if ((seen & 0xFFFF) < count) std::this_thread::yield();
    }
    sampler.join();
    EXPECT_TRUE(right) << "a point taken was not its number's, near point " << from;
    EXPECT_EQ(seen + dropped, kPoints);
}

}  // namespace
}  // namespace talo::acquisition
