/*
 * Hands state between two threads under one mutex: snapshots replace one another, while noted
 * events feed both a bounded newest-first list and a running tally of saves.
 */
#include "talo/web/WebState.h"

#include <utility>

namespace talo::web {

void WebState::Publish(StationSnapshot snapshot) {
    snapshot.published = true;
    // Cleared before the lock is taken, so a request arriving while the snapshot is being stored
    // stays set and brings another.
    wanted_.store(false, std::memory_order_relaxed);
    const std::lock_guard<std::mutex> hold(lock_);
    snapshot_ = std::move(snapshot);
}

StationSnapshot WebState::Snapshot() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return snapshot_;
}

void WebState::Note(WebEvent event) {
    const std::lock_guard<std::mutex> hold(lock_);
    if (event.kind == "saved") {
        ++saved_.count;
        saved_.last_ns = event.time_ns;
    }
    recent_.push_front(std::move(event));
    if (recent_.size() > kRecentEvents) recent_.pop_back();
}

WebState::SavedEvents WebState::Saved() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return saved_;
}

std::vector<WebEvent> WebState::Recent() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return {recent_.begin(), recent_.end()};
}

}  // namespace talo::web
