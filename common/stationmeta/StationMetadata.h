#pragma once
// The station metadata file, TALO.STA: the one identity of the station's
// data (network, station and location codes, each seismometer's channel
// code) and what turns its counts into ground motion (elevation, depth,
// azimuth and dip, the sensor, the digitiser). The station reads it beside
// its options file, talofile beside the event files; every output takes its
// codes from it.
//
// The format: lines of "key = value" in sections "[station]",
// "[digitiser]" and "[seismometer N]" (N from 1 to 3, the options file's
// first to third seismometer). "#" or ";" starts a comment, to the line's
// end; blank lines are left out; keys are case-blind. Every key is optional:
//
//   [station]       network, station, location (the SEED codes), latitude and
//                   longitude (degrees; else the options file's), elevation
//                   (metres above sea level), site (a name), start (the first
//                   day of the metadata, YYYY-MM-DD)
//   [digitiser]     counts-per-volt, or volts = LOW HIGH (the converter's input
//                   span, for the counts of AdcValueAtMinVolts and
//                   AdcValueAtMaxVolts), model
//   [seismometer N] channel (SEED code, as EHZ), azimuth and dip (degrees),
//                   depth (metres of burial), model, and the sensor: either
//                   sensitivity (V per m/s) at frequency (Hz), or a geophone's
//                   natural-frequency (Hz), damping (of critical) and
//                   generator-constant (V per m/s)
//   [trigger]       the event trigger (without the section, the count trigger
//                   of TALO.OPT, as ever): type = count, classic, recursive or
//                   coincidence; band = LOW HIGH (Hz, the Butterworth band-pass
//                   before the averages), order (of the band-pass, 1 to 8), sta
//                   and lta (the averages' windows, seconds, sta shorter), on
//                   (the STA/LTA ratio that makes an event pending) and off (the
//                   ratio below which the trigger is armed again, under on);
//                   for coincidence, seismometers = N ... (which have a
//                   recursive STA/LTA each, 1 to 3) and votes (how many of them
//                   must be on at once). Defaults in kDefaultTrigger.
//
// A file that breaks these rules is refused whole: ReadStationMetadata
// raises a MetadataError whose one line names the file, the line and what is
// wrong.

#include <array>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/miniseed/SeedCodes.h"

namespace stationmeta {

inline constexpr int kSeismometers = 3;
inline constexpr std::string_view kMetadataFileName = "TALO.STA";

// A geophone's or a sensor's output: volts per metre a second.
struct Sensor {
    std::optional<double> sensitivity_VperMps;  // given whole, at `frequency_hz`
    std::optional<double> frequency_hz;         // where the sensitivity holds
    std::optional<double> naturalFrequency_hz;  // a geophone's: poles and zeros follow
    std::optional<double> damping;              // of critical, above 0
    std::optional<double> generatorConstant_VperMps;
};

struct SeismometerMetadata {
    bool given = false;                 // its section is in the file
    std::string channel;                // empty: from the rate and the orientation
    std::optional<double> azimuth_deg;  // clockwise from north, 0 to 360
    std::optional<double> dip_deg;      // down from horizontal, -90 to 90
    double depth_m = 0;                 // of burial, below the station's elevation
    std::string model;
    Sensor sensor;

    bool HasSensor() const {
        return sensor.sensitivity_VperMps || sensor.generatorConstant_VperMps;
    }
};

struct Digitiser {
    std::optional<double> countsPerVolt;
    std::optional<double> lowVolts, highVolts;  // the input span
    std::string model;
};

// Which trigger makes an event pending.
enum class TriggerType {
    kCount,        // the options file's counts outside the null zone (the station's own)
    kClassic,      // the monitored seismometer's band-passed classic STA/LTA
    kRecursive,    // the monitored seismometer's band-passed recursive STA/LTA
    kCoincidence,  // votes of the listed seismometers' recursive STA/LTA on at once
};

// The [trigger] section; the member initialisers are the defaults, the one
// place they are written (kDefaultTrigger).
struct TriggerSettings {
    TriggerType type = TriggerType::kCount;
    double low_hz = 2, high_hz = 15;  // the band-pass's corners
    int order = 4;                    // of the band-pass
    double sta_s = 0.5, lta_s = 30;   // the averages' windows
    // STA/LTA ratios: pending at on, armed again below off. On the soak's
    // week of synthetic quakes (docs/PERFORMANCE.md) every type finds all the
    // quakes of 10% of full scale on Z and more from 3.5 up to 10 and begins
    // to miss some at 15 (coincidence) or 20: 7 keeps that margin and leaves
    // most quakes under 10%, which kept the station recording two thirds of
    // the time at 3.5 and the larger quakes arriving meanwhile unrecorded.
    double on = 7, off = 1.5;
    std::vector<int> seismometers = {0, 1, 2};  // coincidence: 0 to 2, each once
    int votes = 2;                              // coincidence: of `seismometers`, at once
    int bandLine = 0;  // the line of band (0: the default), for the check against the rate

    bool StaLta() const { return type != TriggerType::kCount; }
};
inline const TriggerSettings kDefaultTrigger{};

// The trigger's name in the file: count, classic, recursive or coincidence.
std::string_view TriggerTypeName(TriggerType type);

struct StationMetadata {
    std::string file;  // the file read, for messages
    std::optional<std::string> network, station, location;
    std::optional<double> latitude_deg, longitude_deg;
    double elevation_m = 0;
    std::string site;
    std::optional<std::string> start;  // YYYY-MM-DD
    Digitiser digitiser;
    std::array<SeismometerMetadata, kSeismometers> seismometers;
    TriggerSettings trigger;
};

// A metadata file refused: "FILE, line N: WHAT", or "FILE: WHAT".
struct MetadataError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The metadata of `text`, read from the file `file` (named in messages).
// Raises MetadataError for the first line that is wrong: an unknown section
// or key, a key outside a section, a number that is none or out of range, a
// code of other than letters and digits or too long, a key given twice, a
// sensor given both ways or only in part.
StationMetadata ReadStationMetadata(std::string_view text, const std::string& file);

// The file at `path` read; a MetadataError when it cannot be read (or is
// larger than a metadata file ever is, 64 kB).
StationMetadata ReadStationMetadataFile(const std::filesystem::path& path);

// The codes of the station's streams, the one rule of every output: those
// of `override` (TALO_STREAM_ID) when given, else each the file's, else
// network XX, the station from `stationId` (StationCode), no location.
// `metadata` may be null (no file).
miniseed::StreamCodes StreamCodesOf(const StationMetadata* metadata,
                                    const std::optional<miniseed::StreamCodes>& override,
                                    std::string_view stationId);

// The channel code of seismometer `seismometer` (0 to 2): the file's, else
// nothing (the caller works it out from the rate and the orientation).
std::optional<std::string> ChannelCodeOf(const StationMetadata* metadata, int seismometer);

// TALO.STA in `folder`, in any letter case; nothing when there is none.
std::optional<std::filesystem::path> FindMetadataFile(const std::filesystem::path& folder);

}  // namespace stationmeta
