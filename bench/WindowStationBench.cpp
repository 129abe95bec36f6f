// The station as an operator on a desktop runs it: the built talo in its
// window, on the real clock, paced at 100 conversions per second, in RANDOM
// mode with the demo's options. The window is on a virtual X display (Xvfb)
// of the benchmark's own, or on DISPLAY when there is no Xvfb. The figure is
// the processor time talo takes (the X server's own is not counted), in per
// cent of one core, over TALO_BENCH_PACED_SECONDS (default 60) of running;
// SIGTERM ends the run, as the station allows.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

int PacedSeconds() {
    const char* text = std::getenv("TALO_BENCH_PACED_SECONDS");
    const int seconds = text != nullptr ? std::atoi(text) : 0;
    return seconds > 0 ? seconds : 60;
}

double Seconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

fs::path FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const fs::path candidate = fs::path(folder) / name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// Xvfb on a free display number, stopped with the object.
class VirtualDisplay {
  public:
    explicit VirtualDisplay(const fs::path& xvfb) {
        int fds[2];
        if (pipe(fds) != 0) return;
        std::vector<std::string> texts = {xvfb.string(), "-displayfd", std::to_string(fds[1]),
                                          "-screen",     "0",          "1600x1200x24",
                                          "-nolisten",   "tcp"};
        std::vector<char*> argv;
        for (std::string& text : texts) argv.push_back(text.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        std::string number;
        pollfd wait{fds[0], POLLIN, 0};
        while (pid_ != 0 && poll(&wait, 1, 10000) > 0) {
            char c = 0;
            if (read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        close(fds[0]);
        if (!number.empty()) name_ = ":" + number;
    }
    ~VirtualDisplay() {
        if (pid_ == 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    const std::string& Name() const { return name_; }

  private:
    pid_t pid_ = 0;
    std::string name_;
};

void BM_WindowStationCpu(benchmark::State& state) {
    std::unique_ptr<VirtualDisplay> xvfb;
    std::string display;
    if (const fs::path program = FindProgram("Xvfb"); !program.empty()) {
        xvfb = std::make_unique<VirtualDisplay>(program);
        display = xvfb->Name();
        if (display.empty()) {
            state.SkipWithError("Xvfb did not start: run Xvfb :99 by hand to see why");
            return;
        }
    } else if (const char* own = std::getenv("DISPLAY"); own != nullptr && *own != '\0') {
        display = own;
    } else {
        state.SkipWithError("skipped: no Xvfb (scripts/setup xvfb installs it) and no DISPLAY");
        return;
    }

    const fs::path folder =
        fs::temp_directory_path() / ("talo-bench-window-" + std::to_string(std::random_device()()));
    fs::create_directories(folder / "QUAKES");
    fs::copy_file(TALO_DEMO_OPTIONS, folder / "TALO.OPT");

    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        if (!text.starts_with("TALO_") && !text.starts_with("DISPLAY=")) {
            environment.push_back(text);
        }
    }
    environment.push_back("DISPLAY=" + display);
    environment.push_back("TALO_DISPLAY=window");
    environment.push_back("TALO_CLOCK=real");
    environment.push_back("TALO_RATE=100");
    environment.push_back("TALO_LPT1=/dev/null");
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = TALO_PROGRAM;
    char* argv[] = {program.data(), nullptr};
    const int seconds = PacedSeconds();

    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const auto start = std::chrono::steady_clock::now();
        pid_t child = 0;
        const int spawned =
            posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            state.SkipWithError(("cannot start " + program).c_str());
            break;
        }
        // The station runs on its own; a run that ended early is a failure.
        int status = 0;
        rusage usage{};
        pid_t done = 0;
        const auto end = start + std::chrono::seconds(seconds);
        while ((done = wait4(child, &status, WNOHANG, &usage)) == 0 &&
               std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (done == child) {
            state.SkipWithError("talo ended before the measurement did (does its window open?)");
            break;
        }
        kill(child, SIGTERM);
        wait4(child, &status, 0, &usage);
        const double wall_s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(wall_s);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 128 + SIGTERM) {
            state.SkipWithError("the station in its window did not end on SIGTERM as it should");
            break;
        }
        state.counters["cpu_percent"] =
            100.0 * (Seconds(usage.ru_utime) + Seconds(usage.ru_stime)) / wall_s;
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}
BENCHMARK(BM_WindowStationCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
