#pragma once
// Publishing a station event from the station: stamped with the conversion
// clock's time, and nothing at all done without a subscriber. (The loop
// publishes its points itself, AcquisitionLoop.cpp.)

#include <utility>

#include "talo/events/StationEvents.h"
#include "talo/state/Talo.h"

namespace talo::events {

inline void PublishStationEvent(Talo& talo, StationEvent event) {
    if (!talo.stationEvents.HasSubscribers()) return;
    event.time_ns = talo.machine.Conversions().NowNanoseconds();
    talo.stationEvents.Publish(event);
}

}  // namespace talo::events
