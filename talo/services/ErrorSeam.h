#pragma once
// The error seam of the station. File and device operations run inside
// WithErrorHandler; a failure (a DosError) goes to the context's run-time error
// handler, which either ends the program or returns, and the operation then
// runs again from its start (a retry) with whatever the handler changed. The
// handler itself (its messages and dialogs) is display/ErrorHandler.h,
// installed in the context when the context is made.

#include <string_view>
#include <utility>

#include "platform/DosError.h"
#include "talo/state/Talo.h"

namespace talo::services {

// The places of the station that run a file or device operation under the
// handler. The number is what the error report shows after "at line": each
// place keeps its number for good, whatever is edited around it, so that an
// operator's report names the same place in every build. A new place takes a
// number of its own; a number is never given to another place.
enum class ErrorPlace : int {
    kOptionsFileOpen = 1200,        // opening the options file
    kSkeletonFileWrite = 1210,      // writing TALO.SKL
    kActivityLogLine = 1500,        // a line of the activity log (file or printer)
    kReplayFileRead = 2200,         // reading the replayed event file
    kQuakesBatchWrite = 2210,       // creating "$QUAKES.BAT" in the save path
    kEventFileWrite = 3300,         // writing an event file
    kQuakesBatchAfterErase = 4300,  // emptying "$QUAKES.BAT" after F1 erased a file
    kDosCommand = 4310,             // starting the shell of F5
    kUserCommand = 4320,            // starting the shell of F8 or F9
};

// What the station does at the place numbered `line`, for the line an error
// report leaves on standard error; empty for a number that names no place.
constexpr std::string_view ErrorPlaceDoing(int line) {
    switch (static_cast<ErrorPlace>(line)) {
        case ErrorPlace::kOptionsFileOpen:
            return "opening the options file";
        case ErrorPlace::kSkeletonFileWrite:
            return "writing the skeleton options file TALO.SKL";
        case ErrorPlace::kActivityLogLine:
            return "writing a line of the activity log";
        case ErrorPlace::kReplayFileRead:
            return "reading the replayed event file";
        case ErrorPlace::kQuakesBatchWrite:
            return "creating $QUAKES.BAT in the save folder";
        case ErrorPlace::kEventFileWrite:
            return "writing an event file";
        case ErrorPlace::kQuakesBatchAfterErase:
            return "emptying $QUAKES.BAT after F1";
        case ErrorPlace::kDosCommand:
            return "starting the shell of F5";
        case ErrorPlace::kUserCommand:
            return "starting the shell of F8 or F9";
    }
    return {};
}

// Runs `operation` under the run-time error handler and returns its result;
// `place` is the place the handler reports.
template <class Operation>
auto WithErrorHandler(Talo& talo, ErrorPlace place, Operation&& operation) {
    for (;;) {
        try {
            return std::forward<Operation>(operation)();
        } catch (const platform::DosError& error) {
            talo.runTimeErrorHandler(talo, error.Number(), static_cast<int>(place));
        }
    }
}

}  // namespace talo::services
