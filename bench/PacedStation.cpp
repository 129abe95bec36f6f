/*
 * Runs the station program and a bare paced loop side by side as child processes and works out
 * what share of one core each used. RunPacedStation prepares a temporary folder and one
 * environment for each child, starts both through Spawn, and polls the station until the time is
 * up. It then ends the station with SIGTERM and waits for the loop to finish by itself. The
 * processor times come from the rusage that wait4 fills in when it reaps a child. The first
 * failure found is the one kept in run.error.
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
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace bench {

namespace {

namespace fs = std::filesystem;

double Seconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

// A child process as the benchmark starts it, in `folder`, with no input or
// output.
pid_t Spawn(const std::string& program, std::vector<std::string> arguments,
            std::vector<std::string>& environment, const fs::path& folder) {
    // Both pointer arrays point into the strings' own buffers, so the strings must stay unchanged
    // until posix_spawn has returned. Each array ends with a null pointer.
    std::vector<char*> envp;
    for (std::string& text : environment) envp.push_back(text.data());
    envp.push_back(nullptr);
    arguments.insert(arguments.begin(), program);
    std::vector<char*> argv;
    for (std::string& text : arguments) argv.push_back(text.data());
    argv.push_back(nullptr);
    // The actions take effect in the child, in the order added, before the program is loaded; the
    // parent's own folder and streams stay as they are.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned =
        posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns an error number instead of setting errno; callers here only need to see
    // a negative pid.
    return spawned == 0 ? child : -1;
}

double CpuSeconds(const rusage& usage) {
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

}  // namespace

// Unset, non-numeric, zero and negative settings all give 60, since atoi turns text without a
// leading number into 0.
int PacedSeconds() {
    const char* text = std::getenv("TALO_BENCH_PACED_SECONDS");
    const int seconds = text != nullptr ? std::atoi(text) : 0;
    return seconds > 0 ? seconds : 60;
}

PacedStationRun RunPacedStation(const std::vector<std::string>& environment, double rate_hz,
                                int runSeconds) {
    PacedStationRun run;
    const fs::path folder =
        fs::temp_directory_path() / ("talo-bench-paced-" + std::to_string(std::random_device()()));
    // Creates the run's folder along with QUAKES, so it has to come before the copy into that
    // folder.
    fs::create_directories(folder / "QUAKES");
    fs::copy_file(TALO_DEMO_OPTIONS, folder / "TALO.OPT");

    std::vector<std::string> texts;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        if (!text.starts_with("TALO_") && !text.starts_with("DISPLAY=")) texts.push_back(text);
    }
    // Copied before the TALO_ settings are added, so the bare loop gets only the filtered
    // environment.
    std::vector<std::string> bareEnvironment = texts;
    const std::string rate = std::to_string(rate_hz);
    texts.insert(texts.end(), {"TALO_CLOCK=real", "TALO_RATE=" + rate, "TALO_LPT1=/dev/null"});
    texts.insert(texts.end(), environment.begin(), environment.end());
    const int seconds = runSeconds > 0 ? runSeconds : PacedSeconds();
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = Spawn(TALO_PROGRAM, {}, texts, folder);
    const pid_t bare =
        Spawn(TALO_BARE_PACED_LOOP, {rate, std::to_string(seconds)}, bareEnvironment, folder);
    if (child < 0 || bare < 0) {
        run.error = "cannot start " + std::string(child < 0 ? TALO_PROGRAM : TALO_BARE_PACED_LOOP);
        if (child > 0) kill(child, SIGKILL);
        if (bare > 0) kill(bare, SIGKILL);
    }
    if (run.error.empty()) {
        // The station runs on its own; a run that ended early is a failure.
        int status = 0;
        rusage usage{};
        pid_t done = 0;
        const auto end = start + std::chrono::seconds(seconds);
        // WNOHANG makes wait4 return 0 while the station still runs. The 50 ms sleep can carry the
        // run a little past its end, which is why the wall time is measured and not taken from the
        // setting.
        while ((done = wait4(child, &status, WNOHANG, &usage)) == 0 &&
               std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // The station has already been reaped here, so its pid must not be signalled or waited for
        // again; wall_s and cpuPercent stay 0.
        if (done == child) {
            run.error = "talo ended before the measurement did";
        } else {
            kill(child, SIGTERM);
            wait4(child, &status, 0, &usage);
            run.wall_s =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // The station must catch the signal and exit by itself with 128 + 15 = 143; being
            // killed by the signal fails WIFEXITED.
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 128 + SIGTERM) {
                run.error = "the station did not end on SIGTERM as it should";
            }
            // For example, 0.6 s of processor time over 60 s gives 1 per cent; several busy
            // threads could pass 100.
            run.cpuPercent = 100.0 * CpuSeconds(usage) / run.wall_s;
        }
        // The bare loop ends by itself after its seconds.
        int bareStatus = 0;
        rusage bareUsage{};
        wait4(bare, &bareStatus, 0, &bareUsage);
        const double bareWall_s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!WIFEXITED(bareStatus) || WEXITSTATUS(bareStatus) != 0) {
            if (run.error.empty()) run.error = "the bare paced loop failed";
        }
        run.bareCpuPercent = 100.0 * CpuSeconds(bareUsage) / bareWall_s;
    }
    // The error_code overload does not throw, so a failed clean-up cannot hide the result.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return run;
}

}  // namespace bench
