#pragma once
// What an alert tells of an event: its JSON (the on-event command's input,
// the web hooks' body) and the facts the command also gets as variables.
// The station makes it with a builder passed in at the top (program/), which
// writes the event as the web monitor's /api/events lists it; what a station
// event alone tells is the payload without one.

#include <functional>
#include <string>
#include <vector>

#include "talo/events/StationEvent.h"

namespace talo::alerts {

struct AlertPayload {
    std::string kind;         // "saved", or "pending" (the trigger fired, the recording follows)
    std::string name;         // the event's name: its first file's, without its folder; "" pending
    std::string time;         // YYYY-MM-DDTHH:MM:SS of the station's clock
    double peak_percent = 0;  // of full scale, as the status panel tells it
    std::vector<std::string> files;  // the event's files
    std::string trigger;             // pending: the trigger that fired (count, classic, ...)
    // Of the event's summary (saved only; "" when it has none): the earliest
    // onset (UTC, YYYY-MM-DDTHH:MM:SS.hhZ), the seconds above the noise, the
    // largest peak in m/s.
    std::string onset, duration, peakVelocity;
    std::string json;  // one object, UTF-8
};

// Called on the alerts' thread, once an event, with the station event as it came.
using PayloadBuilder = std::function<AlertPayload(const events::StationEvent&)>;

// What the station event tells: kind, name, time (when it was raised),
// peak and files as the log names them, and JSON of them
// {"kind","name","time","peakPercent","files"}, a pending one's with its
// "trigger" when the station names it.
AlertPayload StationEventPayload(const events::StationEvent& event);

// The on-event command's variables, NAME=VALUE: TALO_EVENT_KIND,
// TALO_EVENT_NAME, TALO_EVENT_TIME, TALO_EVENT_PEAK (per cent of full scale),
// TALO_EVENT_FILES (one a line), TALO_EVENT_TRIGGER (pending), and of the
// summary TALO_EVENT_ONSET, TALO_EVENT_DURATION and TALO_EVENT_PEAK_VELOCITY.
std::vector<std::string> EventEnvironment(const AlertPayload& payload);

}  // namespace talo::alerts
