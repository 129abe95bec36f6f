/*
 * Measures how well the station's trigger and picks found the quakes of the synthetic signal.
 * FindFirstPointTime sharpens an event's start from a whole second to a fraction of one conversion
 * by comparing its Z points with the signal. Detect takes events timed on the signal's clock and
 * settles the fate of each quake, DetectionByBand counts these fates by peak size, and MissedGoals
 * and DetectionTables judge and print the counts. Quakes and their outcomes are matched by index
 * throughout, so the same list of quakes must go to Detect and DetectionByBand.
 */
#include "SoakDetection.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>

namespace soak {

namespace {

using platform::signals::Quake;

// Z points compared when the first point's time is sought: six seconds of
// noise at the soak's rate tell one conversion from the next.
constexpr std::size_t kPointsCompared = 200;
// The refinement within one conversion, in tenths of it.
constexpr int kPhaseSteps = 10;

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    // vsnprintf cuts the text at 255 characters, so a table row must stay within that or it loses
    // its line end. The long table headings are added as plain strings.
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}

// The counts the converter gives for the signal's value: the null plus the
// value in half spans, cut to whole counts, within the span.
double Counts(double value, const StationPlan& plan) {
    // With -2048 and 2047 the half span is 2048: 0.5 gives 1024, 1.0 gives 2048 and is held at
    // 2047, and a value just below 0 gives -1, as floor rounds down.
    const double halfSpan = (plan.adcMax - plan.adcMin + 1) / 2.0;
    return std::clamp(plan.adcNull + std::floor(value * halfSpan), static_cast<double>(plan.adcMin),
                      static_cast<double>(plan.adcMax));
}

// The result is the mean absolute difference in counts. The span must not be empty, as the sum is
// divided by its size.
double Mismatch(std::span<const std::int16_t> z, double start_s, const StationPlan& plan,
                platform::signals::QuakesSignal& signal) {
    double sum = 0;
    for (std::size_t i = 0; i < z.size(); ++i) {
        // Computed from the index, not added up step by step, so that rounding errors do not build
        // up.
        const double t = start_s + static_cast<double>(i) * plan.Point_s();
        sum += std::abs(z[i] - Counts(signal.Sample(0, t), plan));
    }
    return sum / static_cast<double>(z.size());
}

std::string Share(int count, int of) {
    return of == 0 ? std::string("-") : Format("%.1f%% (%d/%d)", 100.0 * count / of, count, of);
}

std::string Seconds(const std::optional<double>& value) {
    return value ? Format("%.3f s", *value) : std::string("-");
}

std::string BandText(const BandDetection& band) {
    return band.to == std::numeric_limits<double>::infinity()
               ? Format("%.0f%% and up", 100 * band.from)
               : Format("%.0f-%.0f%%", 100 * band.from, 100 * band.to);
}

// Errors carry a sign, early picks being negative. Without this step early and late picks would
// cancel out in a median.
std::vector<double> Sizes(std::vector<double> errors) {
    for (double& error : errors) error = std::abs(error);
    return errors;
}

}  // namespace

std::optional<FirstPointTime> FindFirstPointTime(std::span<const std::int16_t> z, double second_s,
                                                 const StationPlan& plan,
                                                 platform::signals::QuakesSignal& signal) {
    if (z.size() < 2) return std::nullopt;
    z = z.first(std::min(z.size(), kPointsCompared));
    // The header's second was read at the conversion before the first point,
    // so that point lies in that second or just after it.
    const double conversion_s = 1 / plan.rate_hz;
    // At 100 conversions a second and 3 seismometers this is 104. The loop includes it, so times
    // from second_s to 1.04 s later are tried.
    const int candidates = static_cast<int>(std::lround(plan.rate_hz)) + plan.seismometers + 1;
    FirstPointTime best{second_s, std::numeric_limits<double>::infinity()};
    for (int j = 0; j <= candidates; ++j) {
        const double at_s = second_s + j * conversion_s;
        const double mismatch = Mismatch(z, at_s, plan, signal);
        if (mismatch < best.meanMismatch_counts) best = {at_s, mismatch};
    }
    // The conversions need not lie on the second's grid: the clock's start
    // may fall between two.
    const double coarse_s = best.time_s;
    // Tries -5 to 4 tenths of a conversion around the best whole one; +5 would be the -5 of the
    // next conversion. coarse_s holds the centre still while best moves.
    for (int k = -kPhaseSteps / 2; k < kPhaseSteps / 2; ++k) {
        const double at_s = coarse_s + k * conversion_s / kPhaseSteps;
        const double mismatch = Mismatch(z, at_s, plan, signal);
        if (mismatch < best.meanMismatch_counts) best = {at_s, mismatch};
    }
    return best;
}

// With a half of 60 s and an event of 750 s, a start at 1000 gives pending 1060, recording 1120,
// end 1750 and canRecord 1810.
EventSpans SpansOf(double start_s, const StationPlan& plan) {
    EventSpans spans;
    spans.start_s = start_s;
    spans.pending_s = start_s + plan.Half_s();
    spans.recording_s = start_s + 2 * plan.Half_s();
    spans.end_s = start_s + plan.Event_s();
    spans.canRecord_s = spans.end_s + plan.Half_s();
    return spans;
}

DetectionOfRun Detect(const std::vector<Quake>& quakes, const std::vector<TimedEvent>& events,
                      const StationPlan& plan) {
    DetectionOfRun detection;
    detection.quakes.resize(quakes.size());
    std::vector<bool> busy(quakes.size(), false);
    for (const TimedEvent& event : events) {
        const EventSpans spans = SpansOf(event.start_s, plan);
        std::optional<std::size_t> trigger;
        for (std::size_t q = 0; q < quakes.size(); ++q) {
            const double p_s = quakes[q].pArrival_s;
            if (p_s >= spans.start_s && p_s < spans.end_s) detection.quakes[q].recorded = true;
            // Pending or recorded, or in the half after the save: the station
            // could make no event of its own of this quake.
            if (p_s >= spans.pending_s && p_s < spans.canRecord_s) busy[q] = true;
            // The trigger may come from either half before recording_s, and the largest on Z wins,
            // the first among equals. A smaller quake in the older half is not marked busy by this
            // event, so it can still count as missed.
            if (p_s >= spans.start_s && p_s < spans.recording_s &&
                (!trigger || PeakOnZ(quakes[q]) > PeakOnZ(quakes[*trigger]))) {
                trigger = q;
            }
        }
        if (!trigger) {
            ++detection.eventsWithoutQuake;
            continue;
        }
        QuakeOutcome& outcome = detection.quakes[*trigger];
        outcome.fate = QuakeFate::kTriggered;
        if (event.onsetZ_s) {
            // Positive when the pick is late: a start at 1000 with the onset at 62.4 s, against a
            // P at 1062.1, gives 0.3 s.
            outcome.pickError_s = event.start_s + *event.onsetZ_s - quakes[*trigger].pArrival_s;
        }
    }
    // This waits until all events are seen, because a quake that is busy in one event may have
    // triggered another, and the trigger takes precedence.
    for (std::size_t q = 0; q < quakes.size(); ++q) {
        QuakeOutcome& outcome = detection.quakes[q];
        if (outcome.fate != QuakeFate::kTriggered && busy[q]) outcome.fate = QuakeFate::kSetAside;
    }
    return detection;
}

std::vector<BandDetection> DetectionByBand(const std::vector<Quake>& quakes,
                                           const DetectionOfRun& detection,
                                           const StationPlan& plan) {
    std::vector<BandDetection> bands;
    for (std::size_t b = 0; b < kDetectionBands.size(); ++b) {
        BandDetection band;
        band.from = kDetectionBands[b];
        // Each band ends where the next begins and the last has no upper end, so just the peaks
        // below the first bound find no band.
        band.to = b + 1 < kDetectionBands.size() ? kDetectionBands[b + 1]
                                                 : std::numeric_limits<double>::infinity();
        bands.push_back(band);
    }
    for (std::size_t q = 0; q < quakes.size(); ++q) {
        if (!QuakeCounts(quakes[q], plan)) continue;
        const double peak = PeakOnZ(quakes[q]);
        auto band = std::find_if(bands.begin(), bands.end(), [peak](const BandDetection& b) {
            return peak >= b.from && peak < b.to;
        });
        if (band == bands.end()) continue;
        const QuakeOutcome& outcome = detection.quakes[q];
        ++band->quakes;
        // A quake set aside goes into `quakes` and `setAside` alone, even if a recording holds it,
        // so that the trigger is not blamed for a quake it could not answer.
        if (outcome.fate == QuakeFate::kSetAside) {
            ++band->setAside;
            continue;
        }
        band->recorded += outcome.recorded ? 1 : 0;
        band->triggered += outcome.fate == QuakeFate::kTriggered ? 1 : 0;
        if (outcome.pickError_s) band->pickErrors_s.push_back(*outcome.pickError_s);
    }
    return bands;
}

// Interpolates between the two nearest sorted values: for 1, 2 and 4 at 0.9 the place is 0.9 * 2 =
// 1.8, so the result is 2 + 0.8 * 2 = 3.6. An empty list must return first, as its size less one
// would wrap around.
std::optional<double> Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return std::nullopt;
    std::sort(values.begin(), values.end());
    const double at = std::clamp(fraction, 0.0, 1.0) * static_cast<double>(values.size() - 1);
    const auto below = static_cast<std::size_t>(std::floor(at));
    const std::size_t above = std::min(below + 1, values.size() - 1);
    return values[below] + (at - static_cast<double>(below)) * (values[above] - values[below]);
}

std::vector<std::string> MissedGoals(const DetectionFigures& figures, const DetectionGoals& goals) {
    std::vector<std::string> missed;
    auto share = [&](double from, double goal) {
        // Bands are found by exact equality of doubles, so the bounds passed below must be the
        // very values that stand in kDetectionBands.
        const auto band = std::find_if(figures.bands.begin(), figures.bands.end(),
                                       [from](const BandDetection& b) { return b.from == from; });
        const std::string name =
            band == figures.bands.end() ? Format("%.0f%%", 100 * from) : BandText(*band);
        // A band that is absent or has no quake to judge is a missed goal, not a silent pass.
        if (band == figures.bands.end() || band->Judged() == 0) {
            missed.push_back("no quakes of " + name +
                             " of full scale on Z to judge the trigger by");
        } else if (band->triggered < goal * band->Judged()) {
            // With a goal of 0.5 and 9 judged quakes, 4 fall short of 4.5 while 5 would meet it.
            missed.push_back(
                Format("%s of the quakes of ", Share(band->triggered, band->Judged()).c_str()) +
                name + Format(" set the trigger off, not at least %.0f%%", 100 * goal));
        }
    };
    share(0.1, goals.triggered10to20);
    share(0.2, goals.triggered20to40);
    if (figures.FalsePerDay() > goals.falsePerDay) {
        missed.push_back(
            Format("%.2f false triggers a day on noise (%d in %.0f days), not at most %.0f",
                   figures.FalsePerDay(), figures.noiseEvents, figures.days, goals.falsePerDay));
    }
    std::vector<double> errors;
    for (const BandDetection& band : figures.bands) {
        errors.insert(errors.end(), band.pickErrors_s.begin(), band.pickErrors_s.end());
    }
    // One median is taken over the picks of all bands together, and having no pick at all counts
    // as a miss too.
    const std::optional<double> median = Percentile(Sizes(errors), 0.5);
    if (!median) {
        missed.push_back("no event's pick to measure against its quake's P arrival");
    } else if (*median > goals.medianPickError_s) {
        missed.push_back(Format("the picks' median error is %.3f s, not at most %.3f s", *median,
                                goals.medianPickError_s));
    }
    return missed;
}

std::string DetectionTables(const std::vector<DetectionFigures>& runs) {
    std::string text =
        "| seed | trigger | peak on Z | quakes | set aside | recorded | triggered | pick error, "
        "median | pick error, 90% |\n"
        "|---:|---|---|---:|---:|---:|---:|---:|---:|\n";
    for (const DetectionFigures& run : runs) {
        for (const BandDetection& band : run.bands) {
            const std::vector<double> sizes = Sizes(band.pickErrors_s);
            text += Format("| %llu | %s | %s | %d | %d | %s | %s | %s | %s |\n",
                           static_cast<unsigned long long>(run.seed), run.trigger.c_str(),
                           BandText(band).c_str(), band.quakes, band.setAside,
                           Share(band.recorded, band.Judged()).c_str(),
                           Share(band.triggered, band.Judged()).c_str(),
                           Seconds(Percentile(sizes, 0.5)).c_str(),
                           Seconds(Percentile(sizes, 0.9)).c_str());
        }
    }
    // The empty line ends the first Markdown table; without it these headings would become more
    // rows of that table.
    text +=
        "\n| seed | trigger | days | false triggers a day on noise | events with no quake before "
        "the trigger | pick error, median (all) | goals |\n"
        "|---:|---|---:|---:|---:|---:|---|\n";
    for (const DetectionFigures& run : runs) {
        std::vector<double> errors;
        for (const BandDetection& band : run.bands) {
            errors.insert(errors.end(), band.pickErrors_s.begin(), band.pickErrors_s.end());
        }
        const std::vector<std::string> missed = MissedGoals(run);
        // The goals are worked out for each run, but a run they do not apply to is shown as a
        // report, whatever it missed.
        std::string goals = !run.goalsApply  ? "(a report)"
                            : missed.empty() ? "met"
                                             : Format("%zu missed", missed.size());
        text += Format("| %llu | %s | %.0f | %.2f (%d) | %d | %s | %s |\n",
                       static_cast<unsigned long long>(run.seed), run.trigger.c_str(), run.days,
                       run.FalsePerDay(), run.noiseEvents, run.eventsWithoutQuake,
                       Seconds(Percentile(Sizes(errors), 0.5)).c_str(), goals.c_str());
    }
    return text;
}

}  // namespace soak
