/*
 * Turns the operands of a command into a flat list of files and shows on standard error how far a
 * batch has come. ExpandInputs walks folders and sorts what it finds; it filters by the extensions
 * it is given and does not ask LooksLikeEventFileName, which a caller applies itself. Progress
 * notes the time when it is made, Done is called with the running count after each file, and the
 * destructor clears the line.
 */
#include "tools/talofile/Batch.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "tools/talofile/Cli.h"

namespace talofile {

namespace fs = std::filesystem;

namespace {

constexpr auto kQuietMoment = std::chrono::milliseconds(500);
constexpr auto kRewriteEvery = std::chrono::milliseconds(100);

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool HasExtension(const fs::path& path, const std::vector<std::string>& extensions) {
    if (extensions.empty()) return true;
    // The extension keeps its dot, so a wanted extension has to be written with one: ".ABC"
    // matches x.abc, "ABC" does not.
    const std::string extension = Upper(path.extension().string());
    return std::any_of(extensions.begin(), extensions.end(),
                       [&](const std::string& wanted) { return Upper(wanted) == extension; });
}

}  // namespace

std::vector<fs::path> ExpandInputs(const std::vector<std::string>& operands,
                                   const std::vector<std::string>& extensions) {
    std::vector<fs::path> files;
    for (const std::string& operand : operands) {
        const fs::path path(operand);
        std::error_code error;
        const fs::file_status status = fs::status(path, error);
        if (error || !fs::exists(status)) throw FileError(operand, "no such file or folder");
        if (!fs::is_directory(status)) {
            files.push_back(path);
            continue;
        }
        std::vector<fs::path> found;
        // A failed increment ends the walk just as a finished one does, so the error is tested
        // again after the loop; otherwise half a folder would pass for the whole.
        for (fs::recursive_directory_iterator it(path, error), end; !error && it != end;
             it.increment(error)) {
            if (it->is_regular_file() && HasExtension(it->path(), extensions)) {
                found.push_back(it->path());
            }
        }
        if (error) throw FileError(operand, "cannot read the folder: " + error.message());
        // Directory iteration has no set order; sorting makes the batch the same on every run.
        std::sort(found.begin(), found.end());
        files.insert(files.end(), found.begin(), found.end());
    }
    return files;
}

bool LooksLikeEventFileName(const fs::path& path) {
    const std::string extension = path.extension().string();
    if (extension.size() != 4) return false;
    if (!std::all_of(extension.begin() + 1, extension.end(),
                     [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; })) {
        return false;
    }
    const std::string name = Upper(path.filename().string());
    // These names and extensions pass the three-letter test above, so they are ruled out one by
    // one.
    return name != "TALO.OPT" && name != "TALO.STA" && name != "TALO.LOG" && name != "TALO.SKL" &&
           name != "$QUAKES.BAT" && Upper(extension) != ".PNG" && Upper(extension) != ".SVG" &&
           Upper(extension) != ".PDF" && Upper(extension) != ".SAC" && Upper(extension) != ".CSV";
}

Progress::Progress(std::string verb, std::size_t total)
    : verb_(std::move(verb)),
      total_(total),
      onTerminal_(isatty(STDERR_FILENO) == 1),
      start_(std::chrono::steady_clock::now()),
      lastShown_(start_) {}

Progress::~Progress() {
    if (shown_) std::fputs("\r\033[K", stderr);
}

void Progress::Done(std::size_t count) {
    if (!onTerminal_ || total_ < 2) return;
    const auto now = std::chrono::steady_clock::now();
    // Nothing shows in the first 500 ms; after the first line, rewrites are at least 100 ms apart.
    // A skipped count is not made up for later.
    if (now - start_ < kQuietMoment || (shown_ && now - lastShown_ < kRewriteEvery)) return;
    std::fprintf(stderr, "\rtalofile %s: %zu of %zu files", verb_.c_str(), count, total_);
    std::fflush(stderr);
    shown_ = true;
    lastShown_ = now;
}

}  // namespace talofile
