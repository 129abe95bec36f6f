#pragma once
// The web monitor's /metrics: the station's figures in Prometheus's text
// exposition format 0.0.4, as `promtool check metrics` reads it. Names follow
// Prometheus's conventions: the talo_ prefix, the base unit in the name
// (_seconds, _bytes, _hertz), _total for a counter; each family has its HELP
// and TYPE lines. A pure function of what the station published and what the
// server counted: counters count from the start of the run (the events from
// the web monitor's start), so a restart begins them at 0, as Prometheus
// expects of a counter.
//
//   talo_conversion_rate_hertz            the schedule's conversions a second
//   talo_sampling_rate_hertz              points a second, as the panel measures them
//   talo_points_taken_total               points taken, every seismometer's
//   talo_backlog_points, _capacity_points points the loop has yet to work through
//   talo_backlog_dropped_points_total     the oldest dropped for the bound
//   talo_events_saved_total               events saved
//   talo_last_event_timestamp_seconds     the newest event's time, UTC
//   talo_disk_free_bytes, _size_bytes     of the event folder and the archive's
//   talo_archive_records_written_total    records written to the day files
//   talo_archive_records_dropped_total    records the disk refused
//   talo_record_feed_points_lost_total    points the record feed fell behind on
//   talo_seedlink_clients                 SeedLink clients connected
//   talo_seedlink_records_sent_total      records sent to them
//   talo_http_connections                 web connections open
//   talo_http_requests_total              web requests answered
//   talo_clock_synchronised               1 while the clock is synchronised
//   talo_clock_estimated_error_seconds    the kernel's estimated error
//   talo_uptime_seconds                   real seconds since monitoring began
//
// A figure the station does not have (no archive, no event yet, unpaced) has
// its HELP and TYPE and no sample.

#include <string>

#include "talo/web/JsonApi.h"
#include "talo/web/WebState.h"

namespace talo::web {

inline constexpr const char* kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

std::string MetricsText(const StationSnapshot& station, const ServiceFacts& facts);

}  // namespace talo::web
