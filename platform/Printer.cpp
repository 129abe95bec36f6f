// Printer output: a file target receives each line as the parallel printer
// would (CR LF), a "|command" target gets each line on the command's standard
// input. The command's standard output goes to /dev/null so that what it says
// ("request id is ...") cannot write over the station's screen; its standard
// error is left alone, so its complaints stay visible.

#include "platform/Files.h"

#include "platform/DosError.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

extern char** environ;

namespace platform {
namespace {

// Keeps a command that ends without reading from killing the station through
// SIGPIPE: the signal is blocked around the writes, a pending one discarded.
class SigpipeBlocked {
  public:
    SigpipeBlocked() {
        sigemptyset(&pipeOnly_);
        sigaddset(&pipeOnly_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeOnly_, &previous_);
        wasBlocked_ = sigismember(&previous_, SIGPIPE) == 1;
    }
    SigpipeBlocked(const SigpipeBlocked&) = delete;
    SigpipeBlocked& operator=(const SigpipeBlocked&) = delete;
    ~SigpipeBlocked() {
        if (wasBlocked_) {
            return;
        }
        sigset_t pending;
        sigemptyset(&pending);
        if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
            const timespec noWait{};
            sigtimedwait(&pipeOnly_, nullptr, &noWait);
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }

  private:
    sigset_t pipeOnly_{};
    sigset_t previous_{};
    bool wasBlocked_ = false;
};

// Writes all of text; returns 0 or the errno of the failing write.
int WriteText(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

DosError DeviceFault(const std::string& what) {
    return DosError(dos_error::kDeviceFault, "Device fault: " + what + " (check TALO_LPT1)");
}

std::string Described(int hostErrno) {
    return std::strerror(hostErrno);
}

void PipeLine(const std::string& command, std::string_view line) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        throw DeviceFault("cannot make a pipe to the printer command \"" + command +
                          "\": " + Described(errno));
    }
    const int readEnd = ends[0];
    int writeEnd = ends[1];

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, readEnd, STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::string shell = "/bin/sh";
    std::string option = "-c";
    std::string commandText = command;
    char* arguments[] = {shell.data(), option.data(), commandText.data(), nullptr};
    pid_t child = 0;
    const int spawnError =
        posix_spawn(&child, shell.c_str(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(readEnd);
    if (spawnError != 0) {
        ::close(writeEnd);
        throw DeviceFault("cannot start the printer command \"" + command +
                          "\": " + Described(spawnError));
    }

    int writeError = 0;
    {
        const SigpipeBlocked blocked;
        std::string record(line);
        record += '\n';
        writeError = WriteText(writeEnd, record);
        if (::close(std::exchange(writeEnd, -1)) != 0 && writeError == 0) {
            writeError = errno;
        }
    }

    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            throw DeviceFault("lost the printer command \"" + command + "\": " + Described(errno));
        }
    }
    if (WIFSIGNALED(status)) {
        throw DeviceFault("the printer command \"" + command + "\" was ended by signal " +
                          std::to_string(WTERMSIG(status)));
    }
    if (WEXITSTATUS(status) != 0) {
        throw DeviceFault("the printer command \"" + command + "\" failed with status " +
                          std::to_string(WEXITSTATUS(status)));
    }
    // A command that succeeds without reading its input has chosen to drop it.
    if (writeError != 0 && writeError != EPIPE) {
        throw DeviceFault("cannot send the line to the printer command \"" + command +
                          "\": " + Described(writeError));
    }
}

void AppendToFile(const std::string& path, std::string_view line) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        throw DosError(dos_error::kDeviceUnavailable,
                       "Device unavailable: cannot open the printer \"" + path +
                           "\": " + Described(errno) + " (check TALO_LPT1)");
    }
    std::string record(line);
    record += "\r\n";
    int error = WriteText(fd, record);
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error != 0) {
        throw DeviceFault("cannot write to the printer \"" + path + "\": " + Described(error));
    }
}

}  // namespace

Printer::Printer(std::string target) : target_(std::move(target)) {}

void Printer::PrintLine(std::string_view line) const {
    if (target_.empty()) {
        throw DosError(dos_error::kDeviceUnavailable,
                       "Device unavailable: no printer is set (set TALO_LPT1)");
    }
    if (target_.front() == '|') {
        PipeLine(target_.substr(1), line);
    } else {
        AppendToFile(target_, line);
    }
}

}  // namespace platform
