#pragma once
// ERRNAME: the messages of the disk and device errors, as the disk-error
// dialog names them.

#include <string_view>

namespace talo::display {

// The message of a disk or device error number (see kDiskErrorCodes); an empty
// text for any other number.
std::string_view ErrorName(int errorNumber);

}  // namespace talo::display
