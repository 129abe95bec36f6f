// F5, F8 and F9, run as an operator runs them: the built talo headless with
// a key script, the programs running on the pseudo-terminal whose screen the
// station draws in its text grid. While a program runs the virtual clock
// follows the real one, so the script's waits give it real time; "screen"
// items dump the screen at chosen moments.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "StationTest.h"
#include "TemporaryFolder.h"

namespace {

namespace fs = std::filesystem;

using e2e::RunOptions;
using e2e::RunResult;
using e2e::StationOptions;
using test_support::ReadFile;

// The demo station fills half-buffer A from second 1 to 21 of the virtual
// clock: F10 then ends at once.
constexpr const char* kWhileFillingA = "wait 5\n";
// F5 discards the keys typed ahead of its question: the answer comes later.
constexpr const char* kAskCommand = "key F5\nwait 0.3\n";
// Real time for a short program to end before the key that ends the wait.
constexpr const char* kLetItRun = "wait 0.5\n";

// A RANDOM station that saves an event every 250 seconds of the virtual clock
// (half-buffers of 100 points), lists short names and has UserCommand1 `cp`
// the marked file to COPY.DAT. It records most of the time, so that F10 asks
// whether to throw the recording away.
StationOptions SmallEvents() {
    return StationOptions::Naming()
        .Add("FileNameDisplay = Short")
        .Set("UserCommand1", "cp / COPY.DAT");
}
// Waits until `events` events are saved by one seismometer.
std::string AfterEvents(int events, int seismometers = 1) {
    return "wait " + std::to_string((250 * events + 100) * seismometers) + "\n";
}
// Ends a SmallEvents run: F10 and the recording thrown away.
constexpr const char* kQuitRecording = "wait 1\nkey F10\ntype Y\n";

constexpr const char* kPressAnyKey = "Press any key to continue";

class ProgramCommandsTest : public e2e::StationTest {
  protected:
    RunResult Run(const std::string& keyScript, const StationOptions& options,
                  RunOptions run = {}) {
        run.keyScript = keyScript;
        return RunTalo(options, run, "\n");
    }

    // Every path under the work folder whose name holds `part`, in any case.
    std::vector<std::string> PathsNaming(std::string part) const {
        std::transform(part.begin(), part.end(), part.begin(), ::tolower);
        std::vector<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(folder_.Work())) {
            std::string name = entry.path().filename().string();
            std::transform(name.begin(), name.end(), name.begin(), ::tolower);
            if (name.find(part) != std::string::npos) found.push_back(entry.path().string());
        }
        return found;
    }

    // Expects the rows of two dumps to be the same but for the fields the
    // loop writes anew as it goes on: the clock, the buffer letter and the
    // sampling rate (which the text screen drawn anew is without until then).
    static void ExpectSameMonitoringScreen(const RunResult& before, const RunResult& after) {
        const auto withoutLoopFields = [](const RunResult& dump, int row) {
            std::string text = dump.ScreenRow(row);
            if (row == 1 && text.size() > 22) text.replace(17, 5, 5, '#');
            if (row == 2) text = text.substr(0, 79);  // to "Current Buffer►" (UTF-8)
            if (row == 3 && text.starts_with("Sampling Rate: ")) text = "";
            return text;
        };
        for (int row = 1; row <= 25; ++row) {
            EXPECT_EQ(withoutLoopFields(after, row), withoutLoopFields(before, row))
                << "row " << row << "\n--- before ---\n"
                << before.screen << "--- after ---\n"
                << after.screen;
        }
    }
};

// ---------------------------------------------------------------- F5

TEST_F(ProgramCommandsTest, F5RunsTheCommandLogsItAndWaitsForAKey) {
    // The script ends at the request for a key: the run ends there (status 3)
    // and the dump shows that screen.
    const RunResult result = Run(std::string(kWhileFillingA) + kAskCommand +
                                     "screen question\n"
                                     "type echo made > MADE.TXT; echo shown\n",
                                 StationOptions::Demo());
    EXPECT_EQ(result.status, kNoKeysLeft) << result.Describe();
    EXPECT_EQ(folder_.Read("MADE.TXT"), "made\n");
    EXPECT_EQ(LogMessages(),
              (std::vector<std::string>{
                  "TALO Started", "Executed DOS Command \"echo made > MADE.TXT; echo shown\""}));
    ExpectRows(result, 1, {"shown", "", kPressAnyKey, ""});

    const RunResult question = result.AtScreen("question");
    EXPECT_EQ(question.ScreenRow(23), "Type a command or just hit Enter (type EXIT to return):")
        << question.Describe();
    EXPECT_EQ(question.ScreenRow(9).substr(0, 14), "F5 DOS Command") << question.Describe();
}

TEST_F(ProgramCommandsTest, F5BringsTheTextScreenBackWithTheListAndItsMarker) {
    const RunResult result =
        Run(AfterEvents(3) + "key Down\nwait 1\nscreen before\n" + kAskCommand + "type true\n" +
                kLetItRun + "screen waiting\nkey x\nwait 1\nscreen back\n" + kQuitRecording,
            SmallEvents());
    ASSERT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    EXPECT_EQ(result.AtScreen("waiting").ScreenRow(2), kPressAnyKey)
        << result.AtScreen("waiting").Describe();
    const RunResult before = result.AtScreen("before");
    ASSERT_EQ(before.ScreenRow(17), "\u25BA26086OUZ 03-27 14:41   1") << before.Describe();
    ExpectSameMonitoringScreen(before, result.AtScreen("back"));
}

TEST_F(ProgramCommandsTest, F5BringsTheGraphicsScreenBackAsItWas) {
    // "before" is the screen F5 saves (F5 runs as soon as its key came);
    // "back" a moment after the key that brings the screen back.
    RunOptions graphics;
    graphics.environment["TALO_GRAPHICS"] = "yes";
    const RunResult result = Run(std::string(kWhileFillingA) + "screen before\n" + kAskCommand +
                                     "type echo over the picture\n" + kLetItRun +
                                     "screen waiting\nkey x\nwait 0.001\nscreen back\nkey F10\n",
                                 StationOptions::Demo(), graphics);
    ASSERT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    const RunResult waiting = result.AtScreen("waiting");
    ExpectRows(waiting, 1, {"over the picture", "", kPressAnyKey});
    EXPECT_FALSE(e2e::ReadScreenPicture(folder_, "waiting")) << "the program's screen is text";

    ExpectSameMonitoringScreen(result.AtScreen("before"), result.AtScreen("back"));
    // The picture as it was; the loop has plotted since the points taken
    // while the program ran, in the columns of the plot frame that follow.
    const auto before = e2e::ReadScreenPicture(folder_, "before");
    const auto back = e2e::ReadScreenPicture(folder_, "back");
    ASSERT_TRUE(before && back);
    std::vector<std::pair<int, int>> changed;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 640; ++x) {
            if (before->Lit(x, y) != back->Lit(x, y)) changed.emplace_back(x, y);
        }
    }
    EXPECT_FALSE(changed.empty()) << "the points taken meanwhile are plotted";
    for (const auto& [x, y] : changed) {
        EXPECT_TRUE(x > 210 && x < 635 && y > 20 && y < 109)
            << "pixel " << x << "," << y << " is not as it was";
    }
}

TEST_F(ProgramCommandsTest, F5WithAnEmptyAnswerRunsTheOperatorsShellUntilExit) {
    RunOptions shell;
    shell.environment["SHELL"] = "/bin/sh";
    const RunResult result =
        Run(std::string(kWhileFillingA) + kAskCommand + "type\n" + kLetItRun +
                "type echo from-the-shell-$((6*7))\n" + "wait 1\nscreen shell\ntype exit\n" +
                kLetItRun + "screen back\nkey F10\n",
            StationOptions::Demo(), shell);
    ASSERT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    const RunResult inShell = result.AtScreen("shell");
    // The typed line echoed by the terminal, then what the command printed.
    EXPECT_TRUE(inShell.ScreenHas("echo from-the-shell-$((6*7))")) << inShell.Describe();
    EXPECT_TRUE(inShell.ScreenHas("\nfrom-the-shell-42\n")) << inShell.Describe();

    // Back without a key to press, and nothing logged for an empty answer.
    const RunResult back = result.AtScreen("back");
    EXPECT_FALSE(back.ScreenHas(kPressAnyKey)) << back.Describe();
    EXPECT_EQ(back.ScreenRow(5), "F1 Erase Marked File") << back.Describe();
    EXPECT_EQ(back.ScreenRow(14), "F10 Safe Quit") << back.Describe();
    EXPECT_EQ(LogMessages(), (std::vector<std::string>{"TALO Started", "TALO Ended"}));
}

TEST_F(ProgramCommandsTest, CtrlCEndsAProgramThatHangsAndTheStationGoesOn) {
    RunOptions run;
    run.timeout = std::chrono::seconds(15);
    // 30 seconds later the loop fills half-buffer B.
    const RunResult result =
        Run(std::string(kWhileFillingA) + kAskCommand + "type sleep 30\n" + kLetItRun +
                "key Ctrl+C\n" + kLetItRun + "screen waiting\nkey x\nwait 30\nkey F10\n",
            StationOptions::Demo(), run);
    ASSERT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    EXPECT_EQ(result.AtScreen("waiting").ScreenRow(2), kPressAnyKey)
        << result.AtScreen("waiting").Describe();
    // The virtual clock followed the real one while the program ran: it ended
    // within a second or two, not after 30.
    const std::vector<std::string> log = LogLines();
    ASSERT_EQ(log.size(), 3U) << folder_.Read("TALO.LOG");
    EXPECT_EQ(log[1].substr(20), "Executed DOS Command \"sleep 30\"");
    EXPECT_LE(log[1].substr(11, 8), "14:37:08") << log[1];
    EXPECT_TRUE(result.ScreenRow(2).ends_with("Current Buffer\u25BA B")) << result.Describe();
    EXPECT_EQ(log[2].substr(20), "TALO Ended");
}

// ---------------------------------------------------------------- F8 and F9

TEST_F(ProgramCommandsTest, F8CopiesTheMarkedFileAndBringsTheScreenBack) {
    const RunResult result =
        Run(AfterEvents(2) + "key Down\nwait 1\nscreen before\nkey F8\n" + kLetItRun +
                "screen waiting\nkey x\nwait 1\nscreen back\n" + kQuitRecording,
            SmallEvents());
    ASSERT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    const fs::path markedPath = folder_.Work() / "QUAKES" / "26086OUZ.ABC";
    const std::string marked = ReadFile(markedPath);
    ASSERT_EQ(marked.size(), e2e::kCompleteEventBytes);
    EXPECT_TRUE(folder_.Read("COPY.DAT") == marked) << "COPY.DAT is no copy of the marked file";

    // The command line as it runs: the file's host path as one shell word.
    ExpectRows(result.AtScreen("waiting"), 1,
               {"cp '" + markedPath.string() + "' COPY.DAT", "", kPressAnyKey});
    ExpectSameMonitoringScreen(result.AtScreen("before"), result.AtScreen("back"));
    // User commands are not logged.
    const std::vector<std::string> log = LogMessages();
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& m) { return m.starts_with("Executed"); }),
              0);
}

TEST_F(ProgramCommandsTest, F8GivesAPathWithQuotesAndDollarsAsOneWord) {
    // Unquoted or naively quoted, the path would run `touch pwned`.
    const std::string saveFolder = "a'$(touch${IFS}pwned)'b";
    folder_.MakeFolder(saveFolder);
    const RunResult result =
        Run(AfterEvents(1) + "key F8\n" + kLetItRun + "key x\n" + kQuitRecording,
            SmallEvents().Set("SavePath", saveFolder + "\\"));
    ASSERT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    const std::string marked = ReadFile(folder_.Work() / saveFolder / "26086OSZ.ABC");
    ASSERT_EQ(marked.size(), e2e::kCompleteEventBytes) << result.Describe();
    EXPECT_TRUE(folder_.Read("COPY.DAT") == marked) << result.Describe();
    EXPECT_TRUE(PathsNaming("pwned") ==
                std::vector<std::string>{(folder_.Work() / saveFolder).string()})
        << "the path ran a command";
}

TEST_F(ProgramCommandsTest, F8GivesEverySeismometersFileAsAWordOfItsOwn) {
    // The listed name holds "*" for the orientation.
    const RunResult result =
        Run(AfterEvents(1, 3) + "key F8\n" + kLetItRun + "key x\n" + kQuitRecording,
            StationOptions::Naming().ThreeSeismometers().Set("UserCommand1",
                                                             "printf '[%s]\\n' / > WORDS.TXT"));
    ASSERT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    const std::string quakes = (folder_.Work() / "QUAKES").string();
    EXPECT_EQ(folder_.Read("WORDS.TXT"), "[" + quakes + "/26086OSE.ABC]\n[" + quakes +
                                             "/26086OSN.ABC]\n[" + quakes + "/26086OSZ.ABC]\n")
        << result.Describe();
}

TEST_F(ProgramCommandsTest, F9WithAnEmptyUserCommandDoesNothing) {
    const RunResult result =
        Run(AfterEvents(1) + "screen before\nkey F9\nwait 1\nscreen after\n" + kQuitRecording,
            SmallEvents());
    ASSERT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    EXPECT_EQ(result.AtScreen("after").screen, result.AtScreen("before").screen);
    EXPECT_EQ(result.ScreenRow(13), "");  // no F9 legend line
}

}  // namespace
