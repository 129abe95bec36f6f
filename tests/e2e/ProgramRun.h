#pragma once
// Runs a built program as an operator or a script would, for end-to-end tests:
// in a fresh folder of its own, headless, with a virtual clock, a key script,
// and the screen dump, tone log and printer output caught in files.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TemporaryFolder.h"

namespace e2e {

// A temporary folder for one test: Work() is the program's current folder (the
// station's drive); the harness keeps its own files in Root(), beside it.
// Removed with the object.
class RunFolder {
  public:
    RunFolder();

    const std::filesystem::path& Root() const { return root_.Path(); }
    const std::filesystem::path& Work() const { return work_; }

    // Files of the work folder, by a name relative to it.
    void Write(const std::string& name, const std::string& text) const;
    std::string Read(const std::string& name) const;  // "" when missing
    bool Exists(const std::string& name) const;
    void MakeFolder(const std::string& name) const;

  private:
    test_support::TemporaryFolder root_{"talo-e2e"};
    std::filesystem::path work_;
};

// A signal sent to the running program: `delay` after the file `whenFile`
// (relative to the work folder) has appeared, or, when it is empty, after the
// start or the signal before. The signals of a run go in their order; those
// due at once go one right after the other.
struct SignalToSend {
    int signal = 0;
    std::string whenFile;
    std::chrono::milliseconds delay{0};
};

struct RunOptions {
    std::vector<std::string> arguments;
    // Added to the defaults or replacing them; an empty value removes the variable.
    std::map<std::string, std::string> environment;
    std::string keyScript;             // becomes TALO_KEYS when not empty
    std::optional<std::string> input;  // standard input; empty (at its end) when absent
    std::chrono::seconds timeout{20};  // then the program is killed
    std::vector<SignalToSend> signals;
    // Called with the program's process id once it has started, on the
    // thread of the run, so that a test may watch the program as it runs.
    std::function<void(pid_t)> started;
};

// Whether a program's memory figures say what its own code holds: under the
// address sanitizer the allocator keeps freed blocks back (a quarantine of up
// to 256 MB) beside its shadow memory, so the load tests compare them only in
// a build without it.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kMemoryFiguresHold = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kMemoryFiguresHold = false;
#else
inline constexpr bool kMemoryFiguresHold = true;
#endif
#else
inline constexpr bool kMemoryFiguresHold = true;
#endif

struct RunResult {
    int status = -1;         // exit status; -1 when it did not exit by itself
    int signal = 0;          // the signal that ended it, 0 when it exited
    bool timedOut = false;   // killed after the timeout
    int signalsSent = 0;     // of RunOptions::signals, before the program ended
    long peakMemory_kB = 0;  // the program's peak resident set (its own, not its children's)
    std::string output;      // standard output
    std::string errors;      // standard error
    std::string screen;      // the screen dump (TALO_SCREEN_DUMP), 25 lines
    std::string tones;       // the tone log (TALO_TONE_LOG), one line per tone
    std::string printer;     // what went to the printer (TALO_LPT1)
    // The dumps of the key script's "screen NAME" items, by NAME.
    std::map<std::string, std::string> screens;

    // Row 1 to 25 of the screen dump, trailing blanks dropped; "" when absent.
    std::string ScreenRow(int row) const;
    // The text of `width` cells from (row, column) of the dump, trailing blanks dropped.
    std::string ScreenCells(int row, int column, int width) const;
    // Whether `text` stands anywhere in the screen dump (it may span rows).
    bool ScreenHas(const std::string& text) const;
    // Everything a failed expectation needs to show what the program did.
    std::string Describe() const;
    // The result with the dump of the script's "screen NAME" item as its
    // screen ("" when the item wrote none), so that the readers above read it.
    RunResult AtScreen(const std::string& name) const;
};

// The picture of the screen dump (TALO_SCREEN_DUMP + ".png"), as read back:
// one byte a pixel, row after row, 0 black and 255 white.
struct ScreenPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    // Whether pixel (x, y) is lit (the foreground); false outside the picture.
    bool Lit(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return false;
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)] != 0;
    }
};

// Where the run leaves the picture of its screen dump, or with a name the
// picture of the key script's "screen NAME" item.
std::filesystem::path ScreenPicturePath(const RunFolder& folder, const std::string& name = "");
// The picture of the run's screen dump (or of its "screen NAME" item); nullopt
// when there is none. A file that is no readable PNG fails the calling test.
std::optional<ScreenPicture> ReadScreenPicture(const RunFolder& folder,
                                               const std::string& name = "");

// Runs `program` with the options in `folder.Work()`, in ProgramEnvironment.
RunResult RunProgram(const std::filesystem::path& program, const RunFolder& folder,
                     const RunOptions& options);

// The environment of a run: the test's own without its TALO_* and display
// variables, plus TALO_DISPLAY=headless, TALO_GRAPHICS=no (the text-mode
// screen), TALO_CLOCK=2026-03-27T14:37:00, TALO_SCREEN_DUMP, TALO_TONE_LOG and
// TALO_LPT1 (files in folder.Root()), TALO_KEYS when there is a key script,
// then options.environment.
std::map<std::string, std::string> ProgramEnvironment(const RunFolder& folder,
                                                      const RunOptions& options);

// The program of that name on the PATH; empty when there is none.
std::filesystem::path FindProgram(const std::string& name);

struct CommandResult {
    int status = -1;  // -1 when killed after the timeout
    std::string output;
};

// Runs a tool of a test (xdotool, tmux, ...) in the test's own environment
// changed by `environment` (an empty value removes the variable), with no
// input, its output caught in `outputFile` and its errors dropped. It is
// killed after `timeout`, so no step of a test can hang.
CommandResult RunCommand(const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& environment,
                         const std::filesystem::path& outputFile,
                         std::chrono::milliseconds timeout);

}  // namespace e2e
