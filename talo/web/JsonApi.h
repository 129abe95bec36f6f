#pragma once
// The answers of the web monitor's read-only JSON API, as pure functions of
// what the station published and what its folders hold:
//
//   /api/station       the settings and the state (the live clock and the
//                      loop's, what holds the loop, the schedule's rate, the
//                      sampler's backlog), the SeedLink port or null
//   /api/events        the saved events, newest first: time, peak, files (a
//                      damaged file says what is wrong, and has no miniSEED
//                      and no picture), and the summary (eventsummary's JSON:
//                      onsets, peaks, duration; null when no file has one)
//   /api/events/stream the station events as they happen (server-sent
//                      events: pending, with its trigger; saved, with the
//                      event as /api/events lists it; alarm; savePath)
//   /api/events/NAME   one event file's header, every field by its name
//   /api/health        uptime, rate, disk, clients
//   /api/archive       the archive's day files, newest first
//
// /api/station also tells the clock's state ("clockState": synchronised, the
// estimated error, the timing quality the records carry).
//
// The answers are made with common/json. The texts of the station (its
// settings, its event files and their names, in the PC's code page) are told
// in UTF-8; the texts made here (clocks, kinds) are ASCII.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/object.hpp>

#include "talo/web/EventFolder.h"
#include "talo/web/WebState.h"

namespace talo::web {

struct ServiceFacts {
    double uptime_s = 0;                        // since the web monitor started, real seconds
    std::optional<std::uint16_t> seedlinkPort;  // null: no SeedLink server
    bool archiveOn = false;
    std::string network = "XX", stationCode;  // the SEED codes of the station's streams
    std::optional<std::uintmax_t> diskFreeBytes, diskTotalBytes;        // of the save folder
    std::optional<std::uintmax_t> archiveFreeBytes, archiveTotalBytes;  // of the archive's folder
    std::size_t clients = 0;                                            // connections open
    std::uint64_t requests = 0;                                         // answered so far
    // The events saved since the web monitor started, and the newest one's
    // time in UTC (the station clock less TALO_UTC_OFFSET), seconds since 1970.
    std::uint64_t eventsSaved = 0;
    std::optional<double> lastEventUtc_s;
};

std::string StationJson(const StationSnapshot& station, const ServiceFacts& facts,
                        const std::vector<WebEvent>& recent);
std::string EventsJson(const std::vector<EventEntry>& events);
// An event as /api/events lists it: time, peak, files and summary (the
// alerts tell it so too).
boost::json::object EventObject(const EventEntry& event);
// A station event as /api/station's "recent" lists it: kind, clock, and
// the files, rate or save path of its kind.
boost::json::object WebEventObject(const WebEvent& event);
// The message of /api/events/stream for a station event: "event: KIND" and
// its data, the event as "recent" lists it and, for a saved event, the
// event as /api/events lists it ("event": null when its files are not
// found); one line of JSON, a blank line after it.
std::string EventStreamMessage(const WebEvent& event, const std::optional<EventEntry>& saved);
// What a stream opens with: the browser's retry and a comment.
std::string EventStreamGreeting();
std::string EventHeaderJson(const EventFileEntry& file);
std::string HealthJson(const StationSnapshot& station, const ServiceFacts& facts);

struct DayFileEntry {
    std::string stream;  // NET.STA.LOC.CHAN
    int year = 0, day = 0;
    std::string path;  // the address under /archive/
    std::uintmax_t bytes = 0;
};
std::string ArchiveJson(const std::vector<DayFileEntry>& days);

}  // namespace talo::web
