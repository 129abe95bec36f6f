#pragma once
// The continuous archive's pieces: the stream codes a station's samples go
// under, the SDS layout of its day files, and what a day file left by an
// earlier run tells: a torn last record to cut back, the newest sequence
// number to go on from.

#include "common/miniseed/SeedCodes.h"
#include "platform/Clock.h"
#include "talo/archive/Records.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace talo::archive {

// NET.STA.LOC codes and their TALO_STREAM_ID form, as the networks' formats
// have them.
using miniseed::ParseStreamId;
using miniseed::StreamCodes;
// The codes without TALO_STREAM_ID: network XX, the station from the
// StationID (its letters and digits, at most five, upper-cased; "TALO" when
// none), no location.
StreamCodes DefaultStreamCodes(std::string_view stationId);
// A TALO_UTC_OFFSET value: hours from UTC of the station's clock, from -14
// to 14 (fractions allowed); nothing for any other text.
using platform::ParseUtcOffset;

// The SEED band code of the station's short-period seismometers.
using miniseed::BandCode;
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

// The sequence number of the newest record of the station `codes` in the
// archive under `root`: the newest, counted round the wrap, of the last whole
// records of its day files written last (within minutes of the last one);
// nothing when the archive holds none.
std::optional<std::uint32_t> NewestSequence(const std::filesystem::path& root,
                                            const StreamCodes& codes);
// The six-digit sequence number at the start of a record's header; nothing
// when those bytes are not six digits.
std::optional<std::uint32_t> RecordSequence(const char* header);

}  // namespace talo::archive
