#pragma once
// The station's SeedLink server: the ring of the newest records and the
// ring of the live records (both fed by the record feed) and the clients,
// SeedLink 3.1 and 4.0, over plain TCP and over WebSocket on the same port (a
// client that starts with "GET " is upgraded, subprotocol "SeedLink4.0" or
// "SeedLink3.1", whichever it offers, 4.0 when both: commands come as text
// messages, answers and packets go as binary messages, a packet to a
// message). A SeedLink 4 client of miniSEED 3 is served from the live ring.
//
// All network work runs on the server's own thread; the feed's thread only
// copies a record into the ring and posts a wake-up. Everything a client
// can make the server hold is bounded. The clients (kMostClients), a
// command's length, the time to finish the handshake and the time a write
// may wait for the client to read: a client past one is dropped with a
// notice. Its selectors (kMostSelectors): a SELECT past them is answered
// ERROR. Its answers waiting: its lines are taken one at a time, and none
// while kMostWaitingAnswerBytes of answers wait. Its packets in flight: a
// batch at a time.
//
// A TCP client may shut its sending side after its commands (as "nc -N"
// does) and is still served: the answers, then the end of the connection;
// FETCH's and TIME's records and END, then the end; DATA's records for as
// long as it takes them, as a real-time transfer has no end (a client
// closed outright is found at the next write, one that reads nothing by
// the stall timeout).
//
// Who may connect is decided as a client connects (network/Admission.h): a
// client refused is closed before a byte of it is read.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/AddressList.h"
#include "talo/archive/Records.h"
#include "talo/seedlink/Ring.h"
#include "talo/seedlink/Session.h"

namespace talo::seedlink {

inline constexpr std::size_t kMostClients = 64;
// Answers waiting for a client that sends commands but does not read them:
// past this, its commands are not read until the answers have gone.
inline constexpr std::size_t kMostWaitingAnswerBytes = 64 * 1024;

struct ServerSettings {
    std::string host = "127.0.0.1";  // loopback unless a host is given
    std::uint16_t port = 18000;      // 0: any free port (tests)
    std::size_t mostClients = kMostClients;
    std::size_t ringRecords = kRingRecords;
    std::size_t liveRingRecords = kLiveRingRecords;
    // A client that has not started its transfer by then is dropped.
    std::chrono::milliseconds handshakeTimeout{60'000};
    // A client that has not taken a batch of packets by then is dropped.
    std::chrono::milliseconds stallTimeout{30'000};
    std::size_t batchPackets = 64;  // packets written at a time, at most
    // The continuous archive's folder, for resumes older than the ring; empty: none.
    std::filesystem::path archiveRoot;
    // Who may connect (TALO_ALLOW); none: loopback and this host's networks.
    std::optional<platform::AddressList> allow;
};

// The server cannot listen (a bad host, a port in use): says which and why.
struct ServerError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Server {
  public:
    // Listens at once (ServerError when it cannot); serves from Start.
    Server(ServerSettings settings, ServerIdentity identity);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // The ring: add it to the record feed before the feed starts.
    archive::RecordSink& Sink();
    // The live ring: add it to the record feed's live sinks before the feed starts.
    archive::RecordSink& LiveSink();
    // The port listened on (the free one found for port 0).
    std::uint16_t Port() const;
    // Says who may connect, when that is news, and starts the network thread.
    void Start();
    // Closes every client and the listening socket, and joins the thread.
    void Stop();
    // Clients connected; any thread may ask.
    std::size_t Clients() const;
    // Packets (a record each) sent to the clients so far; any thread may ask.
    std::uint64_t PacketsSent() const;
    // The bytes of answers and packets held for the clients, waiting or
    // being written (for tests); 0 before Start.
    std::size_t QueuedBytes() const;

  private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace talo::seedlink
