/*
 * Turns station events into alerts handed to slow consumers without making the event source wait.
 * One thread polls the subscription, drops the kinds that are not alerted, builds one payload per
 * event and puts it into a queue for the command and for each hook. Each queue runs its handler on
 * its own thread, so payloads are handled in order within a queue but not across queues. Stopping
 * follows the same path: the polling thread is joined first, then the queues are closed, given a
 * common deadline and, if that passes, abandoned before they are joined.
 */
#include "talo/alerts/Alerts.h"

#include <cmath>
#include <deque>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

#include "talo/events/PointFeed.h"

namespace talo::alerts {

namespace {

std::chrono::milliseconds Milliseconds(double seconds) {
    // Rounds to the nearest whole millisecond, so 2.5 s gives 2500 and anything under half a
    // millisecond gives 0.
    return std::chrono::milliseconds(std::llround(seconds * 1000));
}

}  // namespace

// One alert's way: a thread that hands each payload queued, in turn, to its
// handler; at most `capacity` wait.
class AlertQueue {
  public:
    // Called on the queue's thread, with the queue (for its waits).
    using Handler = std::function<void(const AlertPayload&, AlertQueue&)>;
    AlertQueue(std::string name, std::size_t capacity, Handler handler, NoticeSink notice)
        : name_(std::move(name)),
          capacity_(capacity),
          handler_(std::move(handler)),
          notice_(std::move(notice)) {
        // Work uses the mutex, the conditions and the flags at once, so the thread starts in the
        // body, after all members are initialised.
        thread_ = std::thread([this] { Work(); });
    }
    ~AlertQueue() { Join(); }
    AlertQueue(const AlertQueue&) = delete;
    AlertQueue& operator=(const AlertQueue&) = delete;

    // The capacity counts waiting payloads, not the one in the handler, which Work has already
    // popped: with a capacity of 8, a busy queue holds up to 9. When full, the newcomer is dropped
    // and those waiting keep their places. The notice is given after the lock is released, so a
    // slow sink does not hold up the queue's thread.
    void Put(std::shared_ptr<const AlertPayload> payload) {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            if (waiting_.size() < capacity_) {
                waiting_.push_back(std::move(payload));
                wake_.notify_all();
                return;
            }
        }
        const std::string event = payload->name.empty() ? "an event" : "event " + payload->name;
        notice_(name_ + ": " + event + " (" + payload->kind + ", " + payload->time +
                    ") dropped: " + std::to_string(capacity_) +
                    " events wait for it already (it takes longer than they come)",
                platform::Priority::kWarning);
    }
    // No more payloads: the thread ends once those queued are done.
    void Close() {
        const std::lock_guard<std::mutex> hold(lock_);
        closed_ = true;
        wake_.notify_all();
    }
    // Waits until `deadline` for the queue to be done; false when it is not.
    bool WaitDone(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock<std::mutex> hold(lock_);
        // Tests finished_ rather than an empty queue, because the last payload leaves waiting_
        // before its handler has run. A deadline already past just reports the present state.
        return done_.wait_until(hold, deadline, [this] { return finished_; });
    }
    // Drops what still waits, with a notice, and wakes a wait of the handler's.
    void Abandon() {
        // Does not wait for the thread: a handler already running must return before Work sees the
        // emptied, closed queue and ends.
        std::size_t dropped = 0;
        {
            const std::lock_guard<std::mutex> hold(lock_);
            dropped = waiting_.size();
            waiting_.clear();
            closed_ = true;
            abandoned_ = true;
            wake_.notify_all();
        }
        if (dropped > 0) {
            notice_(name_ + ": " + std::to_string(dropped) +
                        " events not alerted: the station stopped before their turn",
                    platform::Priority::kWarning);
        }
    }
    void Join() {
        Close();
        if (thread_.joinable()) thread_.join();
    }
    // The handler's wait between tries: false when the station stops, or
    // has stopped: the events queued each get their first try instead.
    bool WaitUnlessStopping(std::chrono::milliseconds time) {
        std::unique_lock<std::mutex> hold(lock_);
        // wait_for returns the predicate's value, so the negation gives true when the full time
        // has passed. A Put also signals wake_, but the predicate then sends the wait back to
        // sleep.
        return !wake_.wait_for(hold, time, [this] { return closed_ || abandoned_; });
    }

  private:
    void Work() {
        for (;;) {
            std::shared_ptr<const AlertPayload> payload;
            {
                std::unique_lock<std::mutex> hold(lock_);
                // Closing alone does not end the loop: payloads still waiting are handled first,
                // and the thread ends when the queue is both closed and empty.
                wake_.wait(hold, [this] { return closed_ || !waiting_.empty(); });
                if (waiting_.empty()) {
                    finished_ = true;
                    done_.notify_all();
                    return;
                }
                payload = std::move(waiting_.front());
                waiting_.pop_front();
            }
            // The handler runs without the lock, so Put and Close can proceed meanwhile. A
            // std::exception costs this payload its alert, and the loop goes on to the next.
            try {
                handler_(*payload, *this);
            } catch (const std::exception& failure) {
                notice_(name_ + ": " + failure.what(), platform::Priority::kWarning);
            }
        }
    }

    std::string name_;
    std::size_t capacity_;
    Handler handler_;
    NoticeSink notice_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<std::shared_ptr<const AlertPayload>> waiting_;
    bool closed_ = false;
    bool abandoned_ = false;
    bool finished_ = false;
    std::thread thread_;
};

Alerts::Alerts(AlertSetup setup, std::shared_ptr<events::Subscription> events)
    : setup_(std::move(setup)), events_(std::move(events)) {
    if (!setup_.notice) {
        setup_.notice = [](const std::string& line, platform::Priority priority) {
            platform::Notice(line, priority);
        };
    }
    if (!setup_.payload) setup_.payload = StationEventPayload;
}

Alerts::~Alerts() {
    Stop();
}

void Alerts::Say(const std::string& line, platform::Priority priority) const {
    setup_.notice(line, priority);
}

void Alerts::Start() {
    if (taker_.joinable()) return;
    const AlertSettings& settings = setup_.settings;
    if (!settings.onEvent.empty()) {
        const std::string program = settings.onEvent.front();
        // The handlers capture this and use setup_ and abandon_ from the queue's thread, so the
        // queues must be gone before those members are; Stop, called by the destructor, sees to
        // that.
        auto run = [this, program](const AlertPayload& payload, AlertQueue&) {
            CommandRun command;
            command.arguments = setup_.settings.onEvent;
            command.environment = EventEnvironment(payload);
            command.input = payload.json + "\n";
            command.limit = Milliseconds(setup_.settings.onEventTimeout_s);
            command.grace = setup_.commandGrace;
            command.abandon = &abandon_;
            const CommandEnd end = RunEventCommand(command);
            for (const auto& [line, priority] : CommandNotices(program, end, command.limit)) {
                Say(line, priority);
            }
        };
        queues_.push_back(std::make_unique<AlertQueue>("on-event command " + program,
                                                       setup_.queueCapacity, run, setup_.notice));
    }
    for (const WebhookUrl& url : settings.webhooks) {
        HookPolicy policy;
        policy.limit = Milliseconds(settings.webhookTimeout_s);
        policy.retryWaits = setup_.hookRetryWaits;
        policy.abandon = &abandon_;
        auto post = [this, url, policy](const AlertPayload& payload, AlertQueue& queue) {
            DeliverToHook(
                url, payload.json, policy,
                [&queue](std::chrono::milliseconds time) { return queue.WaitUnlessStopping(time); },
                setup_.notice);
        };
        queues_.push_back(std::make_unique<AlertQueue>("web hook " + url.shown,
                                                       setup_.queueCapacity, post, setup_.notice));
    }
    // Started last, because TakeEvents walks queues_ without a lock and the vector must not change
    // while it runs.
    taker_ = std::thread([this] { TakeEvents(); });
}

void Alerts::TakeEvents() {
    for (;;) {
        bool last = false;
        {
            std::unique_lock<std::mutex> hold(lock_);
            wake_.wait_for(hold, setup_.takePeriod, [this] { return stopping_; });
            // Read before the events are drained, so a stop request still gets one full pass: an
            // event published just before Stop is taken in that pass, and then the loop ends.
            last = stopping_;
        }
        while (std::optional<events::TakenEvent> taken =
                   events_ ? events_->TakeEvent() : std::nullopt) {
            // Reported before the kind is tested, so a loss is told even when the event that
            // carries it raises no alert.
            if (taken->lostBefore > 0) {
                Say("alerts: " + std::to_string(taken->lostBefore) +
                        " station events lost before this one (the alerts fell behind)",
                    platform::Priority::kWarning);
            }
            const events::StationEvent& event = taken->event;
            const bool pending = event.kind == events::StationEventKind::kEventPending;
            // With onPending set, an event that becomes pending and is later saved is alerted
            // twice, once for each kind.
            if (event.kind != events::StationEventKind::kEventSaved &&
                !(pending && setup_.settings.onPending)) {
                continue;
            }
            std::shared_ptr<const AlertPayload> payload;
            try {
                payload = std::make_shared<const AlertPayload>(setup_.payload(event));
            } catch (const std::exception& failure) {
                Say(std::string("alerts: the event's summary could not be made (") +
                        failure.what() + "); the alerts tell what the station event holds",
                    platform::Priority::kWarning);
                payload = std::make_shared<const AlertPayload>(StationEventPayload(event));
            }
            // All queues share the one immutable payload, which lives until the last handler lets
            // go of it.
            for (const auto& queue : queues_) queue->Put(payload);
        }
        if (last) return;
    }
}

void Alerts::Stop() {
    {
        const std::lock_guard<std::mutex> hold(lock_);
        if (stopping_) return;
        stopping_ = true;
        wake_.notify_all();
    }
    // The taker must end before the queues close, since its last pass may still put payloads into
    // them.
    if (taker_.joinable()) taker_.join();
    for (const auto& queue : queues_) queue->Close();
    // One deadline serves all queues, which were all closed beforehand and so finish side by side:
    // with a grace of 5 s the whole wait is about 5 s, not 5 s for each.
    const auto deadline = std::chrono::steady_clock::now() + setup_.stopGrace;
    bool allDone = true;
    for (const auto& queue : queues_) allDone = queue->WaitDone(deadline) && allDone;
    if (!allDone) {
        // Tells a running command or post to give up, while Abandon below empties the queues and
        // ends waits between tries.
        abandon_ = true;
        for (const auto& queue : queues_) queue->Abandon();
    }
    // Destroying a queue joins its thread, so this blocks until each handler has returned.
    queues_.clear();
}

}  // namespace talo::alerts
