#include "talo/events/Dispatcher.h"

#include <utility>

#include "talo/events/PointFeed.h"
#include "talo/state/Talo.h"

namespace talo::events {

void Dispatcher::Raise(Talo& talo, StationEvent event) {
    // The time of the loop, which does or hears of what the event tells.
    event.time_ns = talo.samplerView.LoopClock().StationNanoseconds();
    waiting_.push_back(std::move(event));
    if (dispatching_) return;
    dispatching_ = true;
    try {
        while (!waiting_.empty()) {
            const StationEvent next = std::move(waiting_.front());
            waiting_.pop_front();
            for (StationListener listener : listeners_) listener(talo, next);
        }
    } catch (...) {
        // A listener that ends the program (ProgramEnd) leaves nothing half
        // handled behind for a later event.
        waiting_.clear();
        dispatching_ = false;
        throw;
    }
    dispatching_ = false;
}

void RaiseStationEvent(Talo& talo, StationEvent event) {
    talo.dispatcher.Raise(talo, std::move(event));
}

void FeedToOtherThreads(Talo& talo, const StationEvent& event) {
    if (!IsFedToOtherThreads(event.kind) || !talo.pointFeed.HasSubscribers()) return;
    talo.pointFeed.Publish(event);
}

}  // namespace talo::events
