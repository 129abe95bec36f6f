/*
 * Starts the station as a child process and polls it until it ends or the timeout kills it. Each
 * round first asks waitpid whether the child is done, then reads its memory and descriptors from
 * /proc and its station time from the log. LogFollower carries its place in the log from one round
 * to the next, so each call parses only what has been added. The exit status and standard error
 * are taken once the child has been reaped.
 */
#include "SoakRun.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "ProgramStart.h"
#include "TemporaryFolder.h"

namespace soak {

namespace fs = std::filesystem;

namespace {

// VmRSS of /proc/PID/status in kB; nothing once the process has gone (a
// zombie has no VmRSS line).
std::optional<long> ResidentKilobytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // The number starts after the six characters of "VmRSS:"; stol skips the blanks before it
        // and stops at the unit.
        if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    }
    return std::nullopt;
}

// If the folder cannot be opened, the error code turns the iterator into an end iterator and the
// list comes back empty. A descriptor closed between the listing and the reading of its link shows
// as "?".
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

    // Reads on from byte read_ and keeps an unfinished last line in pending_ until its newline
    // arrives, so a half-written time is never parsed. A line that is no log line, or a log that
    // cannot be opened, leaves the last known time standing.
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

    e2e::ProgramStart start;
    start.program = settings.program;
    start.environment = e2e::InheritedEnvironment();
    for (const auto& [name, value] : settings.environment) start.environment[name] = value;
    // Set after the caller's variables, so it replaces a TALO_KEYS among them.
    start.environment["TALO_KEYS"] = keys.string();
    start.input = "/dev/null";
    start.output = settings.root / "stdout.txt";
    start.errors = settings.root / "stderr.txt";
    start.work = settings.work;
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = e2e::StartProgram(start);

    SoakRunResult result;
    LogFollower log(settings.logFile);
    int waitStatus = 0;
    for (;;) {
        // WNOHANG gives 0 while the child runs, so the loop goes on to sample; an interrupted call
        // does the same.
        const pid_t done = waitpid(pid, &waitStatus, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
        const auto now = std::chrono::steady_clock::now();
        if (now - started > settings.timeout) {
            kill(pid, SIGKILL);
            // This wait blocks until the killed child is reaped, and fills waitStatus so that the
            // result reports the signal while status stays -1.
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
    result.errors = test_support::ReadFile(start.errors);
    return result;
}

}  // namespace soak
