// The web monitor's /metrics: every family named by Prometheus's conventions
// with its HELP and TYPE before its samples, the figures as the station
// published them and the server counted them, a figure the station lacks
// left without a sample, and Debian's promtool accepting both pages.

#include "talo/web/Metrics.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TemporaryFolder.h"
#include "talo/web/WebAnswers.h"

namespace talo::web {
namespace {

namespace fs = std::filesystem;

// 2026-03-27 14:37:00 of the station clock, which runs an hour ahead of UTC.
constexpr std::int64_t kClock_ns = 1'774'622'220'000'000'000;
constexpr std::int64_t kHour_ns = 3'600'000'000'000;

struct Page {
    std::map<std::string, std::string> types;    // by family
    std::map<std::string, std::string> samples;  // by name with labels: the value's text
};

// Reads the page as the exposition format has it, failing the test where a
// line breaks it: a sample before its family's HELP and TYPE, a name against
// the conventions.
Page Read(const std::string& text) {
    Page page;
    static const std::regex kName("talo_[a-z_]+");
    static const std::regex kSample("(talo_[a-z_]+)(\\{folder=\"(events|archive)\"\\})? (\\S+)");
    std::set<std::string> helped;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (line.starts_with("# HELP ")) {
            const std::string name = line.substr(7, line.find(' ', 7) - 7);
            EXPECT_TRUE(std::regex_match(name, kName)) << line;
            EXPECT_TRUE(helped.insert(name).second) << "HELP twice: " << line;
        } else if (line.starts_with("# TYPE ")) {
            const std::string name = line.substr(7, line.find(' ', 7) - 7);
            const std::string type = line.substr(line.find(' ', 7) + 1);
            EXPECT_EQ(helped.count(name), 1U) << "TYPE before HELP: " << line;
            EXPECT_TRUE(type == "counter" || type == "gauge") << line;
            EXPECT_EQ(type == "counter", name.ends_with("_total")) << line;
            page.types[name] = type;
        } else if (std::regex_match(line, match, kSample)) {
            EXPECT_EQ(page.types.count(match[1]), 1U) << "a sample before its TYPE: " << line;
            page.samples[std::string(match[1]) + std::string(match[2])] = match[4];
        } else {
            ADD_FAILURE() << "not a line of the format: \"" << line << '"';
        }
    }
    EXPECT_TRUE(text.ends_with("\n"));
    return page;
}

// promtool's word on the page: "" when it accepts it; nothing without promtool.
std::optional<std::string> Promtool(const std::string& text) {
    const char* path = std::getenv("PATH");
    std::string found;
    for (std::istringstream folders(path ? path : ""); std::getline(folders, found, ':');) {
        if (fs::exists(fs::path(found) / "promtool")) break;
        found.clear();
    }
    if (found.empty()) return std::nullopt;
    test_support::TemporaryFolder folder("talo-metrics");
    test_support::WriteFile(folder.Path() / "page.txt", text);
    const std::string command = "'" + (fs::path(found) / "promtool").string() +
                                "' check metrics < '" + (folder.Path() / "page.txt").string() +
                                "' 2>&1; echo \"status $?\"";
    std::string said;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) said += buffer;
        ::pclose(pipe);
    }
    return said == "status 0\n" ? "" : said;
}

// An archive, the station's clock an hour ahead of UTC.
AnswerSettings Settings(const std::filesystem::path& archive) {
    AnswerSettings settings;
    settings.archiveRoot = archive;
    settings.utcOffset_ns = kHour_ns;
    return settings;
}

class MetricsTest : public ::testing::Test {
  protected:
    MetricsTest() {
        fs::create_directories(folder_.Path() / "QUAKES");
        fs::create_directories(folder_.Path() / "archive");
        StationSnapshot station;
        station.saveFolder = (folder_.Path() / "QUAKES").string();
        station.clock_ns = kClock_ns;
        station.conversionRate_hz = 500;
        station.samplingRate = 166.66667f;  // as the panel's float holds it
        station.pointsTaken = 123'456'789'012;
        station.backlogPoints = 250;
        station.backlogCapacity = 1 << 21;
        station.droppedPoints = 7;
        station.clockSynchronised = true;
        station.clockError_us = 250;
        station.archive = ArchiveCounts{4000, 2};
        station.feedPointsLost = 3;
        station.seedlink = SeedLinkCounts{2, 3999};
        state_.Publish(station);
        // Two events saved, the newer at 14:36:30 of the station clock.
        state_.Note({kClock_ns - 90'000'000'000, "saved", {"26086OSZ.ABC"}, 0, {}});
        state_.Note({kClock_ns - 60'000'000'000, "alarm", {}, 0, {}});
        state_.Note({kClock_ns - 30'000'000'000, "saved", {"26086OTZ.ABC"}, 0, {}});
    }

    test_support::TemporaryFolder folder_{"talo-web-metrics"};
    WebState state_;
    WebAnswers answers_{state_, Settings(folder_.Path() / "archive"), [] { return std::size_t{5}; },
                        [] { return std::uint64_t{42}; }};
};

TEST_F(MetricsTest, TheFiguresGoOutAsTheStationPublishedThemAndTheServerCountedThem) {
    const HttpAnswer answer = answers_.Answer("/metrics");
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(answer.contentType, "text/plain; version=0.0.4; charset=utf-8");
    const Page page = Read(answer.body);
    const std::map<std::string, std::string> expected = {
        {"talo_conversion_rate_hertz", "500"},
        {"talo_sampling_rate_hertz", "166.66667"},
        {"talo_points_taken_total", "123456789012"},
        {"talo_backlog_points", "250"},
        {"talo_backlog_capacity_points", "2097152"},
        {"talo_backlog_dropped_points_total", "7"},
        {"talo_events_saved_total", "2"},
        // 14:36:30 of the station clock is 13:36:30 UTC.
        {"talo_last_event_timestamp_seconds", "1774618590"},
        {"talo_archive_records_written_total", "4000"},
        {"talo_archive_records_dropped_total", "2"},
        {"talo_record_feed_points_lost_total", "3"},
        {"talo_seedlink_clients", "2"},
        {"talo_seedlink_records_sent_total", "3999"},
        {"talo_http_connections", "5"},
        {"talo_http_requests_total", "42"},
        {"talo_clock_synchronised", "1"},
        {"talo_clock_estimated_error_seconds", "0.00025"},
    };
    for (const auto& [name, value] : expected) {
        ASSERT_EQ(page.samples.count(name), 1U) << name << "\n" << answer.body;
        EXPECT_EQ(page.samples.at(name), value) << name;
    }
    for (const char* name :
         {"talo_disk_free_bytes{folder=\"events\"}", "talo_disk_free_bytes{folder=\"archive\"}",
          "talo_disk_size_bytes{folder=\"events\"}", "talo_disk_size_bytes{folder=\"archive\"}",
          "talo_uptime_seconds"}) {
        ASSERT_EQ(page.samples.count(name), 1U) << name << "\n" << answer.body;
        EXPECT_GE(std::stod(page.samples.at(name)), 0) << name;
    }
    EXPECT_EQ(page.samples.size(), expected.size() + 5);
    EXPECT_EQ(Promtool(answer.body).value_or(""), "") << answer.body;
}

TEST_F(MetricsTest, AFigureTheStationLacksHasItsFamilyButNoSample) {
    // Unpaced, no archive, no SeedLink server, no event yet, no save folder,
    // an unsynchronised clock.
    WebState bare;
    bare.Publish(StationSnapshot{});
    WebAnswers answers(bare, {});
    const HttpAnswer answer = answers.Answer("/metrics");
    const Page page = Read(answer.body);
    EXPECT_EQ(page.types.size(), 20U) << answer.body;
    for (const char* name :
         {"talo_conversion_rate_hertz", "talo_last_event_timestamp_seconds",
          "talo_archive_records_written_total", "talo_archive_records_dropped_total",
          "talo_seedlink_clients", "talo_seedlink_records_sent_total",
          "talo_disk_free_bytes{folder=\"events\"}", "talo_disk_free_bytes{folder=\"archive\"}"}) {
        EXPECT_EQ(page.samples.count(name), 0U) << name << "\n" << answer.body;
    }
    EXPECT_EQ(page.samples.at("talo_events_saved_total"), "0");
    EXPECT_EQ(page.samples.at("talo_clock_synchronised"), "0");
    const std::optional<std::string> promtool = Promtool(answer.body);
    if (!promtool) {
        GTEST_SKIP() << "promtool is missing: scripts/setup's TEST_TOOLS (make test) install "
                        "Debian's prometheus, which has it";
    }
    EXPECT_EQ(*promtool, "") << answer.body;
}

}  // namespace
}  // namespace talo::web
