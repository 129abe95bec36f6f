#pragma once
// The summary of a saved event: for each seismometer the onset (a pick), the
// peak in counts and in ground velocity, and for the event its duration above
// the noise. The station's web monitor, its alerts and talofile info all tell
// the same summary, in the same JSON (SummaryJson).
//
// The pick. The points, less their mean, are band-passed (Butterworth) and the classic
// STA/LTA of the band-passed points finds the onset roughly: the first point where the
// ratio reaches `on`. Maeda's AIC,
//   AIC(k) = k log(var(x[0..k])) + (N - k - 1) log(var(x[k+1..N-1])),
// puts the onset at its minimum: first over the band-passed points around the rough onset
// (late by the filter's delay), then over the raw points, less their straight line, half a
// second each side of that, to the point. An onset stands out when the ratio reaches `on`
// once the long window is full and the band-passed points of the `envelope_s` from the
// onset hold `on` times the energy (mean square) of those before it; else there is none.
//
// The duration above the noise: the noise is the RMS of the band-passed points before a
// seismometer's onset (after the filter has settled), the envelope the RMS over
// `envelope_s` ending at each point. A seismometer's event ends, after the envelope's
// peak, at the first window whose RMS is back at `endLevel` times the noise: at that
// window's first point. The event's duration runs from the earliest onset to the latest
// end; a recording that ends first leaves the duration at its end, told as not complete.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>

#include "common/stationmeta/StationMetadata.h"

namespace eventsummary {

// How the onsets are found; the defaults are kDefaultPick.
struct PickSettings {
    int order = 4;      // of the band-pass
    double low_hz = 1;  // the band (the high corner held below 0.45 of the rate)
    double high_hz = 20;
    double sta_s = 0.3;       // the short window
    double lta_s = 3;         // the long window; the file's pre-event points cover it
    double on = 4;            // the ratio at which an onset stands out
    double aicBefore_s = 2;   // the AIC's window: this much before the rough onset
    double aicAfter_s = 0.5;  // and this much after it
    double envelope_s = 1;    // the envelope's window
    double endLevel = 2;      // the end: the envelope back to this times the noise
};
inline constexpr PickSettings kDefaultPick{};

// One seismometer's recording of the event.
struct Recording {
    std::string name;                      // the file, for the summary's reader
    std::string channel;                   // the SEED channel code, or empty
    std::span<const std::int16_t> points;  // the recorded points, the first at 0 s
    int null = 0;                          // AdcValueAtZeroVolts: the peak is measured from it
    double rate_hz = 0;                    // points a second
    // Counts per m/s (the channel's sensitivity); none: no velocity.
    std::optional<double> sensitivity;
};

// The ways an onset is found.
enum class PickMethod : std::uint8_t {
    kNone,       // none stands out
    kStaLtaAic,  // STA/LTA, refined by the AIC
};
// "aic" and "none", as the JSON tells them.
std::string_view MethodName(PickMethod method);

struct SeismometerSummary {
    std::string name, channel;
    std::optional<double> onset_s;  // after the first recorded point, to 0.01 s
    PickMethod method = PickMethod::kNone;
    double ratio = 0;                        // the highest STA/LTA once the long window is full
    int peakCounts = 0;                      // the largest distance of a point from the null
    double peakAt_s = 0;                     // the first point at that distance
    std::optional<double> peakVelocity_mps;  // the peak over the sensitivity
    double noiseCounts = 0;                  // the band-passed noise before the onset, RMS
    std::optional<double> end_s;  // the envelope back at the noise; none: not in the recording
    double recorded_s = 0;        // the recording's length: its points over the rate
    double rate_hz = 0;           // the recording's
};

struct EventSummary {
    std::vector<SeismometerSummary> seismometers;  // in the order of the recordings
    std::optional<double> firstOnset_s;            // the earliest
    std::optional<double> duration_s;              // from the earliest onset; none without one
    bool durationComplete = false;                 // the envelope fell back in the recording
};

// The index (0 to N-1) at which Maeda's AIC of `x` is least: the onset of a
// change in variance. N below 4 gives 0.
std::size_t AicMinimum(std::span<const double> x);

// The summary of one seismometer's recording: its pick, peak and end.
SeismometerSummary SummarizeRecording(const Recording& recording,
                                      const PickSettings& settings = kDefaultPick);
// The event of the seismometers' summaries: the earliest onset, the duration.
EventSummary Combine(std::vector<SeismometerSummary> seismometers);
// The summary of the recordings of one event: Combine of each one's.
EventSummary Summarize(std::span<const Recording> recordings,
                       const PickSettings& settings = kDefaultPick);

// The counts per m/s of seismometer `seismometer` (0 to 2): the sensor's
// gain (a sensitivity, or a geophone's generator constant at its flat
// frequency) times the digitiser's counts per volt, as StationXML tells it;
// none without a sensor or a digitiser in `metadata` (which may be null).
std::optional<double> VelocitySensitivity(const stationmeta::StationMetadata* metadata,
                                          int seismometer, int adcMinCounts, int adcMaxCounts);

// The time of the first recorded point, when the caller knows it.
struct FirstPoint {
    std::int64_t utc_ns = 0;  // nanoseconds since 1970 UTC
    bool exact = false;       // the archive's time; else the header's whole second
};

// The first point at `utc_s` (seconds since 1970 UTC); none for a time so far
// from 1970 (beyond the year 2200 or so, which a damaged header may give)
// that its nanoseconds and the onsets' after it would not fit.
std::optional<FirstPoint> FirstPointAt(std::int64_t utc_s, bool exact = false);

// The summary as the JSON object every output carries:
//   {"firstOnset": S|null, "duration": S|null, "durationComplete": B,
//    "times": "exact"|"whole-second"|null, "firstOnsetTime": "...Z"|null,
//    "seismometers": [{"file", "channel", "rate", "onset": S|null, "onsetTime",
//      "method": "aic"|"none", "ratio", "peakCounts", "peakAt",
//      "peakVelocity": M/S|null, "noiseCounts", "end": S|null}]}
// Seconds after the first recorded point; the times (ISO 8601, UTC, to
// 0.01 s) only with `first`.
boost::json::object SummaryJson(const EventSummary& summary, std::optional<FirstPoint> first);

// "2026-03-27T14:37:03.12Z" of `utc_ns`, to the hundredth.
std::string UtcText(std::int64_t utc_ns);

}  // namespace eventsummary
