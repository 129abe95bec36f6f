// The station as an operator on a desktop runs it: the built talo in its
// window, on the real clock, paced at 100 conversions per second, in RANDOM
// mode with the demo's options. The window is on a virtual X display (Xvfb)
// of the benchmark's own, or on DISPLAY when there is no Xvfb. The figure is
// the processor time talo takes (the X server's own is not counted), in per
// cent of one core (see PacedStation.h).

#include <benchmark/benchmark.h>

#include "PacedStation.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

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

    for (auto _ : state) {
        const bench::PacedStationRun run =
            bench::RunPacedStation({"DISPLAY=" + display, "TALO_DISPLAY=window"});
        if (!run.error.empty()) {
            state.SkipWithError((run.error + " (does its window open?)").c_str());
            break;
        }
        state.SetIterationTime(run.wall_s);
        state.counters["cpu_percent"] = run.cpuPercent;
    }
}
BENCHMARK(BM_WindowStationCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
