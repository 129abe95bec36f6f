// The web monitor of a running station: talo runs headless in RANDOM mode,
// paced on the real clock fast enough to save an event about every second,
// with TALO_HTTP on a free port; the tests read the JSON API and the
// downloads while it runs and check them against the event files the
// station wrote and the lines of its activity log, send requests no browser
// sends, load it with clients that ask for a large day file and read
// nothing, and start the station with settings it cannot use.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HttpClient.h"
#include "StationTest.h"
#include "common/miniseed/MiniSeedRecords.h"

#include <boost/json.hpp>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::RunOptions;
using e2e::RunResult;
using e2e::StationOptions;
using test_support::Get;

// The event files an answer of /api/events names, in its order.
std::vector<std::string> NamesIn(const std::string& json) {
    std::vector<std::string> names;
    static const std::regex name("\"name\":\"([^\"]+)\"");
    for (auto it = std::sregex_iterator(json.begin(), json.end(), name);
         it != std::sregex_iterator(); ++it) {
        names.push_back((*it)[1]);
    }
    return names;
}

std::vector<std::string> TimesIn(const std::string& json) {
    std::vector<std::string> times;
    static const std::regex event("\\{\"time\":\"([^\"]+)\",\"peakCounts\"");
    for (auto it = std::sregex_iterator(json.begin(), json.end(), event);
         it != std::sregex_iterator(); ++it) {
        times.push_back((*it)[1]);
    }
    return times;
}

// A client that asks for `target` and then reads nothing: a small receive
// buffer, so that the station's writes to it soon wait.
class SilentClient {
  public:
    SilentClient(std::uint16_t port, const std::string& target)
        : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        const int small = 4096;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const std::string request = "GET " + target + " HTTP/1.1\r\nHost: localhost\r\n\r\n";
        asked_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) ==
                     static_cast<ssize_t>(request.size());
    }
    ~SilentClient() { ::close(fd_); }
    SilentClient(const SilentClient&) = delete;
    SilentClient& operator=(const SilentClient&) = delete;
    bool Asked() const { return asked_; }

  private:
    int fd_;
    bool asked_ = false;
};

std::string ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each channel's day files of the archive but `skipped`, one after the other:
// whole records, one series of samples a channel. Returns the channels.
std::size_t ExpectOneSeriesEach(const fs::path& archive, const fs::path& skipped) {
    std::map<fs::path, std::vector<fs::path>> channels;
    for (const auto& entry : fs::recursive_directory_iterator(archive)) {
        // Not the station's hidden sequence file beside the year folders.
        if (entry.is_regular_file() && entry.path() != skipped &&
            !entry.path().filename().string().starts_with(".")) {
            channels[entry.path().parent_path()].push_back(entry.path());
        }
    }
    for (auto& [channel, files] : channels) {
        std::sort(files.begin(), files.end());
        std::string series;
        for (const fs::path& file : files) series += ReadBytes(file);
        EXPECT_EQ(series.size() % 512, 0u) << channel;
        try {
            const miniseed::TraceGroup group = miniseed::ReadRecords(series);
            EXPECT_EQ(group->numtraces, 1) << channel << ": a gap in the archived samples";
        } catch (const miniseed::RecordError& error) {
            ADD_FAILURE() << channel << ": " << error.what();
        }
    }
    return channels.size();
}

class WebMonitorTest : public e2e::StationTest {
  protected:
    // Starts the station on its own thread; Stop ends it (SIGTERM) and gives its result.
    void Start(std::uint16_t port, int rate = 25000) {
        port_ = port;
        folder_.Write("TALO.OPT", StationOptions::Random().Text(e2e::kDosLineEnd));
        RunOptions run;
        run.environment = {{"TALO_CLOCK", "real"},
                           {"TALO_RATE", std::to_string(rate)},
                           {"TALO_HTTP", "127.0.0.1:" + std::to_string(port)}};
        run.timeout = 60s;
        run.signals = {{SIGTERM, "STOP", 0ms}};
        station_ = std::thread([this, run] { result_ = RunTalo(run); });
    }
    RunResult Stop() {
        folder_.Write("STOP", "");
        station_.join();
        return result_;
    }
    // The answer of `target` once `ready` holds for it (within 30 s).
    template <typename Ready>
    test_support::HttpReply Await(const std::string& target, Ready ready) {
        test_support::HttpReply reply;
        for (int i = 0; i < 300; ++i) {
            reply = Get(port_, target);
            if (reply.status == 200 && ready(reply)) break;
            std::this_thread::sleep_for(100ms);
        }
        return reply;
    }
    ~WebMonitorTest() override {
        if (station_.joinable()) Stop();
    }

    std::uint16_t port_ = 0;
    std::thread station_;
    RunResult result_;
};

TEST_F(WebMonitorTest, AnswersMatchTheStationsFilesAndLog) {
    Start(test_support::FreePort());
    const auto events =
        Await("/api/events", [](const auto& reply) { return TimesIn(reply.body).size() >= 2; });
    ASSERT_GE(TimesIn(events.body).size(), 2u) << events.body;
    const auto station = Get(port_, "/api/station");
    const auto health = Get(port_, "/api/health");

    // Every file listed is downloaded byte for byte as the station wrote it.
    const std::vector<std::string> names = NamesIn(events.body);
    for (const std::string& name : names) {
        const auto download = Get(port_, "/events/" + name);
        ASSERT_EQ(download.status, 200) << name;
        EXPECT_EQ(download.body, folder_.Read("QUAKES/" + name)) << name;
        EXPECT_EQ(download.body.size(), e2e::kCompleteEventBytes) << name;
    }
    const auto picture = Get(port_, "/events/" + names.front() + ".png");
    EXPECT_EQ(picture.status, 200);
    EXPECT_EQ(picture.body.substr(0, 4), "\x89PNG");
    const auto mseed = Get(port_, "/events/" + names.front() + ".mseed");
    EXPECT_EQ(mseed.status, 200);
    EXPECT_EQ(mseed.body.size() % 512, 0u);

    // Requests no browser sends get 4xx, and nothing of the station's folder.
    const std::vector<std::pair<std::string, int>> hostile = {{"/TALO.OPT", 404},
                                                              {"/events/TALO.OPT", 404},
                                                              {"/events/..%2fTALO.OPT", 400},
                                                              {"/events/../TALO.OPT", 400},
                                                              {"/archive/a/b/c/d/e", 404},
                                                              {"/nothing", 404},
                                                              {"/" + std::string(5000, 'x'), 414}};
    for (const auto& [target, status] : hostile) {
        const auto reply = Get(port_, target);
        EXPECT_EQ(reply.status, status) << target.substr(0, 60);
        EXPECT_EQ(reply.body.find("SavePath"), std::string::npos) << target.substr(0, 60);
    }
    EXPECT_EQ(Get(port_, "/api/station", "POST").status, 405);
    EXPECT_EQ(Get(port_, "/", "DELETE").status, 405);

    const RunResult result = Stop();
    EXPECT_EQ(result.signal, 0) << result.Describe();
    EXPECT_EQ(result.status, 128 + SIGTERM) << result.Describe();
    EXPECT_NE(result.errors.find("web monitor at http://127.0.0.1:" + std::to_string(port_) + "/"),
              std::string::npos)
        << result.errors;

    // The station's answer tells its settings and state as its files do.
    for (const char* part : {"\"ready\":true", "\"mode\":\"RANDOM\"", "\"savePath\":\"QUAKES\\\\\"",
                             "\"seedlinkPort\":null", "\"archive\":false", "\"orientation\":\"Z\"",
                             "\"temporaryBufferSize\":100"}) {
        EXPECT_NE(station.body.find(part), std::string::npos) << part << "\n" << station.body;
    }
    EXPECT_NE(health.body.find("\"clients\":1"), std::string::npos) << health.body;

    // The events listed, newest first, are the ones the log says were saved,
    // and the log has no line of the web monitor's.
    const std::vector<std::string> times = TimesIn(events.body);
    EXPECT_TRUE(std::is_sorted(times.rbegin(), times.rend())) << events.body;
    std::set<std::string> logged;
    for (const std::string& message : LogMessages()) {
        if (message.rfind("Saved file QUAKES\\", 0) == 0) logged.insert(message.substr(18));
        EXPECT_EQ(message.find("web"), std::string::npos) << message;
    }
    for (const std::string& name : names) EXPECT_EQ(logged.count(name), 1u) << name;
    std::set<std::string> onDisk;
    for (const auto& entry : fs::directory_iterator(folder_.Work() / "QUAKES")) {
        const std::string name = entry.path().filename().string();
        if (name != "$QUAKES.BAT") onDisk.insert(name);  // the station's own batch file
    }
    EXPECT_EQ(onDisk, logged) << "every file saved is logged once";
}

// An F4 prompt held on the real clock: the station's answer tells what holds
// the loop since when, its clock goes on, the points taken meanwhile wait in
// the backlog; answered, the loop catches up and nothing holds it. The
// schedule's own rate is told exactly beside the rate the panel measures.
TEST_F(WebMonitorTest, TheStationAnswerTellsWhatHoldsTheLoopAndTheClockGoesOn) {
    port_ = test_support::FreePort();
    folder_.Write("TALO.OPT", StationOptions::Random().ThreeSeismometers().Text(e2e::kDosLineEnd));
    RunOptions run;
    // F4 a moment after the start-up (some 2 s); F10 in a recording.
    run.keyScript = "wait 4\nkey F4\nwait 4\nkey Enter\nwait 3\nkey F10\ntype Y\n";
    run.environment = {{"TALO_CLOCK", "real"},
                       {"TALO_RATE", "500"},
                       {"TALO_HTTP", "127.0.0.1:" + std::to_string(port_)}};
    run.timeout = 60s;
    station_ = std::thread([this, run] { result_ = RunTalo(run); });

    const auto held = Await("/api/station", [](const auto& reply) {
        return reply.body.find("\"text\":\"F4 prompt open since") != std::string::npos;
    });
    ASSERT_NE(held.body.find("\"text\":\"F4 prompt open since"), std::string::npos) << held.body;
    std::this_thread::sleep_for(1500ms);
    const auto later = Get(port_, "/api/station");
    const boost::json::object first = boost::json::parse(held.body).at("state").as_object();
    const boost::json::object second = boost::json::parse(later.body).at("state").as_object();
    EXPECT_NE(first.at("clock"), second.at("clock")) << "the live clock goes on";
    EXPECT_EQ(second.at("holding").at("by"), "F4");
    EXPECT_EQ(second.at("holding").at("what"), "prompt");
    EXPECT_GT(second.at("backlog").at("points").to_number<double>(),
              first.at("backlog").at("points").to_number<double>() + 300)
        << "the points taken while the prompt is open wait for the loop";
    EXPECT_EQ(second.at("schedule").at("conversionsPerSecond"), 500);
    EXPECT_EQ(second.at("schedule").at("seismometers"), 3);
    EXPECT_NEAR(second.at("schedule").at("pointsPerSecond").to_number<double>(), 500.0 / 3, 1e-6);

    const auto after = Await("/api/station", [](const auto& reply) {
        return reply.body.find("\"holding\":null") != std::string::npos;
    });
    const boost::json::object caught = boost::json::parse(after.body).at("state").as_object();
    EXPECT_TRUE(caught.at("holding").is_null()) << after.body;
    EXPECT_LT(caught.at("backlog").at("points").to_number<double>(), 300)
        << "the loop caught up after the answer";
    station_.join();
}

// Many clients ask for a large day file and read nothing, while the station
// archives (at a rate that saves no event in the run, so that its samples
// are one series): its memory stays that of the same station beside it
// without clients, its archive one series. A client that reads gets the
// large file whole and the station's growing day file as whole records.
TEST_F(WebMonitorTest, SilentReadersOfALargeDayFileCostTheStationNoMemory) {
    constexpr int kSilentClients = 64;
    constexpr std::size_t kLargeBytes = 8 << 20;
    const std::string large = "2025/XX/BIG/HHZ.D/XX.BIG..HHZ.D.2025.001";
    std::string bytes(kLargeBytes, '\0');
    for (std::size_t at = 0; at < bytes.size(); at += 512) {
        std::snprintf(bytes.data() + at, 512, "%06zuD record of a large day file", at / 512);
    }
    e2e::RunFolder quiet;
    quiet.MakeFolder("QUAKES");
    for (const e2e::RunFolder* folder : {&folder_, &quiet}) {
        folder->Write("TALO.OPT", StationOptions::Random().Text(e2e::kDosLineEnd));
        const fs::path file = folder->Root() / "archive" / large;
        fs::create_directories(file.parent_path());
        test_support::WriteFile(file, bytes);
    }
    const auto station = [](const e2e::RunFolder& folder, std::uint16_t port) {
        RunOptions run;
        run.keyScript = "wait 10\nkey F10\ntype Y\n";
        run.environment = {{"TALO_CLOCK", "real"},
                           {"TALO_RATE", "900"},
                           {"TALO_ARCHIVE", (folder.Root() / "archive").string()},
                           {"TALO_HTTP", "127.0.0.1:" + std::to_string(port)}};
        run.timeout = 60s;
        return run;
    };
    port_ = test_support::FreePort();
    RunResult loaded;
    RunResult alone;
    std::jthread run([&] { loaded = RunTalo(station(folder_, port_)); });
    std::jthread other([&] {
        alone = e2e::RunProgram(TALO_PROGRAM, quiet, station(quiet, test_support::FreePort()));
    });

    ASSERT_EQ(Await("/api/health", [](const auto&) { return true; }).status, 200);
    std::vector<std::unique_ptr<SilentClient>> silent;
    for (int c = 0; c < kSilentClients; ++c) {
        silent.push_back(std::make_unique<SilentClient>(port_, "/archive/" + large));
        EXPECT_TRUE(silent.back()->Asked()) << "client " << c;
    }
    // Meanwhile the station answers others.
    const auto whole = Get(port_, "/archive/" + large);
    EXPECT_EQ(whole.status, 200);
    EXPECT_TRUE(whole.body == bytes) << whole.body.size() << " bytes";
    const auto health = Get(port_, "/api/health");
    EXPECT_NE(health.body.find("\"clients\":" + std::to_string(kSilentClients + 1)),
              std::string::npos)
        << health.body;
    // The station's own day file, growing as it is taken.
    std::string own;
    static const std::regex dayPath("\"path\":\"/archive/(2[^\"]+)\"");
    for (int look = 0; look < 50 && own.empty(); ++look) {
        const std::string days = Get(port_, "/api/archive").body;
        for (auto it = std::sregex_iterator(days.begin(), days.end(), dayPath);
             it != std::sregex_iterator() && own.empty(); ++it) {
            if ((*it)[1] != large) own = (*it)[1];
        }
        if (own.empty()) std::this_thread::sleep_for(100ms);
    }
    ASSERT_FALSE(own.empty()) << "the station archived nothing";
    const auto growing = Get(port_, "/archive/" + own);
    EXPECT_EQ(growing.status, 200);
    silent.clear();
    run.join();
    other.join();

    ASSERT_EQ(loaded.status, kOrdinaryEnd) << loaded.Describe();
    ASSERT_EQ(alone.status, kOrdinaryEnd) << alone.Describe();
    EXPECT_GT(growing.body.size(), 0u);
    EXPECT_EQ(growing.body.size() % 512, 0u) << "whole records";
    EXPECT_EQ(
        ReadBytes(folder_.Root() / "archive" / own).compare(0, growing.body.size(), growing.body),
        0)
        << "the day file as it was then";
    EXPECT_GE(ExpectOneSeriesEach(folder_.Root() / "archive", folder_.Root() / "archive" / large),
              1u);
    EXPECT_TRUE(ReadBytes(folder_.Root() / "archive" / large) == bytes);
    // The silent clients' answers wait on disk, not in the station's memory.
    if (e2e::kMemoryFiguresHold) {
        EXPECT_LT(loaded.peakMemory_kB, alone.peakMemory_kB + 16 * 1024)
            << kSilentClients << " clients of a " << kLargeBytes / 1024 << " kB file";
    }
    std::printf(
        "[ figures  ] %d silent clients of a %zu kB day file: peak memory %ld kB against "
        "%ld kB without clients\n",
        kSilentClients, kLargeBytes / 1024, loaded.peakMemory_kB, alone.peakMemory_kB);
}

// The event stream of a running station: a saved event arrives with its
// files' names and its summary, as /api/events lists it; the streams beyond
// the bound are answered 503; a stream that reads nothing holds up neither
// the station nor the others; the station's end closes every stream.
TEST_F(WebMonitorTest, TheEventStreamTellsEachSavedEventWithItsSummary) {
    Start(test_support::FreePort());
    ASSERT_EQ(Await("/api/health", [](const auto&) { return true; }).status, 200);
    test_support::StreamReader reading(port_, "/api/events/stream");
    test_support::StreamReader silent(port_, "/api/events/stream", true);
    ASSERT_TRUE(reading.ReadUntil(": the station's events")) << reading.Read();
    EXPECT_NE(reading.Read().find("Content-Type: text/event-stream\r\n"), std::string::npos);
    // The bound: 32 streams (these two and 30 more); the 33rd is refused.
    std::vector<std::unique_ptr<test_support::StreamReader>> more;
    for (int i = 0; i < 30; ++i) {
        more.push_back(std::make_unique<test_support::StreamReader>(port_, "/api/events/stream"));
        ASSERT_TRUE(more.back()->ReadUntil("retry: 3000")) << "stream " << i;
    }
    const auto refused = Get(port_, "/api/events/stream");
    EXPECT_EQ(refused.status, 503) << refused.body;
    more.clear();

    // Three saved events, each a message of its own, while the silent stream takes nothing.
    std::vector<boost::json::value> saved;
    for (int look = 0; look < 150 && saved.size() < 3; ++look) {
        reading.ReadUntil(std::string(1, '\0'), 200ms);
        saved.clear();
        const std::string start = "event: saved\ndata: ";
        const std::string& read = reading.Read();
        for (std::size_t at = read.find(start); at != std::string::npos;
             at = read.find(start, at + 1)) {
            const std::size_t from = at + start.size();
            const std::size_t end = read.find('\n', from);
            if (end == std::string::npos) break;
            saved.push_back(boost::json::parse(read.substr(from, end - from)));
        }
    }
    ASSERT_GE(saved.size(), 3u) << reading.Read();
    const auto listed = Get(port_, "/api/events");
    const RunResult result = Stop();
    EXPECT_EQ(result.status, 128 + SIGTERM) << result.Describe();
    EXPECT_TRUE(reading.ClosedWithin(5s)) << "the station's end closes the stream";
    EXPECT_TRUE(silent.ClosedWithin(5s));

    const std::vector<std::string> names = NamesIn(listed.body);
    for (const boost::json::value& message : saved) {
        const boost::json::value& event = message.at("event");
        ASSERT_TRUE(event.is_object()) << message;
        const std::string name(event.at("files").at(0).at("name").as_string());
        // The log's name of the file, and the file as /api/events lists it.
        EXPECT_NE(std::string(message.at("files").at(0).as_string()).find(name), std::string::npos)
            << message;
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
        const boost::json::value& summary = event.at("summary");
        ASSERT_TRUE(summary.is_object()) << message;
        EXPECT_EQ(summary.at("seismometers").at(0).at("file").as_string(), name);
        EXPECT_GT(summary.at("seismometers").at(0).at("peakCounts").as_int64(), 0);
    }
}

// A station in normal mode whose count trigger passes every half-buffer (a
// sine at half scale swings past the null zone both ways): the stream tells
// each event as pending, with its trigger, before it tells it saved.
TEST_F(WebMonitorTest, TheEventStreamTellsAnEventPendingBeforeItIsSaved) {
    port_ = test_support::FreePort();
    StationOptions options = StationOptions::Passing();
    options.Set("OperatingMode", "Normal")
        .Set("AnalogToDigitalConverterType", "6")
        .Set("AdcValueAtZeroVolts", "0")
        .Set("AdcValueAtMinVolts", "-2048")
        .Set("AdcValueAtMaxVolts", "2047");
    folder_.Write("TALO.OPT", options.Text());
    RunOptions run;
    run.environment = {{"TALO_CLOCK", "real"},
                       {"TALO_RATE", "25000"},
                       {"TALO_SIGNAL", "sine:5"},
                       {"TALO_HTTP", "127.0.0.1:" + std::to_string(port_)}};
    run.timeout = 60s;
    run.signals = {{SIGTERM, "STOP", 0ms}};
    station_ = std::thread([this, run] { result_ = RunTalo(run); });
    ASSERT_EQ(Await("/api/health", [](const auto&) { return true; }).status, 200);
    test_support::StreamReader reading(port_, "/api/events/stream");
    const bool told = reading.ReadUntil("event: saved", 30s);
    const RunResult result = Stop();
    ASSERT_TRUE(told) << reading.Read() << result.Describe();
    const std::string& read = reading.Read();
    const std::size_t pending = read.find("event: pending\ndata: ");
    ASSERT_NE(pending, std::string::npos) << read;
    EXPECT_LT(pending, read.find("event: saved")) << read;
    const std::size_t from = pending + std::string("event: pending\ndata: ").size();
    const boost::json::value message =
        boost::json::parse(read.substr(from, read.find('\n', from) - from));
    EXPECT_EQ(message.at("trigger").as_string(), "count") << message;
}

TEST_F(WebMonitorTest, SettingsItCannotUseEndItWithStatusTwo) {
    // A port some other program listens on.
    const int taken = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(taken, 1), 0);
    socklen_t size = sizeof address;
    ::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &size);
    const std::string busy = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));

    struct Case {
        std::string value;
        std::string message;
    };
    const Case cases[] = {
        {"http", "TALO_HTTP is \"http\"; use [HOST:]PORT"},
        {"70000", "TALO_HTTP is \"70000\"; use [HOST:]PORT"},
        {"::1:80", "TALO_HTTP is \"::1:80\"; use [HOST:]PORT"},
        {busy, "TALO_HTTP: cannot listen at " + busy},
        {"no-such-host.invalid:8080", "TALO_HTTP: cannot find the host of no-such-host.invalid"},
    };
    folder_.Write("TALO.OPT", StationOptions::Random().Text(e2e::kDosLineEnd));
    for (const Case& c : cases) {
        RunOptions run;
        run.environment = {{"TALO_HTTP", c.value}};
        run.keyScript = "wait 300\nkey F10\ntype Y\n";
        const RunResult result = RunTalo(run);
        EXPECT_EQ(result.status, kBadMachineSetting) << c.value << "\n" << result.Describe();
        EXPECT_NE(result.errors.find(c.message), std::string::npos) << result.errors;
        // One line, that says what to do.
        EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
    }
    ::close(taken);
}

}  // namespace
