#pragma once
// The program-wide run-time error handler: what the operator sees and answers
// when a file or device operation under services::WithErrorHandler fails. The
// context runs it (Talo::runTimeErrorHandler); it either ends the program or
// returns for a retry.

#include <algorithm>
#include <array>

namespace talo {
struct Talo;
}

namespace talo::display {

// The errors of disks and devices, which the disk-error dialog deals with.
inline constexpr std::array<int, 14> kDiskErrorCodes = {24, 25, 52, 54, 55, 57, 61,
                                                        64, 67, 68, 71, 72, 75, 76};

inline bool IsDiskErrorCode(int errorNumber) {
    return std::find(kDiskErrorCodes.begin(), kDiskErrorCodes.end(), errorNumber) !=
           kDiskErrorCodes.end();
}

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

}  // namespace talo::display
