/*
 * Checks the files a screen dump leaves: the text at the given path and, when asked for, a picture
 * beside it with ".png" added to the name. The tests fill a DisplayState, pass it to
 * WriteScreenDump and read the results back, the picture through libpng. They also fix how files
 * already there are treated and what a failure tells the user.
 */
#include "platform/ScreenDump.h"

#include <png.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include "TemporaryFolder.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Decodes a PNG file to 8-bit gray pixels; fails the test when it cannot.
std::vector<std::uint8_t> DecodeGray(const fs::path& path, png_uint_32& width,
                                     png_uint_32& height) {
    png_image image{};
    // libpng refuses the structure unless the version is set before the first call.
    image.version = PNG_IMAGE_VERSION;
    EXPECT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
    // Reading the header has set the format to the file's own. Gray must be asked for before the
    // size is computed, since it decides the bytes per pixel: here one.
    image.format = PNG_FORMAT_GRAY;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    EXPECT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) << image.message;
    width = image.width;
    height = image.height;
    return pixels;
}

TEST(ScreenDump, GraphicsScreenGivesTextAndAPictureOfItsPixels) {
    test_support::TemporaryFolder folder;
    const fs::path dump = folder.Path() / "screen.txt";
    DisplayState screen;
    screen.SetMode(DisplayMode::kGraphics);
    screen.Pixels().Rectangle(210, 20, 635, 109, true);
    screen.Locate(1, 28);
    screen.Print("Taloscope V6.1f");
    WriteScreenDump(screen, dump, true);

    EXPECT_EQ(test_support::ReadFile(dump), screen.Dump());
    png_uint_32 width = 0, height = 0;
    const auto pixels = DecodeGray(fs::path(dump.string() + ".png"), width, height);
    ASSERT_EQ(width, 640u);
    ASSERT_EQ(height, 200u);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 640; ++x) {
            // The rows follow each other without padding, so pixel (210, 20) is byte 20 * 640 +
            // 210 = 13010.
            ASSERT_EQ(pixels[static_cast<std::size_t>(y * 640 + x)],
                      screen.Pixels().Pixel(x, y) ? 255 : 0)
                << x << "," << y;
        }
    }
    // Only the two files stand in the folder: no temporary file is left.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 2);
}

TEST(ScreenDump, WithoutGraphicsAnOlderPictureIsRemoved) {
    test_support::TemporaryFolder folder;
    const fs::path dump = folder.Path() / "screen.txt";
    // Left in place, this picture would seem to belong to the new text.
    folder.Write("screen.txt.png", "an older run's picture");
    DisplayState screen;
    screen.Print("text only");
    WriteScreenDump(screen, dump, false);
    // Nine characters and the line end make the ten compared.
    EXPECT_EQ(test_support::ReadFile(dump).substr(0, 10), "text only\n");
    EXPECT_FALSE(fs::exists(folder.Path() / "screen.txt.png"));
}

TEST(ScreenDump, ReplacesALinkInsteadOfWritingThroughIt) {
    test_support::TemporaryFolder folder;
    folder.Write("target.txt", "keep me");
    // Opening the path for writing would follow the link and overwrite target.txt.
    fs::create_symlink(folder.Path() / "target.txt", folder.Path() / "screen.txt");
    DisplayState screen;
    WriteScreenDump(screen, folder.Path() / "screen.txt", false);
    EXPECT_EQ(folder.Read("target.txt"), "keep me");
    EXPECT_FALSE(fs::is_symlink(folder.Path() / "screen.txt"));
    EXPECT_EQ(folder.Read("screen.txt"), screen.Dump());
}

TEST(ScreenDump, AMissingFolderIsReportedByName) {
    DisplayState screen;
    try {
        WriteScreenDump(screen, "/nonexistent/screen.txt", true);
        ADD_FAILURE() << "writing into a missing folder must fail";
    } catch (const std::runtime_error& error) {
        const std::string message = error.what();
        // The message must name both the path and the setting it came from, so that the user knows
        // what to change.
        EXPECT_NE(message.find("/nonexistent/screen.txt"), std::string::npos) << message;
        EXPECT_NE(message.find("TALO_SCREEN_DUMP"), std::string::npos) << message;
    }
}

}  // namespace
}  // namespace platform
