#pragma once
// Runs a built program as a script would: in a given folder, with its standard
// input taken from a text, its standard output and error captured.

#include <filesystem>
#include <string>
#include <vector>

namespace arclen_test {

struct ProgramRun {
    int status = -1;     // the exit status; -1 when it did not exit normally
    int signal = 0;      // the signal that ended it, 0 when it exited
    std::string output;  // standard output
    std::string errors;  // standard error
};

// Runs `program` with `arguments` in `folder`, feeding `input` to its standard
// input (which is then at its end). A program still running after a minute is
// ended by SIGALRM, so that a hang fails the test instead of stalling it.
ProgramRun RunProgram(const std::filesystem::path& program,
                      const std::vector<std::string>& arguments,
                      const std::filesystem::path& folder, const std::string& input);

}  // namespace arclen_test
