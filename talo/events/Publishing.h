#pragma once
// Publishing a station event from the station: stamped with the conversion
// clock's time, and nothing at all done without a subscriber.

#include <utility>

#include "talo/Talo.h"
#include "talo/events/StationEvents.h"

namespace talo::events {

inline void PublishStationEvent(Talo& talo, StationEvent event) {
    if (!talo.stationEvents.HasSubscribers()) return;
    event.time_ns = talo.machine.Conversions().NowNanoseconds();
    talo.stationEvents.Publish(event);
}

// The point of seismometer s just read (PointValue), with its time.
inline void PublishPoint(Talo& talo, int seismometer, std::int16_t value) {
    if (!talo.stationEvents.TakesPoints()) return;
    talo.stationEvents.PublishPoint(
        Point{talo.machine.Conversions().NowNanoseconds(), seismometer, value});
}

}  // namespace talo::events
