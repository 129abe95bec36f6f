// Signals end talo its own way: the event being recorded is saved with the
// points so far (as F10 answered "save" saves it), "TALO Ended" is logged, the
// screen dump is written, and the status tells the signal (128 + its number).
//
// The station runs on the real clock here, at 100 conversions a second, with
// half-buffers of 2 points: acquisition begins when $QUAKES.BAT appears, the
// recording 20 ms later, and it would go on for some 250 seconds. The signal
// comes 300 ms after $QUAKES.BAT, in the middle of the recording.

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EventFileWords.h"
#include "StationTest.h"

namespace {

namespace fs = std::filesystem;
using e2e::RunOptions;
using e2e::RunResult;
using e2e::SignalToSend;
using e2e::StationOptions;

constexpr int kHalfBufferPoints = 2;
constexpr int kHeaderWords = 100;
constexpr int kArrayWords = 25100;
constexpr const char* kAcquisitionStarts = "QUAKES/$QUAKES.BAT";
constexpr std::chrono::milliseconds kIntoTheRecording{300};

struct SignalCase {
    const char* name;
    int signal;
    int times;  // a second signal while the program ends changes nothing
    int status;
    const char* message;
};

void PrintTo(const SignalCase& c, std::ostream* out) {
    *out << c.name;
}

class SignalTest : public e2e::StationTest, public ::testing::WithParamInterface<SignalCase> {
  protected:
    RunResult RunUntilSignalled(const SignalCase& c, const std::string& keyScript) {
        RunOptions run;
        // Keys far in the future: the run never waits for a script that has run out.
        run.keyScript = keyScript;
        run.environment = {{"TALO_CLOCK", "real"}, {"TALO_RATE", "100"}};
        for (int i = 0; i < c.times; ++i) {
            run.signals.push_back(
                SignalToSend{c.signal, i == 0 ? kAcquisitionStarts : "",
                             i == 0 ? kIntoTheRecording : std::chrono::milliseconds(0)});
        }
        StationOptions options = StationOptions::Random();
        options.Set("TemporaryBufferSize", std::to_string(kHalfBufferPoints));
        return RunTalo(options, run, e2e::kDosLineEnd);
    }

    // The event files in the save folder.
    std::vector<fs::path> EventFiles() const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(folder_.Work() / "QUAKES")) {
            if (entry.path().filename() != "$QUAKES.BAT") files.push_back(entry.path());
        }
        return files;
    }

    // Checks that exactly one event was saved, cut short where the signal came.
    void ExpectOneEventSavedWithThePointsSoFar(const RunResult& result) {
        const std::vector<fs::path> files = EventFiles();
        ASSERT_EQ(files.size(), 1U) << result.Describe();
        const std::string bytes = folder_.Read("QUAKES/" + files[0].filename().string());
        const std::vector<std::int16_t> words = test_support::EventFileWords(bytes);
        // Header word 12 is the index after the last recorded point.
        ASSERT_GT(words.size(), 13U);
        const int recordedEnd = words[12];
        EXPECT_GT(recordedEnd, 2 * kHalfBufferPoints + kHeaderWords) << result.Describe();
        EXPECT_LT(recordedEnd, kArrayWords) << "the whole event: the signal came too late";
        EXPECT_EQ(bytes.size(), test_support::kEventFilePrefixBytes + 2 * recordedEnd);

        const std::vector<std::string> log = LogMessages();
        ASSERT_GE(log.size(), 3U) << folder_.Read("TALO.LOG");
        EXPECT_EQ(log.front(), "TALO Started");
        EXPECT_EQ(log[log.size() - 2], "Saved file QUAKES\\" + files[0].filename().string());
        EXPECT_EQ(log.back(), "TALO Ended");
    }
};

TEST_P(SignalTest, WhileRecordingSavesThePointsSoFarLogsTheEndAndWritesTheDump) {
    const SignalCase& c = GetParam();
    const RunResult result = RunUntilSignalled(c, "wait 600\nkey F10\ntype y\n");
    EXPECT_EQ(result.signalsSent, c.times) << result.Describe();
    ASSERT_EQ(result.signal, 0) << "killed by the signal itself\n" << result.Describe();
    EXPECT_EQ(result.status, c.status) << result.Describe();
    EXPECT_EQ(result.errors, std::string("talo: ended by signal ") + c.message + "\n");
    ExpectOneEventSavedWithThePointsSoFar(result);
    // The dump shows the monitoring screen as it was at the end.
    EXPECT_TRUE(result.ScreenHas("Test Station")) << result.Describe();
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalTest,
                         ::testing::Values(SignalCase{"Term", SIGTERM, 1, 143, "SIGTERM"},
                                           SignalCase{"Hangup", SIGHUP, 1, 129, "SIGHUP"},
                                           SignalCase{"InterruptTwice", SIGINT, 2, 130, "SIGINT"}),
                         [](const ::testing::TestParamInfo<SignalCase>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace

namespace {

class SignalAtStartUpTest : public e2e::StationTest {};

TEST_F(SignalAtStartUpTest, EndsAtTheTitlePauseWithTheDumpAndNothingLogged) {
    // The title stays for a second of the real clock before the options are read.
    RunOptions run;
    run.keyScript = "wait 600\nkey F10\n";
    run.environment = {{"TALO_CLOCK", "real"}};
    run.signals = {SignalToSend{SIGTERM, "", std::chrono::milliseconds(400)}};
    folder_.Write("TALO.OPT", StationOptions::Random().Text(e2e::kDosLineEnd));
    const RunResult result = RunTalo(run);
    ASSERT_EQ(result.signal, 0) << result.Describe();
    EXPECT_EQ(result.status, 143) << result.Describe();
    EXPECT_EQ(result.errors, "talo: ended by signal SIGTERM\n");
    EXPECT_TRUE(result.ScreenHas("TALOSCOPE Seismic Data Acquisition System")) << result.Describe();
    EXPECT_EQ(folder_.Read("TALO.LOG"), "") << "the log is not set up yet";
}

}  // namespace
