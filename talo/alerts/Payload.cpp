/*
 * Turns a station event into the facts an alert carries, once as JSON and once as environment
 * variables. StationEventPayload fills the plain fields first and builds the JSON from them;
 * EventEnvironment later reads the plain fields alone.
 */
#include "talo/alerts/Payload.h"

#include <cstdio>

#include <boost/json.hpp>

#include "common/eventexport/ExportTrace.h"
#include "common/json/Json.h"

namespace talo::alerts {

namespace {

constexpr int kPeakDigits = 10;  // as /api/events tells a peak
constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;

// Division in C++ rounds toward zero, so times before zero are shifted to round down: -1 ns falls
// in second -1, not 0.
std::string ClockText(std::int64_t clock_ns) {
    const std::int64_t seconds =
        clock_ns >= 0 ? clock_ns / kNanosecondsPerSecond
                      : (clock_ns - kNanosecondsPerSecond + 1) / kNanosecondsPerSecond;
    const eventexport::CivilTime t = eventexport::CivilFromSeconds(seconds);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return text;
}

// A file's name without its folder, by DOS's separators and the host's.
std::string BaseName(const std::string& path) {
    // The colon counts too, so "C:A.DAT" gives "A.DAT"; a path that ends in a separator gives an
    // empty name.
    const std::size_t slash = path.find_last_of("\\/:");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

AlertPayload StationEventPayload(const events::StationEvent& event) {
    AlertPayload payload;
    // Whatever is not pending is told as saved.
    payload.kind = event.kind == events::StationEventKind::kEventPending ? "pending" : "saved";
    payload.time = ClockText(event.time_ns);
    payload.peak_percent = event.peak;
    payload.files = event.files;
    if (!event.files.empty()) payload.name = BaseName(event.files.front());
    if (event.kind == events::StationEventKind::kEventPending) payload.trigger = event.text;
    boost::json::object json;
    json["kind"] = payload.kind;
    json["name"] = common::StationText(payload.name);
    json["time"] = payload.time;
    json["peakPercent"] = common::SignificantNumber(payload.peak_percent, kPeakDigits);
    // Present even without files, as an empty array. It is filled before "trigger" is added,
    // because a new key may move the object's values and leave this reference dangling.
    boost::json::array& files = json["files"].emplace_array();
    for (const std::string& file : event.files) {
        files.push_back(boost::json::object{{"name", common::StationText(BaseName(file))}});
    }
    if (!payload.trigger.empty()) json["trigger"] = common::StationText(payload.trigger);
    payload.json = common::JsonText(json);
    return payload;
}

std::vector<std::string> EventEnvironment(const AlertPayload& payload) {
    std::string files;
    // A line break goes between files only, so a single file stands without one.
    for (const std::string& file : payload.files) files += (files.empty() ? "" : "\n") + file;
    char peak[32];
    // Ten significant digits, the same as kPeakDigits gives the JSON.
    std::snprintf(peak, sizeof peak, "%.10g", payload.peak_percent);
    // Each variable is set even when its value is empty; in ChildEnvironment it then still
    // replaces one of that name in the station's own environment.
    return {"TALO_EVENT_KIND=" + payload.kind,
            "TALO_EVENT_NAME=" + payload.name,
            "TALO_EVENT_TIME=" + payload.time,
            std::string("TALO_EVENT_PEAK=") + peak,
            "TALO_EVENT_FILES=" + files,
            "TALO_EVENT_TRIGGER=" + payload.trigger,
            "TALO_EVENT_ONSET=" + payload.onset,
            "TALO_EVENT_DURATION=" + payload.duration,
            "TALO_EVENT_PEAK_VELOCITY=" + payload.peakVelocity};
}

}  // namespace talo::alerts
