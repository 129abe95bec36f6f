// The sampler of a station on the virtual clock: the points taken while the
// machine holds the loop come to the loop afterwards in order, with the
// times they were taken at; beyond the backlog's bound the oldest are
// dropped with a notice; a converter's report on a point taken in a hold is
// shown when the loop reaches that point, and a failure that stopped the
// sampling is reported there.

#include "talo/acquisition/Sampler.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AcquisitionFixture.h"
#include "platform/ProgramEnd.h"
#include "platform/boards/DacaDevice.h"
#include "platform/boards/FixedSignal.h"
#include "platform/boards/Type3Board.h"
#include "talo/acquisition/Acquisition.h"
#include "talo/acquisition/RandomWalk.h"
#include "tests/platform/boards/FixedSignal.h"

namespace talo::acquisition {
namespace {

using talo_test::AcquisitionStation;

constexpr std::int64_t kPeriod_ns = 10'000'000;  // 100 conversions a second

// A station started as the loop starts it, by default on the virtual clock
// at 100 conversions a second; `Read` takes the loop's next point.
struct SampledStation {
    explicit SampledStation(OperatingModeCode mode, int seismometers = 1,
                            std::optional<platform::Clock> clock = std::nullopt,
                            double rate_hz = 100)
        : station(mode, {}, std::move(clock)), talo(station.talo) {
        station.UseSeismometers(seismometers);
        talo.acquisition.rateSetting = {false, rate_hz};
    }
    void Start() {
        talo.sampler.Start(talo);
        start_ns = talo.machine.GetClock().StationNanoseconds();
    }
    std::int16_t Read(int seismometer = 0) { return station.Read(seismometer); }
    std::int64_t LoopTime() const { return talo.samplerView.LoopClock().StationNanoseconds(); }

    AcquisitionStation station;
    Talo& talo;
    std::int64_t start_ns = 0;
};

TEST(SamplerTest, PointsTakenWhileTheLoopIsHeldComeAfterInOrderWithTheirTimes) {
    SampledStation s(OperatingModeCode::kRandom, 3);
    s.Start();
    // The walk of RANDOM mode from the null, one point after the other.
    RandomSource random;
    std::int16_t walk = 2048;
    const auto next = [&] { return walk = RandomWalkStep(random, walk, {2048, 0, 4095}, 1); };

    for (int n = 0; n < 9; ++n) ASSERT_EQ(s.Read(n % 3), next()) << n;
    EXPECT_EQ(s.LoopTime(), s.start_ns + 9 * kPeriod_ns) << "at the present: the machine's";
    s.talo.machine.PauseSeconds(2);  // a command holds the loop
    const SamplingFacts held = s.talo.samplerView.Facts();
    EXPECT_EQ(held.backlogPoints, 200U);
    EXPECT_EQ(held.conversionRate_hz, 100.0);
    EXPECT_EQ(held.seismometers, 3);

    // Each point as it was taken, the loop's clock at its time.
    for (int n = 9; n < 209; ++n) {
        ASSERT_EQ(s.Read(n % 3), next()) << n;
        if (n < 208) {
            ASSERT_EQ(s.LoopTime(), s.start_ns + (n + 1) * kPeriod_ns) << "point " << n;
        }
    }
    EXPECT_EQ(s.talo.samplerView.Facts().backlogPoints, 0U);
    // At the present again: the next point is taken now, at its time.
    ASSERT_EQ(s.Read(209 % 3), next());
    EXPECT_EQ(s.LoopTime(), s.start_ns + 210 * kPeriod_ns);
}

TEST(SamplerTest, BeyondTheBacklogsBoundTheOldestGoWithANoticeAndTheLoopGoesOnFromTheRest) {
    SampledStation s(OperatingModeCode::kRandom, 3);
    s.Start();
    for (int n = 0; n < 3; ++n) s.Read(n);
    const std::uint64_t capacity = s.talo.samplerView.Facts().backlogCapacity;
    EXPECT_GE(capacity, 360'000U) << "an hour at 100 a second";
    testing::internal::CaptureStderr();
    // Held for longer than the backlog holds.
    s.talo.machine.PauseSeconds(static_cast<int>(capacity / 100) + 100);
    const std::string notices = testing::internal::GetCapturedStderr();
    EXPECT_NE(notices.find("of the oldest points were dropped"), std::string::npos) << notices;
    const SamplingFacts facts = s.talo.samplerView.Facts();
    EXPECT_GE(facts.droppedPoints, 9'000U);
    EXPECT_EQ(facts.droppedPoints % 3, 0U) << "whole sweeps";
    EXPECT_LE(facts.backlogPoints, capacity);

    // The loop's next point is its seismometer's first kept, at its time.
    s.Read(0);
    const std::uint64_t first = 3 + facts.droppedPoints;
    EXPECT_EQ(s.LoopTime(), s.start_ns + static_cast<std::int64_t>(first + 1) * kPeriod_ns);
}

TEST(SamplerTest, AReportOnAPointTakenInAHoldIsShownWhenTheLoopReachesIt) {
    SampledStation s(OperatingModeCode::kNormal);
    Talo& talo = s.talo;
    talo.settings.AnalogToDigitalConverterType = 3;
    talo.slots[0].Address = 1;  // LPT1
    platform::boards::ConstantSignal signal(0.0);
    // A status bit that never changes: every COLLECT call fails.
    platform::boards::Type3Board board(talo.sampler.ConverterClock(), signal, 25'000,
                                       platform::boards::BoardFault::kStatusStuckHigh);
    const auto registration = talo.machine.GetPortBus().Register(0x378, 3, board);
    s.Start();
    s.Read();
    EXPECT_EQ(talo.machine.Tones().size(), 1U) << "taken for the loop: shown at once";
    talo.machine.PauseSeconds(1);
    EXPECT_EQ(talo.machine.Tones().size(), 1U) << "taken in the hold: not yet";
    EXPECT_EQ(talo.samplerView.Facts().backlogPoints, 100U);
    s.Read();
    EXPECT_EQ(talo.machine.Tones().size(), 2U) << "the loop reached the first";
    EXPECT_EQ(talo.machine.Screen().RowText(23).find_first_not_of(' '), std::string::npos);
}

TEST(SamplerTest, AFailureInAHoldStopsTheSamplingAndIsReportedWhereTheLoopReachesIt) {
    SampledStation s(OperatingModeCode::kNormal);
    Talo& talo = s.talo;
    talo.settings.AnalogToDigitalConverterType = 1;
    talo.slots[0].Address = 2;  // the DACA's input
    test_support::FixedSignal signal;
    platform::boards::DacaDevice device(talo.sampler.ConverterClock(), signal);
    const auto registration = talo.machine.GetDevices().Register("DAAC", device);
    s.Start();
    s.Read();
    s.Read();
    talo.machine.PauseSeconds(1);  // 100 points
    device.SetAdapterError(5);
    talo.machine.PauseSeconds(1);  // its first point fails
    EXPECT_EQ(talo.samplerView.Facts().backlogPoints, 100U) << "no point after the failure";
    for (int n = 0; n < 100; ++n) s.Read();
    EXPECT_EQ(talo.machine.Screen().RowText(23).find("IBM"), std::string::npos);
    try {
        s.Read();
        FAIL() << "the point after the failure was read";
    } catch (const platform::ProgramEnd& end) {
        EXPECT_EQ(end.status, platform::kExitNoInput) << "the report waits for a key";
    }
    EXPECT_EQ(talo.machine.Screen().RowText(23).substr(0, 27), "IBM Adapter error number  5");
}

// The local zone, set for the test's life (the real clock's station time is
// local time).
class LocalZone {
  public:
    explicit LocalZone(const char* zone) {
        if (const char* was = std::getenv("TZ")) was_ = was;
        Set(zone);
    }
    ~LocalZone() { was_ ? Set(was_->c_str()) : (unsetenv("TZ"), tzset()); }
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;
    static void Set(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }

  private:
    std::optional<std::string> was_;
};

TEST(SamplerTest, OnTheRealClockThePointsFollowAStationClockSetOnOrBack) {
    constexpr std::int64_t kHour_ns = 3'600'000'000'000;
    const LocalZone utc("UTC0");
    for (const auto& [zone, set_ns] :
         {std::pair{"<+02>-2", 2 * kHour_ns}, {"<-02>2", -2 * kHour_ns}}) {
        SCOPED_TRACE(zone);
        SampledStation s(OperatingModeCode::kRandom, 1, platform::Clock::Real(), 1000);
        s.Start();
        for (int n = 0; n < 20; ++n) s.Read();
        const auto taken_ns = [&] { return s.talo.sampler.Schedule().NowNanoseconds(); };
        const std::int64_t before_ns = taken_ns();
        LocalZone::Set(zone);  // someone sets the time of day
        // A second of points: the loop neither waits for the old time to
        // come round again nor takes the points of the hours between at once.
        for (int n = 0; n < 1000; ++n) s.Read();
        const std::int64_t station_ns = s.talo.machine.GetClock().StationNanoseconds();
        EXPECT_NEAR(static_cast<double>(taken_ns() - before_ns), static_cast<double>(set_ns), 3e9);
        EXPECT_NEAR(static_cast<double>(taken_ns()), static_cast<double>(station_ns), 0.5e9)
            << "the points' times are the station clock's";
        LocalZone::Set("UTC0");
    }
}

}  // namespace
}  // namespace talo::acquisition
