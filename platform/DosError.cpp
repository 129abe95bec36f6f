/*
 * Sorts the host's errno values into the smaller set of DOS error numbers and builds the exception
 * that carries the number.
 */
#include "platform/DosError.h"

#include <cerrno>
#include <cstring>

namespace platform {

int DosErrorNumberFromErrno(int hostErrno) {
    switch (hostErrno) {
        case ENOENT:
            return dos_error::kFileNotFound;
        case ENOTDIR:
            return dos_error::kPathNotFound;
        case ENOSPC:
        case EDQUOT:
            return dos_error::kDiskFull;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:  // a folder where a file was expected: DOS refused the access
            return dos_error::kPathFileAccessError;
        case ENAMETOOLONG:
        case EINVAL:
            return dos_error::kBadFileName;
        case EMFILE:
        case ENFILE:
            return dos_error::kTooManyFiles;
        case EBUSY:
            return dos_error::kFileAlreadyOpen;
        case EIO:
        default:
            // A value without a case of its own, 0 included, gives 57.
            return dos_error::kDeviceIoError;
    }
}

DosError DosErrorFromErrno(int hostErrno, const std::string& context) {
    // Several host errors share one number (EACCES and EROFS both give 75), so the host's
    // description is what tells them apart.
    return DosError(DosErrorNumberFromErrno(hostErrno), context + ": " + std::strerror(hostErrno));
}

}  // namespace platform
