// Printer output: a file target receives each line as the parallel printer
// would (CR LF); a "|command" target is one command for the whole run, fed
// through a pipe that never makes the station wait longer than the deadline.

#include "platform/Printer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <optional>
#include <thread>
#include <utility>

#include "platform/DosError.h"

extern char** environ;

namespace platform {
namespace {

using SteadyTime = std::chrono::steady_clock::time_point;
constexpr std::chrono::milliseconds kReapStep{5};
constexpr std::chrono::milliseconds kStopTime{200};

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

std::string Quoted(const std::string& command) {
    return "the printer command \"" + command + "\"";
}

// Waits until the child has ended or `until` has passed; its wait status, or
// nothing while it still runs.
std::optional<int> ReapBy(pid_t child, SteadyTime until) {
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) return status;
        if (done < 0 && errno != EINTR) return 0;  // not ours to wait for any more
        if (std::chrono::steady_clock::now() >= until) return std::nullopt;
        std::this_thread::sleep_for(kReapStep);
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

// One run of the printer command: its process and the writing end of the pipe
// to its standard input (non-blocking, so that every wait has a deadline).
class Printer::Command {
  public:
    explicit Command(std::string text) : text_(std::move(text)) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            throw DeviceFault("cannot make a pipe to " + Quoted(text_) + ": " + Described(errno));
        }
        const int readEnd = ends[0];
        input_ = ends[1];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, readEnd, STDIN_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        // A process group of its own: stopping the command stops what it started,
        // and a Ctrl+C meant for the station does not cut the printer off.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        std::string shell = "/bin/sh";
        std::string option = "-c";
        std::string commandText = text_;
        char* arguments[] = {shell.data(), option.data(), commandText.data(), nullptr};
        const int spawnError =
            posix_spawn(&child_, shell.c_str(), &actions, &attributes, arguments, environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        ::close(readEnd);
        if (spawnError != 0) {
            ::close(input_);
            throw DeviceFault("cannot start " + Quoted(text_) + ": " + Described(spawnError));
        }
        ::fcntl(input_, F_SETFL, ::fcntl(input_, F_GETFL) | O_NONBLOCK);
    }
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    ~Command() { Stop(Printer::kClosingTime); }

    pid_t Process() const { return child_; }

    // Sends the record, after the rest of an earlier one that timed out.
    // False when the command no longer reads (it has ended or closed its input).
    bool Send(std::string_view record, SteadyTime until) {
        if (!Flush(until)) return false;
        unsent_ = record;
        return Flush(until);
    }

    // After Send said the command no longer reads: ends the input and waits
    // until `until` for the process. Its wait status, or nothing when it still
    // ran and had to be stopped.
    std::optional<int> Finish(SteadyTime until) {
        CloseInput();
        std::optional<int> status = ReapBy(child_, until);
        Kill();
        child_ = 0;
        return status;
    }

    // Ends the input and gives the command `closingTime` to finish, then stops it.
    void Stop(std::chrono::milliseconds closingTime) {
        CloseInput();
        if (child_ == 0) return;
        if (!ReapBy(child_, std::chrono::steady_clock::now() + closingTime)) {
            ::kill(-child_, SIGTERM);
            (void)ReapBy(child_, std::chrono::steady_clock::now() + kStopTime);
        }
        Kill();
        child_ = 0;
    }

  private:
    // Writes unsent_ until it is gone; raises the device timeout at `until`.
    bool Flush(SteadyTime until) {
        const SigpipeBlocked blocked;
        while (!unsent_.empty()) {
            const ssize_t written = ::write(input_, unsent_.data(), unsent_.size());
            if (written > 0) {
                unsent_.erase(0, static_cast<std::size_t>(written));
                continue;
            }
            if (written < 0 && errno == EINTR) continue;
            if (written < 0 && errno != EAGAIN) {
                if (errno != EPIPE) {
                    throw DeviceFault("cannot send the line to " + Quoted(text_) + ": " +
                                      Described(errno));
                }
                unsent_.clear();
                return false;
            }
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                throw DosError(dos_error::kDeviceTimeout,
                               "Device timeout: " + Quoted(text_) +
                                   " did not take the line in time (check TALO_LPT1)");
            }
            pollfd ready{input_, POLLOUT, 0};
            ::poll(&ready, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 1000)));
        }
        return true;
    }

    void CloseInput() {
        if (input_ >= 0) ::close(std::exchange(input_, -1));
    }

    // Stops whatever of the command's process group is left, and reaps the command.
    void Kill() {
        ::kill(-child_, SIGKILL);
        (void)ReapBy(child_, std::chrono::steady_clock::now() + kStopTime);
    }

    std::string text_;
    pid_t child_ = 0;
    int input_ = -1;
    std::string unsent_;  // the part of the last line the command has not taken yet
};

Printer::Printer(std::string target, std::chrono::milliseconds deadline,
                 std::chrono::milliseconds closingTime)
    : target_(std::move(target)), deadline_(deadline), closingTime_(closingTime) {}

Printer::~Printer() {
    if (command_) command_->Stop(closingTime_);
}

Printer::Printer(Printer&&) noexcept = default;
Printer& Printer::operator=(Printer&& other) noexcept {
    if (this != &other) {
        if (command_) command_->Stop(closingTime_);
        target_ = std::move(other.target_);
        deadline_ = other.deadline_;
        closingTime_ = other.closingTime_;
        command_ = std::move(other.command_);
    }
    return *this;
}

bool Printer::IsUsableTarget(std::string_view target) {
    if (target.empty() || target.front() != '|') return true;
    return target.find_first_not_of(" \t", 1) != std::string_view::npos;
}

int Printer::CommandProcess() const {
    return command_ ? command_->Process() : 0;
}

void Printer::PrintLine(std::string_view line) const {
    if (target_.empty()) {
        throw DosError(dos_error::kDeviceUnavailable,
                       "Device unavailable: no printer is set (set TALO_LPT1)");
    }
    if (target_.front() != '|') {
        AppendToFile(target_, line);
        return;
    }
    const std::string text = target_.substr(1);
    const SteadyTime until = std::chrono::steady_clock::now() + deadline_;
    std::string record(line);
    record += '\n';
    // A command that has ended since the last line is started once more: a
    // command that takes one line and ends (head -1) prints every line.
    for (int run = 0; run < 2; ++run) {
        if (!command_) command_ = std::make_unique<Command>(text);
        if (command_->Send(record, until)) return;
        const std::optional<int> status = command_->Finish(until);
        command_.reset();
        if (!status) {
            throw DeviceFault(Quoted(text) + " stopped reading but went on running");
        }
        if (WIFSIGNALED(*status)) {
            throw DeviceFault(Quoted(text) + " was ended by signal " +
                              std::to_string(WTERMSIG(*status)));
        }
        if (WEXITSTATUS(*status) != 0) {
            throw DeviceFault(Quoted(text) + " failed with status " +
                              std::to_string(WEXITSTATUS(*status)));
        }
    }
    // Started anew, it ended again without reading: it has chosen to drop the line.
}

}  // namespace platform
