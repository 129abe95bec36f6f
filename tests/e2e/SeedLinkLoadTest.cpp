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

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HttpClient.h"
#include "SeedLinkStation.h"

namespace {

using namespace std::chrono_literals;
using e2e::Packet;
using e2e::Reader;
using e2e::RunFolder;
using e2e::RunOptions;
using e2e::RunResult;
using Client = e2e::SeedLinkClient;

constexpr std::size_t kPacketBytes = e2e::kSeedLinkPacketBytes;

int LoadSeconds() {
    const char* text = std::getenv("TALO_LOAD_SECONDS");
    const int seconds = text != nullptr ? std::atoi(text) : 0;
    return seconds > 0 ? seconds : 12;
}

class SeedLinkLoadTest : public e2e::SeedLinkStationTest {};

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
        EXPECT_TRUE(junk.ReceiveUntil("SeedLink v4.0", read, 5s)) << read;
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
