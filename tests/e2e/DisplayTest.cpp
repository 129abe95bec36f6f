// The monitoring screen and the operator's keys, run as an operator runs the
// station: the built talo in RANDOM mode, headless with a virtual clock, a key
// script, and checks of the screen dump, the activity log, the tone log and
// the event files.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ProgramRun.h"

namespace {

using e2e::RunFolder;
using e2e::RunOptions;
using e2e::RunResult;

constexpr int kOrdinaryEnd = 0;
// The demo station's half-buffers of 2000 points at 100 conversions a second:
// A fills from second 1 to 21, B from 21 to 41, then an event is recorded
// (21000 points, until second 251).
constexpr const char* kWhileFillingA = "wait 5\n";
constexpr const char* kWhileRecording = "wait 60\n";

// The options of the demo station, with changes by keyword.
std::string DemoOptions(const std::map<std::string, std::string>& changes = {}) {
    std::vector<std::pair<std::string, std::string>> entries = {
        {"OperatingMode", "Random"},
        {"StationName", "Demo Station"},
        {"StationID", "ABC"},
        {"RecordingLatitude", "47.3769"},
        {"RecordingLongitude", "8.5417"},
        {"FirstSeismometerAddress", "&H300"},
        {"FirstSeismometerChannel", "0"},
        {"FirstSeismometerOrientation", "Z"},
        {"SecondSeismometerAddress", "0"},
        {"SecondSeismometerChannel", "0"},
        {"SecondSeismometerOrientation", "N"},
        {"ThirdSeismometerAddress", "0"},
        {"ThirdSeismometerChannel", "0"},
        {"ThirdSeismometerOrientation", "E"},
        {"SeismometerToMonitor", "Z"},
        {"AnalogToDigitalConverterType", "0"},
        {"AdcValueAtZeroVolts", "2048"},
        {"AdcValueAtMinVolts", "0"},
        {"AdcValueAtMaxVolts", "4095"},
        {"SamplesPerDataPoint", "1"},
        {"NoiseRangeToIgnore", "10"},
        {"SampleCountToSaveFile", "50"},
        {"TemporaryBufferSize", "2000"},
        {"DisplayLines", "4"},
        {"DisplayCompression", "1"},
        {"FileNameDisplay", "Long"},
        {"SavePath", "QUAKES\\"},
        {"FileFormat", "New"},
        {"FileNamePattern", "YY-JJJ-H-T-O.III"},
        {"CopyPath", "A:\\"},
        {"DirectoryProgram", "DIR"},
        {"ActivityLog", "Yes"},
        {"ActivityLogFile", "TALO.LOG"},
        {"BeepOnFileSave", "No"},
        {"UserCommand1", "ls -l /"},
        {"UserCommand2", ""},
    };
    std::map<std::string, std::string> rest = changes;
    std::string text = "* a demo station\n";
    for (auto& [keyword, value] : entries) {
        if (auto change = rest.find(keyword); change != rest.end()) {
            value = change->second;
            rest.erase(change);
        }
        text += keyword + " = " + value + "\n";
    }
    for (const auto& [keyword, value] : rest) text += keyword + " = " + value + "\n";
    return text;
}

// The messages of the activity log, without date and time.
std::vector<std::string> LogMessages(const std::string& log) {
    std::vector<std::string> messages;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        messages.push_back(line.size() > 20 ? line.substr(20) : line);
    }
    return messages;
}

class DisplayTest : public ::testing::Test {
  protected:
    DisplayTest() { folder_.MakeFolder("QUAKES"); }

    RunResult Run(const std::string& keyScript,
                  const std::map<std::string, std::string>& changes = {}) {
        folder_.Write("TALO.OPT", DemoOptions(changes));
        RunOptions options;
        options.keyScript = keyScript;
        return e2e::RunProgram(TALO_PROGRAM, folder_, options);
    }
    std::vector<std::string> Log() const { return LogMessages(folder_.Read("TALO.LOG")); }
    // The event files in the save folder.
    std::vector<std::filesystem::path> EventFiles() const {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(folder_.Work() / "QUAKES")) {
            if (entry.path().filename() != "$QUAKES.BAT") files.push_back(entry.path());
        }
        return files;
    }

    RunFolder folder_;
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
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const int row = static_cast<int>(i) + 1;
        EXPECT_EQ(result.ScreenRow(row), expected[i]) << "row " << row << "\n" << result.Describe();
    }
    for (int row = 15; row <= 23; ++row) {
        EXPECT_EQ(result.ScreenRow(row), "") << "row " << row << "\n" << result.Describe();
    }
}

// ---------------------------------------------------------------- F10

TEST_F(DisplayTest, F10WhileFillingEndsAtOnce) {
    const RunResult result = Run(std::string(kWhileFillingA) + "key F10\n");
    EXPECT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    EXPECT_EQ(Log(), (std::vector<std::string>{"TALO Started", "TALO Ended"}));
    EXPECT_TRUE(EventFiles().empty());
}

TEST_F(DisplayTest, F10WithPromptOnQuitGoesBackOnEnterAndEndsOnY) {
    const RunResult result = Run(std::string(kWhileFillingA) +
                                     "key F10\n"
                                     "type\n"
                                     "wait 2\n"
                                     "key F10\n"
                                     "type y\n",
                                 {{"PromptOnQuit", "Yes"}});
    EXPECT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    const std::string log = folder_.Read("TALO.LOG");
    EXPECT_EQ(Log(), (std::vector<std::string>{"TALO Started", "TALO Ended"})) << log;
    // The first answer went back to monitoring; the end came with the second F10.
    EXPECT_NE(log.find("14:37:07 TALO Ended"), std::string::npos) << log;
    EXPECT_EQ(result.ScreenRow(23), "") << result.Describe();
}

TEST_F(DisplayTest, F10WhileRecordingAnsweredYEndsWithoutSaving) {
    const RunResult result = Run(std::string(kWhileRecording) + "key F10\ntype Y\n");
    EXPECT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    EXPECT_EQ(Log(), (std::vector<std::string>{"TALO Started", "TALO Ended"}));
    EXPECT_TRUE(EventFiles().empty());
}

TEST_F(DisplayTest, F10WhileRecordingAnsweredOtherwiseSavesThePointsSoFarThenEnds) {
    const RunResult result = Run(std::string(kWhileRecording) + "key F10\ntype n\n");
    EXPECT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    const std::vector<std::filesystem::path> files = EventFiles();
    ASSERT_EQ(files.size(), 1U) << result.Describe();
    const std::vector<std::string> log = Log();
    ASSERT_EQ(log.size(), 3U) << folder_.Read("TALO.LOG");
    EXPECT_EQ(log[1], "Saved file QUAKES\\" + files[0].filename().string());
    EXPECT_EQ(log[2], "TALO Ended");

    // Header word 12 holds RecordedEnd; the file is the 7-byte prefix and that many words.
    std::ifstream in(files[0], std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 7U + 2 * 13);
    const int recordedEnd = bytes[7 + 24] | (bytes[7 + 25] << 8);
    EXPECT_EQ(bytes.size(), 7U + 2 * static_cast<std::size_t>(recordedEnd));
    EXPECT_GT(recordedEnd, 2 * 2000 + 100) << "the recording had begun";
    EXPECT_LT(recordedEnd, 25100) << "the recording stopped early";
}

// ---------------------------------------------------------------- F7 and Alt+E

TEST_F(DisplayTest, F7SwitchesTheDeviceLineThroughEverySeismometer) {
    const std::map<std::string, std::string> threeSeismometers = {
        {"SecondSeismometerAddress", "&H300"}, {"SecondSeismometerChannel", "1"},
        {"ThirdSeismometerAddress", "&H300"},  {"ThirdSeismometerChannel", "2"},
        {"SecondSeismometerActive", "Yes"},    {"ThirdSeismometerActive", "Yes"},
    };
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
    EXPECT_EQ(Log(), (std::vector<std::string>{"TALO Started", "TALO Ended"}));
}

}  // namespace
