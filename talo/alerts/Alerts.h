#pragma once
// The alerts of the station's events: when an event is saved (and, with
// TALO_ALERT_ON_PENDING, as soon as it is pending) the on-event command runs
// and each web hook is posted the event's JSON. The station events come
// through a point-feed subscription of the alerts' own (no points), taken on
// a thread of theirs, where the payload is built; the command and each hook
// then have a thread and a bounded queue of their own, so that a slow
// command or a hook that never answers holds up only itself, never the
// station's loop nor the other alerts. An event beyond a full queue is
// dropped with a notice.
//
// Thread rule: made, started and stopped on the station's thread; its own
// threads take the events, run the command and post the hooks. Stop lets
// what is queued finish for a while (stopGrace: each hook's first try, no
// more), then ends what still runs.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "talo/alerts/EventCommand.h"
#include "talo/alerts/Payload.h"
#include "talo/alerts/WebHook.h"
#include "talo/state/FeedSettings.h"

namespace talo::events {
class Subscription;
}

namespace talo::alerts {

struct AlertSetup {
    AlertSettings settings;
    PayloadBuilder payload;                         // none: StationEventPayload
    std::chrono::milliseconds commandGrace{2'000};  // from SIGTERM to SIGKILL
    std::vector<std::chrono::milliseconds> hookRetryWaits = HookPolicy{}.retryWaits;
    std::size_t queueCapacity = 8;              // events waiting for the command, and for each hook
    std::chrono::milliseconds takePeriod{100};  // how often the events are taken
    std::chrono::milliseconds stopGrace{5'000};
    NoticeSink notice;  // none: platform::Notice
};

class AlertQueue;

class Alerts {
  public:
    Alerts(AlertSetup setup, std::shared_ptr<events::Subscription> events);
    ~Alerts();
    Alerts(const Alerts&) = delete;
    Alerts& operator=(const Alerts&) = delete;

    void Start();
    // Takes the events left, lets the alerts queued finish within stopGrace,
    // then ends the command and the posts still running. Safe more than once.
    void Stop();
    const std::shared_ptr<events::Subscription>& Events() const { return events_; }

  private:
    void TakeEvents();
    void Say(const std::string& line, platform::Priority priority) const;

    AlertSetup setup_;
    std::shared_ptr<events::Subscription> events_;
    std::vector<std::unique_ptr<AlertQueue>> queues_;  // the command's, then a hook's each
    std::atomic<bool> abandon_{false};
    std::mutex lock_;
    std::condition_variable wake_;
    bool stopping_ = false;  // under lock_
    std::thread taker_;
};

}  // namespace talo::alerts
