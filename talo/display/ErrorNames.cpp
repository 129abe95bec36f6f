/*
 * Looks an error number up in a fixed table and gives the message that the disk-error dialog puts
 * before the file name.
 */
#include "talo/display/ErrorNames.h"

#include <array>
#include <utility>

#include "platform/DosError.h"

namespace talo::display {

namespace {

namespace dos = platform::dos_error;

// A code added to kDiskErrorCodes needs a row here and a larger size; without the row its dialog
// line has no message.
constexpr std::array<std::pair<int, std::string_view>, 14> kErrorNames{{
    {dos::kDeviceTimeout, "Device timeout"},
    {dos::kDeviceFault, "Device fault"},
    {dos::kBadFileNameOrNumber, "Bad file name or number"},
    {dos::kBadFileMode, "Bad file mode"},
    {dos::kFileAlreadyOpen, "File already open"},
    {dos::kDeviceIoError, "Device I/O error"},
    {dos::kDiskFull, "Disk full"},
    {dos::kBadFileName, "Bad file name"},
    {dos::kTooManyFiles, "Too many files"},
    {dos::kDeviceUnavailable, "Device unavailable"},
    {dos::kDiskNotReady, "Disk not ready"},
    {dos::kDiskMediaError, "Disk media error"},
    {dos::kPathFileAccessError, "Path/File access error"},
    {dos::kPathNotFound, "Path not found"},
}};

}  // namespace

// The view points at a string literal, so it stays valid for the whole run.
std::string_view ErrorName(int errorNumber) {
    for (const auto& [number, name] : kErrorNames) {
        if (number == errorNumber) return name;
    }
    return {};
}

}  // namespace talo::display
