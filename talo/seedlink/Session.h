#pragma once
// One SeedLink client's session, protocol version 3.1, as a state machine of
// its command lines: no sockets here. Each line gives an Outcome: the
// messages to send (answers, INFO packets), and whether the data transfer
// starts or the client is to be dropped.
//
// Handshaking starts in uni-station mode: SELECT narrows the streams, and
// DATA, FETCH or TIME start the transfer at once, with no answer. STATION
// turns the session into multi-station mode: STATION, SELECT, DATA, FETCH
// and TIME are then modifiers, answered "OK" or "ERROR", and END starts the
// transfer. Once the transfer runs, only INFO (and BYE) are taken; other
// lines are ignored, as the packets would not leave room for an answer.
//
// What a session keeps does not grow with the lines it is sent: a request
// of at most kMostSelectors selectors (a SELECT past them is answered
// "ERROR"), and of the STATION commands only whether they named this
// station.
//
// The session reads no clock of its own: it is given one, which stamps the
// INFO records (the server passes the wall clock, tests a fixed time).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "talo/archive/SdsArchive.h"
#include "talo/seedlink/Commands.h"
#include "talo/seedlink/Selectors.h"
#include "talo/state/Version.h"

namespace talo::seedlink {

inline constexpr std::string_view kProtocolVersion = "SeedLink v3.1";
// The selectors a request keeps: more than a station's streams need, and
// few enough that a client flooding SELECT costs the station nothing.
inline constexpr std::size_t kMostSelectors = 64;

// Who answers: the station's codes and the lines of HELLO.
struct ServerIdentity {
    archive::StreamCodes codes;
    // The server's name and version; the station gives its version text.
    std::string software = std::string(kProductName) + " " + std::string(kReleaseNumber);
    std::string organisation;     // HELLO's second line: the station and who runs it
    std::int64_t started_ns = 0;  // when the server started, ns since 1970 UTC
};

// What INFO reports: a snapshot of the ring, the streams and the clients.
struct StreamState {
    std::string location;
    std::string channel;
    std::int64_t begin_ns = 0;  // the oldest record held
    std::int64_t end_ns = 0;    // the newest record's last sample
};
struct ConnectionState {
    std::string host;
    int port = 0;
    std::int64_t connected_ns = 0;
    std::uint32_t sequence = 0;  // the last packet sent; 0 before any
    std::uint64_t packets = 0;
    std::uint64_t bytes = 0;
    bool transferring = false;
    bool webSocket = false;
};
struct StationState {
    std::optional<std::uint32_t> beginSequence;  // the oldest record in the ring
    std::optional<std::uint32_t> endSequence;    // the newest
    std::vector<StreamState> streams;
    std::vector<ConnectionState> connections;
};
using StateSource = std::function<StationState()>;
// The time now, ns since 1970 UTC.
using UtcClock = std::function<std::int64_t()>;

enum class TransferMode {
    kRealTime,  // DATA: records as they come, for ever
    kDialUp,    // FETCH: the records held, then "END"
    kWindow,    // TIME: the records of a time window, then "END" once it has passed
};

struct TransferRequest {
    TransferMode mode = TransferMode::kRealTime;
    std::vector<Selector> selectors;
    std::optional<std::uint32_t> sequence;  // the first packet wanted
    std::optional<std::int64_t> begin_ns;   // older records are left out
    std::optional<std::int64_t> end_ns;     // TIME: records after it are left out
};

struct Outcome {
    std::vector<std::string> messages;  // each one WebSocket message; over TCP, one after another
    bool startTransfer = false;
    bool close = false;
};

class Session {
  public:
    // `now` must be callable; `state` may be empty (INFO then reports nothing held).
    Session(const ServerIdentity& identity, StateSource state, UtcClock now);

    Outcome Handle(std::string_view line);
    bool Transferring() const { return transferring_; }
    // The transfer asked for so far; the one to run once startTransfer was given.
    const TransferRequest& Request() const { return request_; }

  private:
    Outcome HandshakeCommand(const Command& command);
    std::string Hello() const;
    std::string Catalogue() const;
    // DATA, FETCH, TIME's arguments into the request; false when they are wrong.
    bool TakeTransfer(const Command& command);
    std::optional<std::vector<std::string>> Info(const std::vector<std::string>& arguments) const;

    const ServerIdentity& identity_;
    StateSource state_;
    UtcClock now_;
    bool multiStation_ = false;
    bool stationAccepted_ = false;  // the last STATION named this station
    bool anyStation_ = false;       // some STATION named it
    bool transferring_ = false;
    TransferRequest request_;
};

}  // namespace talo::seedlink
