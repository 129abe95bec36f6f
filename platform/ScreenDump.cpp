/*
 * Saves the final screen as a text file and, when asked, a PNG beside it. WriteScreenDump replaces
 * the text first, then either removes an old picture or renders, encodes and replaces it. Both
 * files go through ReplaceFile, each on its own, so a failure at the picture leaves the new text
 * in place. Failures reach the caller as std::runtime_error.
 */
#include "platform/ScreenDump.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace platform {

namespace {

constexpr std::uint8_t kWhite = 255;

std::runtime_error Failure(const std::filesystem::path& path, const std::string& what, int error) {
    return std::runtime_error("The screen dump " + path.string() + " cannot be written (" + what +
                              ": " + std::strerror(error) +
                              "); check the folder TALO_SCREEN_DUMP names");
}

}  // namespace

std::vector<std::uint8_t> EncodePicturePng(const Picture& picture) {
    std::vector<std::uint8_t> gray(picture.pixels.size());
    for (std::size_t i = 0; i < gray.size(); ++i) gray[i] = picture.pixels[i] ? kWhite : 0;

    // The zeroed struct matters: libpng expects its opaque pointer null at the start. A row stride
    // of 0 in the calls below means packed rows, one byte per pixel, so gray must hold width times
    // height bytes.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = Picture::kWidth;
    image.height = Picture::kHeight;
    image.format = PNG_FORMAT_GRAY;
    png_alloc_size_t size = 0;
    // The first call measures, the second writes.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, gray.data(), 0, nullptr)) {
        throw std::runtime_error(std::string("the screen picture cannot be encoded as PNG: ") +
                                 image.message);
    }
    std::vector<std::uint8_t> png(size);
    if (!png_image_write_to_memory(&image, png.data(), &size, 0, gray.data(), 0, nullptr)) {
        throw std::runtime_error(std::string("the screen picture cannot be encoded as PNG: ") +
                                 image.message);
    }
    png.resize(size);
    return png;
}

void ReplaceFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    // A name of its own beside the file; O_EXCL never writes through anything
    // that stands there already.
    std::filesystem::path temporary;
    int file = -1;
    // A name already taken moves on to the next number, up to attempt 100; another error, such as
    // a missing folder, throws at once.
    for (int attempt = 0; file < 0; ++attempt) {
        temporary = path;
        temporary += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        file = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (file < 0 && (errno != EEXIST || attempt >= 100)) throw Failure(path, "create", errno);
    }
    // write may take fewer bytes than offered, so the loop goes on from where it stopped. Empty
    // input skips it and yields an empty file.
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(file, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            // Saved first, since close and unlink may overwrite errno.
            const int error = errno;
            ::close(file);
            ::unlink(temporary.c_str());
            throw Failure(path, "write", error);
        }
        written += static_cast<std::size_t>(count);
    }
    // Some file systems report a failed write only at close, so the old file is not replaced until
    // close has succeeded.
    if (::close(file) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        throw Failure(path, "write", error);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        throw Failure(path, "rename", error);
    }
}

void WriteScreenDump(const DisplayState& screen, const std::filesystem::path& path, bool picture) {
    const std::string text = screen.Dump();
    ReplaceFile(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    // The suffix is added to the whole name, not swapped for the extension: "dump.txt" gives
    // "dump.txt.png".
    std::filesystem::path picturePath = path;
    picturePath += ".png";
    if (!picture) {
        // With an error code remove does not throw for a failed removal, and a picture that never
        // existed is no error.
        std::error_code ignored;
        std::filesystem::remove(picturePath, ignored);
        return;
    }
    auto pixels = std::make_unique<Picture>();  // 128 KB: not on the stack
    RenderPicture(screen, *pixels);
    ReplaceFile(picturePath, EncodePicturePng(*pixels));
}

}  // namespace platform
