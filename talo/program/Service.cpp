/*
 * Turns the station's check points and events into messages for the service manager. The asking
 * thread only requests check points at a steady pace; each one runs Look on the station's thread,
 * which puts the sampler's loop point to the watchdog rule and sends the status line when its text
 * has changed. The start of monitoring reports ready, and each saved event raises the day's count.
 * At the end the manager is told first, and only then is the thread joined.
 */
#include "talo/program/Service.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

#include "platform/ClockWatch.h"
#include "platform/Notices.h"
#include "talo/acquisition/Sampler.h"
#include "talo/state/Talo.h"

namespace talo::program {

namespace {

using std::chrono::steady_clock;

// How often the status is looked at when no watchdog asks more often.
constexpr std::chrono::seconds kStatusLook{5};
constexpr std::chrono::milliseconds kStallStep{10};

std::string Count(int count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::string ServiceStatusText(const ServiceFacts& facts) {
    std::string text = facts.recording ? "recording an event" : "monitoring";
    text += ", " + Count(facts.eventsToday, "event", "events") + " saved today";
    text += facts.clock.synchronised
                ? ", clock synchronised (estimated error " +
                      platform::ClockErrorText(facts.clock.estimatedError_us) + ")"
                : ", clock not synchronised";
    return text;
}

// The first call is always told. With a period of 20 s the interval is 5 s: told at 0 s, a call at
// 5 s with the same point and no hold returns false and leaves lastTold_ alone, so the next call
// that sees the point moved is told at once.
bool WatchdogRule::Alive(Time now, std::uint64_t loopPoint, bool held) {
    if (lastTold_ && now - *lastTold_ < interval_) return false;
    if (lastTold_ && loopPoint == lastPoint_ && !held) return false;
    lastTold_ = now;
    lastPoint_ = loopPoint;
    return true;
}

Service::Service(Talo& talo, std::unique_ptr<platform::ServiceManager> manager)
    : talo_(talo), manager_(std::move(manager)) {
    if (const auto period = manager_->WatchdogPeriod()) watchdog_.emplace(*period);
    // The shorter of the two paces wins: a watchdog period of 8 s gives a look every 2 s, one of
    // 60 s stays at 5 s.
    const std::chrono::microseconds look =
        watchdog_ ? std::min<std::chrono::microseconds>(watchdog_->Interval(), kStatusLook)
                  : std::chrono::microseconds(kStatusLook);
    talo_.machine.SetCheckPointTask(platform::Machine::CheckPointStage::kWatch, [this] { Look(); });
    asker_ = std::jthread([this, look](std::stop_token stop) { Ask(stop, look); });
}

Service::~Service() {
    // Assigning an empty jthread requests the stop and joins. The check point task goes too, since
    // it captures `this`.
    asker_ = {};
    talo_.machine.SetCheckPointTask(platform::Machine::CheckPointStage::kWatch, {});
}

void Service::MonitoringStarted() {
    monitoringSince_ = steady_clock::now();
    // Kept as the last text told, so that the next TellStatus does not send the same line again
    // after Ready.
    told_ = ServiceStatusText(Facts());
    manager_->Ready(told_);
}

void Service::EventSaved() {
    const std::string today = talo_.samplerView.LoopClock().DateText();
    // The count restarts with the first event of a new date; day_ starts empty, so the first event
    // of a run takes this way too.
    if (today != day_) {
        day_ = today;
        eventsToday_ = 0;
    }
    ++eventsToday_;
    TellStatus();
}

void Service::Stopping() {
    asker_.request_stop();
    manager_->Stopping();
}

// At each check point: the watchdog, the status when it changed, and the
// stall of the tests.
void Service::Look() {
    // Stall runs check points from inside this one; returning here keeps them from telling the
    // watchdog anything.
    if (stalled_) return;
    const auto now = steady_clock::now();
    const bool held = talo_.machine.CurrentHold().has_value();
    if (watchdog_ && watchdog_->Alive(now, talo_.sampler.LoopPoint(), held)) manager_->Alive();
    // The watchdog is served during start-up as well, but the status and the stall wait for
    // monitoring.
    if (!monitoringSince_) return;
    TellStatus();
    const std::optional<double>& stall = talo_.feeds.stallAfter_s;
    if (stall && !held && now - *monitoringSince_ >= std::chrono::duration<double>(*stall)) {
        Stall();
    }
}

ServiceFacts Service::Facts() const {
    ServiceFacts facts;
    facts.recording = talo_.acquisition.BufferIndicator == 'Q';
    // After midnight day_ still names the old date until an event is saved, so the line shows 0
    // events meanwhile.
    const bool sameDay = talo_.samplerView.LoopClock().DateText() == day_;
    facts.eventsToday = sameDay ? eventsToday_ : 0;
    facts.clock = talo_.machine.ClockStateNow();
    return facts;
}

void Service::TellStatus() {
    std::string text = ServiceStatusText(Facts());
    if (text == told_) return;
    told_ = std::move(text);
    manager_->Status(told_);
}

// TALO_TEST_STALL: the loop stops turning here, in its check point, as a step
// that never returns would hold it. The check points still run, so that a
// signal ends the station; the watch finds no progress in them.
void Service::Stall() {
    stalled_ = true;
    platform::Notice("the loop stops turning (TALO_TEST_STALL)", platform::Priority::kWarning);
    platform::Machine& machine = talo_.machine;
    while (machine.EndSignal() == 0) {
        std::this_thread::sleep_for(kStallStep);
        machine.Poll();
        machine.CheckPointIfDue();
    }
}

// The thread's whole work: a check point asked for every `look`.
void Service::Ask(const std::stop_token& stop, std::chrono::microseconds look) {
    // Guards no data: the wait needs a lock to hold, and the predicate stays false, so it ends by
    // time or by the stop.
    std::mutex lock;
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        // Woken early only by the stop.
        wake_.wait_for(guard, stop, look, [] { return false; });
        if (stop.stop_requested()) return;
        talo_.machine.WantCheckPoint();
    }
}

void StartService(Talo& talo, std::unique_ptr<platform::ServiceManager> manager) {
    if (!manager || !manager->Listening() || talo.service) return;
    talo.service = std::make_unique<Service>(talo, std::move(manager));
}

void FollowStationEventForService(Talo& talo, const events::StationEvent& event) {
    if (!talo.service) return;
    if (event.kind == events::StationEventKind::kMonitoringStarted) {
        talo.service->MonitoringStarted();
    } else if (event.kind == events::StationEventKind::kEventSaved) {
        talo.service->EventSaved();
    }
}

void StopService(Talo& talo) {
    if (!talo.service) return;
    // Told before the reset, which waits for the thread to end.
    talo.service->Stopping();
    talo.service.reset();
}

}  // namespace talo::program
