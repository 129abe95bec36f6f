#pragma once
// The continuous archive's pieces: the stream codes a station's samples go
// under, the SDS layout of its day files, and what an archive left by an
// earlier run tells: a torn last record to cut back, the newest sequence
// number to go on from (from the records' own times and numbers, and the
// station's sequence file), the newest record of each stream.

#include "common/miniseed/SeedCodes.h"
#include "platform/Clock.h"
#include "talo/archive/Records.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
using miniseed::ChannelCode;

// YEAR/NET/STA/CHAN.D/NET.STA.LOC.CHAN.D.YEAR.DAY under `root` (DAY of the
// year, three digits).
std::filesystem::path DayFilePath(const std::filesystem::path& root, const StreamCodes& codes,
                                  std::string_view channel, int year, int dayOfYear);

// Cuts a file back to a whole number of records; the bytes cut (0 when the
// file is whole or missing).
std::uintmax_t CutBackTornRecord(const std::filesystem::path& file);

// One of a station's day files, as its name says.
struct StationDayFile {
    std::filesystem::path path;
    std::string stream;  // NET.STA.LOC.CHAN
    int year = 0;        // the file's UTC day
    int dayOfYear = 0;   // 1-366
};
// The plain files named like day files of the station `codes` (its network
// and station, every location and channel) under `root`, in no order.
std::vector<StationDayFile> StationDayFiles(const std::filesystem::path& root,
                                            const StreamCodes& codes);
// Those of them the station itself writes: each at its exact path, the one
// DayFilePath gives for its name (the year and channel folders those of the
// name, the day of three digits), reached through no symbolic link below
// `root`, and itself no link. In no order.
std::vector<StationDayFile> OwnDayFiles(const std::filesystem::path& root,
                                        const StreamCodes& codes);

// The last whole record of one of a station's day files.
struct LastRecord {
    std::string stream;          // NET.STA.LOC.CHAN, from the file's name
    int year = 0;                // the file's UTC day
    int dayOfYear = 0;           // 1-366
    std::uint32_t sequence = 0;  // the number in its header
    std::int64_t start_ns = 0;   // its first sample's time, nanoseconds since 1970 UTC
    std::int64_t end_ns = 0;     // its last sample's
    std::uint64_t records = 0;   // whole records in its file
};
// The last records of the day files of the station `codes` (its network and
// station, every location and channel) under `root`. A file whose last whole
// record libmseed does not read, or has no number, is left out.
std::vector<LastRecord> LastRecords(const std::filesystem::path& root, const StreamCodes& codes);

// The newest number among the last records of a station's day files, from
// their times and numbers; nothing when there are none. The anchor is the
// record that starts latest. A record made after it starts earlier only when
// the station's clock was set back, and its number lies ahead of the
// anchor's. So the newest is the one furthest ahead of the anchor, counting
// round the wrap, of those less than half the range ahead.
//
// A record of an earlier lap of the numbers can lie ahead too. Had it been
// made a lap before the anchor, the station would have numbered on from it
// round to the anchor since, so the records of the days after its own would
// be at least half as many as those numbers: such a record is passed over.
// (So a record made after the clock was set back across days that hold
// that many records is taken for one of an earlier lap; the sequence file
// settles that.)
std::optional<std::uint32_t> NewestOfLastRecords(const std::vector<LastRecord>& records);

// The sequence file of a station: `root`/.NET.STA.sequence, hidden beside the
// year folders. The day files write the number of every record into it in
// place, after the record and also for one the disk refused: it needs no new
// block, so a full disk still takes it, and the numbers the live feed served
// are known after a restart.
std::filesystem::path SequenceFilePath(const std::filesystem::path& root, const StreamCodes& codes);
// A sequence file's text: the six digits of `sequence` and a line end.
std::string SequenceFileText(std::uint32_t sequence);
// The number of a sequence file's text: six digits (not all 0), then a line
// end or nothing; nothing for any other text.
std::optional<std::uint32_t> ParseSequenceFile(std::string_view text);

// The number of the newest record of the station `codes` in the archive under
// `root`, the one a restart goes on after: NewestOfLastRecords of its day
// files, or the sequence file's number when that lies ahead of it (less than
// half the range, round the wrap); nothing when the archive holds neither.
// Says so on standard error when the sequence file is missing beside day
// files or holds no number.
std::optional<std::uint32_t> NewestSequence(const std::filesystem::path& root,
                                            const StreamCodes& codes);
// The same from the station's last records, already read.
std::optional<std::uint32_t> NewestSequence(const std::filesystem::path& root,
                                            const StreamCodes& codes,
                                            const std::vector<LastRecord>& last);
// The six-digit sequence number at the start of a record's header; nothing
// when those bytes are not six digits.
std::optional<std::uint32_t> RecordSequence(const char* header);

}  // namespace talo::archive
