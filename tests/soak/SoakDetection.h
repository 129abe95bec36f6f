#pragma once
// How well a trigger finds the quakes of a soak run, as pure functions of the
// quakes of the signal and the events the station saved: which quakes set the
// trigger off, by size band of their peak on Z, which could not (they came
// while the station was busy), and how far each event's onset pick lies from
// the true P arrival.
//
// Times are seconds of the conversion clock, as the signal's quakes give
// them. The event files tell their first point's time to the whole second
// only; FindFirstPointTime recovers it to the conversion by matching the Z
// points against the signal.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "SoakChecks.h"
#include "platform/signals/QuakesSignal.h"

namespace soak {

// The bands of the peak on Z, in fractions of full scale: 0-10, 10-20, 20-40,
// 40-80 and 80% and up.
inline const std::vector<double> kDetectionBands = {0, 0.1, 0.2, 0.4, 0.8};

// The first point's time of an event file, found among the conversions of
// the header's second: the candidate whose Z points the signal matches best.
struct FirstPointTime {
    double time_s = 0;
    double meanMismatch_counts = 0;  // of the points compared; 0 to 1 when it is the right one
};
// `z` the file's Z points from its first, `second_s` the header's second of
// the first point. Nothing when `z` holds too few points to compare.
std::optional<FirstPointTime> FindFirstPointTime(std::span<const std::int16_t> z, double second_s,
                                                 const StationPlan& plan,
                                                 platform::signals::QuakesSignal& signal);

// An event as the detection measure sees it: when its first point was taken
// and where the summary puts the onset on Z.
struct TimedEvent {
    double start_s = 0;
    std::optional<double> onsetZ_s;  // after the first point; none when none stands out
};

// The spans of station time an event covers, from its first point: the older
// half, the half in which it became pending, the recording after it, and the
// first half after its save, in which the station cannot record.
struct EventSpans {
    double start_s = 0;
    double pending_s = 0;    // the start of the half in which it became pending
    double recording_s = 0;  // the first point recorded after that half
    double end_s = 0;        // the end of the recording
    double canRecord_s = 0;  // the end of the first half after the save
};
EventSpans SpansOf(double start_s, const StationPlan& plan);

// What became of one quake.
enum class QuakeFate : std::uint8_t {
    kTriggered,  // it set the trigger off: of those arriving in an event's two halves, the largest
                 // on Z
    kMissed,     // it could have, and did not
    kSetAside,   // it came while another event was pending or recorded, or in the half after a save
};
struct QuakeOutcome {
    QuakeFate fate = QuakeFate::kMissed;
    bool recorded = false;              // its P lies in an event's span
    std::optional<double> pickError_s;  // triggered: the event's pick on Z less its P arrival
};
struct DetectionOfRun {
    std::vector<QuakeOutcome> quakes;  // one per quake, in the same order
    int eventsWithoutQuake = 0;        // no quake arrived in the two halves before the trigger
};
DetectionOfRun Detect(const std::vector<platform::signals::Quake>& quakes,
                      const std::vector<TimedEvent>& events, const StationPlan& plan);

// The quakes of one band of the peak on Z that count (QuakeCounts).
struct BandDetection {
    double from = 0, to = 0;  // [from, to); the last band is open
    int quakes = 0;           // set-aside ones included
    int setAside = 0;
    int recorded = 0;  // of those not set aside
    int triggered = 0;
    std::vector<double> pickErrors_s;

    int Judged() const { return quakes - setAside; }
};
std::vector<BandDetection> DetectionByBand(const std::vector<platform::signals::Quake>& quakes,
                                           const DetectionOfRun& detection,
                                           const StationPlan& plan);

// The value below which `fraction` of `values` lie (linear between the
// nearest ranks); nothing for no values.
std::optional<double> Percentile(std::vector<double> values, double fraction);

// The figures of one trigger on one seed: its quake run and its run on the
// same background without quakes.
struct DetectionFigures {
    std::uint64_t seed = 0;
    std::string trigger;
    std::vector<BandDetection> bands;
    double days = 0;
    int eventsWithoutQuake = 0;  // of the quake run
    int noiseEvents = 0;         // of the quake-free run
    bool goalsApply = true;      // false for the count trigger, which cannot meet them
    double FalsePerDay() const { return days > 0 ? noiseEvents / days : 0; }
};

// The goals an STA/LTA trigger must meet: the shares triggered of the quakes
// not set aside, the false triggers a day on noise, the median of the picks'
// errors (their size, over every band).
struct DetectionGoals {
    double triggered10to20 = 0.5;
    double triggered20to40 = 0.9;
    double falsePerDay = 1;
    double medianPickError_s = 0.1;
};
inline constexpr DetectionGoals kDetectionGoals{};
// One line per goal missed; none when every goal is met.
std::vector<std::string> MissedGoals(const DetectionFigures& figures,
                                     const DetectionGoals& goals = kDetectionGoals);

// The figures as the Markdown tables of docs/PERFORMANCE.md: one row per
// band of each run, then one row per run.
std::string DetectionTables(const std::vector<DetectionFigures>& runs);

}  // namespace soak
