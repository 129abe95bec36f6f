#pragma once
// What a running station's /metrics tell the tests (TALO_HTTP on).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace e2e {

// A sample of the station's /metrics; nothing when it is not there.
std::optional<double> Metric(const std::string& page, const std::string& name);

// The points a second the station's loop worked through from `from_s`
// seconds of its monitoring to its end, as its /metrics tell: the points
// taken less those waiting in its backlog, over its uptime, read every half
// second until it no longer answers (or `most` passed). 0 without two readings.
double LoopRate(std::uint16_t port, double from_s, std::chrono::seconds most);

}  // namespace e2e
