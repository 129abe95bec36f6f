// The printer of TALO_LPT1: one command for the whole run, fed without ever
// holding the station longer than the deadline, and the settings it refuses.

#include "platform/Printer.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TemporaryFolder.h"
#include "platform/DosError.h"
#include "platform/Machine.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// The commands under test are separate processes, so a test learns what they did only from the
// files they leave in this folder, which is new for each test.
class PrinterTest : public ::testing::Test {
  protected:
    std::string PathOf(const std::string& name) const { return (folder_.Path() / name).string(); }
    // A file that does not exist yet gives an empty list, not a failure; a test that polls for a
    // command's first output relies on this.
    std::vector<std::string> LinesOf(const std::string& name) const {
        std::ifstream in(folder_.Path() / name);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    test_support::TemporaryFolder folder_{"talo-printer"};
};

// The error number a call raises, or -1 when it raises none.
template <typename Call>
int ErrorNumberOf(Call call) {
    try {
        call();
    } catch (const DosError& error) {
        return error.Number();
    }
    return -1;
}

// How many live (not ended) processes the command's process group has.
int LiveProcessesOf(int processGroup) {
    int live = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        // Entries of /proc that are no process have no such line, and a process may end between
        // the listing and the read: both are passed over.
        if (!std::getline(stat, text)) continue;
        // pid (name) state ppid pgrp ...: the name may hold blanks, so read after ')'.
        const std::size_t close = text.rfind(')');
        // The search runs from the end because the name may itself hold a ')': in "12 (a) b) S 1
        // 12" the fields begin after the second one.
        if (close == std::string::npos) continue;
        std::istringstream fields(text.substr(close + 1));
        char state = 0;
        int parent = 0;
        int group = 0;
        fields >> state >> parent >> group;
        // An ended process that its parent has not yet collected is still listed, in state Z, and
        // must not count as running.
        if (group == processGroup && state != 'Z' && state != 'X') ++live;
    }
    return live;
}

// Whether the command's process group has no live process within a second.
bool CommandGone(int process) {
    // The process number is used as the group number, which holds only while the printer starts
    // its command as the leader of a group of its own. The end of a process shows in /proc with
    // some delay, hence the polling.
    const auto until = steady_clock::now() + std::chrono::seconds(1);
    while (LiveProcessesOf(process) > 0 && steady_clock::now() < until) {
        std::this_thread::sleep_for(milliseconds(5));
    }
    return LiveProcessesOf(process) == 0;
}

TEST_F(PrinterTest, OneCommandTakesEveryLineInOrder) {
    std::vector<std::string> sent;
    {
        // The shell notes its number once per start, and ">>" keeps the notes of earlier starts,
        // so a second start would show as a second line. With exec, cat takes the shell's place
        // and keeps its process number.
        const Printer printer("|echo $$ >> '" + PathOf("starts") + "'; exec cat >> '" +
                              PathOf("out") + "'");
        int process = 0;
        for (int i = 1; i <= 100; ++i) {
            sent.push_back("line " + std::to_string(i));
            printer.PrintLine(sent.back());
            if (i == 1) process = printer.CommandProcess();
            EXPECT_EQ(printer.CommandProcess(), process) << "line " << i;
        }
    }  // the input ends and the command finishes
    EXPECT_EQ(LinesOf("starts").size(), 1U);
    EXPECT_EQ(LinesOf("out"), sent);
}

TEST_F(PrinterTest, ASlowReaderGetsEveryLineWithoutATimeout) {
    // Lines of 2000 characters fill the pipe, so the station waits for a reader
    // that takes one character at a time.
    std::vector<std::string> sent;
    {
        // An empty IFS and -r make read hand on blanks and backslashes unchanged, so the lines can
        // be compared exactly.
        const Printer printer("|while IFS= read -r line; do printf '%s\\n' \"$line\"; done > '" +
                              PathOf("out") + "'");
        for (int i = 0; i < 100; ++i) {
            // About 200,000 characters in all, against the 65,536 bytes a Linux pipe holds by
            // default. The number and the changing letter make a lost or swapped line visible.
            sent.push_back(std::to_string(i) + std::string(2000, static_cast<char>('a' + i % 26)));
            ASSERT_EQ(ErrorNumberOf([&] { printer.PrintLine(sent.back()); }), -1) << i;
        }
    }
    EXPECT_EQ(LinesOf("out"), sent);
}

TEST_F(PrinterTest, ACommandThatNeverReadsTimesOutWithinTheDeadlineAndIsStoppedAtTheEnd) {
    // Neither command reads its input: sleep is idle and yes is busy writing. Neither would notice
    // that its input has ended, so only being stopped ends them in time.
    for (const std::string command : {"|sleep 3600", "|yes >/dev/null"}) {
        int process = 0;
        const auto start = steady_clock::now();
        {
            const Printer printer(command, milliseconds(200), milliseconds(100));
            // More than the pipe holds: the rest waits for the command.
            const std::string line(1 << 20, 'x');
            EXPECT_EQ(ErrorNumberOf([&] { printer.PrintLine(line); }), dos_error::kDeviceTimeout)
                << command;
            // Kept now because the check after the block needs the number when the printer no
            // longer exists.
            process = printer.CommandProcess();
            // A timeout gives up the line, not the command: it must still be running here.
            EXPECT_GT(LiveProcessesOf(process), 0) << command;
            // The next line waits no longer than its own deadline either.
            EXPECT_EQ(ErrorNumberOf([&] { printer.PrintLine("next"); }), dos_error::kDeviceTimeout)
                << command;
        }
        const auto took = steady_clock::now() - start;
        // The waits set above come to about half a second (200 + 200 + 100 ms); 3 s leaves room
        // for a loaded machine and is still far below the 3600 s of sleep.
        EXPECT_LT(took, std::chrono::seconds(3)) << command;
        EXPECT_TRUE(CommandGone(process)) << command << ": still running after the end";
    }
}

// The deadline of 30 s is longer than the 10 s allowed below, so the test can pass only if
// StopWaiting cuts the wait short, for the line that fills the pipe and for the one after it.
TEST_F(PrinterTest, OnceTheProgramEndsOnASignalAStuckCommandIsNotWaitedFor) {
    Printer printer("|sleep 3600", std::chrono::seconds(30), milliseconds(100));
    // The pipe full: the next line could only wait for the command.
    const std::string line(1 << 20, 'x');
    printer.StopWaiting();
    const auto start = steady_clock::now();
    EXPECT_EQ(ErrorNumberOf([&] { printer.PrintLine(line); }), dos_error::kDeviceTimeout);
    EXPECT_EQ(ErrorNumberOf([&] { printer.PrintLine("TALO Ended"); }), dos_error::kDeviceTimeout);
    EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(PrinterTest, TimeoutMessageNamesTheCommandAndTheSetting) {
    const Printer printer("|sleep 3600", milliseconds(50), milliseconds(10));
    try {
        // A short line would fit into the pipe and raise nothing, although the command never reads
        // it.
        printer.PrintLine(std::string(1 << 20, 'x'));
        FAIL() << "no timeout";
    } catch (const DosError& error) {
        const std::string what = error.what();
        EXPECT_NE(what.find("Device timeout"), std::string::npos) << what;
        EXPECT_NE(what.find("sleep 3600"), std::string::npos) << what;
        EXPECT_NE(what.find("TALO_LPT1"), std::string::npos) << what;
    }
}

TEST_F(PrinterTest, ACommandThatWasEndedIsReportedAndStartedAnewForTheNextLine) {
    {
        const Printer printer("|echo $$ >> '" + PathOf("starts") + "'; exec cat >> '" +
                              PathOf("out") + "'");
        printer.PrintLine("first");
        // The line must have passed through cat before the kill, or it could be lost in the pipe
        // and the last check would fail by chance.
        const auto until = steady_clock::now() + std::chrono::seconds(5);
        while (LinesOf("out").empty() && steady_clock::now() < until) {
            std::this_thread::sleep_for(milliseconds(5));
        }
        // Because of exec this number is that of cat itself, so the signal ends the only reader of
        // the pipe.
        ASSERT_EQ(::kill(printer.CommandProcess(), SIGKILL), 0);
        // With no reader left the write fails at once, which is reported as a fault and not as a
        // timeout. The failed line is not sent again: the new command gets "third" only.
        EXPECT_EQ(ErrorNumberOf([&] { printer.PrintLine(std::string(1 << 20, 'y')); }),
                  dos_error::kDeviceFault);
        printer.PrintLine("third");
    }
    EXPECT_EQ(LinesOf("starts").size(), 2U);
    EXPECT_EQ(LinesOf("out"), (std::vector<std::string>{"first", "third"}));
}

TEST_F(PrinterTest, APipeWithoutACommandIsABadSetting) {
    const struct {
        const char* value;
        bool usable;
    } cases[] = {{"|", false}, {"|  ", false}, {"|lp", true}, {"/dev/null", true}, {"", true}};
    // The variable belongs to the whole test process and is removed after the loop. The checks
    // inside are therefore of the kind that goes on after a failure; a fatal one would return with
    // the variable still set.
    for (const auto& c : cases) {
        // The check by itself and the reading of the settings must agree on each value; an empty
        // one is accepted.
        EXPECT_EQ(Printer::IsUsableTarget(c.value), c.usable) << c.value;
        ::setenv("TALO_LPT1", c.value, 1);
        if (c.usable) {
            EXPECT_NO_THROW(MachineSettings::FromEnvironment()) << c.value;
        } else {
            try {
                MachineSettings::FromEnvironment();
                ADD_FAILURE() << c.value << " accepted";
            } catch (const std::invalid_argument& error) {
                EXPECT_NE(std::string(error.what()).find("TALO_LPT1"), std::string::npos)
                    << error.what();
            }
        }
    }
    ::unsetenv("TALO_LPT1");
}

}  // namespace
}  // namespace platform
