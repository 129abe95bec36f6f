/*
 * Builds what an alert tells of a station event and connects the alerts to the station's feed.
 * StartAlerts hands over a payload call and a subscription; for each event that call runs
 * EventAlertPayload, which for a saved event reads the files, groups them and fills the payload
 * from the first group. StopAlerts takes the connection down again.
 */
#include "talo/program/Alerting.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/json/Json.h"
#include "talo/alerts/Alerts.h"
#include "talo/events/PointFeed.h"
#include "talo/program/StationFeed.h"
#include "talo/state/Talo.h"
#include "talo/web/EventFolder.h"
#include "talo/web/JsonApi.h"
#include "talo/web/WebMonitor.h"

namespace talo::program {

alerts::AlertPayload EventAlertPayload(const platform::Files& files, int fallbackMaxVolts,
                                       const events::StationEvent& event,
                                       const web::SummaryMaker& summarize) {
    // This payload is the fallback: the early returns below hand it back without the details read
    // from files.
    alerts::AlertPayload payload = alerts::StationEventPayload(event);
    if (event.kind != events::StationEventKind::kEventSaved) return payload;
    std::vector<web::EventFileEntry> entries;
    payload.files.clear();
    for (const std::string& file : event.files) {
        const std::filesystem::path path = files.Resolve(file);
        // The resolved path is kept even when the file cannot be read as an entry.
        payload.files.push_back(path.string());
        if (std::optional<web::EventFileEntry> entry =
                web::EventFolder::ReadEntry(path, fallbackMaxVolts)) {
            // Each file's summary, as the web monitor lists it: a whole file only.
            if (summarize && entry->problems.empty()) {
                web::EventFolder::Summarize(summarize, path, *entry,
                                            std::chrono::steady_clock::now());
            }
            // Moved last, because Summarize above still works on the entry.
            entries.push_back(std::move(*entry));
        }
    }
    const std::vector<web::EventEntry> grouped = web::GroupEvents(entries);
    if (grouped.empty()) return payload;
    const web::EventEntry& listed = grouped.front();
    boost::json::object json;
    // Boost.JSON objects keep insertion order, so these two come before the members copied below.
    json["kind"] = payload.kind;
    json["name"] = common::StationText(payload.name);
    for (const auto& member : web::EventObject(listed)) json[member.key()] = member.value();
    payload.time = listed.time;
    if (listed.summary) {
        char text[32];
        // The onset is an offset in seconds from the first time, so both must be known; 12.5 s
        // adds 12 500 000 000 ns.
        if (listed.summary->firstOnset_s && listed.first) {
            payload.onset = eventsummary::UtcText(
                listed.first->utc_ns +
                static_cast<std::int64_t>(std::llround(*listed.summary->firstOnset_s * 1e9)));
        }
        if (listed.summary->duration_s) {
            std::snprintf(text, sizeof text, "%.2f", *listed.summary->duration_s);
            payload.duration = text;
        }
        std::optional<double> velocity;
        for (const eventsummary::SeismometerSummary& s : listed.summary->seismometers) {
            // The optional stays empty when no seismometer has a peak, which keeps "not measured"
            // apart from a peak of zero.
            if (s.peakVelocity_mps) velocity = std::max(velocity.value_or(0), *s.peakVelocity_mps);
        }
        if (velocity) {
            // Four significant digits suit very small values: 0.000123456 gives "0.0001235".
            std::snprintf(text, sizeof text, "%.4g", *velocity);
            payload.peakVelocity = text;
        }
    }
    payload.peak_percent = listed.peakPercent.value_or(event.peak);
    payload.json = common::JsonText(json);
    return payload;
}

void StartAlerts(Talo& talo) {
    // A second call while the alerts exist changes nothing.
    if (!talo.feeds.alerts.Any() || talo.alerts) return;
    alerts::AlertSetup setup;
    setup.settings = talo.feeds.alerts;
    // The summaries as the web monitor's: the archive's exact times where it holds the points.
    auto answers = std::make_shared<const web::AnswerSettings>(
        web::AnswerSettingsOf(talo, StationIdentityOf(talo)));
    // `files` is captured by reference, so the machine must outlive the alerts. The other captures
    // are copies or shared, so later changes to the station's settings do not reach this call.
    setup.payload = [&files = talo.machine.GetFiles(), maxVolts = talo.settings.AdcValueAtMaxVolts,
                     answers,
                     stationId = talo.settings.StationID](const events::StationEvent& event) {
        return EventAlertPayload(files, maxVolts, event,
                                 web::MakeSummaryMaker(*answers, 0, stationId));
    };
    talo.alerts = std::make_unique<alerts::Alerts>(
        std::move(setup), talo.pointFeed.Subscribe(events::PointFeed::kNoPoints));
    talo.alerts->Start();
}

void StopAlerts(Talo& talo) {
    if (!talo.alerts) return;
    // The order matters: the alerts are stopped while still subscribed, and Events() needs the
    // object, so it is destroyed last. The null pointer left behind lets a repeated call return at
    // once and StartAlerts begin anew.
    talo.alerts->Stop();
    talo.pointFeed.Unsubscribe(talo.alerts->Events());
    talo.alerts.reset();
}

}  // namespace talo::program
