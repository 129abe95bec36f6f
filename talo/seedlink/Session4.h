#pragma once
// A SeedLink 4 client's session, from its "SLPROTO 4.0" on: a state machine
// of its commands with no sockets, as Session is for 3.1, into the same
// Outcome and TransferRequest.
//
// Each command is answered "OK", or "ERROR CODE why" (CODE one of
// UNSUPPORTED, UNEXPECTED, LIMIT, ARGUMENTS): HELLO, GETCAPABILITIES and
// INFO have answers of their own, and END and ENDFETCH start the transfer
// with none. STATION chooses the station by a pattern of its ID ("XX_TALO",
// "XX_*"); the SELECT, DATA and FETCH after it apply to it. INFO is answered
// in JSON, one SE packet of format J, in the handshake and in the transfer;
// in the transfer nothing else is taken but BYE.
//
// One data format a session. A client gets the station's 512-byte records in
// miniSEED 2, numbered as SeedLink 3.1 and the archive number them (1 to
// 999999), from the ring and the archive; unless a SELECT asks for miniSEED 3
// (".3D", or the filter ":3"): then it gets the live records of a second at
// most, under their own 64-bit numbers (talo/archive/Records.h), from the
// live ring. A SELECT for the other format than an earlier one's is
// answered ERROR UNSUPPORTED. A number from DATA or FETCH that the station
// does not hold starts at the next record held after it (one older than
// the ring's and the archive's, at the oldest held).
//
// What a session keeps does not grow with its lines: at most kMostSelectors
// selectors, one station, a USERAGENT of at most a line.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "talo/seedlink/Commands.h"
#include "talo/seedlink/Session.h"

namespace talo::seedlink {

class Session4 {
  public:
    // As Session's: `state` may be empty (INFO then reports nothing held).
    Session4(const ServerIdentity& identity, StateSource state);

    Outcome Handle(const Command& command);
    bool Transferring() const { return transferring_; }
    const TransferRequest& Request() const { return request_; }
    const std::string& UserAgent() const { return userAgent_; }

  private:
    enum class Format { kEither, kMiniSeed2, kMiniSeed3 };

    Outcome Handshake(const Command& command);
    Outcome Select(const std::vector<std::string>& arguments);
    Outcome Data(const Command& command);
    // END or ENDFETCH.
    Outcome Start(bool fetch);
    Outcome Info(const std::vector<std::string>& arguments) const;

    const ServerIdentity& identity_;
    StateSource state_;
    std::string stationId_;
    bool chosen_ = false;      // the last STATION chose this station
    bool anyStation_ = false;  // some STATION did
    bool transferring_ = false;
    Format format_ = Format::kEither;
    std::optional<std::int64_t> number_;  // DATA's or FETCH's first; none or -1: the next
    TransferRequest request_;
    std::string userAgent_;
};

}  // namespace talo::seedlink
