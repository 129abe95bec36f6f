// A station killed at random moments while it saves events: a RANDOM station
// of three seismometers on the virtual clock saves an event of three files
// every few milliseconds, and most of its time goes into writing them. After
// every kill each file under an event name must be whole; the temporary files
// that the cut-short saves left are removed at the next start.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "StationTest.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using e2e::RunOptions;
using e2e::RunResult;
using e2e::StationOptions;

using e2e::kCompleteEventBytes;
constexpr int kKills = 150;
// Kills fall within this time of the start, or within twice the time the
// first event takes to be saved on this machine, whichever is longer (a build
// with sanitizers, or a disk slow to flush, takes longer to get there).
constexpr int kLongestRun_ms = 60;
constexpr auto kFirstSaveDeadline = std::chrono::seconds(20);

// The form of the temporary file of a save: the name, ".tmp-", 6 letters or digits.
bool IsTemporaryName(const std::string& name) {
    constexpr std::size_t kSuffix = 6;
    const std::string mark = ".tmp-";
    if (name.size() <= mark.size() + kSuffix) return false;
    const std::size_t at = name.size() - kSuffix - mark.size();
    return name.compare(at, mark.size(), mark) == 0 &&
           std::all_of(name.end() - kSuffix, name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

class KillDuringSaveTest : public e2e::StationTest {
  protected:
    // Starts talo in the work folder, headless on the virtual clock, with a key
    // script that lets it record for a long while; output goes nowhere.
    pid_t Start() const {
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text(*entry);
            if (text.starts_with("TALO_") || text.starts_with("DISPLAY=") ||
                text.starts_with("WAYLAND_DISPLAY=")) {
                continue;
            }
            environment.push_back(text);
        }
        environment.push_back("TALO_DISPLAY=headless");
        environment.push_back("TALO_CLOCK=2026-03-27T14:37:00");
        environment.push_back("TALO_KEYS=" + (folder_.Root() / "keys.txt").string());
        environment.push_back("TALO_LPT1=" + (folder_.Root() / "lpt1.txt").string());
        std::vector<char*> envp;
        for (std::string& text : environment) envp.push_back(text.data());
        envp.push_back(nullptr);
        std::string program = TALO_PROGRAM;
        char* argv[] = {program.data(), nullptr};

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addchdir_np(&actions, folder_.Work().c_str());
        pid_t pid = 0;
        const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (failed != 0) {
            ADD_FAILURE() << "cannot start talo: " << std::strerror(failed);
            return -1;
        }
        return pid;
    }

    fs::path Quakes() const { return folder_.Work() / "QUAKES"; }

    int TemporaryFilesLeft() const {
        int count = 0;
        for (const auto& entry : fs::directory_iterator(Quakes())) {
            count += IsTemporaryName(entry.path().filename().string());
        }
        return count;
    }
};

TEST_F(KillDuringSaveTest, KilledSavesLeaveNoPartialEventFileAndTheNextStartRemovesTheRest) {
    folder_.Write("TALO.OPT", StationOptions::Naming().ThreeSeismometers().Text(e2e::kDosLineEnd));
    {
        std::ofstream keys(folder_.Root() / "keys.txt");
        keys << "wait 1000000\n";
    }
    // How long the first save takes here: a run left alone until its first
    // event file stands whole.
    int longestRun_us = kLongestRun_ms * 1000;
    {
        const auto started = std::chrono::steady_clock::now();
        const pid_t pid = Start();
        ASSERT_GT(pid, 0);
        bool saved = false;
        while (!saved && std::chrono::steady_clock::now() - started < kFirstSaveDeadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            for (const auto& entry : fs::directory_iterator(Quakes())) {
                const std::string name = entry.path().filename().string();
                saved = saved || (name != "$QUAKES.BAT" && !IsTemporaryName(name) &&
                                  entry.file_size() == kCompleteEventBytes);
            }
        }
        const auto took = std::chrono::steady_clock::now() - started;
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(saved) << "no event was saved within " << kFirstSaveDeadline.count() << " s";
        longestRun_us = std::max<int>(
            longestRun_us,
            2 * static_cast<int>(
                    std::chrono::duration_cast<std::chrono::microseconds>(took).count()));
        for (const auto& entry : fs::directory_iterator(Quakes())) {
            if (entry.path().filename() != "$QUAKES.BAT") fs::remove(entry.path());
        }
    }
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delay_us(0, longestRun_us);
    int killsLeavingTemporaryFiles = 0;
    int eventFilesChecked = 0;

    for (int kill = 0; kill < kKills; ++kill) {
        const pid_t pid = Start();
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);

        // Every file under an event name is whole; the event files go, so that
        // the next run names its events afresh, and the temporary files stay.
        bool leftTemporary = false;
        for (const auto& entry : fs::directory_iterator(Quakes())) {
            const std::string name = entry.path().filename().string();
            if (IsTemporaryName(name)) {
                leftTemporary = true;
                continue;
            }
            ASSERT_TRUE(entry.is_regular_file()) << name;
            if (name == "$QUAKES.BAT") {
                ASSERT_EQ(entry.file_size(), 0U) << "kill " << kill;
                continue;
            }
            ASSERT_EQ(entry.file_size(), kCompleteEventBytes)
                << "a partial event file " << name << " after kill " << kill;
            fs::remove(entry.path());
            ++eventFilesChecked;
        }
        killsLeavingTemporaryFiles += leftTemporary;
    }
    RecordProperty("killsLeavingTemporaryFiles", killsLeavingTemporaryFiles);
    RecordProperty("eventFilesChecked", eventFilesChecked);
    EXPECT_GT(eventFilesChecked, 0) << "no kill came after a save: the runs are too short";

    // The next start removes what the last kills left, and says so.
    const int left = TemporaryFilesLeft();
    RunOptions run;
    run.keyScript = "wait 10\nkey F10\ntype y\n";
    const RunResult result = RunTalo(run);
    ASSERT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    EXPECT_EQ(TemporaryFilesLeft(), 0);
    if (left > 0) {
        const std::string removed = "Removed " + std::to_string(left) + " unfinished temporary " +
                                    (left == 1 ? "file" : "files") + " from QUAKES\\";
        const std::vector<std::string> log = LogMessages();
        EXPECT_NE(std::find(log.begin(), log.end(), removed), log.end())
            << removed << "\n"
            << folder_.Read("TALO.LOG");
    }
}

}  // namespace
