#pragma once
// The station events on the station's thread: one ordered dispatcher hands
// each event to the station's listeners, in the fixed order they were added
// when the context was made (program/Talo.cpp): the status panel and the file
// list, the alarm, the feed to the other threads, the feeds' own start and
// restart. A new observer of the station is one listener here, not a new call
// in every place that acts.
//
// An event raised while the listeners handle another one (the alarm of a
// saved event) waits until every listener has had the first, so that every
// listener sees the events in the order they were raised.
//
// Thread rule: the station's thread only (the loop, its check points and the
// commands); the listeners run there and may block it as any command does.

#include <deque>
#include <vector>

#include "talo/events/StationEvent.h"

namespace talo {
struct Talo;
}

namespace talo::events {

using StationListener = void (*)(Talo& talo, const StationEvent& event);

class Dispatcher {
  public:
    void AddListener(StationListener listener) { listeners_.push_back(listener); }
    // Stamps the event with the conversion clock's time and hands it to every
    // listener in order (after the events raised before it, when one is
    // being handled).
    void Raise(Talo& talo, StationEvent event);

  private:
    std::vector<StationListener> listeners_;
    std::deque<StationEvent> waiting_;
    bool dispatching_ = false;
};

// Raises `event` through the context's dispatcher.
void RaiseStationEvent(Talo& talo, StationEvent event);

// The listener that hands the kinds the other threads want to the point
// feed (nothing at all without a subscriber).
void FeedToOtherThreads(Talo& talo, const StationEvent& event);

}  // namespace talo::events
