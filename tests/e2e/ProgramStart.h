#pragma once
// Starting a built program as the end-to-end tests and the soak run do: the
// caller's environment without the station's settings and the desktop's
// display, the program's standard files redirected, in its own folder.

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace e2e {

// The caller's own environment, the variables for which `keep(name)` holds.
std::map<std::string, std::string> OwnEnvironment(bool (*keep)(const std::string& name));

// The caller's own environment without its TALO_* settings, DISPLAY and
// WAYLAND_DISPLAY: what a run of a built program inherits.
std::map<std::string, std::string> InheritedEnvironment();

struct ProgramStart {
    std::filesystem::path program;
    std::vector<std::string> arguments;  // after the program's name
    std::map<std::string, std::string> environment;
    std::filesystem::path input;   // standard input, read
    std::filesystem::path output;  // standard output, written afresh
    std::filesystem::path errors;  // standard error, written afresh
    std::filesystem::path work;    // its current folder; empty: the caller's
};

// Starts the program; its process id. Throws, saying what could not be done
// and why, when a redirection, the folder or the start fails.
pid_t StartProgram(const ProgramStart& start);

}  // namespace e2e
