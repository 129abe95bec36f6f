// The station as an operator runs it: the built talo, headless, on the real
// clock, paced at 100 conversions per second, in RANDOM mode with the demo's
// options. The figure is the processor time it takes, in per cent of one core,
// over TALO_BENCH_PACED_SECONDS (default 60) of running.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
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

void BM_PacedStationCpu(benchmark::State& state) {
    const fs::path folder =
        fs::temp_directory_path() / ("talo-bench-paced-" + std::to_string(std::random_device()()));
    fs::create_directories(folder / "QUAKES");
    fs::copy_file(TALO_DEMO_OPTIONS, folder / "TALO.OPT");
    const int seconds = PacedSeconds();
    {
        // F10 asks before quitting; the first event comes after 40 s at this rate,
        // so a longer run may be recording and ask once more.
        std::ofstream keys(folder / "keys.txt");
        keys << "wait " << seconds << "\nkey F10\ntype Y\ntype Y\n";
    }

    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!std::string(*entry).starts_with("TALO_")) environment.emplace_back(*entry);
    }
    environment.push_back("TALO_DISPLAY=headless");
    environment.push_back("TALO_CLOCK=real");
    environment.push_back("TALO_RATE=100");
    environment.push_back("TALO_LPT1=/dev/null");
    environment.push_back("TALO_KEYS=" + (folder / "keys.txt").string());
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = TALO_PROGRAM;
    char* argv[] = {program.data(), nullptr};

    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        const auto start = std::chrono::steady_clock::now();
        pid_t child = 0;
        const int spawned =
            posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            state.SkipWithError(("cannot start " + program).c_str());
            break;
        }
        int status = 0;
        rusage usage{};
        wait4(child, &status, 0, &usage);
        const double wall_s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(wall_s);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the paced station did not end ordinarily");
            break;
        }
        state.counters["cpu_percent"] =
            100.0 * (Seconds(usage.ru_utime) + Seconds(usage.ru_stime)) / wall_s;
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}
BENCHMARK(BM_PacedStationCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
