#include "talo/web/WebState.h"

#include <utility>

namespace talo::web {

void WebState::Publish(StationSnapshot snapshot) {
    snapshot.published = true;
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
    recent_.push_front(std::move(event));
    if (recent_.size() > kRecentEvents) recent_.pop_back();
}

std::vector<WebEvent> WebState::Recent() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return {recent_.begin(), recent_.end()};
}

}  // namespace talo::web
