#include "platform/ChildProgram.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/DosError.h"

extern char** environ;

namespace platform {

namespace {

constexpr const char* kHostShell = "/bin/sh";
constexpr auto kWaitSlice = std::chrono::milliseconds(20);
constexpr int kWriteWait_ms = 100;    // longest wait for room in the terminal's input
constexpr int kHangUpGrace_ms = 200;  // a child hung up on may end itself before SIGKILL

// The arguments and the environment of a child, ready for execve before the
// fork (the child may only make async-signal-safe calls).
class ExecImage {
  public:
    ExecImage(const ChildCommand& command, const char* terminalType) {
        for (const std::string& argument : command.arguments) texts_.push_back(argument);
        const std::size_t argumentCount = texts_.size();
        const std::string term = terminalType ? std::string("TERM=") + terminalType : "";
        for (char** variable = environ; variable && *variable; ++variable) {
            if (terminalType && std::strncmp(*variable, "TERM=", 5) == 0) continue;
            if (terminalType && (std::strncmp(*variable, "LINES=", 6) == 0 ||
                                 std::strncmp(*variable, "COLUMNS=", 8) == 0)) {
                continue;
            }
            texts_.push_back(*variable);
        }
        if (terminalType) texts_.push_back(term);
        for (std::size_t i = 0; i < texts_.size(); ++i) {
            (i < argumentCount ? argv_ : envp_).push_back(texts_[i].data());
        }
        argv_.push_back(nullptr);
        envp_.push_back(nullptr);
        rlimit limit{};
        openMax_ = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                       ? static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 65536))
                       : 65536;
    }

    const char* Path() const { return argv_.front(); }

    // In the child after the fork: default signal handling, no blocked
    // signals, every descriptor above standard error closed at exec, then the
    // program. When it cannot be started, errno goes down `errorPipe`.
    [[noreturn]] void Exec(int errorPipe) const {
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU}) {
            ::signal(signal, SIG_DFL);
        }
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
            for (int fd = 3; fd < openMax_; ++fd) {
                if (fd != errorPipe) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            }
        }
        ::execve(Path(), argv_.data(), envp_.data());
        const int error = errno;
        [[maybe_unused]] const auto written = ::write(errorPipe, &error, sizeof error);
        ::_exit(127);
    }

  private:
    std::vector<std::string> texts_;
    std::vector<char*> argv_;
    std::vector<char*> envp_;
    int openMax_ = 65536;
};

// The pipe on which a child tells that its program could not be started: it
// closes at the child's exec, so reading it ends there.
class StartReport {
  public:
    StartReport() {
        if (::pipe2(ends_, O_CLOEXEC) != 0) {
            throw DosErrorFromErrno(errno, "cannot start a program: no pipe");
        }
    }
    ~StartReport() {
        for (int& end : ends_) {
            if (end >= 0) ::close(end);
        }
    }
    StartReport(const StartReport&) = delete;
    StartReport& operator=(const StartReport&) = delete;

    int WriteEnd() const { return ends_[1]; }

    // In the station after the fork: raises DosError (and reaps the child)
    // when the child reports that its program could not be started.
    void Check(pid_t child, const std::string& program) {
        ::close(ends_[1]);
        ends_[1] = -1;
        int error = 0;
        ssize_t got;
        do {
            got = ::read(ends_[0], &error, sizeof error);
        } while (got < 0 && errno == EINTR);
        if (got != static_cast<ssize_t>(sizeof error)) return;
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        throw DosErrorFromErrno(error, "cannot start " + program);
    }

  private:
    int ends_[2] = {-1, -1};
};

// Blocks SIGTTOU while it lives: a program in a background process group may
// then make its group the terminal's foreground one.
class TerminalHandOver {
  public:
    TerminalHandOver() {
        sigset_t ttou;
        sigemptyset(&ttou);
        sigaddset(&ttou, SIGTTOU);
        sigprocmask(SIG_BLOCK, &ttou, &previous_);
    }
    ~TerminalHandOver() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    TerminalHandOver(const TerminalHandOver&) = delete;
    TerminalHandOver& operator=(const TerminalHandOver&) = delete;

  private:
    sigset_t previous_{};
};

}  // namespace

ChildCommand ShellCommand(std::string_view line) {
    return {{kHostShell, "-c", std::string(line)}};
}

ChildCommand InteractiveShell() {
    // A $SHELL that cannot be run leaves the host's shell (a folder, too,
    // passes the test for execute permission).
    const char* shell = std::getenv("SHELL");
    struct stat file {};
    const bool usable = shell != nullptr && *shell == '/' && ::stat(shell, &file) == 0 &&
                        S_ISREG(file.st_mode) && ::access(shell, X_OK) == 0;
    return {{usable ? shell : kHostShell}};
}

std::string ShellWord(std::string_view text) {
    std::string word = "'";
    for (const char c : text) {
        if (c == '\'') {
            word += "'\\''";
        } else {
            word += c;
        }
    }
    word += '\'';
    return word;
}

int RunOnTerminal(const ChildCommand& command, const std::function<bool()>& endRequested) {
    const ExecImage image(command, nullptr);
    const int terminal = STDIN_FILENO;
    const bool onTerminal = ::isatty(terminal) == 1;
    termios saved{};
    const bool haveModes = onTerminal && ::tcgetattr(terminal, &saved) == 0;
    const TerminalHandOver handOver;
    StartReport report;
    const pid_t child = ::fork();
    if (child < 0) throw DosErrorFromErrno(errno, "cannot start " + command.arguments.front());
    if (child == 0) {
        ::setpgid(0, 0);
        if (onTerminal) ::tcsetpgrp(terminal, ::getpid());
        image.Exec(report.WriteEnd());
    }
    ::setpgid(child, child);
    if (onTerminal) ::tcsetpgrp(terminal, child);
    auto takeTerminalBack = [&] {
        if (!onTerminal) return;
        ::tcsetpgrp(terminal, ::getpgrp());
        if (haveModes) ::tcsetattr(terminal, TCSADRAIN, &saved);
    };
    try {
        report.Check(child, command.arguments.front());
    } catch (...) {
        takeTerminalBack();
        throw;
    }
    int status = 0;
    bool endSent = false;
    for (;;) {
        const pid_t done = ::waitpid(child, &status, WNOHANG | WUNTRACED);
        if (done == child && WIFSTOPPED(status)) {
            // No job control here: a stopped child goes on.
            ::kill(-child, SIGCONT);
            continue;
        }
        if (done == child || (done < 0 && errno != EINTR)) break;
        if (!endSent && endRequested && endRequested()) {
            ::kill(-child, SIGHUP);
            endSent = true;
        }
        std::this_thread::sleep_for(kWaitSlice);
    }
    takeTerminalBack();
    return status;
}

PseudoTerminalChild::PseudoTerminalChild(const ChildCommand& command) {
    const ExecImage image(command, "xterm");
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char slavePath[128] = {};
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
        ::ptsname_r(master_, slavePath, sizeof slavePath) != 0) {
        const int error = errno;
        if (master_ >= 0) ::close(master_);
        throw DosErrorFromErrno(error, "cannot open a pseudo-terminal");
    }
    winsize size{};
    size.ws_row = kRows;
    size.ws_col = kColumns;
    ::ioctl(master_, TIOCSWINSZ, &size);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);

    StartReport report;
    child_ = ::fork();
    if (child_ < 0) {
        const int error = errno;
        ::close(master_);
        throw DosErrorFromErrno(error, "cannot start " + command.arguments.front());
    }
    if (child_ == 0) {
        ::setsid();
        const int slave = ::open(slavePath, O_RDWR);
        if (slave >= 0) {
            ::ioctl(slave, TIOCSCTTY, 0);
            for (int fd = 0; fd <= 2; ++fd) ::dup2(slave, fd);
            if (slave > 2) ::close(slave);
        }
        image.Exec(report.WriteEnd());
    }
    try {
        report.Check(child_, command.arguments.front());
    } catch (...) {
        status_ = 0;
        ::close(master_);
        master_ = -1;
        throw;
    }
}

PseudoTerminalChild::~PseudoTerminalChild() {
    if (!status_ && child_ > 0) {
        ::kill(-child_, SIGHUP);
        for (int waited = 0; waited < kHangUpGrace_ms && !Ended(); waited += 10) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!status_) {
            ::kill(-child_, SIGKILL);
            int status = 0;
            while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    if (master_ >= 0) ::close(master_);
}

std::string PseudoTerminalChild::ReadOutput(int timeout_ms) {
    std::string output;
    pollfd ready{master_, POLLIN, 0};
    if (::poll(&ready, 1, timeout_ms) <= 0) return output;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(master_, buffer, sizeof buffer);
        if (got > 0) {
            output.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        break;  // nothing more now (EAGAIN), or no one left on the other side (EIO)
    }
    return output;
}

void PseudoTerminalChild::Write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(master_, bytes.data(), bytes.size());
        if (put > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(put));
            continue;
        }
        if (put < 0 && errno == EINTR) continue;
        pollfd room{master_, POLLOUT, 0};
        // A child that reads nothing: what it has no room for is lost, as
        // keys typed ahead into a full keyboard buffer were.
        if (put < 0 && errno == EAGAIN && ::poll(&room, 1, kWriteWait_ms) > 0) continue;
        return;
    }
}

std::optional<int> PseudoTerminalChild::Ended() {
    if (status_) return status_;
    int status = 0;
    if (::waitpid(child_, &status, WNOHANG) == child_) status_ = status;
    return status_;
}

void PseudoTerminalChild::Signal(int signal) {
    if (!status_ && child_ > 0) ::kill(-child_, signal);
}

}  // namespace platform
