#pragma once
// A station event: something the station did that others act on. Raised on
// the station's thread and handed to the listeners there (events/Dispatcher.h);
// the kinds up to kSavePathChanged also go on through the point feed to the
// other threads (events/PointFeed.h).

#include <cstdint>
#include <string>
#include <vector>

namespace talo::events {

enum class StationEventKind : std::uint8_t {
    kEventSaved,       // files: the saved event's files as the log names them; peak
    kEventPending,     // an event is pending: the trigger fired; its recording follows
    kAlarmStarted,     // the alarm (or the beep) for a saved event or an immediate alarm
    kRateMeasured,     // rate: the sampling rate the station shows, points per second
    kSavePathChanged,  // text: the new save path
    // The station's thread only:
    kMonitoringStarted,   // the conversion clock runs and the loop begins
    kConversionsChanged,  // the conversions per data point changed (F3)
};

// Whether the other threads hear of events of this kind.
inline bool IsFedToOtherThreads(StationEventKind kind) {
    return kind <= StationEventKind::kSavePathChanged;
}

struct StationEvent {
    StationEventKind kind = StationEventKind::kEventSaved;
    std::int64_t time_ns = 0;  // stamped when raised, on the conversion clock
    std::vector<std::string> files;
    double rate = 0;
    double peak = 0;  // kEventSaved: the event's peak in per cent of full scale
    std::string text;
};

}  // namespace talo::events
