/*
 * Plays SeedLink clients against a station on the loopback address and reads the station's archive
 * back from disk, so that what was served can be held against what was stored. Received bytes go
 * from the socket through the packet cutter, which keeps a sequence number and a fingerprint for
 * each packet. The archive check builds a map of the same fingerprints by record number, and the
 * two are compared there. A run folder has to be prepared before its station starts.
 */
#include "SeedLinkStation.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "common/eventformat/EventFormat.h"
#include "common/miniseed/MiniSeedRecords.h"

namespace e2e {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::size_t kRecordBytes = kSeedLinkRecordBytes;
constexpr std::size_t kPacketBytes = kSeedLinkPacketBytes;
// Conversions a second: three seismometers of 300 points a second each.
constexpr char kRate[] = "900";
// Where a miniSEED record's header keeps its channel code.
constexpr std::size_t kChannelOffset = 15;

// A file that can't be opened gives an empty vector, just as an empty file does.
std::vector<char> ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// Lets a packet and an archived record be compared by eight bytes instead of by their whole
// content.
std::uint64_t Fingerprint(const char* bytes, std::size_t size) {
    std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a
    for (std::size_t i = 0; i < size; ++i) {
        // Without the cast a byte of 0x80 or more could be sign-extended and change the upper bits
        // of the hash too. The product wraps modulo 2^64, as the hash wants.
        hash = (hash ^ static_cast<unsigned char>(bytes[i])) * 1099511628211ULL;
    }
    return hash;
}

// Tries for 15 seconds, since the station is started beside the client and may not be listening
// yet. If no try succeeds, fd_ is left at -1.
SeedLinkClient::SeedLinkClient(std::uint16_t port, int receiveBytes) {
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < deadline) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        // The buffer size has to be set before connect, as the window is negotiated there. Zero
        // keeps the system's default.
        if (receiveBytes > 0) {
            setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBytes, sizeof receiveBytes);
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            // The system picked the port of this end; it is the one the server sees, and tells
            // this client from others on the same address.
            sockaddr_in own{};
            socklen_t size = sizeof own;
            getsockname(fd_, reinterpret_cast<sockaddr*>(&own), &size);
            ownPort_ = ntohs(own.sin_port);
            // A receive gives up after 200 ms, so that the loops around it get to look at their
            // deadline or stop flag on a silent connection.
            timeval wait{0, 200'000};
            setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            return;
        }
        close(fd_);
        fd_ = -1;
        std::this_thread::sleep_for(20ms);
    }
}

// A partial send counts as a failure. MSG_NOSIGNAL turns a connection closed by the server into a
// false result, where SIGPIPE would end the whole test program.
bool SeedLinkClient::Send(const std::string& bytes) {
    return fd_ >= 0 && send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                           static_cast<ssize_t>(bytes.size());
}

// Has three results: bytes, an empty string when nothing came in time, and nullopt when the
// connection ended or failed. The size asked for must be above zero, because recv returns 0 for an
// empty buffer and that would read as the end.
std::optional<std::string> SeedLinkClient::Receive(std::size_t most) {
    std::string bytes(most, '\0');
    const ssize_t got = recv(fd_, bytes.data(), bytes.size(), 0);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        return std::nullopt;
    }
    bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    return bytes;
}

// Appends to what the caller already holds, so a text split over two receives is still found.
// Bytes that came after the text stay in the string.
bool SeedLinkClient::ReceiveUntil(const std::string& text, std::string& read,
                                  std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (read.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        const auto bytes = Receive();
        if (!bytes) return false;
        read += *bytes;
    }
    return true;
}

// Throws away whatever still arrives; a reset counts as closed, like an orderly end.
bool SeedLinkClient::ClosedWithin(std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!Receive()) return true;
    }
    return false;
}

void SeedLinkClient::ShutdownSending() {
    if (fd_ >= 0) shutdown(fd_, SHUT_WR);
}

// Lingering for zero seconds makes close drop unsent data and send a reset in place of the orderly
// end.
void SeedLinkClient::Abort() {
    linger hard{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    Close();
}

void SeedLinkClient::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

// Bytes come in pieces of any size, so an incomplete packet waits in pending_ for the next call. A
// packet is "SL", six hex digits and the record, which therefore starts at byte 8.
bool PacketReader::Add(const std::string& bytes) {
    pending_ += bytes;
    std::size_t at = 0;
    for (; pending_.size() - at >= kPacketBytes; at += kPacketBytes) {
        if (pending_.compare(at, 2, "SL") != 0) return false;
        const std::string number = pending_.substr(at + 2, 6);
        char* end = nullptr;
        // Hex in the packet, decimal in the record: 0F4241 is 1000001, whose record carries
        // 000001.
        const unsigned long sequence = std::strtoul(number.c_str(), &end, 16);
        if (end != number.c_str() + 6) return false;
        // The record's own number, six decimal digits, is the packet's.
        if (std::stoul(pending_.substr(at + 8, 6)) != sequence % 1'000'000) return false;
        packets.push_back({static_cast<std::uint32_t>(sequence),
                           Fingerprint(pending_.data() + at + 8, kRecordBytes),
                           pending_.substr(at + 8 + kChannelOffset, 3)});
    }
    pending_.erase(0, at);
    return true;
}

void Reader::Run(std::uint16_t port, std::optional<std::uint32_t> sequence) {
    SeedLinkClient client(port);
    connected = client.Connected();
    char command[32];
    std::snprintf(command, sizeof command, "DATA %06X\r\n", sequence.value_or(0));
    if (!connected || !client.Send(sequence ? command : "DATA\r\n")) return;
    while (!stop_) {
        const auto bytes = client.Receive();
        if (!bytes) return;
        // After a bad packet the bytes are still received but no longer cut, so the connection
        // keeps being drained.
        if (sound && !reader.Add(*bytes)) sound = false;
    }
}

void SeedLinkStationTest::Prepare(const RunFolder& folder) {
    folder.MakeFolder("QUAKES");
    folder.Write("TALO.OPT", StationOptions::Random().ThreeSeismometers().Text(kDosLineEnd));
}

// The screen kept as "running" is the one ShownRate reads. For 12 seconds the script waits 12 and
// the timeout is 42, which leaves 30 for starting and ending.
RunOptions SeedLinkStationTest::Station(const RunFolder& folder, std::uint16_t port, int seconds) {
    RunOptions run;
    run.keyScript = "wait " + std::to_string(seconds) + "\nscreen running\nkey F10\ntype Y\n";
    run.environment = {{"TALO_CLOCK", "real"},
                       {"TALO_RATE", kRate},
                       {"TALO_ARCHIVE", Archive(folder).string()},
                       {"TALO_SEEDLINK", "127.0.0.1:" + std::to_string(port)}};
    run.timeout = std::chrono::seconds(seconds + 30);
    return run;
}

// Adds to the caller's sample count, which must start at zero; a null pointer skips the counting.
std::map<std::uint32_t, ArchivedRecord> SeedLinkStationTest::CheckArchive(const RunFolder& folder,
                                                                          bool continuous,
                                                                          std::int64_t* samples) {
    std::map<std::uint32_t, ArchivedRecord> records;
    std::map<std::string, std::vector<fs::path>> channels;  // the day files of each
    for (const auto& entry : fs::recursive_directory_iterator(Archive(folder))) {
        // Not the station's hidden sequence file beside the year folders.
        if (entry.is_regular_file() && !entry.path().filename().string().starts_with(".")) {
            channels[entry.path().parent_path().filename().string()].push_back(entry.path());
        }
    }
    EXPECT_EQ(channels.size(), 3U) << "a series a seismometer";
    for (auto& [channel, files] : channels) {
        // Directory iteration has no set order, and the files are joined into one series in the
        // order given here.
        std::sort(files.begin(), files.end());
        std::vector<char> series;
        for (const fs::path& file : files) {
            const std::vector<char> bytes = ReadBytes(file);
            EXPECT_EQ(bytes.size() % kRecordBytes, 0U) << file;
            for (std::size_t at = 0; at + kRecordBytes <= bytes.size(); at += kRecordBytes) {
                const auto number =
                    static_cast<std::uint32_t>(std::stoul(std::string(bytes.data() + at, 6)));
                records[number] = {Fingerprint(bytes.data() + at, kRecordBytes),
                                   file.filename().string()};
            }
            series.insert(series.end(), bytes.begin(), bytes.end());
        }
        try {
            const miniseed::TraceGroup group = miniseed::ReadRecords(series);
            for (const MSTrace* trace = group->traces; trace != nullptr && samples != nullptr;
                 trace = trace->next) {
                *samples += trace->numsamples;
            }
            // Unbroken samples come back as a single trace; a station that was away leaves more
            // than one.
            if (continuous) {
                EXPECT_EQ(group->numtraces, 1) << channel << ": a gap in the archived samples";
            }
        } catch (const miniseed::RecordError& error) {
            ADD_FAILURE() << channel << ": " << error.what();
        }
    }
    // The channels share one run of numbers, so this waits until all are read: 5 to 9 must be five
    // records. An empty map has no first or last to ask for.
    if (!records.empty()) {
        EXPECT_EQ(records.rbegin()->first - records.begin()->first + 1, records.size())
            << "the archive's record numbers have a gap";
    }
    return records;
}

// Files whose name starts with "$" are neither checked nor counted; a file that fails a check
// still counts.
int SeedLinkStationTest::CheckEventFiles(const RunFolder& folder) {
    int files = 0;
    for (const auto& entry : fs::directory_iterator(folder.Work() / "QUAKES")) {
        if (entry.path().filename().string().starts_with("$")) continue;
        const std::vector<char> bytes = ReadBytes(entry.path());
        EXPECT_EQ(bytes.size(), kCompleteEventBytes) << entry.path();
        const auto image = eventformat::DecodeEventImage(
            {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        EXPECT_TRUE(image && eventformat::Problems(*image).empty()) << entry.path();
        ++files;
    }
    return files;
}

// Stops at the first mismatch, so one lost packet doesn't report all that follow. The first packet
// may have any number the archive holds.
void SeedLinkStationTest::ExpectInArchive(const std::vector<Packet>& packets,
                                          const std::map<std::uint32_t, ArchivedRecord>& archive,
                                          const std::string& who) {
    for (std::size_t i = 0; i < packets.size(); ++i) {
        if (i > 0 && packets[i].sequence != packets[i - 1].sequence + 1) {
            ADD_FAILURE() << who << ": packet " << packets[i].sequence << " after "
                          << packets[i - 1].sequence;
            return;
        }
        const auto found = archive.find(packets[i].sequence);
        if (found == archive.end() || found->second.fingerprint != packets[i].fingerprint) {
            ADD_FAILURE() << who << ": packet " << packets[i].sequence
                          << " is not the archive's record of that number";
            return;
        }
    }
}

// Gives 0 when the row shows no rate, which callers take as nothing to compare.
double SeedLinkStationTest::ShownRate(const RunResult& result) {
    const std::string row = result.AtScreen("running").ScreenRow(3);
    const std::string start = "Sampling Rate: ";
    if (!row.starts_with(start)) return 0;
    return std::atof(row.c_str() + start.size());
}

bool SeedLinkStationTest::Ended(const RunFolder& folder) {
    const std::vector<std::string> messages = e2e::LogMessages(folder.Read("TALO.LOG"));
    return std::find(messages.begin(), messages.end(), "TALO Ended") != messages.end();
}

}  // namespace e2e
