#pragma once
// SeedLink 4's INFO answers: JSON in one SE packet of format J, subformat I
// (an answer) or E (an error). "INFO ITEM [STATION [STREAM[.FORMAT]]]" asks
// for one of the items below, of the stations and streams the patterns
// match (all when left out). Every answer has "software" (HELLO's first
// line) and "organization"; the items add:
//
//   ID           nothing more
//   FORMATS      "format": the formats' MIME types and subformats (2, 3, J)
//   STATIONS     "station": [{id, description, begin_seq, end_seq}]
//   STREAMS      the same, each station with "stream": [{id, format,
//                subformat, origin, begin_time, end_time}], the station's
//                streams in miniSEED 2 ("native") and in 3 ("converted")
//   CONNECTIONS  the same as STATIONS, with "connection": [{host, port,
//                ctime, protocol, websocket, useragent, format, current_seq,
//                txcount, totbytes, realtime}]
//
// An item it does not know, or a pattern of other than code letters, '_'
// and wildcards, is answered with "error": {code, message}.

#include <string>
#include <vector>

#include "talo/seedlink/Session.h"

namespace talo::seedlink {

// Times as SeedLink 4 writes them: "2026-03-27T14:37:00.000000Z".
std::string IsoTime(std::int64_t utc_ns);

// The INFO packet for INFO's `arguments`. The station's sequence numbers are
// the live records' when `liveNumbers` (a session of miniSEED 3), else those
// of its 512-byte records.
std::string InfoPacket4(const ServerIdentity& identity, const StationState& state,
                        const std::vector<std::string>& arguments, bool liveNumbers);

}  // namespace talo::seedlink
