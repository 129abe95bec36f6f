// The on-event command: its input and variables, its output and end as
// notices, its time limit, and the descriptors it does not inherit.

#include "talo/alerts/EventCommand.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TemporaryFolder.h"

namespace talo::alerts {
namespace {

using namespace std::chrono_literals;

class EventCommandTest : public ::testing::Test {
  protected:
    // An executable script of the test's folder, run directly.
    std::string Script(const std::string& name, const std::string& body) const {
        folder_.Write(name, "#!/bin/sh\n" + body);
        const std::string path = (folder_.Path() / name).string();
        ::chmod(path.c_str(), 0755);
        return path;
    }
    static std::vector<std::string> Texts(const std::vector<NoticeLine>& notices) {
        std::vector<std::string> texts;
        for (const auto& notice : notices) texts.push_back(notice.first);
        return texts;
    }

    test_support::TemporaryFolder folder_{"talo-command"};
};

TEST_F(EventCommandTest, ReadsTheEventOnItsInputAndItsFactsAsVariables) {
    CommandRun run;
    run.arguments = {Script("take",
                            "cat > \"$1\"\n"
                            "printf '%s|' \"$TALO_EVENT_KIND\" \"$TALO_EVENT_NAME\" "
                            "\"$TALO_EVENT_FILES\" > \"$2\"\n"
                            "echo saw it\necho 'on error' >&2\nexit 3\n"),
                     (folder_.Path() / "input").string(), (folder_.Path() / "variables").string()};
    run.environment = {"TALO_EVENT_KIND=saved", "TALO_EVENT_NAME=26086KEZ.ABC",
                       "TALO_EVENT_FILES=/q/26086KEZ.ABC\n/q/26086KEN.ABC"};
    run.input = "{\"kind\":\"saved\"}\n";
    ::setenv("TALO_EVENT_NAME", "the station's own, replaced", 1);
    const CommandEnd end = RunEventCommand(run);
    ::unsetenv("TALO_EVENT_NAME");

    EXPECT_EQ(folder_.Read("input"), run.input);
    EXPECT_EQ(folder_.Read("variables"), "saved|26086KEZ.ABC|/q/26086KEZ.ABC\n/q/26086KEN.ABC|");
    EXPECT_EQ(end.exitStatus, 3);
    EXPECT_FALSE(end.timedOut);
    EXPECT_EQ(Texts(CommandNotices("take", end, run.limit)),
              (std::vector<std::string>{"on-event command take: saw it",
                                        "on-event command take: on error",
                                        "on-event command take ended with status 3"}));
    // A quiet command that ends well leaves no notice.
    run.arguments = {"true"};
    EXPECT_TRUE(CommandNotices("true", RunEventCommand(run), run.limit).empty());
}

// The station's files, sockets and pipes stay the station's, whether or not
// they were opened close-on-exec.
TEST_F(EventCommandTest, TheCommandSeesNoDescriptorOfTheStation) {
    folder_.Write("secret.dat", "x");
    const int file = ::open((folder_.Path() / "secret.dat").c_str(), O_RDONLY);
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    ASSERT_GE(file, 3);
    CommandRun run;
    run.arguments = {"ls", "-l", "/proc/self/fd/"};
    const CommandEnd end = RunEventCommand(run);
    for (int fd : {file, socket, pipeEnds[0], pipeEnds[1]}) ::close(fd);

    ASSERT_EQ(end.exitStatus, 0) << end.output;
    EXPECT_EQ(end.output.find("secret.dat"), std::string::npos) << end.output;
    EXPECT_EQ(end.output.find("socket:"), std::string::npos) << end.output;
    // Standard input, output and error, and the folder ls reads itself.
    std::size_t descriptors = 0;
    for (std::size_t at = end.output.find(" -> "); at != std::string::npos;
         at = end.output.find(" -> ", at + 1)) {
        ++descriptors;
    }
    EXPECT_EQ(descriptors, 4u) << end.output;
}

// Past its limit a command's process group is sent SIGTERM; one that stays
// on gets SIGKILL after the grace. Either way the run ends soon after.
TEST_F(EventCommandTest, ACommandPastItsLimitIsEndedBySigtermThenSigkill) {
    struct Case {
        const char* name;
        const char* body;
        int signal;
        bool killed;
        const char* notice;
    };
    const Case cases[] = {
        {"sleeper", "sleep 30\n", SIGTERM, false,
         "on-event command sleeper ran past its time limit of 0.3 s (TALO_ON_EVENT_TIMEOUT): "
         "ended by SIGTERM"},
        {"stubborn", "trap '' TERM\nwhile :; do sleep 0.05; done\n", SIGKILL, true,
         "on-event command stubborn ran past its time limit of 0.3 s (TALO_ON_EVENT_TIMEOUT): "
         "ended by SIGTERM, then SIGKILL"},
    };
    for (const Case& c : cases) {
        CommandRun run;
        run.arguments = {Script(c.name, c.body)};
        run.limit = 300ms;
        run.grace = 300ms;
        const auto started = std::chrono::steady_clock::now();
        const CommandEnd end = RunEventCommand(run);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << c.name;
        EXPECT_TRUE(end.timedOut) << c.name;
        EXPECT_EQ(end.killed, c.killed) << c.name;
        EXPECT_EQ(end.signal, c.signal) << c.name;
        const std::vector<std::string> notices = Texts(CommandNotices(c.name, end, run.limit));
        ASSERT_FALSE(notices.empty()) << c.name;
        EXPECT_EQ(notices.back(), c.notice);
    }
}

// A program that cannot start, output beyond the bound, a command that reads
// none of a large input: each a notice or nothing, never a failure of the station's.
TEST_F(EventCommandTest, BadProgramsLongOutputAndUnreadInputAreBounded) {
    CommandRun missing;
    missing.arguments = {(folder_.Path() / "no-such-program").string()};
    const CommandEnd notStarted = RunEventCommand(missing);
    EXPECT_EQ(notStarted.startError, "No such file or directory");
    EXPECT_EQ(Texts(CommandNotices("no-such-program", notStarted, missing.limit)),
              (std::vector<std::string>{
                  "on-event command no-such-program could not be started: No such file or "
                  "directory; check TALO_ON_EVENT's program and its permissions"}));

    CommandRun chatty;
    chatty.arguments = {Script("chatty", "head -c 10000 /dev/zero | tr '\\0' x\n")};
    chatty.input = std::string(1 << 20, 'j');  // never read: the pipe breaks
    const CommandEnd end = RunEventCommand(chatty);
    EXPECT_EQ(end.exitStatus, 0);
    EXPECT_EQ(end.output, std::string(kMostOutputBytes, 'x'));
    EXPECT_EQ(end.outputDropped, 10000 - kMostOutputBytes);
    const std::vector<std::string> notices = Texts(CommandNotices("chatty", end, chatty.limit));
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[1], "on-event command chatty: 5904 more bytes of its output not shown");
}

}  // namespace
}  // namespace talo::alerts
