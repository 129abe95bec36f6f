#pragma once
// miniSEED 3 records, written here: Debian 12's libmseed writes miniSEED 2
// only. The station's miniSEED 3 record of some samples is its miniSEED 2
// record of them rewrapped: the same times, rate and Steim-2 frames under a
// miniSEED 3 header, the FDSN source identifier and the clock's quality that
// the record tells (RecordPacking's blockette 1001 and "clock locked" flag).
//
//   offset  bytes  field (little-endian)
//   0       2      "MS"
//   2       1      format version: 3
//   3       1      flags: bit 0 calibration signals present, bit 1 time
//                  tag questionable, bit 2 clock locked
//   4       4      the first sample's nanosecond (0 to 999999999)
//   8       2      its year, 10 2 its day of the year (1 to 366)
//   12      1      hour, 13 1 minute, 14 1 second (60 in a leap second)
//   15      1      payload encoding (11: Steim-2, frames big-endian)
//   16      8      sample rate, samples/second (Hz), IEEE-754 double
//   24      4      number of samples
//   28      4      CRC-32C (Castagnoli) of the whole record, this field 0
//   32      1      data publication version (1: raw data)
//   33      1      length of the source identifier (V1)
//   34      2      length of the extra headers (V2; 0: none)
//   36      4      length of the payload (V3)
//   40      V1     source identifier, "FDSN:NET_STA_LOC_B_S_SS"
//   40+V1   V2     extra headers, compact JSON: {"FDSN":{"Time":{"Quality":Q}}}
//                  with blockette 1001's timing quality Q, none without one
//   +V2     V3     payload: the Steim-2 frames that hold samples

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/miniseed/SeedCodes.h"

namespace miniseed {

inline constexpr std::size_t kFixedHeader3Bytes = 40;

// The FDSN source identifier of a stream: "FDSN:XX_TALO__E_H_Z" for the
// channel EHZ of XX.TALO with no location. A channel of other than three
// letters is its band code whole, with no source or subsource.
std::string SourceIdentifier(const StreamCodes& codes, std::string_view channel);

// CRC-32C (Castagnoli, RFC 3309) of the bytes.
std::uint32_t Crc32c(std::span<const std::uint8_t> bytes);

// One of the station's miniSEED 2 records (RecordPacking's: Steim-2, with
// blockette 1000) as a miniSEED 3 record under `sourceId`; its flags and
// its clock's state carried over. Nothing when libmseed cannot read the
// record or it holds no Steim-2 samples.
std::optional<std::string> MiniSeed3FromRecord(std::span<const std::uint8_t> record,
                                               std::string_view sourceId);

}  // namespace miniseed
