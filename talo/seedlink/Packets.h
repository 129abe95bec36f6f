#pragma once
// The packets a SeedLink server sends: an 8-byte SeedLink header, then a
// 512-byte miniSEED record.
//
//   offset  bytes  field
//   0       2      "SL"
//   2       6      the record's sequence number, six upper-case hex digits
//   8       512    the miniSEED record
//
// INFO answers are XML in miniSEED log records (ASCII, 448 bytes of text a
// record), each under the header "SLINFO *" but the last, which has
// "SLINFO  ".
//
// SeedLink 4's packets are "SE" packets of any length:
//
//   offset  bytes  field
//   0       2      "SE"
//   2       1      format: '2' miniSEED 2, '3' miniSEED 3, 'J' JSON
//   3       1      subformat: 'D' data; of JSON 'I' an INFO answer, 'E' an error
//   4       4      the payload's length, little-endian
//   8       8      the sequence number, little-endian (0 for JSON)
//   16      1      the station ID's length
//   17      V      the station ID, "NET_STA" (none for JSON)
//   17+V    ...    the payload

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "talo/seedlink/Session.h"

namespace talo::seedlink {

inline constexpr std::size_t kHeaderBytes = 8;
inline constexpr std::size_t kPacketBytes = 520;

inline constexpr std::size_t kSeHeaderBytes = 17;

// "SL" and the sequence number, then the record.
std::string DataPacket(std::uint32_t sequence, std::span<const std::uint8_t> record);
// SeedLink 4's packet of `payload`; a station ID is cut to 255 letters.
std::string SePacket(char format, char subformat, std::uint64_t number, std::string_view stationId,
                     std::string_view payload);

// A SeedLink 4 packet's parts, read from the start of `bytes`.
struct SePacketParts {
    char format = 0;
    char subformat = 0;
    std::uint64_t number = 0;
    std::string stationId;
    std::string_view payload;
    std::size_t size = 0;  // the whole packet's bytes
};
// Nothing when the bytes do not begin with a whole SE packet.
std::optional<SePacketParts> ReadSePacket(std::string_view bytes);
// The sequence number of a data packet's header; nothing when it is none.
std::optional<std::uint32_t> PacketSequence(std::string_view packet);

// Times as SeedLink writes them: "2026/03/27 14:37:00.0000".
std::string InfoTime(std::int64_t utc_ns);

// The XML of INFO `level` (ID, CAPABILITIES, STATIONS, STREAMS, GAPS,
// CONNECTIONS, ALL); nothing for another level.
std::optional<std::string> InfoXml(const ServerIdentity& identity, const StationState& state,
                                   std::string_view level);
// The XML as INFO packets; `now_ns` is the log records' time.
std::vector<std::string> InfoPackets(const ServerIdentity& identity, std::string_view xml,
                                     std::int64_t now_ns);

}  // namespace talo::seedlink
