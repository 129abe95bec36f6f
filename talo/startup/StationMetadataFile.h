#pragma once
// The station metadata file read at start-up, once the options file is
// known: TALO_METADATA names it, else it is TALO.STA (any letter case)
// beside the options file, and without either the station has none (its
// codes as before: network XX, the StationID, no location).

#include <filesystem>
#include <optional>
#include <string>

namespace talo {
struct Talo;
}

namespace talo::startup {

// The file the station reads: TALO_METADATA's, else TALO.STA in
// `optionsFolder`; nothing when neither is there.
std::optional<std::filesystem::path> MetadataFilePath(const std::string& setting,
                                                      const std::filesystem::path& optionsFolder);

// Reads it into talo.feeds.metadata. A file that cannot be read or breaks
// its rules ends the program with status 2 and one line naming the file,
// the line and what is wrong; a TALO_METADATA that names no file as well.
void ReadStationMetadata(Talo& talo);

}  // namespace talo::startup
