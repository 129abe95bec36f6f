#pragma once
// The one-line error of a file that failed, shared by talofile and the
// station's web monitor, which reads event files as talofile does. The
// message names the file and what is wrong: "FILE: WHAT".

#include <stdexcept>
#include <string>

namespace common {

struct FileError : std::runtime_error {
    FileError(const std::string& file, const std::string& what)
        : std::runtime_error(file + ": " + what) {}
};

}  // namespace common
