#pragma once
// An event file as a trace of today's seismology tools: its samples, its
// start in UTC, its sample rate and its network, station, location and
// channel codes; and the trace as miniSEED, as talofile exports it and the
// web monitor serves it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/eventformat/EventFormat.h"
#include "common/fileerror/FileError.h"
#include "common/miniseed/RecordPacking.h"
#include "common/miniseed/SeedCodes.h"

namespace eventexport {

// What the caller says about the traces (talofile's command line); what it
// leaves out is worked out from each file's header.
struct TraceOptions {
    std::optional<double> rate;  // Hz; estimated from the header when absent
    long utcOffsetSeconds = 0;   // the station's clock minus UTC
    std::string network = "XX";
    std::optional<std::string> station;
    std::string location;
    std::optional<std::string> channel;
};

struct Trace {
    std::string network, station, location, channel;
    std::int64_t startSeconds = 0;  // the first point, UTC seconds since 1970
    // And microseconds after it: 0 from an event file's whole seconds, the
    // archive's when its times are taken from there (ArchiveTiming.h).
    std::int64_t startMicroseconds = 0;
    // The clock's state the archive's records tell of the first point
    // (ArchiveTiming.h): the records then carry it in blockette 1001, with
    // the microseconds. None: records of the fixed header alone, to 100 us.
    std::optional<miniseed::RecordTiming> clock;
    std::int64_t endSeconds = 0;  // the header's end of the recording, the same way
    double rate = 0;              // Hz
    bool rateEstimated = false;
    long headerSeconds = 0;  // from the header's start to its end, when estimated
    double latitude = 0, longitude = 0;
    std::optional<double> elevation_m;  // above sea level, from the station metadata
    char component = 'Z';               // the channel's last letter
    std::vector<std::int32_t> samples;

    double Interval() const { return 1.0 / rate; }
};

// The trace of a sound event file (RequireEventFile passed). A FileError,
// naming `file`, for a header whose date or times are none, or whose start
// and end leave no time to estimate the rate from when `options` gives none.
Trace MakeTrace(const std::string& file, const eventformat::EventImage& image,
                const TraceOptions& options);

// The SEED band code of a rate: the station's seismometers are short-period
// instruments (E at 80 Hz and more, S from 10 Hz; SeedCodes.h has the table).
using miniseed::BandCode;
// The station code of a station name: its letters and digits, the first 5,
// upper case; "TALO" when it has none.
using miniseed::StationCode;  // from the station name
// The component of an orientation code: Z, N or E for those letters in any
// case, another letter or digit upper case, X for anything else.
char ComponentCode(int orientationCode);

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(int year, int month, int day);
struct CivilTime {
    int year, month, day, dayOfYear, hour, minute, second;
};
CivilTime CivilFromSeconds(std::int64_t seconds);

// The traces as miniSEED: the station's records (RecordPacking.h), one
// trace after the other, the records of each with its own codes. Throws
// std::runtime_error when libmseed cannot pack them.
std::vector<std::uint8_t> EncodeMiniSeed(const std::vector<Trace>& traces);

}  // namespace eventexport
