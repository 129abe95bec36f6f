#pragma once
// An event file's exact times, from the continuous archive. An event file's
// header holds whole seconds of the station's clock, and no rate; the
// archive's day files hold the same points in records of exact times. Where
// the archive holds the event's points, one after the other in one series,
// their first time and rate are the archive's, so that an event exported or
// downloaded lines up with the archive, SeedLink and the FDSN services; so is
// the clock's state that the archive's record of the first point tells.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "common/miniseed/RecordPacking.h"
#include "common/miniseed/SeedCodes.h"

namespace eventexport {

struct ArchiveTiming {
    std::int64_t start_ns = 0;  // the first point, nanoseconds since 1970 UTC
    double rate_hz = 0;         // the archive's
    // The clock's state of the archive's record of the first point (its
    // blockette 1001 and "clock locked" flag); none when it tells none.
    std::optional<miniseed::RecordTiming> clock;
};

// Looks in the SDS day files of `codes` and `channel` under `root` for the
// run of `points` that starts within two seconds of `approxStart_s` (UTC
// seconds since 1970, the header's whole second). Nothing when the archive
// does not hold them all in one series (no archive, no such day file, a gap,
// other samples). The day files' records are checked as every reader here
// checks them; a damaged one is passed over.
std::optional<ArchiveTiming> FindInArchive(const std::filesystem::path& root,
                                           const miniseed::StreamCodes& codes,
                                           const std::string& channel,
                                           std::span<const std::int32_t> points,
                                           std::int64_t approxStart_s);

// The first day the archive under `root` holds of the station `codes` (any
// location and channel), UTC seconds since 1970 of its midnight; nothing
// when it holds none. Read from the day files' names.
std::optional<std::int64_t> FirstArchiveDay_s(const std::filesystem::path& root,
                                              const miniseed::StreamCodes& codes);

// The sample rate of a channel's newest day file's first record; nothing
// when the archive holds no readable record of it.
std::optional<double> ArchiveRate(const std::filesystem::path& root,
                                  const miniseed::StreamCodes& codes, const std::string& channel);

}  // namespace eventexport
