// The station on a real terminal, as an operator at a text console sees it:
// the built talo with TALO_DISPLAY=terminal in a window of a tmux server of the
// test's own, keys typed into it from outside (send-keys) and the terminal's
// screen read back (capture-pane). Skipped, with a message, on a machine
// without tmux (scripts/setup tmux).

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "StationTest.h"
#include "TemporaryFolder.h"
#include "platform/ChildProgram.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::CommandResult;
using e2e::RunOptions;
using e2e::StationOptions;

constexpr int kPaneRows = 30;  // the tmux window: larger than the station's 80 by 25
constexpr int kPaneColumns = 100;

// The monitoring screen of the demo station in text mode, rows 5 to 14: the
// legend, and the note on the missing graphics adapter.
const std::vector<std::string> kLegend = {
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

// The lines of a captured screen, trailing blanks dropped, kPaneRows of them.
std::vector<std::string> Rows(const std::string& text) {
    std::vector<std::string> rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        line.erase(line.find_last_not_of(' ') + 1);
        rows.push_back(line);
    }
    rows.resize(kPaneRows);
    return rows;
}

bool HasRow(const std::string& screen, const std::string& row) {
    for (const std::string& line : Rows(screen)) {
        if (line == row) return true;
    }
    return false;
}

// The first row, and the first and last legend lines.
bool ShowsMonitoringScreen(const std::string& screen) {
    const std::vector<std::string> rows = Rows(screen);
    return rows[0].find("Taloscope V6.1f") != std::string::npos &&
           rows[4] == "F1 Erase Marked File" && rows[13] == "F10 Safe Quit";
}

// The first row that starts with `start`; kPaneRows when there is none.
int RowStarting(const std::vector<std::string>& rows, const std::string& start) {
    const auto found = std::find_if(rows.begin(), rows.end(),
                                    [&](const std::string& row) { return row.starts_with(start); });
    return static_cast<int>(found - rows.begin());
}

class TerminalTest : public e2e::StationTest {
  protected:
    void SetUp() override {
        tmux_ = e2e::FindProgram("tmux");
        if (tmux_.empty()) {
            GTEST_SKIP() << "tmux is missing; scripts/setup tmux installs it.";
        }
    }

    void TearDown() override {
        if (started_) Tmux({"kill-server"});
    }

    // Starts talo on the options in a tmux window of its own, with /bin/sh as
    // the operator's shell, on the real clock at the demo's rate (no event is
    // recorded in the few seconds a test takes) or on the virtual clock from
    // `clock` (events come one after the other). A shell script around it
    // notes the terminal's modes before and after, and the exit status; a
    // line of its own is on the terminal before talo starts.
    void StartTalo(const StationOptions& options, const std::string& clock = "real") {
        folder_.Write("TALO.OPT", options.Text("\n"));
        RunOptions run;
        run.environment["TALO_DISPLAY"] = "terminal";
        run.environment["TALO_CLOCK"] = clock;
        run.environment["TALO_RATE"] = "100";
        run.environment["SHELL"] = "/bin/sh";
        run.environment["PS1"] = "shell> ";
        run.environment["LC_ALL"] = "C.UTF-8";
        // The station's environment exactly, but for the terminal type that
        // tmux gives its window.
        std::string command = "env -i TERM=\"$TERM\"";
        for (const auto& [name, value] : e2e::ProgramEnvironment(folder_, run)) {
            if (name != "TERM") command += " " + platform::ShellWord(name + "=" + value);
        }
        command += " " + platform::ShellWord(TALO_PROGRAM);
        const fs::path root = folder_.Root();
        test_support::WriteFile(root / "run.sh",
                                "cd " + platform::ShellWord(folder_.Work().string()) +
                                    " || exit\n"
                                    "stty -g > ../stty-before.txt\n"
                                    "echo a line of the shell before talo\n" +
                                    command +
                                    "\n"
                                    "echo $? > ../status.txt\n"
                                    // Whole when it appears: the test waits for it.
                                    "stty -g > ../stty-after.part\n"
                                    "mv ../stty-after.part ../stty-after.txt\n");
        started_ = true;
        ASSERT_EQ(Tmux({"new-session", "-d", "-x", std::to_string(kPaneColumns), "-y",
                        std::to_string(kPaneRows),
                        "/bin/sh " + platform::ShellWord((root / "run.sh").string())})
                      .status,
                  0)
            << "tmux did not start a session: run " << tmux_ << " new-session by hand to see why.";
    }

    CommandResult Tmux(std::vector<std::string> arguments) {
        const std::vector<std::string> server = {
            tmux_.string(), "-S", (folder_.Root() / "tmux.socket").string(), "-f", "/dev/null"};
        arguments.insert(arguments.begin(), server.begin(), server.end());
        return e2e::RunCommand(arguments, {}, folder_.Root() / "tmux.txt", 10s);
    }

    // Keys by tmux's names (F5, Enter, Space, C-c).
    void Keys(const std::vector<std::string>& keys) {
        std::vector<std::string> command = {"send-keys"};
        command.insert(command.end(), keys.begin(), keys.end());
        ASSERT_EQ(Tmux(command).status, 0) << "tmux send-keys failed";
    }

    // Text typed all at once, as when it is pasted.
    void Type(const std::string& text) {
        ASSERT_EQ(Tmux({"send-keys", "-l", text}).status, 0) << "tmux send-keys failed";
    }

    // The terminal's screen as it shows now.
    std::string Screen() { return Tmux({"capture-pane", "-p"}).output; }

    // Whether the screen comes to show what `shows` looks for within the
    // deadline; `screen_` holds the screen as it was last seen.
    bool WaitFor(const std::function<bool(const std::string&)>& shows,
                 std::chrono::milliseconds deadline = 8s) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        for (;;) {
            screen_ = Screen();
            if (shows(screen_)) return true;
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(50ms);
        }
    }

    bool WaitForRow(const std::string& row, std::chrono::milliseconds deadline = 8s) {
        return WaitFor([&](const std::string& screen) { return HasRow(screen, row); }, deadline);
    }

    bool WaitForMonitoringScreen() { return WaitFor(ShowsMonitoringScreen); }

    // F5 and its question; the answer is typed and sent with Enter.
    void DosCommand(const std::string& answer) {
        Keys({"F5"});
        ASSERT_TRUE(WaitFor([](const std::string& screen) {
            return screen.find("Type a command or just hit Enter (type EXIT to return):") !=
                   std::string::npos;
        })) << "F5 asked nothing:\n"
            << screen_;
        if (!answer.empty()) Type(answer);
        Keys({"Enter"});
    }

    // F10, "y" to its question, and the exit status of talo.
    std::string Quit() {
        Keys({"F10"});
        EXPECT_TRUE(WaitFor([](const std::string& screen) {
            return screen.find("OK to QUIT?") != std::string::npos;
        })) << "F10 asked nothing:\n"
            << screen_;
        Type("y");
        Keys({"Enter"});
        for (int i = 0; i < 160 && !fs::exists(folder_.Root() / "stty-after.txt"); ++i) {
            std::this_thread::sleep_for(50ms);
        }
        return test_support::ReadFile(folder_.Root() / "status.txt");
    }

    void ExpectTerminalLeftAsFound() {
        const std::string before = test_support::ReadFile(folder_.Root() / "stty-before.txt");
        EXPECT_FALSE(before.empty()) << "the terminal's modes were not noted";
        EXPECT_EQ(test_support::ReadFile(folder_.Root() / "stty-after.txt"), before)
            << "talo left the terminal in other modes than it found it in";
    }

    fs::path tmux_;
    bool started_ = false;
    std::string screen_;
};

TEST_F(TerminalTest, F5RunsACommandOnTheTerminalAndTheMonitoringScreenComesBackWhole) {
    StartTalo(StationOptions::Demo().Add("PromptOnQuit = Yes"));
    ASSERT_TRUE(WaitForMonitoringScreen()) << "the monitoring screen never showed:\n" << screen_;
    const std::vector<std::string> before = Rows(screen_);

    // The command is pasted: longer than the keyboard buffer, none of it is lost.
    EXPECT_EQ(std::vector<std::string>(before.begin() + 4, before.begin() + 14), kLegend)
        << screen_;

    DosCommand("echo hello-from-F5; touch MADE");
    ASSERT_TRUE(WaitForRow("Press any key to continue")) << screen_;
    // The terminal was cleared for the program (nothing of the shell's screen
    // before talo is left): its output first, then the request.
    EXPECT_EQ(Rows(screen_)[0], "hello-from-F5") << screen_;
    EXPECT_EQ(Rows(screen_)[1], "") << screen_;
    EXPECT_EQ(Rows(screen_)[2], "Press any key to continue") << screen_;
    EXPECT_TRUE(folder_.Exists("MADE"));

    Keys({"Space"});
    ASSERT_TRUE(WaitForMonitoringScreen()) << "the monitoring screen did not come back:\n"
                                           << screen_;
    // Redrawn whole: below the clock and buffer rows every row is as before,
    // with nothing of the program's output left.
    const std::vector<std::string> after = Rows(screen_);
    for (int row = 3; row < kPaneRows; ++row) {
        EXPECT_EQ(after[row], before[row]) << "row " << row + 1 << "\n" << screen_;
    }

    // The keys work again: F10 asks, and the answer ends the station.
    EXPECT_EQ(Quit(), "0\n") << screen_;
    EXPECT_EQ(LogMessages(),
              (std::vector<std::string>{"TALO Started",
                                        "Executed DOS Command \"echo hello-from-F5; touch MADE\"",
                                        "TALO Ended"}));
    ExpectTerminalLeftAsFound();
}

TEST_F(TerminalTest, F5WithNoAnswerRunsTheOperatorsShellUntilExit) {
    StartTalo(StationOptions::Demo().Add("PromptOnQuit = Yes"));
    ASSERT_TRUE(WaitForMonitoringScreen()) << "the monitoring screen never showed:\n" << screen_;

    DosCommand("");
    ASSERT_TRUE(WaitForRow("shell>")) << "no prompt of the operator's shell:\n" << screen_;
    Type("echo $((6*7))");
    Keys({"Enter"});
    ASSERT_TRUE(WaitForRow("42")) << "the shell did not answer:\n" << screen_;
    Type("exit");
    Keys({"Enter"});
    // Straight back, without the request for a key.
    ASSERT_TRUE(WaitForMonitoringScreen()) << "the monitoring screen did not come back:\n"
                                           << screen_;
    EXPECT_FALSE(HasRow(screen_, "Press any key to continue")) << screen_;

    EXPECT_EQ(Quit(), "0\n") << screen_;
    EXPECT_EQ(LogMessages(), (std::vector<std::string>{"TALO Started", "TALO Ended"}));
    ExpectTerminalLeftAsFound();
}

TEST_F(TerminalTest, CtrlCEndsTheCommandAndNotTheStation) {
    StartTalo(StationOptions::Demo().Add("PromptOnQuit = Yes"));
    ASSERT_TRUE(WaitForMonitoringScreen()) << "the monitoring screen never showed:\n" << screen_;

    DosCommand("echo sleeping; sleep 30");
    ASSERT_TRUE(WaitForRow("sleeping")) << "the command did not start:\n" << screen_;
    Keys({"C-c"});
    // Far sooner than the 30 seconds of the sleep.
    ASSERT_TRUE(WaitForRow("Press any key to continue", 10s)) << "Ctrl+C did not end the command:\n"
                                                              << screen_;
    Keys({"Space"});
    ASSERT_TRUE(WaitForMonitoringScreen()) << "the monitoring screen did not come back:\n"
                                           << screen_;

    EXPECT_EQ(Quit(), "0\n") << screen_;
    EXPECT_EQ(LogMessages(), (std::vector<std::string>{
                                 "TALO Started", "Executed DOS Command \"echo sleeping; sleep 30\"",
                                 "TALO Ended"}));
    ExpectTerminalLeftAsFound();
}

TEST_F(TerminalTest, F8PrintsItsCommandLineAndThenTheProgramsOutput) {
    StartTalo(StationOptions::Random().Set("UserCommand1", "echo USER-CMD /"),
              "2026-03-27T14:37:00");
    // The first saved file, marked, on row 16.
    ASSERT_TRUE(WaitFor([](const std::string& screen) {
        return ShowsMonitoringScreen(screen) && Rows(screen)[15].starts_with("\u25ba");
    })) << "no file was saved:\n"
        << screen_;

    Keys({"F8"});
    ASSERT_TRUE(WaitForRow("Press any key to continue")) << screen_;
    const std::vector<std::string> rows = Rows(screen_);
    const int command = RowStarting(rows, "echo USER-CMD '" + folder_.Work().string() + "/QUAKES/");
    const int output = RowStarting(rows, "USER-CMD " + folder_.Work().string() + "/QUAKES/");
    const int request = RowStarting(rows, "Press any key to continue");
    EXPECT_EQ(command, 0) << screen_;
    EXPECT_LT(command, output) << screen_;
    EXPECT_LT(output, request) << screen_;

    Keys({"Space"});
    EXPECT_TRUE(WaitForMonitoringScreen()) << "the monitoring screen did not come back:\n"
                                           << screen_;
}

}  // namespace
