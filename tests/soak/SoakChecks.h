#pragma once
// The rules a soak run checks the station's files against, as pure functions
// of what the station left behind: the event files and their names, the
// activity log, and which quakes of the synthetic signal the recordings hold.
//
// Station times are the civil date and time of the station's clock, kept as
// std::chrono::sys_seconds (the station knows no time zone). The conversion
// clock of the signal counts seconds from the start of the virtual clock.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/signals/QuakesSignal.h"

namespace soak {

using StationTime = std::chrono::sys_seconds;

// What the checks need of the station and its run: the demo's options file
// gives the first four and the converter's counts, the run the others.
struct StationPlan {
    std::string stationId;        // the III block of the names
    std::string savePath;         // SavePath as the log writes it ("QUAKES\")
    std::string activityLogFile;  // ActivityLogFile
    int pointsPerHalf = 0;        // TemporaryBufferSize
    int seismometers = 3;         // Z, N and E, each read once per data point
    int adcNull = 0;              // AdcValueAtZeroVolts: the counts of the signal's 0
    int adcMin = -2048;           // AdcValueAtMinVolts and AdcValueAtMaxVolts: full scale
    int adcMax = 2047;
    double rate_hz = 100;           // conversions per second (TALO_RATE)
    StationTime clockStart;         // TALO_CLOCK
    std::chrono::seconds length{};  // of station time, to the F10 that ends the run

    // Seconds of one data point of every seismometer, of one half-buffer, and
    // from the first point of a whole event file to its end time.
    double Point_s() const { return seismometers / rate_hz; }
    double Half_s() const { return pointsPerHalf * Point_s(); }
    double Event_s() const;
};

// The options of the options file that the plan takes ("Keyword = value", the
// value ending at two blanks); an error names what is missing or unfit.
struct OptionsReading {
    std::optional<StationPlan> plan;
    std::string error;
};
OptionsReading ReadStationOptions(const std::string& optionsText);

// Header words of a whole event file.
inline constexpr int kHeaderWords = 100;
inline constexpr std::int16_t kCompleteRecordedEnd = 25100;
inline constexpr std::size_t kPrefixBytes = 7;
inline constexpr std::size_t kCompleteFileBytes = kPrefixBytes + 2 * kCompleteRecordedEnd;

// One event file as read back, with the times its header gives.
struct EventFileRecord {
    std::string name;
    std::vector<std::string> faults;   // what is unsound about it; empty when sound
    char orientation = '?';            // header word 16
    std::chrono::year_month_day date;  // header words 1 to 3: of the newest pass
    int startOfDay_s = 0;              // words 4 to 6: the first point, in the older half
    int endOfDay_s = 0;                // words 8 to 10: the end of the recording
    StationTime start;                 // the first point, the day worked out
    StationTime newestPass;            // the start of the half that triggered the event
    StationTime end;                   // the end of the recording
};

// Reads and checks one event file: its size, prefix, RecordedEnd, header mark,
// date and times, and the length its times give against the plan.
EventFileRecord ReadEventRecord(const std::filesystem::path& file, const StationPlan& plan);

// The name pattern YY-JJJ-H-T-O.III for the event whose newest pass began at
// `newestPass` (the date and the hour and minute of that pass).
std::string PatternName(StationTime newestPass, char orientation, std::string_view stationId);
// Whether `name` is one of the names the station falls back to when the
// pattern's name exists already: QDATAnnO.III or QDnnnnnO.III.
bool IsFallbackName(std::string_view name, char orientation, std::string_view stationId);

// A line of the activity log: "MM-DD-YYYY HH:MM:SS text".
struct LogLine {
    StationTime time;
    std::string text;
};
std::optional<LogLine> ParseLogLine(std::string_view line);
inline constexpr std::string_view kSavedFile = "Saved file ";

// The quakes of the run and how the recordings hold them, per class of a
// measure of their size (magnitude, or a peak of full scale).
struct QuakeClass {
    double from = 0, to = 0;  // the class holds measures in [from, to)
    int quakes = 0;
    int recorded = 0;   // the P arrival lies within a recording
    int triggered = 0;  // it lies in the two halves before the trigger fired
};
using QuakeMeasure = double (*)(const platform::signals::Quake& quake);
double Magnitude(const platform::signals::Quake& quake);
// The peak of the quake on the Z component, the one the trigger watches.
double PeakOnZ(const platform::signals::Quake& quake);

// Where each quake is: whether a recording holds its P arrival, and whether
// it set that recording's trigger off: of the quakes whose P arrives in the
// two halves before the trigger fired, the largest on Z.
struct QuakeFound {
    bool recorded = false;
    bool triggered = false;
};
struct QuakesInRecordings {
    std::vector<QuakeFound> quakes;  // one per quake, in the same order
    int eventsWithoutQuake = 0;      // fired on the noise or an earlier quake's coda
};
QuakesInRecordings FindQuakes(const std::vector<platform::signals::Quake>& quakes,
                              const std::vector<EventFileRecord>& events, const StationPlan& plan);

// Whether the P arrives at least one event's length before the run's end, so
// that a recording triggered by the quake would have ended (not been thrown
// away by the F10 that ends the run).
bool QuakeCounts(const platform::signals::Quake& quake, const StationPlan& plan);

// The quakes that count, in the classes between consecutive `bounds` (a
// measure beyond the last bound goes to the last class).
std::vector<QuakeClass> QuakesFound(const std::vector<platform::signals::Quake>& quakes,
                                    const QuakesInRecordings& found, const StationPlan& plan,
                                    QuakeMeasure measure, const std::vector<double>& bounds);

}  // namespace soak
