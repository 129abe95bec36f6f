#pragma once
// The on-event command (TALO_ON_EVENT): the operator's program run directly,
// without a shell, with the event's JSON on its standard input and the
// event's facts as TALO_EVENT_* variables beside the station's environment.
//
// A child never inherits the station's files: it is started by posix_spawn
// with every descriptor above standard error closed, and the station's own
// pipes are made close-on-exec. It runs in a process group of its own, so
// that the time limit reaches what it starts too: at the limit its group is
// sent SIGTERM, and SIGKILL after a grace. Its standard output and error
// (one pipe) are kept up to a bound, for the notices.
//
// Threads: RunEventCommand blocks the thread that calls it (the alerts'
// command thread), never the station's.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Notices.h"

namespace talo::alerts {

struct CommandRun {
    std::vector<std::string>
        arguments;  // the program (found on PATH without a '/') and its arguments
    std::vector<std::string> environment;  // NAME=VALUE added to the station's, or replacing
    std::string input;                     // its standard input, then its end
    std::chrono::milliseconds limit{30'000};
    std::chrono::milliseconds grace{2'000};  // from SIGTERM to SIGKILL
    // Once it holds true (the station stops), the command is ended as at its limit.
    const std::atomic<bool>* abandon = nullptr;
};

// How a command ended.
struct CommandEnd {
    std::string startError;         // not empty: it could not be started, and why
    std::optional<int> exitStatus;  // it ended by itself (or after SIGTERM) with this status
    std::optional<int> signal;      // it was ended by this signal
    bool timedOut = false;          // the limit passed (or the stop came): SIGTERM was sent
    bool abandoned = false;         // the station stopped before the limit
    bool killed = false;            // the grace passed too: SIGKILL was sent
    std::string output;             // its standard output and error, the first kMostOutputBytes
    std::size_t outputDropped = 0;  // bytes beyond them
};

inline constexpr std::size_t kMostOutputBytes = 4096;

// Runs the command to its end (or its limit and grace); returns how it ended.
CommandEnd RunEventCommand(const CommandRun& run);

// The notices of an end: the output's lines, then one line when it did not
// end with status 0 (its status, its signal, the limit), each naming
// `program`. None for a quiet command that ended with 0.
// The output's lines are information, the end a warning.
using NoticeLine = std::pair<std::string, platform::Priority>;
std::vector<NoticeLine> CommandNotices(std::string_view program, const CommandEnd& end,
                                       std::chrono::milliseconds limit);

}  // namespace talo::alerts
