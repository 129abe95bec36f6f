/*
 * Starts a program in a child process and returns what it wrote and how it ended. The input is
 * written to a file first, the child puts its standard streams on files and becomes the program,
 * and the parent waits, reads the files back and removes them. The file names derive from the
 * folder's path, so two runs must not use the same folder at once.
 */
#include "RunProgram.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace arclen_test {

namespace {

constexpr unsigned kHangLimit_s = 60;

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

}  // namespace

ProgramRun RunProgram(const std::filesystem::path& program,
                      const std::vector<std::string>& arguments,
                      const std::filesystem::path& folder, const std::string& input) {
    // Standard input and output go through files beside the folder, so that no
    // pipe can fill up and stall either side.
    const std::filesystem::path inputPath = folder.string() + ".stdin";
    const std::filesystem::path outputPath = folder.string() + ".stdout";
    const std::filesystem::path errorsPath = folder.string() + ".stderr";
    // The temporary stream is closed at the end of this statement, so the input is complete on
    // disk before the fork.
    std::ofstream(inputPath, std::ios::binary) << input;

    std::vector<std::string> argvText = {program.string()};
    argvText.insert(argvText.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of argvText, which must not change or go away before
    // execv. All of it is built before the fork because the child may not allocate.
    for (std::string& text : argvText) argv.push_back(text.data());
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child < 0) throw std::runtime_error(std::string("fork failed: ") + std::strerror(errno));
    if (child == 0) {
        // Only async-signal-safe calls from here to exec.
        const int in = open(inputPath.c_str(), O_RDONLY);
        const int out = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
            dup2(err, 2) < 0 || chdir(folder.c_str()) != 0) {
            _exit(127);
        }
        alarm(kHangLimit_s);  // survives exec: a hanging program is ended by SIGALRM
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit leaves out the exit handlers and buffered output
        // copied from the parent.
        _exit(127);
    }

    int waitStatus = 0;
    // A signal arriving in the parent can interrupt the wait, which is then simply repeated.
    while (waitpid(child, &waitStatus, 0) < 0) {
        if (errno != EINTR)
            throw std::runtime_error(std::string("waitpid failed: ") + std::strerror(errno));
    }
    ProgramRun run;
    // Only one of the two applies, and the other field keeps its default: a program ended by the
    // alarm gives status -1 and signal SIGALRM.
    if (WIFEXITED(waitStatus)) run.status = WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) run.signal = WTERMSIG(waitStatus);
    run.output = ReadAll(outputPath);
    run.errors = ReadAll(errorsPath);
    std::filesystem::remove(inputPath);
    std::filesystem::remove(outputPath);
    std::filesystem::remove(errorsPath);
    return run;
}

}  // namespace arclen_test
