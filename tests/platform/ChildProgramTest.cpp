#include "platform/ChildProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "TemporaryFolder.h"
#include "platform/DosError.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr auto kLongestRun = std::chrono::seconds(5);

struct Ran {
    std::string output;  // as the terminal carries it: lines end in "\r\n"
    int status = -1;     // the wait status; -1 when the child did not end in time
};

// Runs the command on a pseudo-terminal until it has ended, typing `typed`
// once `typeAfter` has appeared in its output (at once when it is empty).
Ran RunOnPseudoTerminal(const ChildCommand& command, std::string_view typed = {},
                        std::string_view typeAfter = {}) {
    PseudoTerminalChild child(command);
    Ran ran;
    bool typedYet = false;
    const auto deadline = std::chrono::steady_clock::now() + kLongestRun;
    for (;;) {
        if (!typedYet && ran.output.find(typeAfter) != std::string::npos) {
            child.Write(typed);
            typedYet = true;
        }
        const std::optional<int> status = child.Ended();
        const std::string output = child.ReadOutput(status ? 0 : 20);
        ran.output += output;
        if (status && output.empty()) {
            ran.status = *status;
            return ran;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the child did not end; its output: " << ran.output;
            return ran;  // the child is ended with the object
        }
    }
}

// The lines of a text, "\r\n" or "\n" ended.
std::set<std::string> LinesOf(const std::string& text) {
    std::set<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.insert(line);
    }
    return lines;
}

// Sets an environment variable for the life of the object ("unset" without a
// value), then puts back what was there.
class EnvironmentVariable {
  public:
    EnvironmentVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~EnvironmentVariable() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    EnvironmentVariable(const EnvironmentVariable&) = delete;
    EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(ShellWord, QuotesTheTextSoThatTheShellGivesItBackUnchanged) {
    struct Case {
        const char* name;
        std::string text;
        std::string word;
    };
    const Case cases[] = {
        {"plain", "QUAKES/26086OSZ.ABC", "'QUAKES/26086OSZ.ABC'"},
        {"blanks", "a  b", "'a  b'"},
        {"single quotes", "it's 'x'", "'it'\\''s '\\''x'\\'''"},
        {"dollars and commands", "$HOME$(touch x)`id`${IFS}", "'$HOME$(touch x)`id`${IFS}'"},
        {"backslashes and double quotes", "a\\\"b\\", "'a\\\"b\\'"},
        {"a newline and a semicolon", "a\n;b", "'a\n;b'"},
        {"wildcards and a leading dash", "-* ?[a]~", "'-* ?[a]~'"},
        {"empty", "", "''"},
    };
    test_support::TemporaryFolder folder;
    const std::string out = (folder.Path() / "out").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ShellWord(c.text), c.word);
        // What the shell makes of the word: printf prints it as it stands.
        fs::remove(out);
        const Ran ran = RunOnPseudoTerminal(ShellCommand("cd " + ShellWord(folder.Path().string()) +
                                                         " && printf %s " + ShellWord(c.text) +
                                                         " > " + ShellWord(out)));
        EXPECT_TRUE(WIFEXITED(ran.status) && WEXITSTATUS(ran.status) == 0) << ran.output;
        EXPECT_EQ(test_support::ReadFile(out), c.text);
        EXPECT_FALSE(fs::exists(folder.Path() / "x")) << "the word ran a command";
    }
}

TEST(PseudoTerminalChild, RunsOnATerminalOf25By80AndTellsOutputAndStatus) {
    // The typed line is echoed by the terminal, then read by the program.
    const Ran ran = RunOnPseudoTerminal(
        ShellCommand("stty size; echo $TERM; echo ready; read line; echo got:$line; exit 3"),
        "typed\r", "ready");
    EXPECT_TRUE(WIFEXITED(ran.status)) << ran.output;
    EXPECT_EQ(WEXITSTATUS(ran.status), 3);
    EXPECT_EQ(ran.output, "25 80\r\nxterm\r\nready\r\ntyped\r\ngot:typed\r\n");
}

TEST(PseudoTerminalChild, CtrlCAtItsTerminalEndsTheProgram) {
    // A program that never ends by itself. (The shell defers a Ctrl+C that
    // comes while it starts `sleep`: the short sleeps let it act soon.)
    const Ran ran = RunOnPseudoTerminal(ShellCommand("echo ready; while :; do sleep 0.1; done"),
                                        "\x03", "ready");
    EXPECT_TRUE(WIFSIGNALED(ran.status) && WTERMSIG(ran.status) == SIGINT)
        << "status " << ran.status << ", output " << ran.output;
}

TEST(RunOnTerminal, TellsTheStatusAndHangsUpOnTheChildWhenAnEndIsAsked) {
    const int status = RunOnTerminal(ShellCommand("exit 5"), [] { return false; });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 5) << status;

    const auto start = std::chrono::steady_clock::now();
    const int hungUp = RunOnTerminal(ShellCommand("sleep 30"), [] { return true; });
    EXPECT_TRUE(WIFSIGNALED(hungUp) && WTERMSIG(hungUp) == SIGHUP) << hungUp;
    EXPECT_LT(std::chrono::steady_clock::now() - start, kLongestRun);
}

// A descriptor the station opened without O_CLOEXEC, as a library may: a
// child must not get it.
class OpenDescriptor {
  public:
    explicit OpenDescriptor(const fs::path& file)
        : fd_(::open(file.c_str(), O_WRONLY | O_CREAT, 0600)) {
        EXPECT_GE(fd_, 0);
        high_ = ::dup2(fd_, 50);  // dup2 never sets close-on-exec
    }
    ~OpenDescriptor() {
        ::close(fd_);
        ::close(high_);
    }
    OpenDescriptor(const OpenDescriptor&) = delete;
    OpenDescriptor& operator=(const OpenDescriptor&) = delete;

  private:
    int fd_;
    int high_;
};

TEST(ChildProgram, AChildGetsOnlyStandardInputOutputAndError) {
    test_support::TemporaryFolder folder;
    const OpenDescriptor open(folder.Path() / "event.dat");
    // ls lists its descriptors: 0, 1, 2 and the one it reads the folder with.
    const ChildCommand listDescriptors{{"/bin/ls", "-1", "/proc/self/fd"}};
    const std::set<std::string> expected = {"0", "1", "2", "3"};

    const Ran ran = RunOnPseudoTerminal(listDescriptors);
    EXPECT_EQ(LinesOf(ran.output), expected) << "on a pseudo-terminal";

    // On the station's own terminal: its standard output caught in a file for
    // the run (the saved descriptor is one more the child must not get).
    const fs::path listing = folder.Path() / "listing";
    std::fflush(stdout);
    const int savedOutput = ::dup(STDOUT_FILENO);
    const int file = ::open(listing.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_TRUE(savedOutput >= 0 && file >= 0);
    ::dup2(file, STDOUT_FILENO);
    ::close(file);
    const int status = RunOnTerminal(listDescriptors, nullptr);
    ::dup2(savedOutput, STDOUT_FILENO);
    ::close(savedOutput);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(LinesOf(test_support::ReadFile(listing)), expected) << "on the terminal";
}

TEST(ChildProgram, AProgramThatCannotBeStartedRaisesDosError) {
    test_support::TemporaryFolder folder;
    const fs::path notRunnable = folder.Path() / "notes.txt";
    test_support::WriteFile(notRunnable, "echo hello\n");
    for (const std::string& program : {std::string("/no/such/program"), notRunnable.string()}) {
        SCOPED_TRACE(program);
        const ChildCommand command{{program}};
        try {
            PseudoTerminalChild child(command);
            ADD_FAILURE() << "a pseudo-terminal child started";
        } catch (const DosError& error) {
            EXPECT_NE(std::string(error.what()).find("cannot start " + program), std::string::npos)
                << error.what();
        }
        try {
            RunOnTerminal(command, nullptr);
            ADD_FAILURE() << "a child on the terminal started";
        } catch (const DosError& error) {
            EXPECT_NE(std::string(error.what()).find("cannot start " + program), std::string::npos)
                << error.what();
        }
    }
}

TEST(InteractiveShell, IsTheOperatorsShellWhenItCanBeRunElseTheHostsShell) {
    test_support::TemporaryFolder folder;
    const fs::path runnable = folder.Path() / "myshell";
    const fs::path notRunnable = folder.Path() / "notes.txt";
    test_support::WriteFile(runnable, "#!/bin/sh\n");
    test_support::WriteFile(notRunnable, "");
    fs::permissions(runnable, fs::perms::owner_all);
    struct Case {
        std::optional<std::string> shell;  // nothing: SHELL unset
        std::string program;
    };
    const Case cases[] = {
        {runnable.string(), runnable.string()},
        {std::nullopt, "/bin/sh"},
        {"", "/bin/sh"},
        {"myshell", "/bin/sh"},  // no full path
        {(folder.Path() / "missing").string(), "/bin/sh"},
        {notRunnable.string(), "/bin/sh"},
        {folder.Path().string(), "/bin/sh"},  // a folder
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shell.value_or("(unset)"));
        const EnvironmentVariable shell("SHELL", c.shell ? c.shell->c_str() : nullptr);
        EXPECT_EQ(InteractiveShell(), ChildCommand{{c.program}});
    }
    EXPECT_EQ(ShellCommand("ls -l"), (ChildCommand{{"/bin/sh", "-c", "ls -l"}}));
}

}  // namespace
}  // namespace platform
