/*
 * Puts output bytes on disk through a temporary file with a random suffix in the target's own
 * folder, so that the final rename stays within one file system and replaces the old file in one
 * step. The text overload only views its characters as bytes and hands them on.
 */
#include "tools/talofile/OutputFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>

#include "tools/talofile/Cli.h"

namespace talofile {

namespace fs = std::filesystem;

void WriteWhole(const fs::path& path, std::span<const std::uint8_t> bytes) {
    static std::mt19937 random{std::random_device{}()};
    const std::string name = path.string();
    fs::path temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = fs::path(name + ".part-" + std::to_string(random() % 1000000));
        // O_EXCL makes the call fail when the name is taken, so a file that already stands there
        // is not overwritten; only that failure draws a new number, up to 16 times.
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) throw FileError(name, std::string("cannot be written: ") + std::strerror(errno));
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.data() + written, bytes.size() - written);
        // A signal before any byte was written is no failure, so the same piece is tried again; a
        // short write just moves `written` on.
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;
        written += static_cast<std::size_t>(put);
    }
    const int writeError = written == bytes.size() ? 0 : errno;
    const bool closed = ::close(fd) == 0;
    if (writeError != 0 || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
        // The reason is kept before unlink runs, since unlink may change errno.
        const int error = writeError != 0 ? writeError : errno;
        ::unlink(temporary.c_str());
        throw FileError(name, std::string("cannot be written: ") + std::strerror(error));
    }
}

void WriteWhole(const fs::path& path, std::string_view text) {
    WriteWhole(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void MakeOutputFolder(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error || !fs::is_directory(folder)) {
        throw FileError(folder.string(), "cannot be made a folder for the output: " +
                                             (error ? error.message() : "it is no folder"));
    }
}

}  // namespace talofile
