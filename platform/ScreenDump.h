#pragma once
// The screen dump of TALO_SCREEN_DUMP: what the screen shows when the program
// ends, for tests and scripts. The text grid goes to the dump's path (25
// lines, trailing blanks dropped); on a machine with graphics the 640 by 200
// picture goes beside it as PNG (path + ".png"), black background, white
// foreground: the picture a window shows, in either mode.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "platform/DisplayState.h"
#include "platform/Picture.h"

namespace platform {

// The picture as an 8-bit grayscale PNG: colour 0 is 0 (black), the
// foreground 255 (white).
std::vector<std::uint8_t> EncodePicturePng(const Picture& picture);

// Writes the dump of `screen`: the text to `path`, and with `picture` the
// picture to path + ".png"; without it a picture left there by an earlier run
// is removed, so that the files tell how this run ended. Each file is written beside its
// name and renamed into place, so it never stands half-written. Raises
// std::runtime_error saying which file failed and why.
void WriteScreenDump(const DisplayState& screen, const std::filesystem::path& path, bool picture);

// Replaces the file at `path` by `bytes`, written to a new file in the same
// folder and renamed onto the name. Raises std::runtime_error on failure.
void ReplaceFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace platform
