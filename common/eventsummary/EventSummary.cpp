#include "common/eventsummary/EventSummary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include <boost/json/array.hpp>

#include "common/dsp/Butterworth.h"
#include "common/dsp/StaLta.h"
#include "common/eventexport/ExportTrace.h"
#include "common/json/Json.h"
#include "common/stationmeta/Response.h"

namespace eventsummary {

namespace {

constexpr double kHighestOfRate = 0.45;  // the band's high corner, of the rate at most
constexpr double kSettle_s = 0.5;        // the filter's start, left out of the noise
constexpr double kRefine_s = 0.5;        // the raw points' AIC: this much each side
constexpr double kHundredths = 100;
// A variance of 0 (points all alike) would give the AIC a log of 0.
constexpr double kLeastVariance = 1e-12;

std::size_t PointsOf(double seconds, double rate_hz) {
    return static_cast<std::size_t>(std::max(1.0, std::round(seconds * rate_hz)));
}

double Hundredths(double seconds) {
    return std::round(seconds * kHundredths) / kHundredths;
}

// The points less their mean, band-passed; without a band the rate allows,
// the points less their mean.
std::vector<double> BandPassed(std::span<const std::int16_t> points, double rate_hz,
                               const PickSettings& settings) {
    std::vector<double> x(points.size());
    double mean = 0;
    for (std::int16_t point : points) mean += point;
    mean /= static_cast<double>(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) x[i] = points[i] - mean;
    const double high = std::min(settings.high_hz, kHighestOfRate * rate_hz);
    if (!(settings.low_hz < high)) return x;
    std::vector<dsp::Biquad> sections;
    try {
        sections = dsp::ButterworthBandPass(settings.order, settings.low_hz, high, rate_hz);
    } catch (const std::invalid_argument&) {
        return x;
    }
    dsp::SosFilter filter(sections);
    filter.Run(x);
    return x;
}

// The points less their straight line (least squares): the last AIC's input,
// not band-passed, as the filter puts the onset late. The line takes out the
// microseism's sway, slow beside the window.
std::vector<double> Detrended(std::span<const std::int16_t> points) {
    const auto n = static_cast<double>(points.size());
    double sumX = 0, sumY = 0, sumXX = 0, sumXY = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const auto x = static_cast<double>(i);
        sumX += x;
        sumY += points[i];
        sumXX += x * x;
        sumXY += x * points[i];
    }
    const double spread = n * sumXX - sumX * sumX;
    const double slope = spread > 0 ? (n * sumXY - sumX * sumY) / spread : 0;
    const double intercept = (sumY - slope * sumX) / n;
    std::vector<double> y(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        y[i] = points[i] - intercept - slope * static_cast<double>(i);
    }
    return y;
}

double Rms(std::span<const double> x) {
    if (x.empty()) return 0;
    double sum = 0;
    for (double value : x) sum += value * value;
    return std::sqrt(sum / static_cast<double>(x.size()));
}

}  // namespace

SeismometerSummary SummarizeRecording(const Recording& recording, const PickSettings& settings) {
    SeismometerSummary told;
    told.name = recording.name;
    told.channel = recording.channel;
    const std::span<const std::int16_t> points = recording.points;
    const double rate = recording.rate_hz;
    told.rate_hz = rate;
    if (rate > 0) told.recorded_s = static_cast<double>(points.size()) / rate;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const int distance = std::abs(points[i] - recording.null);
        if (distance > told.peakCounts) {
            told.peakCounts = distance;
            told.peakAt_s = rate > 0 ? Hundredths(static_cast<double>(i) / rate) : 0;
        }
    }
    if (recording.sensitivity && *recording.sensitivity > 0) {
        told.peakVelocity_mps = told.peakCounts / *recording.sensitivity;
    }
    if (!(rate > 0) || points.size() < 4) return told;

    const std::vector<double> y = BandPassed(points, rate, settings);
    const std::size_t n = y.size();
    const std::size_t staPoints = PointsOf(settings.sta_s, rate);
    const std::size_t ltaPoints = std::max(staPoints + 1, PointsOf(settings.lta_s, rate));
    std::optional<std::size_t> rough;
    if (ltaPoints < n) {
        // The ratio of the squared points' averages.
        const std::vector<double> ratio =
            dsp::ClassicStaLta(y, static_cast<int>(staPoints), static_cast<int>(ltaPoints));
        for (std::size_t i = ltaPoints - 1; i < ratio.size(); ++i) {
            told.ratio = std::max(told.ratio, ratio[i]);
            if (!rough && ratio[i] >= settings.on) rough = i;
        }
    }
    std::size_t onset = n;
    if (rough) {
        const std::size_t from = *rough - std::min(*rough, PointsOf(settings.aicBefore_s, rate));
        const std::size_t to = std::min(n, *rough + PointsOf(settings.aicAfter_s, rate));
        // The band-passed points' AIC finds the onset in the noise, a little
        // late by the filter's delay; the raw points' AIC close around it,
        // where the microseism is a straight line, puts it on the point.
        const std::size_t coarse = from + AicMinimum(std::span(y).subspan(from, to - from));
        const std::size_t near = PointsOf(kRefine_s, rate);
        const std::size_t first = coarse - std::min(coarse, near);
        const std::size_t last = std::min(n, coarse + near);
        onset = first + AicMinimum(Detrended(points.subspan(first, last - first)));
    }
    const std::size_t window = PointsOf(settings.envelope_s, rate);
    // The noise before the onset, past the filter's start where there is room.
    auto noiseBefore = [&](std::size_t at) {
        const std::size_t settle = std::min(PointsOf(kSettle_s, rate), at / 2);
        return Rms(std::span(y).subspan(settle, at - settle));
    };
    told.noiseCounts = noiseBefore(onset);
    // A ratio that a train of spikes or a change of noise gives is no onset:
    // the window after it must hold `on` times the energy of the noise before.
    if (rough) {
        const double after = Rms(std::span(y).subspan(onset, std::min(window, n - onset)));
        if (!(after * after >= settings.on * told.noiseCounts * told.noiseCounts)) {
            rough.reset();
            onset = n;
            told.noiseCounts = noiseBefore(n);
        }
    }
    if (!rough) return told;
    told.onset_s = Hundredths(static_cast<double>(onset) / rate);
    told.method = PickMethod::kStaLtaAic;

    // The envelope: the RMS of the window ending at each point, from running sums.
    std::vector<double> envelope(n);
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sum += y[i] * y[i];
        if (i >= window) sum -= y[i - window] * y[i - window];
        envelope[i] = std::sqrt(std::max(0.0, sum) / static_cast<double>(std::min(i + 1, window)));
    }
    const auto peak =
        std::max_element(envelope.begin() + static_cast<std::ptrdiff_t>(onset), envelope.end());
    const double level = settings.endLevel * told.noiseCounts;
    const auto end = std::find_if(peak, envelope.end(), [&](double e) { return e <= level; });
    // The end is the window's first point: from there on a whole window is
    // quiet. A window that holds the onset itself ends the event at the onset.
    if (end != envelope.end()) {
        const auto at = static_cast<std::size_t>(end - envelope.begin());
        const std::size_t first = std::max(onset, at + 1 - std::min(at + 1, window));
        told.end_s = Hundredths(static_cast<double>(first) / rate);
    }
    return told;
}

namespace {

boost::json::value Seconds(std::optional<double> seconds) {
    if (!seconds) return nullptr;
    return common::FixedNumber(*seconds, 2);
}

}  // namespace

std::string_view MethodName(PickMethod method) {
    switch (method) {
        case PickMethod::kStaLtaAic:
            return "aic";
        case PickMethod::kNone:
            break;
    }
    return "none";
}

std::size_t AicMinimum(std::span<const double> x) {
    const std::size_t n = x.size();
    if (n < 4) return 0;
    // Running sums of the points and their squares give each part's variance.
    std::vector<double> sum(n + 1, 0), squares(n + 1, 0);
    for (std::size_t i = 0; i < n; ++i) {
        sum[i + 1] = sum[i] + x[i];
        squares[i + 1] = squares[i] + x[i] * x[i];
    }
    auto variance = [&](std::size_t from, std::size_t to) {  // of x[from..to)
        const auto count = static_cast<double>(to - from);
        const double mean = (sum[to] - sum[from]) / count;
        return std::max(kLeastVariance, (squares[to] - squares[from]) / count - mean * mean);
    };
    std::size_t best = 1;
    double least = std::numeric_limits<double>::infinity();
    // Each part holds two points at least, so that it has a variance.
    for (std::size_t k = 1; k + 2 < n; ++k) {
        const double aic = static_cast<double>(k) * std::log(variance(0, k + 1)) +
                           static_cast<double>(n - k - 1) * std::log(variance(k + 1, n));
        if (aic < least) {
            least = aic;
            best = k;
        }
    }
    return best;
}

EventSummary Combine(std::vector<SeismometerSummary> seismometers) {
    EventSummary summary;
    summary.seismometers = std::move(seismometers);
    double recordingEnd_s = 0;
    for (const SeismometerSummary& told : summary.seismometers) {
        if (told.onset_s && (!summary.firstOnset_s || *told.onset_s < *summary.firstOnset_s)) {
            summary.firstOnset_s = told.onset_s;
        }
        recordingEnd_s = std::max(recordingEnd_s, told.recorded_s);
    }
    if (!summary.firstOnset_s) return summary;
    double last = *summary.firstOnset_s;
    summary.durationComplete = true;
    for (const SeismometerSummary& told : summary.seismometers) {
        if (!told.onset_s) continue;
        if (!told.end_s) summary.durationComplete = false;
        last = std::max(last, told.end_s.value_or(recordingEnd_s));
    }
    summary.duration_s = Hundredths(last - *summary.firstOnset_s);
    return summary;
}

EventSummary Summarize(std::span<const Recording> recordings, const PickSettings& settings) {
    std::vector<SeismometerSummary> seismometers;
    for (const Recording& recording : recordings) {
        seismometers.push_back(SummarizeRecording(recording, settings));
    }
    return Combine(std::move(seismometers));
}

std::optional<double> VelocitySensitivity(const stationmeta::StationMetadata* metadata,
                                          int seismometer, int adcMinCounts, int adcMaxCounts) {
    if (!metadata || seismometer < 0 || seismometer >= stationmeta::kSeismometers) {
        return std::nullopt;
    }
    const stationmeta::SeismometerMetadata& s =
        metadata->seismometers[static_cast<std::size_t>(seismometer)];
    if (!s.HasSensor()) return std::nullopt;
    const std::optional<stationmeta::ChannelResponse> response = stationmeta::ResponseOf(
        s, stationmeta::CountsPerVolt(metadata->digitiser, adcMinCounts, adcMaxCounts));
    if (!response || !response->sensor || !(response->sensitivity > 0)) return std::nullopt;
    return response->sensitivity;
}

std::optional<FirstPoint> FirstPointAt(std::int64_t utc_s, bool exact) {
    // Room for onsets of a recording of 65535 points at any rate the header's whole seconds give.
    constexpr std::int64_t kFarthest_s = 7'000'000'000;
    if (utc_s > kFarthest_s || utc_s < -kFarthest_s) return std::nullopt;
    return FirstPoint{utc_s * 1'000'000'000, exact};
}

std::string UtcText(std::int64_t utc_ns) {
    constexpr std::int64_t kPerHundredth = 10'000'000;
    // Rounded to the nearest hundredth; floor division keeps times before 1970 right.
    const std::int64_t shifted = utc_ns + kPerHundredth / 2;
    std::int64_t hundredths = shifted / kPerHundredth;
    if (shifted % kPerHundredth < 0) --hundredths;
    std::int64_t seconds = hundredths / 100;
    std::int64_t fraction = hundredths % 100;
    if (fraction < 0) {
        fraction += 100;
        --seconds;
    }
    const eventexport::CivilTime t = eventexport::CivilFromSeconds(seconds);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%02dZ", t.year, t.month, t.day,
                  t.hour, t.minute, t.second, static_cast<int>(fraction));
    return text;
}

boost::json::object SummaryJson(const EventSummary& summary, std::optional<FirstPoint> first) {
    auto timeOf = [&](std::optional<double> seconds) -> boost::json::value {
        // No onset is a billion seconds into a recording but at a rate of nonsense.
        if (!first || !seconds || std::fabs(*seconds) > 1e9) return nullptr;
        return boost::json::string(
            UtcText(first->utc_ns + static_cast<std::int64_t>(std::llround(*seconds * 1e9))));
    };
    boost::json::object json;
    json["firstOnset"] = Seconds(summary.firstOnset_s);
    json["duration"] = Seconds(summary.duration_s);
    json["durationComplete"] = summary.durationComplete;
    if (first) {
        json["times"] = first->exact ? "exact" : "whole-second";
    } else {
        json["times"] = nullptr;
    }
    json["firstOnsetTime"] = timeOf(summary.firstOnset_s);
    boost::json::array& seismometers = json["seismometers"].emplace_array();
    for (const SeismometerSummary& s : summary.seismometers) {
        boost::json::object told;
        told["file"] = common::StationText(s.name);
        told["channel"] = common::StationText(s.channel);
        told["rate"] = common::SignificantNumber(s.rate_hz, 6);
        told["onset"] = Seconds(s.onset_s);
        told["onsetTime"] = timeOf(s.onset_s);
        told["method"] = MethodName(s.method);
        told["ratio"] = common::FixedNumber(s.ratio, 1);
        told["peakCounts"] = s.peakCounts;
        told["peakAt"] = common::FixedNumber(s.peakAt_s, 2);
        if (s.peakVelocity_mps) {
            told["peakVelocity"] = common::SignificantNumber(*s.peakVelocity_mps, 4);
        } else {
            told["peakVelocity"] = nullptr;
        }
        told["noiseCounts"] = common::FixedNumber(s.noiseCounts, 1);
        told["end"] = Seconds(s.end_s);
        seismometers.push_back(std::move(told));
    }
    return json;
}

}  // namespace eventsummary
