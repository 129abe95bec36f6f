/*
 * Starts talo as a child process in a throwaway folder, lets it run for a set time, stops it with
 * SIGTERM and works out its processor load from the usage that wait4 returns. The folder and
 * environment are prepared first, then the child is polled so that an early end is noticed. A
 * failed start, an early end or a wrong exit status comes back as text in the result, while a
 * failed folder creation or options copy throws.
 */
#include "PacedStation.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

extern char** environ;

namespace bench {

namespace {

namespace fs = std::filesystem;

// Unset, non-numeric, zero and negative settings all fall back to 60.
int PacedSeconds() {
    const char* text = std::getenv("TALO_BENCH_PACED_SECONDS");
    const int seconds = text != nullptr ? std::atoi(text) : 0;
    return seconds > 0 ? seconds : 60;
}

double Seconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

}  // namespace

PacedStationRun RunPacedStation(const std::vector<std::string>& environment) {
    PacedStationRun run;
    const fs::path folder =
        fs::temp_directory_path() / ("talo-bench-paced-" + std::to_string(std::random_device()()));
    fs::create_directories(folder / "QUAKES");
    fs::copy_file(TALO_DEMO_OPTIONS, folder / "TALO.OPT");

    std::vector<std::string> texts;
    // The old settings are dropped before the new ones are appended, so an inherited TALO_ value
    // cannot compete with those below.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        if (!text.starts_with("TALO_") && !text.starts_with("DISPLAY=")) texts.push_back(text);
    }
    texts.insert(texts.end(), {"TALO_CLOCK=real", "TALO_RATE=100", "TALO_LPT1=/dev/null"});
    texts.insert(texts.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    // Pointers are taken only once `texts` is complete, as growing the vector could move the
    // strings.
    for (std::string& text : texts) envp.push_back(text.data());
    envp.push_back(nullptr);
    std::string program = TALO_PROGRAM;
    char* argv[] = {program.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        run.error = "cannot start " + program;
    } else {
        // The station runs on its own; a run that ended early is a failure.
        int status = 0;
        rusage usage{};
        pid_t done = 0;
        const auto end = start + std::chrono::seconds(PacedSeconds());
        // wait4 returns 0 while the child still runs. The loop can overrun the end by about 50 ms,
        // which does no harm because wall_s is measured.
        while ((done = wait4(child, &status, WNOHANG, &usage)) == 0 &&
               std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (done == child) {
            run.error = "talo ended before the measurement did";
        } else {
            kill(child, SIGTERM);
            // Blocks until the child is gone. The wall time is read afterwards, so it covers the
            // shutdown just as the usage does.
            wait4(child, &status, 0, &usage);
            run.wall_s =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // Death by the signal itself would fail WIFEXITED; the station must catch it and exit
            // with 128 + 15 = 143.
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 128 + SIGTERM) {
                run.error = "the station did not end on SIGTERM as it should";
            }
            // For example, 1.5 s user and 0.3 s system over 60 s give 3.0.
            run.cpuPercent =
                100.0 * (Seconds(usage.ru_utime) + Seconds(usage.ru_stime)) / run.wall_s;
        }
    }
    std::error_code ignored;
    // The error code overload keeps a failed clean-up from throwing away the result.
    fs::remove_all(folder, ignored);
    return run;
}

}  // namespace bench
