#pragma once
// The alerts in the station (TALO_ON_EVENT, TALO_WEBHOOKS): started when
// acquisition starts, after the web monitor, and stopped at every end of the
// program. What they tell of a saved event is what the web monitor's
// /api/events lists for it, built here, where both are known.

#include "platform/Files.h"
#include "talo/alerts/Payload.h"
#include "talo/events/StationEvent.h"
#include "talo/web/EventFolder.h"

namespace talo {
struct Talo;
}

namespace talo::program {

// The payload of a station event: for a saved one, its files read as the web
// monitor lists them (host paths for the command), with "kind" and "name"
// before /api/events's members; what the station event tells when they
// cannot be read, and for a pending one. On the alerts' thread: `files`
// only resolves paths, by the drives fixed at the start. Each whole file's
// summary is worked out by `summarize`, as the web monitor's.
alerts::AlertPayload EventAlertPayload(const platform::Files& files, int fallbackMaxVolts,
                                       const events::StationEvent& event,
                                       const web::SummaryMaker& summarize = {});

// Starts the alerts when TALO_ON_EVENT or TALO_WEBHOOKS is set; nothing else.
void StartAlerts(Talo& talo);
// Stops them (what is queued gets a few seconds); safe without any and more than once.
void StopAlerts(Talo& talo);

}  // namespace talo::program
