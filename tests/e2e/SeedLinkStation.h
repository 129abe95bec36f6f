#pragma once
// What the end-to-end tests of the station's SeedLink server share: a plain
// TCP client of this machine's loopback, the packets of a transfer taken from
// its bytes, a client that reads DATA on a thread of its own, and the base of
// the tests: a RANDOM station of three seismometers paced on the real clock,
// with the continuous archive and the server on, and the checks of its
// archive, its event files and what the clients got.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "StationTest.h"

namespace e2e {

inline constexpr std::size_t kSeedLinkRecordBytes = 512;
inline constexpr std::size_t kSeedLinkPacketBytes = 8 + kSeedLinkRecordBytes;

// FNV-1a of the bytes: a record as a client or the archive has it.
std::uint64_t Fingerprint(const char* bytes, std::size_t size);

// A plain TCP SeedLink client of this machine's loopback.
class SeedLinkClient {
  public:
    // Connects, trying again until the station listens (within 15 s); a
    // receive buffer of `receiveBytes` when it is not 0.
    explicit SeedLinkClient(std::uint16_t port, int receiveBytes = 0);
    ~SeedLinkClient() { Close(); }
    SeedLinkClient(const SeedLinkClient&) = delete;
    SeedLinkClient& operator=(const SeedLinkClient&) = delete;

    bool Connected() const { return fd_ >= 0; }
    // How the station's notices name this client.
    std::string Name() const { return "SeedLink client 127.0.0.1:" + std::to_string(ownPort_); }

    bool Send(const std::string& bytes);
    // Bytes that came, at most `most`; empty after a wait with nothing;
    // nothing once the station has closed the connection.
    std::optional<std::string> Receive(std::size_t most = 64 * 1024);
    // Reads until the text has come (true) or `wait` has passed or the
    // station closed (false); what came is in `read`.
    bool ReceiveUntil(const std::string& text, std::string& read, std::chrono::milliseconds wait);
    // Whether the station closed the connection within `wait`.
    bool ClosedWithin(std::chrono::milliseconds wait);
    // Shuts the client's sending side, as "nc -N" does at the end of its input.
    void ShutdownSending();
    // Ends the connection with a reset, as a client that vanishes does.
    void Abort();
    void Close();

  private:
    int fd_ = -1;
    std::uint16_t ownPort_ = 0;
};

// A packet as a client kept it: its number and its record's fingerprint.
struct Packet {
    std::uint32_t sequence = 0;
    std::uint64_t fingerprint = 0;
    std::string channel;  // the record's channel code
};

// The packets of a transfer, taken from the stream of bytes.
class PacketReader {
  public:
    // Adds bytes; false when they are no packets.
    bool Add(const std::string& bytes);
    std::vector<Packet> packets;

  private:
    std::string pending_;
};

// A client that asks for DATA (from `sequence`, when given) and keeps every
// packet until the station closes the connection or Stop.
class Reader {
  public:
    explicit Reader(std::uint16_t port, std::optional<std::uint32_t> sequence = std::nullopt)
        : thread_([this, port, sequence] { Run(port, sequence); }) {}
    ~Reader() { Stop(); }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    bool connected = false;
    bool sound = true;  // every byte was part of a packet
    PacketReader reader;

  private:
    void Run(std::uint16_t port, std::optional<std::uint32_t> sequence);
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Every record of the archive: by number, its fingerprint and channel file.
struct ArchivedRecord {
    std::uint64_t fingerprint = 0;
    std::string file;
};

class SeedLinkStationTest : public StationTest {
  protected:
    SeedLinkStationTest() { Prepare(folder_); }

    // The options of the station: three seismometers, RANDOM.
    static void Prepare(const RunFolder& folder);
    static std::filesystem::path Archive(const RunFolder& folder) {
        return folder.Root() / "archive";
    }
    // The paced station with its archive and server on `port`; it ends
    // (F10, Y) after `seconds`.
    static RunOptions Station(const RunFolder& folder, std::uint16_t port, int seconds);
    // The archive's records by number; each day file whole, the numbers
    // without a gap from the first to the last, and with `continuous` each
    // channel's samples (its day files one after the other) one series.
    static std::map<std::uint32_t, ArchivedRecord> CheckArchive(const RunFolder& folder,
                                                                bool continuous = true,
                                                                std::int64_t* samples = nullptr);
    // Every event file whole and readable; how many there are.
    static int CheckEventFiles(const RunFolder& folder);
    // The packets follow each other, each equal to the archive's record of its number.
    static void ExpectInArchive(const std::vector<Packet>& packets,
                                const std::map<std::uint32_t, ArchivedRecord>& archive,
                                const std::string& who);
    // "Sampling Rate: ###.# /sec" of the screen before F10.
    static double ShownRate(const RunResult& result);
    // Whether the activity log says "TALO Ended".
    static bool Ended(const RunFolder& folder);
};

}  // namespace e2e
