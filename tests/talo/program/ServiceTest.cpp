// The station as a systemd service: the status line, the watchdog's rule,
// and what the service manager hears as the station starts, saves and stops.

#include "talo/program/Service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "StationFixture.h"
#include "talo/events/Dispatcher.h"
#include "talo/state/Talo.h"

namespace talo::program {
namespace {

using std::chrono::microseconds;
using Time = WatchdogRule::Time;

TEST(ServiceStatusText, SaysWhatTheStationDoesAndTheEventsOfTheDay) {
    struct Case {
        bool recording;
        int events;
        platform::ClockState clock;
        const char* text;
    };
    const Case cases[] = {
        {false,
         0,
         {true, 250},
         "monitoring, 0 events saved today, clock synchronised (estimated error 250 us)"},
        {false, 1, {false, 0}, "monitoring, 1 event saved today, clock not synchronised"},
        {true,
         2,
         {false, 16'000'000},
         "recording an event, 2 events saved today, clock not synchronised"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ServiceStatusText({c.recording, c.events, c.clock}), c.text);
    }
}

// The whole rule as one table: each step a quarter period or less after the
// last, the loop's point, whether the machine is held, and whether the
// watchdog hears "alive".
TEST(WatchdogRule, HearsOfALoopThatGotOnOrIsHeldOnPurposeAtMostFourTimesAPeriod) {
    struct Step {
        int at_ms;  // since the start
        std::uint64_t loopPoint;
        bool held;
        bool alive;
        const char* why;
    };
    const Step steps[] = {
        {0, 0, false, true, "the first look: the station has only started"},
        {100, 50, false, false, "too soon after the last"},
        {250, 100, false, true, "the loop got on"},
        {500, 100, false, false, "the loop stands still"},
        {750, 100, false, false, "still"},
        {1000, 100, true, true, "held on purpose: a prompt, a command, a dialog"},
        {1100, 100, true, false, "too soon, held or not"},
        {1250, 100, true, true, "held"},
        {1500, 101, false, true, "going again"},
        {1750, 101, false, false, "stopped: the manager will restart the station"},
        {5000, 101, false, false, "however long it waits"},
    };
    WatchdogRule rule(microseconds(1'000'000));
    EXPECT_EQ(rule.Interval(), microseconds(250'000));
    const Time start{};
    for (const Step& step : steps) {
        EXPECT_EQ(
            rule.Alive(start + std::chrono::milliseconds(step.at_ms), step.loopPoint, step.held),
            step.alive)
            << step.at_ms << " ms: " << step.why;
    }
}

// A manager that keeps what it heard, and keeps a watchdog of a microsecond
// so that every look comes late enough.
class HeardManager : public platform::ServiceManager {
  public:
    explicit HeardManager(std::vector<std::string>& heard) : heard_(heard) {}
    bool Listening() const override { return true; }
    std::optional<microseconds> WatchdogPeriod() const override { return microseconds(4); }
    void Ready(std::string_view status) override { Hear("READY " + std::string(status)); }
    void Status(std::string_view status) override { Hear("STATUS " + std::string(status)); }
    void Alive() override { Hear("WATCHDOG"); }
    void Stopping() override { Hear("STOPPING"); }

  private:
    void Hear(std::string what) { heard_.push_back(std::move(what)); }
    std::vector<std::string>& heard_;
};

events::StationEvent Event(events::StationEventKind kind) {
    events::StationEvent event;
    event.kind = kind;
    return event;
}

TEST(Service, TheManagerHearsReadyTheStatusTheWatchdogAndTheStop) {
    talo_test::Station station;
    Talo& talo = *station.talo;
    std::vector<std::string> heard;
    StartService(talo, std::make_unique<HeardManager>(heard));
    ASSERT_TRUE(talo.service);

    // The first look tells that the station lives; then only a loop that
    // gets on or a hold does (the start-up's pauses are holds).
    talo.machine.CheckPoint();
    EXPECT_EQ(heard, std::vector<std::string>{"WATCHDOG"});
    talo.machine.CheckPoint();
    EXPECT_EQ(heard.size(), 1U) << "nothing got on, nothing held: silence";
    talo.machine.PauseSeconds(1);
    ASSERT_EQ(heard.size(), 2U);
    EXPECT_EQ(heard.back(), "WATCHDOG") << "a pause holds the station on purpose";

    heard.clear();
    events::RaiseStationEvent(talo, Event(events::StationEventKind::kMonitoringStarted));
    events::RaiseStationEvent(talo, Event(events::StationEventKind::kEventSaved));
    talo.acquisition.BufferIndicator = 'Q';
    talo.machine.CheckPoint();
    talo.machine.CheckPoint();
    StopService(talo);
    EXPECT_FALSE(talo.service);
    EXPECT_EQ(
        heard,
        (std::vector<std::string>{
            "READY monitoring, 0 events saved today, clock synchronised (estimated error 0 us)",
            "STATUS monitoring, 1 event saved today, clock synchronised (estimated error 0 us)",
            "STATUS recording an event, 1 event saved today, clock synchronised (estimated error 0 "
            "us)",
            "STOPPING",
        }));
}

// Outside a service nothing is made: no thread, no check-point task.
TEST(Service, WithoutAManagerListeningTheStationIsAsEver) {
    class Deaf : public HeardManager {
      public:
        using HeardManager::HeardManager;
        bool Listening() const override { return false; }
    };
    talo_test::Station station;
    std::vector<std::string> heard;
    StartService(*station.talo, std::make_unique<Deaf>(heard));
    EXPECT_FALSE(station.talo->service);
    events::RaiseStationEvent(*station.talo, Event(events::StationEventKind::kMonitoringStarted));
    station.talo->machine.CheckPoint();
    StopService(*station.talo);
    EXPECT_TRUE(heard.empty());
}

}  // namespace
}  // namespace talo::program
