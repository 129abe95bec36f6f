// The monitoring screen and the operator's keys, run as an operator runs the
// station: the built talo in RANDOM mode, headless with a virtual clock, a key
// script, and checks of the screen dump, the activity log, the tone log and
// the event files.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EventFileWords.h"
#include "StationTest.h"

namespace {

using e2e::RunOptions;
using e2e::RunResult;
using e2e::StationOptions;

// The demo station's half-buffers of 2000 points at 100 conversions a second:
// A fills from second 1 to 21, B from 21 to 41, then an event is recorded
// (21000 points, until second 251).
constexpr const char* kWhileFillingA = "wait 5\n";
constexpr const char* kWhileRecording = "wait 60\n";

class DisplayTest : public e2e::StationTest {
  protected:
    // Runs the station (the demo station unless given) on the key script.
    RunResult Run(const std::string& keyScript,
                  const StationOptions& options = StationOptions::Demo()) {
        RunOptions run;
        run.keyScript = keyScript;
        return RunTalo(options, run, "\n");
    }
    // The event files in the save folder.
    std::vector<std::filesystem::path> EventFiles() const {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(folder_.Work() / "QUAKES")) {
            if (entry.path().filename() != "$QUAKES.BAT") files.push_back(entry.path());
        }
        return files;
    }
};

// ---------------------------------------------------------------- the screen

TEST_F(DisplayTest, MonitoringScreenInTextMode) {
    const RunResult result = Run(std::string(kWhileFillingA) + "key F10\n");
    ASSERT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    const std::vector<std::string> expected = {
        "03-27-2026 (086) 14:37     Taloscope V6.1f        Addr► 768 Chan►   0 Orient► Z",
        "Loc: Demo Station    (ABC)  Lat:   47.377N   Long:    8.542E  Current Buffer► A",
        "",
        "",
        "F1 Erase Marked File",
        "F2 Turn On Data Trace",
        "F3 A/D Conv per samp   1",
        "F4 Null Range Width 10.0%",
        "F5 DOS Command                        Graphics Adapter Not Installed",
        "F6 Save path: QUAKES\\                or DisplayLines=0 option selected",
        "F7 Monitor Next Device",
        "F8 ls -l <File>",
        "",
        "F10 Safe Quit",
    };
    ExpectRows(result, 1, expected);
    ExpectRows(result, 15, std::vector<std::string>(9, ""));  // rows 15 to 23
}

// ---------------------------------------------------------------- F10

TEST_F(DisplayTest, F10WhileFillingEndsAtOnce) {
    const RunResult result = Run(std::string(kWhileFillingA) + "key F10\n");
    EXPECT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    EXPECT_EQ(LogMessages(), (std::vector<std::string>{"TALO Started", "TALO Ended"}));
    EXPECT_TRUE(EventFiles().empty());
}

TEST_F(DisplayTest, F10WithPromptOnQuitGoesBackOnEnterAndEndsOnY) {
    const RunResult result = Run(std::string(kWhileFillingA) +
                                     "key F10\n"
                                     "type\n"
                                     "wait 2\n"
                                     "key F10\n"
                                     "type y\n",
                                 StationOptions::Demo().Add("PromptOnQuit = Yes"));
    EXPECT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    const std::string log = folder_.Read("TALO.LOG");
    EXPECT_EQ(LogMessages(), (std::vector<std::string>{"TALO Started", "TALO Ended"})) << log;
    // The first answer went back to monitoring; the end came with the second F10.
    EXPECT_NE(log.find("14:37:07 TALO Ended"), std::string::npos) << log;
    EXPECT_EQ(result.ScreenRow(23), "") << result.Describe();
}

TEST_F(DisplayTest, F10WhileRecordingAnsweredYEndsWithoutSaving) {
    for (const std::string answer : {"Y", "y"}) {
        folder_.Write("TALO.LOG", "");
        const RunResult result =
            Run(std::string(kWhileRecording) + "key F10\ntype " + answer + "\n");
        EXPECT_EQ(result.status, kOrdinaryEnd) << answer << "\n" << result.Describe();
        EXPECT_EQ(LogMessages(), (std::vector<std::string>{"TALO Started", "TALO Ended"}))
            << answer;
        EXPECT_TRUE(EventFiles().empty()) << answer;
    }
}

TEST_F(DisplayTest, F10WhileRecordingAnsweredOtherwiseSavesThePointsSoFarThenEnds) {
    const RunResult result = Run(std::string(kWhileRecording) + "key F10\ntype n\n");
    EXPECT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    const std::vector<std::filesystem::path> files = EventFiles();
    ASSERT_EQ(files.size(), 1U) << result.Describe();
    const std::vector<std::string> log = LogMessages();
    ASSERT_EQ(log.size(), 3U) << folder_.Read("TALO.LOG");
    EXPECT_EQ(log[1], "Saved file QUAKES\\" + files[0].filename().string());
    EXPECT_EQ(log[2], "TALO Ended");

    // Header word 12 holds RecordedEnd; the file is the 7-byte prefix and that many words.
    const std::vector<std::int16_t> words = test_support::ReadEventFileWords(files[0]);
    ASSERT_GT(words.size(), 12U);
    const int recordedEnd = words[12];
    EXPECT_EQ(std::filesystem::file_size(files[0]), 7U + 2 * static_cast<std::size_t>(recordedEnd));
    EXPECT_GT(recordedEnd, 2 * 2000 + 100) << "the recording had begun";
    EXPECT_LT(recordedEnd, 25100) << "the recording stopped early";
}

// ---------------------------------------------------------------- F7 and Alt+E

TEST_F(DisplayTest, F7SwitchesTheDeviceLineThroughEverySeismometer) {
    StationOptions threeSeismometers = StationOptions::Demo().ThreeSeismometers();
    threeSeismometers.Add("SecondSeismometerActive = Yes").Add("ThirdSeismometerActive = Yes");
    const std::vector<std::string> deviceLines = {
        "Addr► 768 Chan►   1 Orient► N",
        "Addr► 768 Chan►   2 Orient► E",
        "Addr► 768 Chan►   0 Orient► Z",
    };
    std::string presses;
    for (const std::string& deviceLine : deviceLines) {
        presses += "wait 1\nkey F7\n";
        const RunResult result =
            Run(std::string(kWhileFillingA) + presses + "wait 1\nkey F10\n", threeSeismometers);
        ASSERT_EQ(result.status, kOrdinaryEnd) << result.Describe();
        const std::string row = result.ScreenRow(1);
        EXPECT_NE(row.find(deviceLine), std::string::npos) << "after " << presses << "\n"
                                                           << result.Describe();
    }
}

TEST_F(DisplayTest, AltESoundsTheConsoleBell) {
    const RunResult result = Run(std::string(kWhileFillingA) + "key AltE\nwait 1\nkey F10\n");
    EXPECT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    EXPECT_EQ(result.tones, "14:37:05 bell\n") << result.Describe();
    EXPECT_EQ(LogMessages(), (std::vector<std::string>{"TALO Started", "TALO Ended"}));
}

}  // namespace
