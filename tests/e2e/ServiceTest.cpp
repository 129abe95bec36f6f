// The station as systemd runs it: the unit's command line and settings
// (TALO_SERVICE=yes, its options file given by /O), standard input no
// terminal, and NOTIFY_SOCKET naming a datagram socket of the test, which
// hears what systemd would: READY once monitoring has begun, the watchdog's
// pings while the loop turns, none once TALO_TEST_STALL stops it (so that
// systemd would restart the station), then STOPPING and status 0 on SIGTERM.
// Nothing waits for a key: the note screen of an options file without
// FileFormat passes at once.

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "ProgramStart.h"
#include "StationTest.h"

#ifndef TALO_SERVICE_DIR
#error "TALO_SERVICE_DIR must name the service's files; the e2e_tests target defines it"
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// What the service manager heard, each message with the time it came.
struct Heard {
    std::string message;
    Clock::time_point at;
};

// A datagram socket at `path`, as systemd's notification socket.
class NotifySocket {
  public:
    explicit NotifySocket(const fs::path& path) : path_(path) {
        descriptor_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (descriptor_ < 0) throw std::system_error(errno, std::generic_category(), "socket");
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (::bind(descriptor_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            throw std::system_error(errno, std::generic_category(), "bind " + path.string());
        }
    }
    ~NotifySocket() {
        ::close(descriptor_);
        fs::remove(path_);
    }

    // The messages that come until `until`, or until one has `last` in it.
    std::vector<Heard> Hear(Clock::time_point until, const std::string& last = {}) {
        std::vector<Heard> heard;
        for (auto now = Clock::now(); now < until; now = Clock::now()) {
            pollfd wait{descriptor_, POLLIN, 0};
            const auto left = std::chrono::duration_cast<milliseconds>(until - now).count();
            if (::poll(&wait, 1, static_cast<int>(left) + 1) <= 0) continue;
            char buffer[4096];
            const ssize_t got = ::recv(descriptor_, buffer, sizeof buffer, 0);
            if (got <= 0) continue;
            heard.push_back({std::string(buffer, static_cast<std::size_t>(got)), Clock::now()});
            if (!last.empty() && heard.back().message.find(last) != std::string::npos) break;
        }
        return heard;
    }

  private:
    fs::path path_;
    int descriptor_ = -1;
};

int Count(const std::vector<Heard>& heard, const std::string& message) {
    int count = 0;
    for (const Heard& h : heard) count += h.message == message ? 1 : 0;
    return count;
}

std::string Describe(const std::vector<Heard>& heard) {
    std::string text;
    for (const Heard& h : heard) text += "[" + h.message + "] ";
    return text;
}

class ServiceTest : public e2e::StationTest {
  protected:
    // The service's own options file without its FileFormat line: its note
    // waits for a key on a terminal, and passes at once in a service.
    static std::string OptionsWithoutFileFormat() {
        std::string options = test_support::ReadFile(fs::path(TALO_SERVICE_DIR) / "TALO.OPT");
        const std::size_t format = options.find("FileFormat = New");
        if (format == std::string::npos)
            ADD_FAILURE() << "the service's TALO.OPT has no FileFormat";
        if (format != std::string::npos) {
            options.erase(format, options.find('\n', format) + 1 - format);
        }
        return options;
    }
};

TEST_F(ServiceTest, TellsSystemdReadyItsPulseUntilTheLoopStopsAndStoppingOnSigterm) {
    const std::string options = OptionsWithoutFileFormat();
    // In a folder of its own, drive E: to the station, as /etc/talo is.
    fs::create_directories(folder_.Root() / "etc");
    test_support::WriteFile(folder_.Root() / "etc" / "TALO.OPT", options);

    NotifySocket socket(folder_.Root() / "notify");
    constexpr milliseconds kWatchdog{400};  // systemd's WatchdogSec, for the test
    constexpr double kStall_s = 2;
    e2e::RunOptions run;
    // ExecStart's arguments and the unit's settings.
    run.arguments = {"/O", "E:TALO.OPT"};
    run.environment = {
        {"TALO_SERVICE", "yes"},
        {"TALO_DRIVE_E", (folder_.Root() / "etc").string()},
        {"TALO_DISPLAY", ""},
        {"TALO_GRAPHICS", ""},
        {"TALO_CLOCK", ""},
        {"TALO_RATE", "100"},
        {"NOTIFY_SOCKET", (folder_.Root() / "notify").string()},
        {"WATCHDOG_USEC", std::to_string(kWatchdog.count() * 1000)},
        {"TALO_TEST_STALL", "2"},
        {"TALO_CLOCK_STATE", "synced:250"},
    };
    run.timeout = std::chrono::seconds(30);

    std::vector<Heard> start, running, stalled, end;
    bool readyWhenMonitoring = false;
    run.started = [&](pid_t pid) {
        start = socket.Hear(Clock::now() + std::chrono::seconds(10), "READY=1");
        if (start.empty() || start.back().message.find("READY=1") == std::string::npos) {
            ::kill(pid, SIGKILL);
            return;
        }
        // Monitoring has begun: acquisition made the save folder's $QUAKES.BAT.
        readyWhenMonitoring = folder_.Exists("QUAKES/$QUAKES.BAT");
        const Clock::time_point ready = start.back().at;
        running = socket.Hear(ready + milliseconds(1500));
        // The loop stops 2 s after monitoring began; a watchdog period later
        // every ping sent before it has come.
        socket.Hear(ready + milliseconds(static_cast<int>(kStall_s * 1000)) + kWatchdog);
        stalled = socket.Hear(Clock::now() + 3 * kWatchdog);
        ::kill(pid, SIGTERM);
        end = socket.Hear(Clock::now() + std::chrono::seconds(10), "STOPPING=1");
    };
    const e2e::RunResult result = RunTalo(run);

    ASSERT_FALSE(start.empty()) << result.Describe();
    EXPECT_EQ(start.back().message,
              "READY=1\nSTATUS=monitoring, 0 events saved today, clock synchronised (estimated "
              "error 250 us)")
        << Describe(start);
    EXPECT_TRUE(readyWhenMonitoring);
    ASSERT_FALSE(LogMessages().empty()) << result.Describe();
    EXPECT_EQ(LogMessages().front(), "TALO Started");
    // Four times a period while the loop turns: some 15 in 1.5 s.
    EXPECT_GE(Count(running, "WATCHDOG=1"), 8) << Describe(running);
    EXPECT_EQ(Count(stalled, "WATCHDOG=1"), 0)
        << "a loop that stops turning falls silent: " << Describe(stalled);
    ASSERT_FALSE(end.empty());
    EXPECT_EQ(end.back().message, "STOPPING=1\nSTATUS=stopping");
    EXPECT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    EXPECT_NE(result.errors.find("FileFormat = Old (until you get PLOTTA 6.00+ or DRUMVIEW 1.6+) "
                                 "Press any key to continue...\" passes at once"),
              std::string::npos)
        << result.errors;
    EXPECT_NE(result.errors.find("the loop stops turning (TALO_TEST_STALL)"), std::string::npos)
        << result.errors;
    EXPECT_NE(result.errors.find("ended by signal SIGTERM"), std::string::npos) << result.errors;
    EXPECT_EQ(LogMessages().back(), "TALO Ended");
}

// Under systemd standard error is the journal's stream, which JOURNAL_STREAM
// names by its device and inode: each line then carries its priority, so that
// `journalctl -p warning` finds the failures. Here standard error is a file
// of the test, named the same way.
TEST_F(ServiceTest, InTheJournalEachLineCarriesItsPriority) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        std::vector<std::string> lines;  // standard error, line by line
    };
    const Case cases[] = {
        {"an end on an error",
         {{"TALO_RATE", "fast"}},
         {"<5>no keyboard in the service: \"screen, please add one of the following lines to your "
          "TALO.OPT file: FileFormat = New (definitely recommended) or FileFormat = Old (until "
          "you get PLOTTA 6.00+ or DRUMVIEW 1.6+) Press any key to continue...\" passes at once",
          "<3>TALO_RATE is \"fast\"; use a number of conversions per second from 0.01 to "
          "1000000000, or max."}},
        {"a refused setting",
         {{"TALO_SERVICE", "maybe"}},
         {"<3>TALO_SERVICE is \"maybe\"; use yes (a service: no screen, no keyboard) or no."}},
    };
    folder_.Write("TALO.OPT", OptionsWithoutFileFormat());
    for (const Case& c : cases) {
        const fs::path errors = folder_.Root() / "journal.txt";
        test_support::WriteFile(errors, "");
        struct stat status {};
        ASSERT_EQ(::stat(errors.c_str(), &status), 0);
        e2e::ProgramStart start;
        start.program = TALO_PROGRAM;
        start.environment = e2e::InheritedEnvironment();
        start.environment["TALO_SERVICE"] = "yes";
        start.environment["JOURNAL_STREAM"] =
            std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
        for (const auto& [name, value] : c.environment) start.environment[name] = value;
        start.input = "/dev/null";
        start.output = folder_.Root() / "stdout.txt";
        start.errors = errors;
        start.work = folder_.Work();
        const pid_t pid = e2e::StartProgram(start);
        int exit = 0;
        ASSERT_EQ(::waitpid(pid, &exit, 0), pid);
        EXPECT_TRUE(WIFEXITED(exit) && WEXITSTATUS(exit) == kBadMachineSetting) << c.name;
        std::vector<std::string> lines;
        std::istringstream text(test_support::ReadFile(errors));
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        EXPECT_EQ(lines, c.lines) << c.name;
    }
}

}  // namespace
