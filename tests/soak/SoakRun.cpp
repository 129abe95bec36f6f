#include "SoakRun.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "TemporaryFolder.h"

extern char** environ;

namespace soak {

namespace fs = std::filesystem;

namespace {

// Owns the file actions of one spawn.
class FileActions {
  public:
    FileActions() { posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* Get() { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_{};
};

void Check(int result, const std::string& what) {
    if (result != 0) throw std::runtime_error(what + ": " + std::strerror(result));
}

// The caller's environment without its TALO_* settings and desktop, then the run's.
std::vector<std::string> RunEnvironment(const std::map<std::string, std::string>& settings) {
    std::vector<std::string> texts;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        if (text.starts_with("TALO_") || text.starts_with("DISPLAY=") ||
            text.starts_with("WAYLAND_DISPLAY=")) {
            continue;
        }
        texts.push_back(text);
    }
    for (const auto& [name, value] : settings) texts.push_back(name + "=" + value);
    return texts;
}

// VmRSS of /proc/PID/status in kB; nothing once the process has gone (a
// zombie has no VmRSS line).
std::optional<long> ResidentKilobytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    }
    return std::nullopt;
}

std::vector<std::string> OpenFiles(pid_t pid) {
    std::vector<std::string> targets;
    std::error_code error;
    for (const fs::directory_entry& entry :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::error_code linkError;
        const fs::path target = fs::read_symlink(entry.path(), linkError);
        targets.push_back(entry.path().filename().string() + " -> " +
                          (linkError ? "?" : target.string()));
    }
    return targets;
}

// Follows a growing log: the time of its last whole line.
class LogFollower {
  public:
    explicit LogFollower(fs::path file) : file_(std::move(file)) {}

    std::optional<StationTime> LastTime() {
        std::ifstream in(file_, std::ios::binary);
        if (!in) return last_;
        in.seekg(static_cast<std::streamoff>(read_));
        std::string more((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        read_ += more.size();
        pending_ += more;
        std::size_t end = 0;
        while ((end = pending_.find('\n')) != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (const std::optional<LogLine> parsed = ParseLogLine(line)) last_ = parsed->time;
        }
        return last_;
    }

  private:
    fs::path file_;
    std::size_t read_ = 0;
    std::string pending_;
    std::optional<StationTime> last_;
};

}  // namespace

SoakRunResult RunStationForSoak(const SoakRunSettings& settings) {
    const fs::path keys = settings.root / "keys.txt";
    test_support::WriteFile(keys, settings.keyScript);
    std::map<std::string, std::string> environment = settings.environment;
    environment["TALO_KEYS"] = keys.string();

    std::vector<std::string> argumentTexts{settings.program.string()};
    std::vector<char*> argv;
    for (std::string& text : argumentTexts) argv.push_back(text.data());
    argv.push_back(nullptr);
    std::vector<std::string> environmentTexts = RunEnvironment(environment);
    std::vector<char*> envp;
    for (std::string& text : environmentTexts) envp.push_back(text.data());
    envp.push_back(nullptr);

    FileActions actions;
    const std::string stdoutPath = (settings.root / "stdout.txt").string();
    const std::string stderrPath = (settings.root / "stderr.txt").string();
    const std::string workPath = settings.work.string();
    Check(posix_spawn_file_actions_addopen(actions.Get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0),
          "redirect standard input");
    Check(posix_spawn_file_actions_addopen(actions.Get(), STDOUT_FILENO, stdoutPath.c_str(),
                                           O_WRONLY | O_CREAT | O_TRUNC, 0644),
          "redirect standard output");
    Check(posix_spawn_file_actions_addopen(actions.Get(), STDERR_FILENO, stderrPath.c_str(),
                                           O_WRONLY | O_CREAT | O_TRUNC, 0644),
          "redirect standard error");
    Check(posix_spawn_file_actions_addchdir_np(actions.Get(), workPath.c_str()),
          "change to the work folder");

    const auto started = std::chrono::steady_clock::now();
    pid_t pid = 0;
    Check(posix_spawn(&pid, argv[0], actions.Get(), nullptr, argv.data(), envp.data()),
          "start " + settings.program.string());

    SoakRunResult result;
    LogFollower log(settings.logFile);
    int waitStatus = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &waitStatus, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
        const auto now = std::chrono::steady_clock::now();
        if (now - started > settings.timeout) {
            kill(pid, SIGKILL);
            waitpid(pid, &waitStatus, 0);
            result.timedOut = true;
            break;
        }
        ProcessSample sample;
        sample.wall_s = std::chrono::duration<double>(now - started).count();
        const std::optional<long> rss = ResidentKilobytes(pid);
        const std::vector<std::string> files = OpenFiles(pid);
        // Read again: a sample taken as the process ended would show it half gone.
        if (rss && !files.empty() && ResidentKilobytes(pid)) {
            sample.rss_kB = *rss;
            sample.openFiles = static_cast<int>(files.size());
            sample.stationTime = log.LastTime();
            if (result.samples.empty() ||
                sample.openFiles > static_cast<int>(result.openFilesAtLargest.size())) {
                result.openFilesAtLargest = files;
            }
            result.samples.push_back(sample);
        }
        std::this_thread::sleep_for(settings.sampleEvery);
    }
    result.wall_s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (WIFEXITED(waitStatus)) result.status = WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) result.signal = WTERMSIG(waitStatus);
    result.errors = test_support::ReadFile(stderrPath);
    return result;
}

}  // namespace soak
