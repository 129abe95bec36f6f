#pragma once
// One SeedLink client's session, protocol version 3.1, as a state machine of
// its command lines: no sockets here. Each line gives an Outcome: the
// messages to send (answers, INFO packets), and whether the data transfer
// starts or the client is to be dropped. A client that says "SLPROTO 4.0"
// before any command but HELLO speaks SeedLink 4 from then on (Session4.h).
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
#include <memory>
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
// HELLO names the highest version the server speaks, then its capabilities.
inline constexpr std::string_view kHelloVersion = "SeedLink v4.0";
inline constexpr std::string_view kCapabilities = "SLPROTO:3.1 SLPROTO:4.0 WS:13 TIME";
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

// HELLO's answer: the server and its capabilities, then the organisation.
std::string HelloText(const ServerIdentity& identity);

// What INFO reports: a snapshot of the ring, the streams and the clients.
struct StreamState {
    std::string location;
    std::string channel;
    std::int64_t begin_ns = 0;  // the oldest record held
    std::int64_t end_ns = 0;    // the newest record's last sample
    double rate_hz = 0;         // its samples' rate (Hz)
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
    // SeedLink 4's: the protocol spoken (3 or 4), the last packet's number
    // (0 before any), the format of its records ('2' or '3'), the client's USERAGENT.
    int protocol = 3;
    std::uint64_t number = 0;
    char format = '2';
    std::string userAgent;
};
struct StationState {
    std::optional<std::uint32_t> beginSequence;  // the oldest record in the ring
    std::optional<std::uint32_t> endSequence;    // the newest
    std::vector<StreamState> streams;
    // The live ring's: its oldest and newest numbers and each stream's times.
    std::optional<std::uint64_t> liveBegin;
    std::optional<std::uint64_t> liveEnd;
    std::vector<StreamState> liveStreams;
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

// The packets of a transfer.
enum class PacketFormat {
    kSeedLink3,  // "SL", six hex digits, the station's 512-byte record
    kMiniSeed2,  // SeedLink 4's "SE" packet of format 2: the station's 512-byte records
    kMiniSeed3,  // SeedLink 4's "SE" packet of format 3: the live records in miniSEED 3
};

struct TransferRequest {
    TransferMode mode = TransferMode::kRealTime;
    std::vector<Selector> selectors;
    std::optional<std::uint32_t> sequence;  // the first packet wanted
    std::optional<std::int64_t> begin_ns;   // older records are left out
    std::optional<std::int64_t> end_ns;     // TIME: records after it are left out
    PacketFormat format = PacketFormat::kSeedLink3;
    std::vector<StreamSelector> streams;  // SeedLink 4's selectors
    std::optional<std::uint64_t> number;  // miniSEED 3: the first live record wanted
    std::string stationId;                // SeedLink 4: "XX_TALO", in every packet's header
};

struct Outcome {
    std::vector<std::string> messages;  // each one WebSocket message; over TCP, one after another
    bool startTransfer = false;
    bool close = false;
};

class Session4;

class Session {
  public:
    // `now` must be callable; `state` may be empty (INFO then reports nothing held).
    Session(const ServerIdentity& identity, StateSource state, UtcClock now);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Outcome Handle(std::string_view line);
    bool Transferring() const;
    // The transfer asked for so far; the one to run once startTransfer was given.
    const TransferRequest& Request() const;
    // 3, or 4 once the client said SLPROTO 4.0.
    int Protocol() const { return v4_ ? 4 : 3; }
    // What the client said of itself (USERAGENT); empty when it said nothing.
    std::string UserAgent() const;

  private:
    // SLPROTO: the version asked for, taken or refused.
    Outcome Slproto(const Command& command);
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
    bool spoke_ = false;  // a command other than HELLO came: too late for SLPROTO 4.0
    TransferRequest request_;
    std::unique_ptr<Session4> v4_;
};

}  // namespace talo::seedlink
