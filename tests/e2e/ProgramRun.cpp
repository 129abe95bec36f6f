/*
 * Starts child programs with files as their standard streams, polls them until they end or run out
 * of time, and reads back what they left. RunProgram clears the previous run's files, writes the
 * key script and input, builds the environment, starts the program, sends the signals that fall
 * due, and gathers exit state and files into a RunResult whose readers work on the dump text.
 * Screen pictures stay on disk, so ReadScreenPicture has to be called before the next run in the
 * same folder removes them. RunCommand is the shorter path for helper tools, with neither signals
 * nor dumps.
 */
#include "ProgramRun.h"

#include "ProgramStart.h"

#include <png.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace e2e {

namespace fs = std::filesystem;

namespace {

using test_support::ReadFile;
using test_support::WriteFile;

// The dump of a key script's "screen NAME" item is screen.txt.NAME.
constexpr const char* kNamedDumpStart = "screen.txt.";

// Changes `environment` as RunOptions::environment does.
void Change(std::map<std::string, std::string>& environment,
            const std::map<std::string, std::string>& changes) {
    for (const auto& [name, value] : changes) {
        if (value.empty()) {
            environment.erase(name);
        } else {
            environment[name] = value;
        }
    }
}

}  // namespace

// root_ is declared before work_, so the temporary folder exists by the time its path is used
// here; swapping the two members would break this.
RunFolder::RunFolder() : work_(root_.Path() / "work") {
    fs::create_directories(work_);
}

void RunFolder::Write(const std::string& name, const std::string& text) const {
    WriteFile(work_ / name, text);
}

std::string RunFolder::Read(const std::string& name) const {
    return ReadFile(work_ / name);
}

bool RunFolder::Exists(const std::string& name) const {
    return fs::exists(work_ / name);
}

void RunFolder::MakeFolder(const std::string& name) const {
    fs::create_directories(work_ / name);
}

fs::path ScreenPicturePath(const RunFolder& folder, const std::string& name) {
    return folder.Root() / (name.empty() ? "screen.txt.png" : "screen.txt." + name + ".png");
}

std::optional<ScreenPicture> ReadScreenPicture(const RunFolder& folder, const std::string& name) {
    const fs::path path = ScreenPicturePath(folder, name);
    if (!fs::exists(path)) return std::nullopt;
    png_image image{};
    // libpng's simplified API wants a zeroed png_image with its version set before the first call.
    // On failure libpng frees its own state and leaves the reason in image.message.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        throw std::runtime_error("the screen picture " + path.string() +
                                 " is no readable PNG: " + image.message);
    }
    // The format must be chosen before PNG_IMAGE_SIZE is evaluated, since the size follows from
    // it: with 8-bit gray, 640 by 480 pixels need 307200 bytes.
    image.format = PNG_FORMAT_GRAY;
    ScreenPicture picture;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.pixels.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means rows packed without padding, which ScreenPicture::Lit relies on when
    // it computes y * width + x.
    if (!png_image_finish_read(&image, nullptr, picture.pixels.data(), 0, nullptr)) {
        throw std::runtime_error("the screen picture " + path.string() +
                                 " cannot be decoded: " + image.message);
    }
    return picture;
}

std::string RunResult::ScreenRow(int row) const {
    std::istringstream lines(screen);
    std::string line;
    // Rows count from 1, so row 0 or a row past the last line runs through the whole dump and
    // gives an empty string.
    for (int r = 1; std::getline(lines, line); ++r) {
        if (r == row) return line;
    }
    return {};
}

std::string RunResult::ScreenCells(int row, int column, int width) const {
    const std::string line = ScreenRow(row);
    // Columns count from 1 too. With the line "ABCD  EF", column 3 and width 4, start is 2, the
    // cut is "CD  " and the result is "CD".
    const auto start = static_cast<std::size_t>(column - 1);
    std::string cells =
        start < line.size() ? line.substr(start, static_cast<std::size_t>(width)) : "";
    // For an empty or all-blank text find_last_not_of gives npos, and npos + 1 wraps to 0, so the
    // whole string is erased.
    cells.erase(cells.find_last_not_of(' ') + 1);
    return cells;
}

bool RunResult::ScreenHas(const std::string& text) const {
    return screen.find(text) != std::string::npos;
}

std::string RunResult::Describe() const {
    std::ostringstream text;
    text << "status " << status;
    if (signal != 0) text << ", signal " << signal;
    if (timedOut) text << ", killed after the timeout";
    text << "\n--- screen ---\n"
         << screen << "--- standard output ---\n"
         << output << "--- standard error ---\n"
         << errors << "--- tones ---\n"
         << tones;
    return text.str();
}

std::map<std::string, std::string> ProgramEnvironment(const RunFolder& folder,
                                                      const RunOptions& options) {
    // Later layers win: the inherited variables, then the defaults below, then the caller's
    // changes, which can therefore replace or remove a default.
    std::map<std::string, std::string> environment = InheritedEnvironment();
    environment["TALO_DISPLAY"] = "headless";
    // The text-mode screen, as on a machine without the graphics adapter; a
    // test of the graphics screen sets TALO_GRAPHICS to "" (or "yes").
    environment["TALO_GRAPHICS"] = "no";
    environment["TALO_CLOCK"] = "2026-03-27T14:37:00";
    environment["TALO_SCREEN_DUMP"] = (folder.Root() / "screen.txt").string();
    environment["TALO_TONE_LOG"] = (folder.Root() / "tones.txt").string();
    environment["TALO_LPT1"] = (folder.Root() / "lpt1.txt").string();
    // This only names the file; RunProgram writes it under the same condition, and the two must
    // stay in step.
    if (!options.keyScript.empty()) {
        environment["TALO_KEYS"] = (folder.Root() / "keys.txt").string();
    }
    Change(environment, options.environment);
    return environment;
}

RunResult RunResult::AtScreen(const std::string& name) const {
    // Works on a copy, so the original keeps its final screen; the copy keeps the named dumps too,
    // so AtScreen can be called on it again.
    RunResult result = *this;
    const auto dump = screens.find(name);
    result.screen = dump == screens.end() ? "" : dump->second;
    return result;
}

RunResult RunProgram(const fs::path& program, const RunFolder& folder, const RunOptions& options) {
    const fs::path root = folder.Root();
    // Without this, a program that writes no dump would seem to have written the earlier run's.
    // Removing a file that does not exist is no error, so a first run passes as well.
    for (const char* name :
         {"screen.txt", "screen.txt.png", "tones.txt", "lpt1.txt", "stdout.txt", "stderr.txt"}) {
        fs::remove(root / name);
    }
    // The dumps of the screen items of an earlier run, and their pictures.
    for (const auto& entry : fs::directory_iterator(root)) {
        if (entry.path().filename().string().starts_with(kNamedDumpStart)) {
            fs::remove(entry.path());
        }
    }
    if (!options.keyScript.empty()) WriteFile(root / "keys.txt", options.keyScript);
    WriteFile(root / "stdin.txt", options.input.value_or(""));

    ProgramStart start;
    start.program = program;
    start.arguments = options.arguments;
    start.environment = ProgramEnvironment(folder, options);
    start.input = root / "stdin.txt";
    start.output = root / "stdout.txt";
    start.errors = root / "stderr.txt";
    start.work = folder.Work();
    const pid_t pid = StartProgram(start);
    // Runs before the deadline is set and before any signal is sent, so time spent in the callback
    // does not count against the timeout.
    if (options.started) options.started(pid);

    RunResult result;
    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    int waitStatus = 0;
    rusage usage{};
    // The moment the next signal's file was seen (or the one before was sent).
    std::optional<std::chrono::steady_clock::time_point> markerSeen;
    for (;;) {
        // wait4 gives the resource usage of this one child along with its status; with WNOHANG it
        // returns 0 while the program still runs.
        const pid_t done = wait4(pid, &waitStatus, WNOHANG, &usage);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
        // Every signal that is due goes now, one right after the other.
        while (static_cast<std::size_t>(result.signalsSent) < options.signals.size()) {
            const SignalToSend& next =
                options.signals[static_cast<std::size_t>(result.signalsSent)];
            const auto now = std::chrono::steady_clock::now();
            // Once seen, the file is not looked for again. For {SIGINT, "READY", 100ms} then
            // {SIGTERM, "", 50ms}, READY seen at 1000 ms sends SIGINT at about 1100 and SIGTERM at
            // about 1150.
            if (!markerSeen &&
                (next.whenFile.empty() || fs::exists(folder.Work() / next.whenFile))) {
                markerSeen = now;
            }
            // Leaves only the inner loop: later signals wait behind this one while the polling for
            // exit and timeout goes on.
            if (!markerSeen || now < *markerSeen + next.delay) break;
            kill(pid, next.signal);
            ++result.signalsSent;
            markerSeen.reset();  // the next one is timed from this one, or from its file
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            // SIGKILL cannot be caught, so this blocking wait ends soon; it reaps the child and
            // fills in the status and usage read below.
            wait4(pid, &waitStatus, 0, &usage);
            result.timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // At most one of these two holds. A program that handles SIGTERM and exits with 143 has status
    // 143 and signal 0; one killed by it keeps status -1 and has signal 15.
    if (WIFEXITED(waitStatus)) result.status = WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) result.signal = WTERMSIG(waitStatus);
    // Linux reports ru_maxrss in kilobytes, hence no conversion.
    result.peakMemory_kB = usage.ru_maxrss;

    result.output = ReadFile(root / "stdout.txt");
    result.errors = ReadFile(root / "stderr.txt");
    result.screen = ReadFile(root / "screen.txt");
    result.tones = ReadFile(root / "tones.txt");
    result.printer = ReadFile(root / "lpt1.txt");
    for (const auto& entry : fs::directory_iterator(root)) {
        const std::string file = entry.path().filename().string();
        // "screen.txt.MENU" is stored under "MENU"; the ending test leaves out the pictures,
        // "screen.txt.png" among them.
        if (file.starts_with(kNamedDumpStart) && !file.ends_with(".png")) {
            result.screens[file.substr(std::strlen(kNamedDumpStart))] = ReadFile(entry.path());
        }
    }
    return result;
}

fs::path FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    // Folders are tried in PATH order and the first match wins. An empty entry leaves the bare
    // name, which is looked up in the current folder.
    for (std::string folder; std::getline(folders, folder, ':');) {
        const fs::path candidate = fs::path(folder) / name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

CommandResult RunCommand(const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& environment,
                         const fs::path& outputFile, std::chrono::milliseconds timeout) {
    // Keeps all variables, unlike a program run, so that a tool can still reach the display.
    std::map<std::string, std::string> variables =
        OwnEnvironment([](const std::string&) { return true; });
    Change(variables, environment);
    ProgramStart start;
    // `arguments` must hold at least the program, as front() on an empty vector is undefined.
    start.program = arguments.front();
    start.arguments.assign(arguments.begin() + 1, arguments.end());
    start.environment = variables;
    start.input = "/dev/null";
    start.output = outputFile;
    start.errors = "/dev/null";
    CommandResult result;
    pid_t pid = 0;
    try {
        pid = StartProgram(start);
    } catch (const std::runtime_error&) {
        // A tool that cannot be started looks to the caller like one that was killed: status -1
        // and no output.
        return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            // Whatever the tool wrote before the timeout stays in `outputFile` but is not put in
            // the result.
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A tool ended by a signal keeps status -1, yet its output is still read.
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    result.output = ReadFile(outputFile);
    return result;
}

}  // namespace e2e
