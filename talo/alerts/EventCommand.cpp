/*
 * Starts one external program per call, feeds it text, gathers its output and words its end as
 * notices. RunEventCommand spawns the child on two pipes; then one loop on the calling thread
 * reaps, signals, writes and reads until the child is reaped and its output has ended or run out
 * of time. What it learns goes into a CommandEnd, whose fields CommandNotices asks in a fixed
 * order to choose at most one warning.
 */
#include "talo/alerts/EventCommand.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iomanip>
#include <sstream>

extern char** environ;

namespace talo::alerts {

namespace {

using Clock = std::chrono::steady_clock;
// The longest one turn of the loop waits. Poll does not tell of the child's end, a limit passed or
// `abandon` set, so these are noticed at the next turn.
constexpr auto kSlice = std::chrono::milliseconds(50);
// After the command ends, what it left in the pipe is read for this long:
// something it started may keep the pipe open.
constexpr auto kDrainAfterEnd = std::chrono::milliseconds(200);

// A descriptor closed with its owner.
class Descriptor {
  public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { Close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor& operator=(int fd) {
        Close();
        fd_ = fd;
        return *this;
    }
    int Get() const { return fd_; }
    // Leaves -1 behind, so a second call closes nothing and poll skips the entry, as it does any
    // negative descriptor.
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
};

// Keeps a command that ends without reading its input from ending the
// station through SIGPIPE: the signal is blocked on this thread, and one
// that came meanwhile is taken before it is let through again.
class PipeSignalBlocked {
  public:
    PipeSignalBlocked() {
        sigemptyset(&pipeOnly_);
        sigaddset(&pipeOnly_, SIGPIPE);
        // With the signal blocked, a write to a pipe nobody reads returns EPIPE, which is how
        // RunEventCommand learns to close the input.
        pthread_sigmask(SIG_BLOCK, &pipeOnly_, &previous_);
    }
    ~PipeSignalBlocked() {
        // The caller had it blocked already: the mask needs no change, and a pending signal stays
        // the caller's.
        if (sigismember(&previous_, SIGPIPE) == 1) return;
        sigset_t pending;
        sigemptyset(&pending);
        // A pending signal would strike as soon as the old mask returns, so it is consumed first.
        // The zero timeout keeps this from waiting.
        if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
            const timespec noWait{};
            sigtimedwait(&pipeOnly_, nullptr, &noWait);
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    PipeSignalBlocked(const PipeSignalBlocked&) = delete;
    PipeSignalBlocked& operator=(const PipeSignalBlocked&) = delete;

  private:
    sigset_t pipeOnly_{};
    sigset_t previous_{};
};

// The station's environment with `added` put in, each NAME=VALUE replacing
// the station's NAME.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& added) {
    std::vector<std::string> texts;
    for (char** variable = environ; variable && *variable; ++variable) {
        const std::string_view text(*variable);
        // Names are compared whole, up to the '=': an added TALO_EVENT_KIND=saved drops the
        // station's TALO_EVENT_KIND=x but leaves TALO_EVENT_KINDS=x.
        const std::string_view name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const std::string& mine : added) {
            replaced = replaced || std::string_view(mine).substr(0, mine.find('=')) == name;
        }
        if (!replaced) texts.emplace_back(text);
    }
    texts.insert(texts.end(), added.begin(), added.end());
    return texts;
}

// The pointers lead into the strings of `texts` and end with the null that argv and envp need.
// `texts` must outlive them unchanged: a short string's characters may lie inside the string
// object itself, so even a move can break them.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Six significant digits without trailing zeros: 30000 ms gives "30 s", 1500 ms "1.5 s".
std::string SecondsText(std::chrono::milliseconds time) {
    std::ostringstream text;
    text << std::setprecision(6) << static_cast<double>(time.count()) / 1000.0 << " s";
    return text.str();
}

}  // namespace

CommandEnd RunEventCommand(const CommandRun& run) {
    CommandEnd end;
    if (run.arguments.empty()) {
        end.startError = "no program given";
        return end;
    }
    int inputEnds[2] = {-1, -1};
    int outputEnds[2] = {-1, -1};
    // If the second pipe fails, the first one's ends are open but no Descriptor owns them yet,
    // hence the closing by hand; -1 marks an end never opened. The error text is made before close
    // can change errno.
    if (::pipe2(inputEnds, O_CLOEXEC) != 0 || ::pipe2(outputEnds, O_CLOEXEC) != 0) {
        end.startError = std::string("no pipe: ") + std::strerror(errno);
        for (int fd : {inputEnds[0], inputEnds[1], outputEnds[0], outputEnds[1]}) {
            if (fd >= 0) ::close(fd);
        }
        return end;
    }
    Descriptor childInput(inputEnds[0]), input(inputEnds[1]);
    Descriptor output(outputEnds[0]), childOutput(outputEnds[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, childInput.Get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, childOutput.Get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, childOutput.Get(), STDERR_FILENO);
    // Whatever the station holds open, with or without close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A child inherits this thread's blocked signals, and ignored ones stay ignored through exec.
    // The empty mask and default actions let SIGTERM end it unless it arranges otherwise itself.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // Group 0 means a new group numbered as the child's pid, which kill(-child) addresses below.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    // The spawn call takes pointers to writable characters and `run` is const, so they lead into
    // copies.
    std::vector<std::string> argumentTexts = run.arguments;
    std::vector<std::string> environmentTexts = ChildEnvironment(run.environment);
    std::vector<char*> argv = Pointers(argumentTexts);
    std::vector<char*> envp = Pointers(environmentTexts);
    pid_t child = -1;
    const int spawned =
        ::posix_spawnp(&child, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The error number is the return value here, not errno.
    if (spawned != 0) {
        end.startError = std::strerror(spawned);
        return end;
    }
    // While this process held the child's ends too, reading would never meet the end of the output
    // and writing would never fail with EPIPE.
    childInput.Close();
    childOutput.Close();
    ::fcntl(input.Get(), F_SETFL, ::fcntl(input.Get(), F_GETFL) | O_NONBLOCK);
    ::fcntl(output.Get(), F_SETFL, ::fcntl(output.Get(), F_GETFL) | O_NONBLOCK);

    const PipeSignalBlocked pipeSignal;
    std::string_view toWrite = run.input;
    if (toWrite.empty()) input.Close();
    const Clock::time_point started = Clock::now();
    std::optional<Clock::time_point> endedAt;
    std::optional<Clock::time_point> termAt;
    int status = 0;
    for (;;) {
        const Clock::time_point now = Clock::now();
        // Reaped once, after which neither signal is sent: only until then is the pid, and so the
        // group's number, sure to be the child's.
        if (!endedAt) {
            if (::waitpid(child, &status, WNOHANG) == child) endedAt = now;
        }
        // Text written just before the end may still lie in the pipe, so the reaping alone does
        // not end the loop.
        if (endedAt && (output.Get() < 0 || now - *endedAt >= kDrainAfterEnd)) break;
        const bool abandoned = run.abandon && run.abandon->load();
        // A stop takes the same path as the limit and sets `timedOut` too; `abandoned` tells them
        // apart. If both hold in one turn, the limit wins and `abandoned` stays false.
        if (!endedAt && !end.timedOut && (now - started >= run.limit || abandoned)) {
            end.timedOut = true;
            end.abandoned = abandoned && now - started < run.limit;
            termAt = now;
            ::kill(-child, SIGTERM);
        }
        // `timedOut` implies that `termAt` has a value. A grace of zero sends SIGKILL in the same
        // turn as SIGTERM.
        if (!endedAt && !end.killed && end.timedOut && now - *termAt >= run.grace) {
            end.killed = true;
            ::kill(-child, SIGKILL);
        }
        pollfd ready[2] = {{output.Get(), POLLIN, 0}, {input.Get(), POLLOUT, 0}};
        ::poll(ready, 2, static_cast<int>(kSlice.count()));
        // An error on the pipe still leads to a write, since its failure is what closes the input.
        // A write may take only a part; the rest waits for a later turn.
        if (input.Get() >= 0 && (ready[1].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
            const ssize_t put = ::write(input.Get(), toWrite.data(), toWrite.size());
            if (put > 0) toWrite.remove_prefix(static_cast<std::size_t>(put));
            // Done, or the command does not read it (EPIPE): its input ends.
            if (toWrite.empty() || (put < 0 && errno != EAGAIN && errno != EINTR)) input.Close();
        }
        if (output.Get() >= 0 && (ready[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
            char buffer[4096];
            const ssize_t got = ::read(output.Get(), buffer, sizeof buffer);
            if (got > 0) {
                // The output never grows past the bound, so `room` cannot wrap below zero. Reading
                // goes on at the bound, or the command would block on a full pipe. With 4000 bytes
                // kept and 300 read, 96 are appended and 204 counted as dropped.
                const std::size_t room = kMostOutputBytes - end.output.size();
                const std::size_t kept = std::min(room, static_cast<std::size_t>(got));
                end.output.append(buffer, kept);
                end.outputDropped += static_cast<std::size_t>(got) - kept;
            } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                output.Close();
            }
        }
    }
    if (WIFEXITED(status)) end.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
    return end;
}

std::vector<NoticeLine> CommandNotices(std::string_view program, const CommandEnd& end,
                                       std::chrono::milliseconds limit) {
    const std::string who = "on-event command " + std::string(program);
    std::vector<NoticeLine> notices;
    std::istringstream lines(end.output);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) notices.emplace_back(who + ": " + line, platform::Priority::kInfo);
    }
    if (end.outputDropped > 0) {
        notices.emplace_back(
            who + ": " + std::to_string(end.outputDropped) + " more bytes of its output not shown",
            platform::Priority::kInfo);
    }
    std::string problem;
    // The order matters: a stop also sets `timedOut`, and an end by the SIGTERM sent above also
    // sets `signal`, so the cause is asked before its effect. A command that answers SIGTERM by
    // exiting with 0 is still told as past its limit.
    if (!end.startError.empty()) {
        problem = " could not be started: " + end.startError +
                  "; check TALO_ON_EVENT's program and its permissions";
    } else if (end.abandoned) {
        problem = std::string(" was still running when the station stopped") +
                  (end.killed ? ": ended by SIGTERM, then SIGKILL" : ": ended by SIGTERM");
    } else if (end.timedOut) {
        problem = " ran past its time limit of " + SecondsText(limit) + " (TALO_ON_EVENT_TIMEOUT)" +
                  (end.killed ? ": ended by SIGTERM, then SIGKILL" : ": ended by SIGTERM");
    } else if (end.signal) {
        // The name comes without its "SIG", or null for a number that has none: a segmentation
        // fault on Linux reads "signal 11 (SIGSEGV)".
        const char* name = ::sigabbrev_np(*end.signal);
        problem = " was ended by signal " + std::to_string(*end.signal) +
                  (name ? std::string(" (SIG") + name + ")" : std::string());
    } else if (end.exitStatus && *end.exitStatus != 0) {
        problem = " ended with status " + std::to_string(*end.exitStatus);
    }
    if (!problem.empty()) notices.emplace_back(who + problem, platform::Priority::kWarning);
    return notices;
}

}  // namespace talo::alerts
