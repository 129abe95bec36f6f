/*
 * Runs Xvfb as a child process for the object's lifetime: the constructor spawns it and reads its
 * display number from a pipe, and the destructor stops and reaps it by the stored pid.
 */
#include "VirtualDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

extern char** environ;

namespace e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

VirtualDisplay::VirtualDisplay(const fs::path& xvfb) {
    int fds[2];
    if (pipe(fds) != 0) return;
    // Xvfb picks a free display number and writes it to the pipe.
    std::vector<std::string> texts = {xvfb.string(), "-displayfd", std::to_string(fds[1]),
                                      "-screen",     "0",          "1600x1200x24",
                                      "-nolisten",   "tcp"};
    std::vector<char*> argv;
    // The pointers lead into `texts`, which must stay unchanged until the spawn.
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end closed, a child that exits early gives end of file instead of a
    // full timeout.
    close(fds[1]);
    if (spawned != 0) {
        // Zero tells the destructor there is no child; kill(0) would signal the test's own process
        // group.
        pid_ = 0;
        close(fds[0]);
        return;
    }
    std::string number;
    pollfd wait{fds[0], POLLIN, 0};
    // The ten seconds apply to each byte; "5\n" gives ":5".
    while (poll(&wait, 1, 10000) > 0) {
        char c = 0;
        if (read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (!number.empty()) name_ = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
    if (pid_ == 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    // Waits about 2 s (200 x 10 ms).
    for (int i = 0; i < 200 && waitpid(pid_, &status, WNOHANG) == 0; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    // A child already reaped gives -1 here, not 0, so no SIGKILL follows.
    if (waitpid(pid_, &status, WNOHANG) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
    }
}

}  // namespace e2e
