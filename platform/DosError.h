#pragma once
// The error seam: every host failure of a file or device operation becomes a
// DosError carrying the number of the error-name table, so that the station's
// one run-time error handler can sort it.

#include <stdexcept>
#include <string>

namespace platform {

// Error numbers of the error-name table (and the few others the station names).
namespace dos_error {
inline constexpr int kIllegalFunctionCall = 5;
inline constexpr int kDivisionByZero = 11;
inline constexpr int kDeviceTimeout = 24;
inline constexpr int kDeviceFault = 25;
inline constexpr int kBadFileNameOrNumber = 52;
inline constexpr int kFileNotFound = 53;
inline constexpr int kBadFileMode = 54;
inline constexpr int kFileAlreadyOpen = 55;
inline constexpr int kDeviceIoError = 57;
inline constexpr int kDiskFull = 61;
inline constexpr int kInputPastEnd = 62;
inline constexpr int kBadFileName = 64;
inline constexpr int kTooManyFiles = 67;
inline constexpr int kDeviceUnavailable = 68;
inline constexpr int kDiskNotReady = 71;
inline constexpr int kDiskMediaError = 72;
inline constexpr int kPathFileAccessError = 75;
inline constexpr int kPathNotFound = 76;
}  // namespace dos_error

class DosError : public std::runtime_error {
  public:
    DosError(int number, const std::string& what) : std::runtime_error(what), number_(number) {}
    int Number() const { return number_; }

  private:
    int number_;
};

// Maps an errno value of the host to the error number DOS would have given.
// ENOENT gives 53 (file not found); a caller that knows the folder is missing
// uses 76 instead.
int DosErrorNumberFromErrno(int hostErrno);

// A DosError for a failed host call: the mapped number, and `context` followed
// by the host's own description of hostErrno.
DosError DosErrorFromErrno(int hostErrno, const std::string& context);

}  // namespace platform
