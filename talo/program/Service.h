#pragma once
// The station as a systemd service: it tells the service manager that it is
// ready once it monitors, a line of status (monitoring or recording, the
// events saved today), that its loop still turns (the watchdog), and that it
// stops. Without a manager (no NOTIFY_SOCKET) none of it runs.
//
// The watchdog hears only from the station's check points, and only when the
// loop got on since it last heard or the machine is held on purpose (a
// prompt, a command, a dialog, a pause): a loop that stops turning falls
// silent, and systemd restarts the station. A thread of the service's own
// asks the machine for a check point four times a watchdog period.
//
// Thread rule: the station's thread, but for that thread, which only asks
// for check points (Machine::WantCheckPoint).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "platform/ClockState.h"
#include "platform/ServiceManager.h"
#include "talo/events/StationEvent.h"

namespace talo {
struct Talo;
}

namespace talo::program {

// What the status line tells.
struct ServiceFacts {
    bool recording = false;      // an event is being recorded
    int eventsToday = 0;         // saved since midnight of the station's clock
    platform::ClockState clock;  // the kernel's word on the clock, as the records tell it
};

// The status line: "monitoring, 2 events saved today, clock synchronised
// (estimated error 250 us)".
std::string ServiceStatusText(const ServiceFacts& facts);

// When the watchdog hears that the station lives: a quarter of its period at
// least after it last heard, and only when the loop's point moved since then
// or the machine is held on purpose.
class WatchdogRule {
  public:
    using Time = std::chrono::steady_clock::time_point;
    explicit WatchdogRule(std::chrono::microseconds period) : interval_(period / 4) {}

    std::chrono::microseconds Interval() const { return interval_; }
    // Whether to tell the manager now that the station is alive.
    bool Alive(Time now, std::uint64_t loopPoint, bool held);

  private:
    std::chrono::microseconds interval_;
    std::optional<Time> lastTold_;
    std::uint64_t lastPoint_ = 0;
};

// The station's side of the service, made for the run when a manager
// listens; the context owns it.
class Service {
  public:
    Service(Talo& talo, std::unique_ptr<platform::ServiceManager> manager);
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    void MonitoringStarted();
    void EventSaved();
    void Stopping();

  private:
    void Look();
    ServiceFacts Facts() const;
    void TellStatus();
    void Stall();
    void Ask(const std::stop_token& stop, std::chrono::microseconds look);

    Talo& talo_;
    std::unique_ptr<platform::ServiceManager> manager_;
    std::optional<WatchdogRule> watchdog_;
    std::optional<std::chrono::steady_clock::time_point> monitoringSince_;
    std::string told_;  // the status the manager heard last
    std::string day_;   // the station's date of eventsToday_
    int eventsToday_ = 0;
    bool stalled_ = false;
    std::condition_variable_any wake_;
    std::jthread asker_;  // last: it ends before the members it reads
};

// Connects the station to `manager`: the watch at the check points and the
// thread that asks for them. Nothing when the manager does not listen.
void StartService(Talo& talo, std::unique_ptr<platform::ServiceManager> manager);
// As a listener of the station's events: ready at the start of monitoring
// (after the feeds, which may end the start), the status at each saved event.
void FollowStationEventForService(Talo& talo, const events::StationEvent& event);
// At every end of the program: stopping, and the thread ended.
void StopService(Talo& talo);

}  // namespace talo::program
