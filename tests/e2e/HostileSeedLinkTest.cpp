// The SeedLink server of a running station against clients that send more
// than any client needs, and against clients that shut their sending side
// after their commands. The station is the paced RANDOM station of the load
// test, with its archive and server on; its memory is read from
// /proc/PID/status (VmRSS, VmHWM) while it runs.

#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HttpClient.h"
#include "SeedLinkStation.h"

namespace {

using namespace std::chrono_literals;
using e2e::Packet;
using e2e::PacketReader;
using e2e::Reader;
using e2e::RunResult;
using e2e::SeedLinkClient;

// The selectors a client may keep, as the README says.
constexpr int kMostSelectors = 64;
// What a few flooding clients may cost the station, beyond its memory before them.
constexpr long kMostGrowth_kB = 32 * 1024;

struct Memory {
    long resident_kB = 0;  // VmRSS
    long peak_kB = 0;      // VmHWM: the most resident since the start
};

// The memory of a running process; nothing once it has ended.
std::optional<Memory> ReadMemory(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    Memory memory;
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) memory.resident_kB = std::stol(line.substr(6));
        if (line.starts_with("VmHWM:")) memory.peak_kB = std::stol(line.substr(6));
    }
    if (memory.resident_kB == 0) return std::nullopt;
    return memory;
}

// A client that sends `lines` SELECT lines, reading the answers as they
// come, then DATA, and keeps the packets until the station closes the
// connection; on threads of its own.
class SelectFlood {
  public:
    SelectFlood(std::uint16_t port, int lines)
        : lines_(lines), client_(port), thread_([this] { Receive(); }) {}
    ~SelectFlood() { Join(); }
    void Join() {
        if (thread_.joinable()) thread_.join();
        if (sender_.joinable()) sender_.join();
    }

    bool Connected() const { return client_.Connected(); }
    std::string Name() const { return client_.Name(); }
    std::atomic<int> ok = 0;
    std::atomic<int> error = 0;
    std::atomic<bool> answered = false;  // an answer to every line came
    bool sound = true;                   // each answer OK or ERROR, then packets only
    PacketReader packets;

  private:
    void Send() {
        std::string chunk;
        for (int line = 0; line < lines_; ++line) {
            chunk += "SELECT ?HZ\r\n";
            if (chunk.size() >= 64 * 1024 || line + 1 == lines_) {
                if (!client_.Send(chunk)) return;
                chunk.clear();
            }
        }
        client_.Send("DATA\r\n");
    }

    void Receive() {
        if (!client_.Connected()) return;
        sender_ = std::thread([this] { Send(); });
        std::string pending;
        while (const std::optional<std::string> bytes = client_.Receive()) {
            if (answered) {
                sound = packets.Add(*bytes) && sound;
                continue;
            }
            pending += *bytes;
            std::size_t at = 0;
            for (std::size_t end;
                 !answered && (end = pending.find("\r\n", at)) != std::string::npos; at = end + 2) {
                const std::string answer = pending.substr(at, end - at);
                if (answer == "OK") {
                    ++ok;
                } else if (answer == "ERROR") {
                    ++error;
                } else {
                    sound = false;
                }
                answered = ok + error >= lines_;
            }
            pending.erase(0, at);
            if (answered) sound = packets.Add(pending) && sound;
        }
    }

    int lines_;
    SeedLinkClient client_;
    std::thread sender_;
    std::thread thread_;
};

class HostileSeedLinkTest : public e2e::SeedLinkStationTest {
  protected:
    // The station on `port` for `seconds`, on a thread of its own; its
    // process id once it has started.
    void Run(std::uint16_t port, int seconds) {
        e2e::RunOptions run = Station(folder_, port, seconds);
        run.started = [this](pid_t pid) { pid_ = pid; };
        station_ = std::jthread([this, run] { result_ = RunTalo(run); });
    }
    // Waits for the station to answer HELLO; false when it did not within 15 s.
    static bool Listening(std::uint16_t port) {
        SeedLinkClient probe(port);
        std::string read;
        return probe.Send("HELLO\r\nBYE\r\n") && probe.ReceiveUntil("\r\n", read, 15s);
    }

    std::atomic<pid_t> pid_ = 0;
    RunResult result_;
    std::jthread station_;  // last: joined before the result it writes goes
};

// A few clients flood SELECT, reading the answers, then ask for DATA: past
// the most selectors each line is answered ERROR and nothing is kept, so
// that the station's memory stays within a few tens of MB of its figure
// before them; each gets the records of the selectors it kept, a reader
// beside them every record, and the archive stays one series.
TEST_F(HostileSeedLinkTest, SelectFloodsLeaveTheStationsMemoryFlat) {
    constexpr int kFloods = 4;
    constexpr int kLines = 250'000;
    const std::uint16_t port = test_support::FreePort();
    // Time enough for the floods' answers on a loaded machine under the
    // sanitizers (some 8 s there, under 2 s on a quiet one).
    Run(port, 20);
    ASSERT_TRUE(Listening(port));
    ASSERT_NE(pid_, 0);
    std::this_thread::sleep_for(1s);
    const std::optional<Memory> quiet = ReadMemory(pid_);
    ASSERT_TRUE(quiet);

    Reader reader(port);
    std::vector<std::unique_ptr<SelectFlood>> floods;
    for (int f = 0; f < kFloods; ++f) {
        floods.push_back(std::make_unique<SelectFlood>(port, kLines));
        ASSERT_TRUE(floods.back()->Connected());
    }
    // The memory while the floods come and their transfers start.
    Memory most = *quiet;
    const auto start = std::chrono::steady_clock::now();
    double answered_s = 0;
    // The memory for 7 s at least, and until every flood is answered.
    while (std::chrono::steady_clock::now() < start + 7s ||
           (answered_s == 0 && std::chrono::steady_clock::now() < start + 17s)) {
        const std::optional<Memory> now = ReadMemory(pid_);
        if (!now) break;
        most.resident_kB = std::max(most.resident_kB, now->resident_kB);
        most.peak_kB = std::max(most.peak_kB, now->peak_kB);
        const bool allAnswered = std::all_of(
            floods.begin(), floods.end(), [](const auto& flood) { return flood->answered.load(); });
        if (allAnswered && answered_s == 0) {
            answered_s =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        std::this_thread::sleep_for(20ms);
    }
    station_.join();
    for (auto& flood : floods) flood->Join();
    reader.Stop();

    ASSERT_EQ(result_.status, kOrdinaryEnd) << result_.Describe();
    EXPECT_TRUE(Ended(folder_));
    const auto archive = CheckArchive(folder_);
    ASSERT_FALSE(archive.empty());
    for (const auto& flood : floods) {
        const std::string who = flood->Name();
        EXPECT_TRUE(flood->answered) << who << ": " << flood->ok + flood->error << " answers";
        EXPECT_EQ(flood->ok, kMostSelectors) << who;
        EXPECT_EQ(flood->error, kLines - kMostSelectors) << who;
        EXPECT_TRUE(flood->sound) << who;
        EXPECT_FALSE(flood->packets.packets.empty()) << who;
        for (const Packet& packet : flood->packets.packets) {
            const auto found = archive.find(packet.sequence);
            ASSERT_TRUE(found != archive.end() && found->second.fingerprint == packet.fingerprint)
                << who << ": packet " << packet.sequence << " is not the archive's record";
            ASSERT_EQ(packet.channel.substr(1), "HZ") << who << ": " << packet.channel;
        }
    }
    EXPECT_TRUE(reader.sound);
    EXPECT_GT(reader.reader.packets.size(), archive.size() / 2);
    ExpectInArchive(reader.reader.packets, archive, "the reader");
    if (e2e::kMemoryFiguresHold) {
        EXPECT_LT(most.resident_kB, quiet->resident_kB + kMostGrowth_kB);
        EXPECT_LT(most.peak_kB, std::max(quiet->peak_kB, quiet->resident_kB + kMostGrowth_kB));
    }
    std::printf(
        "[ figures  ] %d clients of %d SELECT lines, answered in %.1f s: station resident %ld kB "
        "before them, at most %ld kB after; peak %ld kB before, %ld kB after\n",
        kFloods, kLines, answered_s, quiet->resident_kB, most.resident_kB, quiet->peak_kB,
        most.peak_kB);
}

// Clients that shut their sending side after their commands, as
// "printf 'FETCH 1\r\n' | nc -N" does: FETCH's client gets the records from
// the first to the newest, END, and the end of the connection; DATA's goes on
// getting records until the station ends.
TEST_F(HostileSeedLinkTest, HalfClosedClientsAreServedWhatTheyAskedFor) {
    const std::uint16_t port = test_support::FreePort();
    Run(port, 8);
    ASSERT_TRUE(Listening(port));
    std::this_thread::sleep_for(3s);
    SeedLinkClient fetch(port);
    SeedLinkClient data(port);
    ASSERT_TRUE(fetch.Send("FETCH 1\r\n"));
    ASSERT_TRUE(data.Send("DATA\r\n"));
    fetch.ShutdownSending();
    data.ShutdownSending();
    // Everything until the station closes the connection.
    std::string fetched;
    bool closed = false;
    for (const auto deadline = std::chrono::steady_clock::now() + 10s;
         !closed && std::chrono::steady_clock::now() < deadline;) {
        const std::optional<std::string> bytes = fetch.Receive();
        closed = !bytes;
        if (bytes) fetched += *bytes;
    }
    EXPECT_TRUE(closed);
    PacketReader streamed;
    while (const std::optional<std::string> bytes = data.Receive()) streamed.Add(*bytes);
    station_.join();

    ASSERT_EQ(result_.status, kOrdinaryEnd) << result_.Describe();
    const auto archive = CheckArchive(folder_);
    ASSERT_GE(fetched.size(), 3u);
    EXPECT_EQ(fetched.size() % e2e::kSeedLinkPacketBytes, 3u);
    EXPECT_EQ(fetched.substr(fetched.size() - 3), "END");
    PacketReader dialUp;
    EXPECT_TRUE(dialUp.Add(fetched.substr(0, fetched.size() - 3)));
    ASSERT_FALSE(dialUp.packets.empty());
    EXPECT_EQ(dialUp.packets.front().sequence, 1u);
    ExpectInArchive(dialUp.packets, archive, "the half-closed FETCH");
    EXPECT_NE(result_.errors.find(fetch.Name() + " left: has its records (END)"), std::string::npos)
        << result_.errors;
    // The real-time client was served to the station's end.
    EXPECT_GT(streamed.packets.size(), 3u);
    ExpectInArchive(streamed.packets, archive, "the half-closed DATA");
    EXPECT_NE(result_.errors.find(data.Name() + " dropped: the station ends"), std::string::npos)
        << result_.errors;
}

}  // namespace
