// The monitoring screen and the operator's keys, run as an operator runs the
// station: the built talo in RANDOM mode, headless with a virtual clock, a key
// script, and checks of the screen dump, the activity log, the tone log and
// the event files.

#include <algorithm>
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
    // A fresh start for the next case of a table: no saved events, no log.
    void ClearRun() const {
        std::filesystem::remove_all(folder_.Work() / "QUAKES");
        std::filesystem::create_directory(folder_.Work() / "QUAKES");
        std::filesystem::remove(folder_.Work() / "TALO.LOG");
    }
    // The names in the save folder, sorted.
    std::vector<std::string> SaveFolderNames() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder_.Work() / "QUAKES")) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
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

// ---------------------------------------------------------------- F1 to F4, cursor keys

// A RANDOM station that saves an event every 250 seconds of the virtual clock
// (half-buffers of 100 points) and lists short names.
StationOptions SmallEvents(int seismometers = 1) {
    StationOptions options = StationOptions::Naming().Add("FileNameDisplay = Short");
    if (seismometers == 3) options.ThreeSeismometers();
    return options;
}

// Waits until `events` events are saved (and the next is being recorded).
std::string AfterEvents(int events, int seismometers = 1) {
    return "wait " + std::to_string((250 * events + 100) * seismometers) + "\n";
}

// Ends the run a second later (in the middle of a recording: F10, throw the
// data away). Without the second F10 would run at the check point that starts
// the command before it, and its answer would be read by the other.
constexpr const char* kQuit = "wait 1\nkey F10\ntype Y\n";

// Presses of one key that come together count as one: the key scripts wait a
// second after each cursor key.

// The list rows of the five events SmallEvents saves first, unmarked.
const std::vector<std::string> kFiveEntries = {
    " 26086OSZ 03-27 14:37   1", " 26086OUZ 03-27 14:41   1", " 26086OWZ 03-27 14:45   1",
    " 26086OYZ 03-27 14:49   1", " 26086O0Z 03-27 14:53   1"};

// The rows with the marker on `marked` (1-based) and blanks after them.
std::vector<std::string> ListRows(std::vector<std::string> rows, std::size_t marked) {
    if (marked > 0) rows[marked - 1][0] = '\0';
    for (std::string& row : rows) {
        if (row[0] == '\0') row = "\u25BA" + row.substr(1);
    }
    rows.resize(6);
    return rows;
}

TEST_F(DisplayTest, F1ErasesTheMarkedEventAndClosesUpTheList) {
    struct Case {
        std::string name;
        int events;
        std::string moves;  // keys before F1
        std::string answer;
        std::string erased;  // the name erased, "" for none
        std::vector<std::string> rows;
        std::size_t marked;
    };
    const auto without = [](std::size_t index) {
        std::vector<std::string> rows = kFiveEntries;
        rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(index));
        return rows;
    };
    const std::vector<Case> cases = {
        {"first", 5, "", "y", "26086OSZ", without(0), 1},
        {"middle", 5, "key Down\nwait 1\nkey Down\nwait 1\n", "Y", "26086OWZ", without(2), 3},
        {"last", 5, "key Down\nwait 1\nkey Down\nwait 1\nkey Down\nwait 1\nkey Down\nwait 1\n", "Y",
         "26086O0Z", without(4), 4},
        {"only", 1, "", "Y", "26086OSZ", {}, 0},
        {"answered yes", 2, "", "yes", "", {kFiveEntries[0], kFiveEntries[1]}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearRun();
        const RunResult result =
            Run(AfterEvents(c.events) + c.moves + "key F1\ntype " + c.answer + "\n" + kQuit,
                SmallEvents());
        ASSERT_EQ(result.status, kOrdinaryEnd) << result.Describe();
        ExpectRows(result, 16, ListRows(c.rows, c.marked));
        EXPECT_EQ(result.ScreenRow(23), "") << result.Describe();

        const std::vector<std::string> left = SaveFolderNames();
        const std::vector<std::string> messages = LogMessages();
        if (c.erased.empty()) {
            EXPECT_EQ(left.size(), static_cast<std::size_t>(c.events) + 1) << result.Describe();
            EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                                    [](const std::string& m) { return m.starts_with("Erased"); }),
                      0);
            continue;
        }
        EXPECT_EQ(left.size(), static_cast<std::size_t>(c.events)) << result.Describe();
        EXPECT_EQ(std::count(left.begin(), left.end(), c.erased + ".ABC"), 0);
        EXPECT_NE(std::find(messages.begin(), messages.end(),
                            "Erased file(s) QUAKES\\" + c.erased + ".ABC"),
                  messages.end())
            << result.Describe();
        EXPECT_EQ(folder_.Read("QUAKES/$QUAKES.BAT"), "") << "emptied after the erase";
    }
}

// Long names: the listed name is the whole name, with "*" for the orientation.
TEST_F(DisplayTest, F1ErasesEverySeismometersFileOfTheEvent) {
    const RunResult result = Run(AfterEvents(1, 3) + "key F1\ntype Y\n" + kQuit,
                                 StationOptions::Naming().ThreeSeismometers());
    ASSERT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    EXPECT_EQ(SaveFolderNames(), (std::vector<std::string>{"$QUAKES.BAT"})) << result.Describe();
    EXPECT_EQ(folder_.Read("QUAKES/$QUAKES.BAT"), "");
    EXPECT_EQ(LogMessages(),
              (std::vector<std::string>{"TALO Started", "Saved file QUAKES\\26086OSZ.ABC",
                                        "Saved file QUAKES\\26086OSN.ABC",
                                        "Saved file QUAKES\\26086OSE.ABC",
                                        "Erased file(s) QUAKES\\26086OS*.ABC", "TALO Ended"}));
    EXPECT_EQ(result.ScreenRow(16), "") << result.Describe();
}

TEST_F(DisplayTest, F1WithAnEmptyListAsksNothing) {
    const RunResult result = Run(std::string(kWhileFillingA) + "key F1\nwait 1\n" + kQuit);
    ASSERT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    EXPECT_EQ(result.ScreenRow(23), "") << result.Describe();
    EXPECT_EQ(LogMessages(), (std::vector<std::string>{"TALO Started", "TALO Ended"}));
}

TEST_F(DisplayTest, CursorKeysMoveTheMarkerWithoutWrapping) {
    struct Case {
        std::string name;
        int events;
        std::string keys;
        std::size_t marked;
    };
    const std::vector<Case> cases = {
        {"up on the first", 3, "key Up\nwait 1\n", 1},
        {"down, down, up", 3, "key Down\nwait 1\nkey Down\nwait 1\nkey Up\nwait 1\n", 2},
        {"down past the last", 3,
         "key Down\nwait 1\nkey Down\nwait 1\nkey Down\nwait 1\nkey Down\nwait 1\n", 3},
        {"down on the last, then up past the first", 3,
         "key Down\nwait 1\nkey Down\nwait 1\nkey Down\nwait 1\nkey Up\nwait 1\nkey Up\nwait "
         "1\nkey Up\nwait 1\nkey Up\nwait 1\n",
         1},
        {"one entry", 1, "key Down\nwait 1\nkey Up\nwait 1\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearRun();
        const RunResult result = Run(AfterEvents(c.events) + c.keys + kQuit, SmallEvents());
        ASSERT_EQ(result.status, kOrdinaryEnd) << result.Describe();
        ExpectRows(result, 16,
                   ListRows({kFiveEntries.begin(), kFiveEntries.begin() + c.events}, c.marked));
    }
}

TEST_F(DisplayTest, F2ShowsAndBlanksTheDataTrace) {
    const RunResult on = Run(std::string(kWhileFillingA) + "key F2\nwait 1\n" + kQuit);
    ASSERT_EQ(on.status, kOrdinaryEnd) << on.Describe();
    EXPECT_EQ(on.ScreenRow(6), "F2 Turn Off Data Trace") << on.Describe();
    EXPECT_TRUE(on.ScreenRow(2).starts_with("Sample value: ")) << on.Describe();
    EXPECT_TRUE(on.ScreenRow(3).starts_with("Noise Zone: ")) << on.Describe();
    EXPECT_TRUE(on.ScreenRow(4).starts_with("Below: ")) << on.Describe();

    const RunResult off = Run(std::string(kWhileFillingA) + "key F2\nwait 1\nkey F2\n" + kQuit);
    ASSERT_EQ(off.status, kOrdinaryEnd) << off.Describe();
    // The fields blanked; the location line and the F1 legend line drawn again.
    ExpectRows(
        off, 2,
        {"Loc: Demo Station    (ABC)  Lat:   47.377N   Long:    8.542E  Current Buffer\u25BA A", "",
         "", "F1 Erase Marked File", "F2 Turn On Data Trace"});
}

TEST_F(DisplayTest, F3ChangesTheConversionsPerPoint) {
    struct Case {
        std::string answer;
        std::string legend;
        std::vector<std::string> log;
    };
    const std::string changed = "Number of conversions per sample changed from  1 to ";
    const std::vector<Case> cases = {
        {"4", "F3 A/D Conv per samp   4", {changed + " 4"}},
        {"0", "F3 A/D Conv per samp   1", {}},
        {"", "F3 A/D Conv per samp   1", {}},
        {"-3", "F3 A/D Conv per samp   1", {changed + "-3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        ClearRun();
        const RunResult result =
            Run(std::string(kWhileFillingA) + "key F3\ntype " + c.answer + "\n" + kQuit);
        ASSERT_EQ(result.status, kOrdinaryEnd) << result.Describe();
        EXPECT_EQ(result.ScreenRow(7), c.legend) << result.Describe();
        EXPECT_EQ(result.ScreenRow(23), "") << result.Describe();
        std::vector<std::string> log = {"TALO Started"};
        log.insert(log.end(), c.log.begin(), c.log.end());
        log.push_back("TALO Ended");
        EXPECT_EQ(LogMessages(), log);
    }
}

TEST_F(DisplayTest, F4ChangesTheNullRangeWidth) {
    // The data trace shows the zone the detection uses: 10% of the half span
    // 2047.5 is 205 (1843 to 2253), 7.5% is 153.5625, rounded 154.
    const RunResult result =
        Run(std::string(kWhileFillingA) + "key F4\ntype 7.5\nwait 1\nkey F2\nwait 1\n" + kQuit);
    ASSERT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    EXPECT_EQ(result.ScreenRow(8), "F4 Null Range Width  7.5%") << result.Describe();
    EXPECT_EQ(result.ScreenRow(3), "Noise Zone: 1894 -> 2202") << result.Describe();
    EXPECT_EQ(LogMessages(),
              (std::vector<std::string>{
                  "TALO Started", "Null range width changed from  10% to  7.5%", "TALO Ended"}));
}

}  // namespace
