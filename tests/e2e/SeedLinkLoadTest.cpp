// The SeedLink server of a running station under load and against bad
// clients: a RANDOM station of three seismometers paced on the real clock,
// with the continuous archive and the server on. Fifty clients take every
// record while one asks for data and reads nothing; junk, over-long lines,
// binary garbage and a client that leaves in the middle of a record; a
// station killed while a client reads, and restarted. Afterwards the archive
// is checked to be continuous, every client's packets to follow each other
// and to equal the archive's records, and the station's rate and memory to
// be those of a run without clients.
//
// TALO_LOAD_SECONDS sets how long the load runs (default 12); make
// soak-network runs it for minutes.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HttpClient.h"
#include "StationTest.h"
#include "common/eventformat/EventFormat.h"
#include "common/miniseed/MiniSeedRecords.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::RunFolder;
using e2e::RunOptions;
using e2e::RunResult;
using e2e::StationOptions;

constexpr std::size_t kRecordBytes = 512;
constexpr std::size_t kPacketBytes = 8 + kRecordBytes;
// Conversions a second: three seismometers of 300 points a second each.
constexpr char kRate[] = "900";

int LoadSeconds() {
    const char* text = std::getenv("TALO_LOAD_SECONDS");
    const int seconds = text != nullptr ? std::atoi(text) : 0;
    return seconds > 0 ? seconds : 12;
}

std::vector<char> ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint64_t Fingerprint(const char* bytes, std::size_t size) {
    std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a
    for (std::size_t i = 0; i < size; ++i) {
        hash = (hash ^ static_cast<unsigned char>(bytes[i])) * 1099511628211ULL;
    }
    return hash;
}

// A plain TCP SeedLink client of this machine's loopback.
class Client {
  public:
    // Connects, trying again until the station listens (within 15 s); a
    // receive buffer of `receiveBytes` when it is not 0.
    explicit Client(std::uint16_t port, int receiveBytes = 0) {
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        while (std::chrono::steady_clock::now() < deadline) {
            fd_ = socket(AF_INET, SOCK_STREAM, 0);
            if (receiveBytes > 0) {
                setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBytes, sizeof receiveBytes);
            }
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
                sockaddr_in own{};
                socklen_t size = sizeof own;
                getsockname(fd_, reinterpret_cast<sockaddr*>(&own), &size);
                ownPort_ = ntohs(own.sin_port);
                timeval wait{0, 200'000};
                setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
                return;
            }
            close(fd_);
            fd_ = -1;
            std::this_thread::sleep_for(20ms);
        }
    }
    ~Client() { Close(); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool Connected() const { return fd_ >= 0; }
    // How the station's notices name this client.
    std::string Name() const { return "SeedLink client 127.0.0.1:" + std::to_string(ownPort_); }

    bool Send(const std::string& bytes) {
        return fd_ >= 0 && send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                               static_cast<ssize_t>(bytes.size());
    }
    // Bytes that came, at most `most`; empty after a wait with nothing;
    // nothing once the station has closed the connection.
    std::optional<std::string> Receive(std::size_t most = 64 * 1024) {
        std::string bytes(most, '\0');
        const ssize_t got = recv(fd_, bytes.data(), bytes.size(), 0);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            return std::nullopt;
        }
        bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
        return bytes;
    }
    // Reads until the text has come (true) or `wait` has passed or the
    // station closed (false); what came is in `read`.
    bool ReceiveUntil(const std::string& text, std::string& read, std::chrono::milliseconds wait) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (read.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            const auto bytes = Receive();
            if (!bytes) return false;
            read += *bytes;
        }
        return true;
    }
    // Whether the station closed the connection within `wait`.
    bool ClosedWithin(std::chrono::milliseconds wait) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (std::chrono::steady_clock::now() < deadline) {
            if (!Receive()) return true;
        }
        return false;
    }
    // Ends the connection with a reset, as a client that vanishes does.
    void Abort() {
        linger hard{1, 0};
        setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        Close();
    }
    void Close() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
    std::uint16_t ownPort_ = 0;
};

// A packet as a client kept it: its number and its record's fingerprint.
struct Packet {
    std::uint32_t sequence = 0;
    std::uint64_t fingerprint = 0;
};

// The packets of a transfer, taken from the stream of bytes.
class PacketReader {
  public:
    // Adds bytes; false when they are no packets.
    bool Add(const std::string& bytes) {
        pending_ += bytes;
        std::size_t at = 0;
        for (; pending_.size() - at >= kPacketBytes; at += kPacketBytes) {
            if (pending_.compare(at, 2, "SL") != 0) return false;
            const std::string number = pending_.substr(at + 2, 6);
            char* end = nullptr;
            const unsigned long sequence = std::strtoul(number.c_str(), &end, 16);
            if (end != number.c_str() + 6) return false;
            // The record's own number, six decimal digits, is the packet's.
            if (std::stoul(pending_.substr(at + 8, 6)) != sequence % 1'000'000) return false;
            packets.push_back({static_cast<std::uint32_t>(sequence),
                               Fingerprint(pending_.data() + at + 8, kRecordBytes)});
        }
        pending_.erase(0, at);
        return true;
    }
    std::vector<Packet> packets;

  private:
    std::string pending_;
};

// A client that asks for DATA (from `sequence`, when given) and keeps every
// packet until the station closes the connection or Stop.
class Reader {
  public:
    Reader(std::uint16_t port, std::optional<std::uint32_t> sequence = std::nullopt)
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
    void Run(std::uint16_t port, std::optional<std::uint32_t> sequence) {
        Client client(port);
        connected = client.Connected();
        char command[32];
        std::snprintf(command, sizeof command, "DATA %06X\r\n", sequence.value_or(0));
        if (!connected || !client.Send(sequence ? command : "DATA\r\n")) return;
        while (!stop_) {
            const auto bytes = client.Receive();
            if (!bytes) return;
            if (sound && !reader.Add(*bytes)) sound = false;
        }
    }
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Every record of the archive: by number, its fingerprint and channel file.
struct ArchivedRecord {
    std::uint64_t fingerprint = 0;
    std::string file;
};

class SeedLinkLoadTest : public e2e::StationTest {
  protected:
    SeedLinkLoadTest() { Prepare(folder_); }

    static void Prepare(const RunFolder& folder) {
        folder.MakeFolder("QUAKES");
        folder.Write("TALO.OPT",
                     StationOptions::Random().ThreeSeismometers().Text(e2e::kDosLineEnd));
    }
    static fs::path Archive(const RunFolder& folder) { return folder.Root() / "archive"; }

    // The paced station with its archive and server on `port`; it ends
    // (F10, Y) after `seconds`.
    static RunOptions Station(const RunFolder& folder, std::uint16_t port, int seconds) {
        RunOptions run;
        run.keyScript = "wait " + std::to_string(seconds) + "\nscreen running\nkey F10\ntype Y\n";
        run.environment = {{"TALO_CLOCK", "real"},
                           {"TALO_RATE", kRate},
                           {"TALO_ARCHIVE", Archive(folder).string()},
                           {"TALO_SEEDLINK", "127.0.0.1:" + std::to_string(port)}};
        run.timeout = std::chrono::seconds(seconds + 30);
        return run;
    }

    // The archive's records by number; each day file whole, the numbers
    // without a gap from the first to the last, and with `continuous` each
    // channel's samples (its day files one after the other) one series.
    static std::map<std::uint32_t, ArchivedRecord> CheckArchive(const RunFolder& folder,
                                                                bool continuous = true,
                                                                std::int64_t* samples = nullptr) {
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
                if (continuous) {
                    EXPECT_EQ(group->numtraces, 1) << channel << ": a gap in the archived samples";
                }
            } catch (const miniseed::RecordError& error) {
                ADD_FAILURE() << channel << ": " << error.what();
            }
        }
        if (!records.empty()) {
            EXPECT_EQ(records.rbegin()->first - records.begin()->first + 1, records.size())
                << "the archive's record numbers have a gap";
        }
        return records;
    }

    // Every event file whole and readable.
    static int CheckEventFiles(const RunFolder& folder) {
        int files = 0;
        for (const auto& entry : fs::directory_iterator(folder.Work() / "QUAKES")) {
            if (entry.path().filename().string().starts_with("$")) continue;
            const std::vector<char> bytes = ReadBytes(entry.path());
            EXPECT_EQ(bytes.size(), e2e::kCompleteEventBytes) << entry.path();
            const auto image = eventformat::DecodeEventImage(
                {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
            EXPECT_TRUE(image && eventformat::Problems(*image).empty()) << entry.path();
            ++files;
        }
        return files;
    }

    // The packets follow each other, each equal to the archive's record of its number.
    static void ExpectInArchive(const std::vector<Packet>& packets,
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

    // "Sampling Rate: ###.# /sec" of the screen before F10.
    static double ShownRate(const RunResult& result) {
        const std::string row = result.AtScreen("running").ScreenRow(3);
        const std::string start = "Sampling Rate: ";
        if (!row.starts_with(start)) return 0;
        return std::atof(row.c_str() + start.size());
    }

    static bool Ended(const RunFolder& folder) {
        const std::vector<std::string> messages = e2e::LogMessages(folder.Read("TALO.LOG"));
        return std::find(messages.begin(), messages.end(), "TALO Ended") != messages.end();
    }
};

// The station's rate, archive and memory with 50 clients and a silent one,
// against a run of the same station beside it without clients.
TEST_F(SeedLinkLoadTest, FiftyClientsAndASilentOneCostTheStationNothing) {
    constexpr int kReaders = 50;
    const int seconds = LoadSeconds();
    RunFolder quiet;
    Prepare(quiet);
    const std::uint16_t port = test_support::FreePort();
    const std::uint16_t quietPort = test_support::FreePort();
    RunResult loaded;
    RunResult alone;
    std::jthread station([&] { loaded = RunTalo(Station(folder_, port, seconds)); });
    std::jthread other(
        [&] { alone = e2e::RunProgram(TALO_PROGRAM, quiet, Station(quiet, quietPort, seconds)); });

    std::vector<std::unique_ptr<Reader>> readers;
    for (int r = 0; r < kReaders; ++r) readers.push_back(std::make_unique<Reader>(port));
    // The silent client: a small receive buffer, so that the station's
    // writes to it soon wait.
    Client silent(port, 4096);
    ASSERT_TRUE(silent.Connected());
    ASSERT_TRUE(silent.Send("DATA\r\n"));
    station.join();
    other.join();
    for (auto& reader : readers) reader->Stop();

    ASSERT_EQ(loaded.status, kOrdinaryEnd) << loaded.Describe();
    ASSERT_EQ(alone.status, kOrdinaryEnd) << alone.Describe();
    EXPECT_TRUE(Ended(folder_)) << folder_.Read("TALO.LOG");

    std::int64_t samples = 0;
    std::int64_t quietSamples = 0;
    const auto archive = CheckArchive(folder_, true, &samples);
    (void)CheckArchive(quiet, true, &quietSamples);
    ASSERT_FALSE(archive.empty());
    const int events = CheckEventFiles(folder_) + CheckEventFiles(quiet);
    // An event takes the station about 85 s at this rate: a long run has some.
    if (seconds >= 200) {
        EXPECT_GT(events, 0);
    }

    std::size_t served = 0;
    for (int r = 0; r < kReaders; ++r) {
        const Reader& reader = *readers[static_cast<std::size_t>(r)];
        const std::string who = "client " + std::to_string(r);
        ASSERT_TRUE(reader.connected) << who;
        EXPECT_TRUE(reader.sound) << who << ": bytes that are no packet";
        // Connected within the first seconds, it has most of the run's records.
        EXPECT_GT(reader.reader.packets.size(), archive.size() / 2) << who;
        ExpectInArchive(reader.reader.packets, archive, who);
        // To the end, but for the records of the station's last moment.
        if (!reader.reader.packets.empty()) {
            EXPECT_GT(reader.reader.packets.back().sequence + 6, archive.rbegin()->first) << who;
        }
        served += reader.reader.packets.size();
    }
    // The silent client was dropped for it, or was still connected at the end.
    const bool silentDropped =
        loaded.errors.find(silent.Name() + " dropped: took nothing") != std::string::npos ||
        loaded.errors.find(silent.Name() + " dropped: fell behind") != std::string::npos;
    const bool silentToTheEnd =
        loaded.errors.find(silent.Name() + " dropped: the station ends") != std::string::npos;
    EXPECT_TRUE(silentDropped || silentToTheEnd) << loaded.errors;
    EXPECT_EQ(loaded.errors.find("refused"), std::string::npos) << loaded.errors;

    // The loop's rate: the points it archived in the same time, and the
    // rate it shows (when a busy machine let it show one in time).
    EXPECT_NEAR(static_cast<double>(samples), static_cast<double>(quietSamples),
                static_cast<double>(quietSamples) * 0.03);
    const double rate = ShownRate(loaded);
    const double quietRate = ShownRate(alone);
    if (rate > 0 && quietRate > 0) {
        EXPECT_NEAR(rate, quietRate, quietRate * 0.03) << loaded.Describe();
    }
    // The clients' queues are a batch of packets each: a few megabytes at most.
    EXPECT_LT(loaded.peakMemory_kB, alone.peakMemory_kB + 16 * 1024);

    std::printf(
        "[ figures  ] %d s: %zu records archived, %zu packets served to %d clients (%.0f/s); "
        "%lld samples archived against %lld without clients; rate shown %.1f against %.1f; "
        "peak memory %ld kB against %ld kB; silent client %s; %d event files\n",
        seconds, archive.size(), served, kReaders, static_cast<double>(served) / seconds,
        static_cast<long long>(samples), static_cast<long long>(quietSamples), rate, quietRate,
        loaded.peakMemory_kB, alone.peakMemory_kB,
        silentDropped ? "dropped" : "connected to the end", events);
}

// Junk, an over-long line, binary garbage and a client that leaves in the
// middle of a record: each is answered or dropped with a notice, while a
// reader goes on and the archive stays continuous.
TEST_F(SeedLinkLoadTest, BadClientsAreAnsweredOrDroppedAndTheStationGoesOn) {
    const std::uint16_t port = test_support::FreePort();
    RunResult result;
    std::jthread station([&] { result = RunTalo(Station(folder_, port, 10)); });
    Reader reader(port);

    // The clients the notices must name, and how.
    std::vector<std::pair<std::string, std::string>> expected;
    std::string leaverName;
    {
        Client junk(port);
        ASSERT_TRUE(junk.Connected());
        std::string read;
        ASSERT_TRUE(junk.Send("JUNK\r\nHELLO\r\n"));
        EXPECT_TRUE(junk.ReceiveUntil("SeedLink v3.1", read, 5s)) << read;
        EXPECT_EQ(read.substr(0, 7), "ERROR\r\n") << read;
        ASSERT_TRUE(junk.Send("BYE\r\n"));
        EXPECT_TRUE(junk.ClosedWithin(5s));
        expected.emplace_back(junk.Name(), " left: said BYE");
    }
    {
        Client longLine(port);
        ASSERT_TRUE(longLine.Connected());
        longLine.Send(std::string(300, 'A'));
        EXPECT_TRUE(longLine.ClosedWithin(5s));
        expected.emplace_back(longLine.Name(), " dropped: sent a line longer than 256 bytes");
    }
    {
        Client garbage(port);
        ASSERT_TRUE(garbage.Connected());
        std::mt19937 random(12);
        std::string bytes(200, '\0');
        for (char& byte : bytes) byte = static_cast<char>(random());
        bytes[0] = '\0';
        garbage.Send(bytes);
        EXPECT_TRUE(garbage.ClosedWithin(5s));
        expected.emplace_back(garbage.Name(), " dropped: sent a line longer than");
    }
    {
        Client leaver(port);
        ASSERT_TRUE(leaver.Connected());
        ASSERT_TRUE(leaver.Send("DATA\r\n"));
        std::string read;
        // Half a packet, then gone with a reset.
        while (read.size() < kPacketBytes / 2) {
            const auto bytes = leaver.Receive(kPacketBytes / 2 - read.size());
            ASSERT_TRUE(bytes);
            read += *bytes;
        }
        EXPECT_EQ(read.substr(0, 2), "SL");
        leaverName = leaver.Name();
        leaver.Abort();
    }
    station.join();
    reader.Stop();

    ASSERT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    EXPECT_TRUE(Ended(folder_));
    for (const auto& [name, notice] : expected) {
        EXPECT_NE(result.errors.find(name + notice), std::string::npos) << name << notice << "\n"
                                                                        << result.errors;
    }
    // A reset in the middle of a packet reaches the server as a reset or as
    // the end of the connection, as the timing has it: either way, said.
    EXPECT_TRUE(result.errors.find(leaverName + " dropped: ") != std::string::npos ||
                result.errors.find(leaverName + " left: ") != std::string::npos)
        << leaverName << "\n"
        << result.errors;
    const auto archive = CheckArchive(folder_);
    EXPECT_TRUE(reader.sound);
    EXPECT_GT(reader.reader.packets.size(), archive.size() / 2);
    ExpectInArchive(reader.reader.packets, archive, "the reader");
}

// Killed while a client reads, the station restarts; the client asks for
// the record after its last and gets every record the archive holds from
// there on, from both runs.
TEST_F(SeedLinkLoadTest, AfterAKillAndARestartAClientResumesWithoutAGap) {
    const std::uint16_t port = test_support::FreePort();
    RunOptions first = Station(folder_, port, 1000);
    first.signals.push_back({SIGKILL, "", 6s});
    RunResult killed;
    std::jthread station([&] { killed = RunTalo(first); });
    auto before = std::make_unique<Reader>(port);
    station.join();
    before->Stop();  // it saw the end of the connection, or stops now
    ASSERT_EQ(killed.signal, SIGKILL) << killed.Describe();
    const std::vector<Packet> kept = before->reader.packets;
    ASSERT_FALSE(kept.empty());
    ASSERT_TRUE(before->sound);

    const std::uint16_t again = test_support::FreePort();
    RunResult restarted;
    station = std::jthread([&] { restarted = RunTalo(Station(folder_, again, 6)); });
    Reader after(again, kept.back().sequence + 1);
    station.join();
    after.Stop();
    ASSERT_EQ(restarted.status, kOrdinaryEnd) << restarted.Describe();
    ASSERT_FALSE(after.reader.packets.empty()) << restarted.errors;
    EXPECT_EQ(after.reader.packets.front().sequence, kept.back().sequence + 1);

    std::vector<Packet> all = kept;
    all.insert(all.end(), after.reader.packets.begin(), after.reader.packets.end());
    // The station was away between the runs: its samples have a gap there.
    const auto archive = CheckArchive(folder_, false);
    ExpectInArchive(all, archive, "the resuming client");
    // It has every record from its first on, but those of the station's last moment.
    EXPECT_GT(all.back().sequence, archive.rbegin()->first - 10);
}

}  // namespace
