#pragma once
// Output files are written whole or not at all: the bytes go to a new file
// beside the name and are renamed onto it; a failure removes the new file and
// leaves whatever stood under the name before.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace talofile {

// Raises FileError naming the file and the host's reason.
void WriteWhole(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
void WriteWhole(const std::filesystem::path& path, std::string_view text);

// The folder for output files: `folder` made when missing (a FileError when
// it cannot be made or is no folder).
void MakeOutputFolder(const std::filesystem::path& folder);

}  // namespace talofile
