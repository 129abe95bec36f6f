// The alerts of a running station: talo runs headless in RANDOM mode on the
// real clock with TALO_ON_EVENT (a script of the test's) and TALO_WEBHOOKS
// (listeners of the test's on loopback); the command and the hooks get
// every saved event the activity log names, as /api/events lists it, and
// hooks that never answer, answer 500 or refuse the connection leave the
// station's rate as it is without them, and say so in its notices.

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "HookListener.h"
#include "HttpClient.h"
#include "StationMetrics.h"
#include "StationTest.h"
#include "common/miniseed/MiniSeedRecords.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::RunOptions;
using e2e::RunResult;
using e2e::StationOptions;
using test_support::HookListener;

// The files the log says were saved, in order.
std::vector<std::string> SavedInLog(const std::vector<std::string>& messages) {
    std::vector<std::string> names;
    const std::string saved = "Saved file QUAKES\\";
    for (const std::string& message : messages) {
        if (message.starts_with(saved)) names.push_back(message.substr(saved.size()));
    }
    return names;
}

// Whether the log's last save is its last act but the end: a stop that
// came while the files were written ends the program before the station
// hears of the event, so no alert can follow it.
bool EndedAtTheLastSave(const std::vector<std::string>& messages) {
    return messages.size() >= 2 && messages.back() == "TALO Ended" &&
           messages[messages.size() - 2].starts_with("Saved file ");
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

class StationAlertsTest : public e2e::StationTest {
  protected:
    // The on-event command: what it reads, its variables and its descriptors,
    // in folder alerts/ beside the work folder.
    std::string CommandScript() const {
        const fs::path script = folder_.Root() / "on-event";
        fs::create_directories(folder_.Root() / "alerts");
        test_support::WriteFile(
            script,
            "#!/bin/sh\n"
            "out=\"$(dirname \"$0\")/alerts\"\n"
            "ls -l /proc/self/fd/ > \"$out/$TALO_EVENT_NAME.fds\"\n"
            "cat > \"$out/$TALO_EVENT_NAME.json\"\n"
            "printf '%s|%s|%s' \"$TALO_EVENT_ONSET\" \"$TALO_EVENT_DURATION\" "
            "\"$TALO_EVENT_PEAK_VELOCITY\" > \"$out/$TALO_EVENT_NAME.summary\"\n"
            "printf '%s %s\\n' \"$TALO_EVENT_NAME\" \"$TALO_EVENT_FILES\" "
            ">> \"$out/names\"\n");
        ::chmod(script.c_str(), 0755);
        return script.string();
    }
};

TEST_F(StationAlertsTest, TheCommandAndAHookGetEverySavedEventOfARun) {
    const HookListener hook;
    folder_.Write("TALO.OPT", StationOptions::Random().Text(e2e::kDosLineEnd));
    RunOptions run;
    run.environment = {{"TALO_CLOCK", "real"},
                       {"TALO_RATE", "25000"},
                       {"TALO_ON_EVENT", CommandScript()},
                       {"TALO_WEBHOOKS", hook.Url("/quake?token=t0k")}};
    run.timeout = 60s;
    run.signals = {{SIGTERM, "STOP", 0ms}};
    RunResult result;
    std::thread station([&] { result = RunTalo(run); });
    // Three events, then the end.
    for (int i = 0; i < 300 && SavedInLog(LogMessages()).size() < 3; ++i) {
        std::this_thread::sleep_for(100ms);
    }
    folder_.Write("STOP", "");
    station.join();
    ASSERT_EQ(result.signal, 0) << result.Describe();

    std::vector<std::string> saved = SavedInLog(LogMessages());
    ASSERT_GE(saved.size(), 3u) << result.Describe();
    const std::vector<std::string> told =
        Lines(test_support::ReadFile(folder_.Root() / "alerts/names"));
    if (told.size() + 1 == saved.size() && EndedAtTheLastSave(LogMessages())) saved.pop_back();
    ASSERT_EQ(told.size(), saved.size()) << result.errors;
    const std::vector<test_support::HookRequest> posted = hook.Requests();
    ASSERT_EQ(posted.size(), saved.size()) << result.errors;
    for (std::size_t i = 0; i < saved.size(); ++i) {
        const std::string& name = saved[i];
        // The variables: the name and the file's host path.
        EXPECT_EQ(told[i], name + " " + (folder_.Work() / "QUAKES" / name).string());
        // The command read the JSON the hook was posted, that of /api/events.
        const std::string json =
            test_support::ReadFile(folder_.Root() / "alerts" / (name + ".json"));
        EXPECT_EQ(json, posted[i].body + "\n") << name;
        EXPECT_EQ(posted[i].requestLine, "POST /quake?token=t0k HTTP/1.1");
        EXPECT_EQ(posted[i].fields.at("content-type"), "application/json");
        const boost::json::object event = boost::json::parse(posted[i].body).as_object();
        EXPECT_EQ(event.at("kind"), "saved");
        EXPECT_EQ(event.at("name"), name.c_str());
        const boost::json::array& files = event.at("files").as_array();
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0].at("name"), name.c_str());
        EXPECT_EQ(files[0].at("bytes").to_number<std::uint64_t>(), e2e::kCompleteEventBytes);
        EXPECT_EQ(files[0].at("download"), ("/events/" + name).c_str());
        EXPECT_GT(event.at("peakCounts").to_number<int>(), 0);
        // The event's summary, as the web monitor lists it: the file's peak among it.
        ASSERT_TRUE(event.at("summary").is_object()) << posted[i].body;
        const boost::json::object& summary = event.at("summary").as_object();
        EXPECT_EQ(summary.at("seismometers").at(0).at("file"), name.c_str());
        EXPECT_EQ(summary.at("seismometers").at(0).at("peakCounts"), event.at("peakCounts"));
        EXPECT_EQ(summary.at("times"), "whole-second") << "no archive";
        // Its variables: the earliest onset's time and the duration, as the JSON tells them;
        // no velocity without a sensor.
        std::string onset, duration;
        if (summary.at("firstOnsetTime").is_string()) {
            onset = summary.at("firstOnsetTime").as_string().c_str();
        }
        if (!summary.at("duration").is_null()) {
            char text[32];
            std::snprintf(text, sizeof text, "%.2f", summary.at("duration").to_number<double>());
            duration = text;
        }
        EXPECT_EQ(test_support::ReadFile(folder_.Root() / "alerts" / (name + ".summary")),
                  onset + "|" + duration + "|")
            << posted[i].body;
        // Its standard input, output and error, and the folder ls reads: none of the station's.
        const std::string fds = test_support::ReadFile(folder_.Root() / "alerts" / (name + ".fds"));
        std::size_t descriptors = 0;
        for (std::size_t at = fds.find(" -> "); at != std::string::npos;
             at = fds.find(" -> ", at + 1)) {
            ++descriptors;
        }
        EXPECT_EQ(descriptors, 4u) << fds;
        EXPECT_EQ(fds.find("socket:"), std::string::npos) << fds;
    }
    EXPECT_EQ(result.errors.find("web hook"), std::string::npos) << result.errors;
    EXPECT_EQ(result.errors.find("on-event command"), std::string::npos) << result.errors;
}

// A station paced at 1000 points a second with three hooks that fail each
// its own way, beside one without hooks: its loop works through as many
// points a second and archives as many, and each failure is a notice.
// An event is 25000 points: at this rate the first is saved some 25 s in,
// and the hooks fail on it for the run's last 20 s.
TEST_F(StationAlertsTest, HooksThatFailCostTheStationNothing) {
    constexpr int kRate = 1000;
    constexpr int kSeconds = 46;
    constexpr int kFrom_s = 20;  // the rate measured from before the event on
    const HookListener silent(HookListener::kNeverAnswer), failing(500);
    const std::uint16_t refused = test_support::FreePort();
    const auto prepare = [](const e2e::RunFolder& folder, std::uint16_t http,
                            const std::string& hooks) {
        folder.MakeFolder("QUAKES");
        folder.Write(
            "TALO.OPT",
            StationOptions::Random().Set("TemporaryBufferSize", "2").Text(e2e::kDosLineEnd));
        RunOptions run;
        run.keyScript = "wait " + std::to_string(kSeconds) + "\nkey F10\ntype Y\n";
        run.environment = {{"TALO_CLOCK", "real"},
                           {"TALO_RATE", std::to_string(kRate)},
                           {"TALO_HTTP", "127.0.0.1:" + std::to_string(http)},
                           {"TALO_ARCHIVE", (folder.Root() / "archive").string()}};
        if (!hooks.empty()) {
            run.environment["TALO_WEBHOOKS"] = hooks;
            run.environment["TALO_WEBHOOK_TIMEOUT"] = "2";
        }
        run.timeout = std::chrono::seconds(kSeconds + 30);
        return run;
    };
    const std::string silentUrl = silent.Url("/silent"), failingUrl = failing.Url("/failing");
    const std::string refusedUrl = "http://127.0.0.1:" + std::to_string(refused) + "/refused";
    const e2e::RunFolder quiet;
    const std::uint16_t loadedPort = test_support::FreePort(), quietPort = test_support::FreePort();
    const RunOptions loadedRun =
        prepare(folder_, loadedPort, silentUrl + " " + failingUrl + " " + refusedUrl);
    const RunOptions quietRun = prepare(quiet, quietPort, "");
    RunResult loaded, alone;
    double rate = 0, quietRate = 0;
    std::thread station([&] { loaded = RunTalo(loadedRun); });
    std::thread other([&] { alone = e2e::RunProgram(TALO_PROGRAM, quiet, quietRun); });
    // From before the event to its hooks' last tries.
    const auto most = std::chrono::seconds(kSeconds + 20);
    std::thread measure([&] { rate = e2e::LoopRate(loadedPort, kFrom_s, most); });
    std::thread quietMeasure([&] { quietRate = e2e::LoopRate(quietPort, kFrom_s, most); });
    for (std::thread* thread : {&station, &other, &measure, &quietMeasure}) thread->join();
    ASSERT_EQ(loaded.status, kOrdinaryEnd) << loaded.Describe();
    ASSERT_EQ(alone.status, kOrdinaryEnd) << alone.Describe();
    const std::size_t events = SavedInLog(LogMessages()).size();
    ASSERT_GT(events, 0u) << "no event for the hooks to fail on\n" << loaded.Describe();

    // Each hook's failure is a notice.
    for (const std::string& failure :
         {"web hook " + silentUrl + ": no answer within 2 s (TALO_WEBHOOK_TIMEOUT) (try 1 of 4",
          "web hook " + failingUrl + ": answered 500 Internal Server Error (try 1 of 4",
          "web hook " + refusedUrl + ": connection refused (try 1 of 4"}) {
        EXPECT_NE(loaded.errors.find(failure), std::string::npos) << failure << "\n"
                                                                  << loaded.errors;
    }
    EXPECT_GE(failing.Requests().size(), events);

    // The loop's rate, and the points archived in the same time.
    EXPECT_GT(quietRate, 0.95 * kRate) << alone.Describe();
    EXPECT_GE(rate, 0.98 * quietRate) << loaded.Describe();  // it keeps up
    const auto samples = [](const e2e::RunFolder& folder) {
        std::int64_t count = 0;
        for (const auto& entry : fs::recursive_directory_iterator(folder.Root() / "archive")) {
            if (!entry.is_regular_file() || entry.path().filename().string().starts_with(".")) {
                continue;
            }
            const std::string bytes = test_support::ReadFile(entry.path());
            const miniseed::TraceGroup group = miniseed::ReadRecords(bytes);
            for (const MSTrace* trace = group->traces; trace != nullptr; trace = trace->next) {
                count += trace->numsamples;
            }
        }
        return count;
    };
    const auto archived = static_cast<double>(samples(folder_));
    const auto quietArchived = static_cast<double>(samples(quiet));
    EXPECT_NEAR(archived, quietArchived, quietArchived * 0.03);
    std::printf(
        "[ figures  ] %d s at %d/s, %zu events: the loop took %.2f points/s with three "
        "failing hooks, %.2f without; %.0f samples archived against %.0f\n",
        kSeconds, kRate, events, rate, quietRate, archived, quietArchived);
}

}  // namespace
