#pragma once
// The program-wide run-time error handler. File and device operations run
// inside WithErrorHandler; a failure (a DosError) goes to RunTimeErrorHandler,
// which either ends the program or returns, and the operation then runs again
// from its start (a retry) with whatever the handler changed.

#include <algorithm>
#include <array>
#include <utility>

#include "platform/DosError.h"

namespace talo {
struct Talo;
}

namespace talo::eventfiles {

// The errors of disks and devices, which the disk-error dialog deals with.
inline constexpr std::array<int, 14> kDiskErrorCodes = {24, 25, 52, 54, 55, 57, 61,
                                                        64, 67, 68, 71, 72, 75, 76};

inline bool IsDiskErrorCode(int errorNumber) {
    return std::find(kDiskErrorCodes.begin(), kDiskErrorCodes.end(), errorNumber) !=
           kDiskErrorCodes.end();
}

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

// Deals with the error `errorNumber` raised at the place numbered `line`:
// returns for a retry, or ends the program.
//   53 (file not found): asks for another name for talo.inputFileName; an empty
//      answer ends the program.
//   kDiskErrorCodes: the disk-error dialog (DiskErrorDialog).
//   any other number: "Error N at line L, press any key" on row 24, a key, the end.
void RunTimeErrorHandler(Talo& talo, int errorNumber, int line);

// The dialog of a disk or device error: swap disks, a new SavePath (the F6
// change), retry, or abort. Returns for a retry; abort ends the program
// (status 1). Prints at the cursor, or in the message window with graphics.
void DiskErrorDialog(Talo& talo, int errorNumber);

// Runs `operation` under the run-time error handler and returns its result;
// `place` is the place the handler reports.
template <class Operation>
auto WithErrorHandler(Talo& talo, ErrorPlace place, Operation&& operation) {
    for (;;) {
        try {
            return std::forward<Operation>(operation)();
        } catch (const platform::DosError& error) {
            RunTimeErrorHandler(talo, error.Number(), static_cast<int>(place));
        }
    }
}

}  // namespace talo::eventfiles
