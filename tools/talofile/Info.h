#pragma once
// The renderings of talofile info, callable on their own (the fuzz target of
// the event-file reader renders what it reads).

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/eventformat/EventFormat.h"
#include "common/eventsummary/EventSummary.h"

namespace talofile {

// The summary of one event file: its seismometer's onset, peak and duration.
struct FileSummary {
    std::optional<eventsummary::EventSummary> summary;  // none: `none` says why
    std::string none;
    double rate_hz = 0;  // estimated from the header's start and end, whole seconds
    std::optional<eventsummary::FirstPoint> first;  // the header's whole second, as UTC
    std::string start;                              // the header's start, "14:37:00"
    std::string noVelocity;                         // why there is no velocity, when there is none
};

// The summary of `image`: its points at the rate its header's times give,
// the velocity by `sensitivity` (counts per m/s) when there is one, else
// `noVelocity` says why not.
FileSummary SummaryOf(const std::string& file, const eventformat::EventImage& image,
                      std::optional<double> sensitivity, std::string noVelocity);
// The summary's lines, after the header's words.
void PrintSummary(std::ostream& out, const FileSummary& summary);

// The header of `image` in words a person reads, and its problems, under the line `file`.
void PrintWords(std::ostream& out, const std::string& file, const eventformat::EventImage& image,
                const std::vector<std::string>& problems);
// The same as one JSON object; with `summary`, its "summary" last (null when
// there is none).
std::string JsonOf(const std::string& file, const eventformat::EventImage& image,
                   const std::vector<std::string>& problems, const FileSummary* summary = nullptr);

}  // namespace talofile
