// The station's metrics: /metrics on the web monitor's port, in Prometheus's
// text format, read while a RANDOM station runs on the real clock fast
// enough to save an event about every second, with its archive, its
// SeedLink server (a client reading) and its web monitor on. Debian's
// promtool accepts the page, and each figure moves as the station runs.

#include <chrono>
#include <cmath>
#include <csignal>
#include <ctime>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "HttpClient.h"
#include "SeedLinkStation.h"
#include "StationTest.h"
#include "TemporaryFolder.h"

namespace {

using namespace std::chrono_literals;
using e2e::RunOptions;
using e2e::RunResult;
using e2e::StationOptions;
using test_support::Get;
using test_support::HttpReply;

// The samples of a page, by their name with labels ("talo_disk_free_bytes{folder=\"events\"}").
std::map<std::string, double> Samples(const std::string& page) {
    std::map<std::string, double> samples;
    std::istringstream lines(page);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line.front() == '#') continue;
        const std::size_t blank = line.rfind(' ');
        samples[line.substr(0, blank)] = std::stod(line.substr(blank + 1));
    }
    return samples;
}

class MetricsTest : public e2e::StationTest {
  protected:
    ~MetricsTest() override {
        if (station_.joinable()) Stop();
    }
    RunResult Stop() {
        folder_.Write("STOP", "");
        station_.join();
        return result_;
    }
    // The page once `ready` holds for its samples (within 30 s).
    template <typename Ready>
    HttpReply Await(Ready ready) {
        HttpReply reply;
        for (int i = 0; i < 300; ++i) {
            reply = Get(port_, "/metrics");
            if (reply.status == 200 && ready(Samples(reply.body))) break;
            std::this_thread::sleep_for(100ms);
        }
        return reply;
    }

    std::uint16_t port_ = 0;
    std::thread station_;
    RunResult result_;
};

TEST_F(MetricsTest, PromtoolAcceptsThePageAndEachFigureMovesAsTheStationRuns) {
    port_ = test_support::FreePort();
    const std::uint16_t seedlinkPort = test_support::FreePort();
    folder_.Write("TALO.OPT", StationOptions::Random().Text(e2e::kDosLineEnd));
    RunOptions run;
    run.environment = {{"TALO_CLOCK", "real"},
                       {"TALO_RATE", "25000"},
                       {"TALO_CLOCK_STATE", "synced:250"},
                       {"TALO_ARCHIVE", (folder_.Root() / "archive").string()},
                       {"TALO_SEEDLINK", "127.0.0.1:" + std::to_string(seedlinkPort)},
                       {"TALO_HTTP", "127.0.0.1:" + std::to_string(port_)}};
    run.timeout = 60s;
    run.signals = {{SIGTERM, "STOP", 0ms}};
    station_ = std::thread([this, run] { result_ = RunTalo(run); });

    const HttpReply first = Await([](const auto& samples) {
        return samples.count("talo_points_taken_total") == 1 &&
               samples.at("talo_points_taken_total") > 0;
    });
    ASSERT_EQ(first.status, 200) << first.body;
    EXPECT_EQ(first.fields.at("content-type"), "text/plain; version=0.0.4; charset=utf-8");
    const std::map<std::string, double> before = Samples(first.body);

    // A SeedLink client in uni-station mode takes the records as they come.
    e2e::SeedLinkClient client(seedlinkPort);
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send("DATA\r\n"));
    std::string packets;
    EXPECT_TRUE(client.ReceiveUntil("SL", packets, 10s)) << "no packet came";

    const HttpReply second = Await([&](const auto& samples) {
        return samples.at("talo_events_saved_total") > before.at("talo_events_saved_total") &&
               samples.at("talo_seedlink_records_sent_total") > 0 &&
               samples.at("talo_archive_records_written_total") >
                   before.at("talo_archive_records_written_total");
    });
    const std::map<std::string, double> after = Samples(second.body);
    const auto moved = [&](const std::string& name) {
        ASSERT_EQ(before.count(name), 1U) << name << " is missing:\n" << first.body;
        ASSERT_EQ(after.count(name), 1U) << name << " is missing:\n" << second.body;
        EXPECT_GT(after.at(name), before.at(name)) << name << "\n" << second.body;
    };
    for (const char* name :
         {"talo_points_taken_total", "talo_events_saved_total",
          "talo_archive_records_written_total", "talo_seedlink_records_sent_total",
          "talo_http_requests_total", "talo_uptime_seconds"}) {
        moved(name);
    }
    EXPECT_EQ(after.at("talo_conversion_rate_hertz"), 25000);
    EXPECT_EQ(after.count("talo_sampling_rate_hertz"), 1U);
    EXPECT_EQ(after.at("talo_archive_records_dropped_total"), 0);
    EXPECT_EQ(after.at("talo_record_feed_points_lost_total"), 0);
    EXPECT_EQ(after.at("talo_seedlink_clients"), 1);
    EXPECT_EQ(after.at("talo_clock_synchronised"), 1);
    EXPECT_DOUBLE_EQ(after.at("talo_clock_estimated_error_seconds"), 0.00025);
    EXPECT_GT(after.at("talo_disk_free_bytes{folder=\"events\"}"), 0);
    EXPECT_GT(after.at("talo_disk_free_bytes{folder=\"archive\"}"), 0);
    EXPECT_GE(after.at("talo_backlog_points"), 0);
    EXPECT_GT(after.at("talo_backlog_capacity_points"), 0);
    // The last event's time, a moment ago: the station clock (local time read
    // as UTC) less its offset to UTC, TALO_UTC_OFFSET, here 0.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    EXPECT_NEAR(after.at("talo_last_event_timestamp_seconds"),
                static_cast<double>(now + local.tm_gmtoff), 30);

    const RunResult result = Stop();
    EXPECT_EQ(result.status, 128 + SIGTERM) << result.Describe();

    const std::filesystem::path promtool = e2e::FindProgram("promtool");
    if (promtool.empty()) {
        GTEST_SKIP() << "promtool is missing: scripts/setup's TEST_TOOLS (make test) install "
                        "Debian's prometheus, which has it";
    }
    const std::filesystem::path page = folder_.Root() / "metrics.txt";
    test_support::WriteFile(page, second.body);
    const e2e::CommandResult check = e2e::RunCommand(
        {"/bin/sh", "-c",
         "exec '" + promtool.string() + "' check metrics < '" + page.string() + "'"},
        {}, folder_.Root() / "promtool.txt", 30s);
    EXPECT_EQ(check.status, 0) << check.output << "\n" << second.body;
    EXPECT_EQ(check.output, "") << second.body;
}

}  // namespace
