#pragma once
// The continuous archive's pieces: the stream codes a station's samples go
// under, the SDS layout of its day files, and a day file written record by
// record as miniSEED 2 (Steim-2, 512-byte records, integer samples).
//
// A day file only ever grows by whole records: a record is written when it is
// full, and the last partial record at Finish (the end of the run, the day
// boundary). A day file left by a killed station with a torn last record is
// cut back to its last whole record when it is opened again, and continued.

#include <libmseed.h>

#include "talo/archive/Records.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace talo::archive {

// NET.STA.LOC: network 1-2, station 1-5, location 0-2 letters or digits.
struct StreamCodes {
    std::string network = "XX";
    std::string station;
    std::string location;
};

// A TALO_STREAM_ID value "NET.STA.LOC" (upper-cased); nothing when a code is
// too long, empty where it may not be, or holds other than letters and digits.
std::optional<StreamCodes> ParseStreamId(std::string_view text);
// The codes without TALO_STREAM_ID: network XX, the station from the
// StationID (its letters and digits, at most five, upper-cased; "TALO" when
// none), no location.
StreamCodes DefaultStreamCodes(std::string_view stationId);
// A TALO_UTC_OFFSET value: hours from UTC of the station's clock, from -14
// to 14 (fractions allowed); nothing for any other text.
std::optional<double> ParseUtcOffset(std::string_view text);

// The SEED band code of a short-period instrument sampled at `rate_hz`.
char BandCode(double rate_hz);
// Band code, H (a seismometer), and the orientation: Z, N or E, else its
// first letter or digit, else the seismometer's number counted from 1.
std::string ChannelCode(double rate_hz, std::string_view orientation, int seismometer);

// YEAR/NET/STA/CHAN.D/NET.STA.LOC.CHAN.D.YEAR.DAY under `root` (DAY of the
// year, three digits).
std::filesystem::path DayFilePath(const std::filesystem::path& root, const StreamCodes& codes,
                                  std::string_view channel, int year, int dayOfYear);

// Cuts a file back to a whole number of records; the bytes cut (0 when the
// file is whole or missing).
std::uintmax_t CutBackTornRecord(const std::filesystem::path& file);

// One channel's day file, appended record by record.
class DayFileWriter {
  public:
    // Opens (creating its folders) or continues the day file, cutting back a
    // torn last record; std::runtime_error saying what failed.
    DayFileWriter(const std::filesystem::path& file, const StreamCodes& codes,
                  std::string_view channel, double rate_hz);
    ~DayFileWriter();
    DayFileWriter(const DayFileWriter&) = delete;
    DayFileWriter& operator=(const DayFileWriter&) = delete;

    // Appends a sample; `utc_ns` is its time (nanoseconds since 1970 UTC).
    // A sample that does not follow the last one within half a sample
    // interval starts a new record series (the partial record is written).
    void Add(std::int64_t utc_ns, std::int32_t value);
    // Writes the samples held, the last record partial.
    void Finish();
    std::uintmax_t BytesCut() const { return cut_; }
    std::int64_t RecordsWritten() const { return records_; }

  private:
    void Pack(bool flush);
    static void WriteRecord(char* record, int length, void* self);

    std::filesystem::path file_;
    std::FILE* out_ = nullptr;
    MSTrace* trace_ = nullptr;
    double rate_hz_;
    std::int64_t seriesStart_ns_ = 0;  // the first sample of the continuous series
    std::int64_t seriesCount_ = 0;     // samples of the series so far
    std::int64_t capacity_ = 0;
    std::uintmax_t cut_ = 0;
    std::int64_t records_ = 0;
    bool failed_ = false;
};

}  // namespace talo::archive
