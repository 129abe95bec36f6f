/*
 * Finds the station metadata file and loads it into the context's feeds, ending the program if a
 * file that was named or found cannot be used. It needs OptionsFileName to be settled, since the
 * search starts in that file's folder.
 */
#include "talo/startup/StationMetadataFile.h"

#include "common/stationmeta/StationMetadata.h"
#include "platform/Notices.h"
#include "platform/ProgramEnd.h"
#include "talo/state/Talo.h"

namespace talo::startup {

namespace fs = std::filesystem;

// A non-empty setting is returned unchecked; its existence is tested by ReadStationMetadata. An
// empty folder, as for a bare file name, is searched as the current directory.
std::optional<fs::path> MetadataFilePath(const std::string& setting,
                                         const fs::path& optionsFolder) {
    if (!setting.empty()) return fs::path(setting);
    return stationmeta::FindMetadataFile(optionsFolder.empty() ? fs::path(".") : optionsFolder);
}

void ReadStationMetadata(Talo& talo) {
    // The options file's folder on this machine, as the options were read from it.
    const fs::path options = talo.machine.GetFiles().Resolve(talo.settings.OptionsFileName);
    const std::optional<fs::path> file =
        MetadataFilePath(talo.feeds.metadataFile, options.parent_path());
    if (!file) return;
    // With an error code the test returns false instead of throwing, so an unreachable path gets
    // the same message.
    std::error_code error;
    if (!talo.feeds.metadataFile.empty() && !fs::is_regular_file(*file, error)) {
        platform::EndProgram(platform::kExitBadSetting,
                             "TALO_METADATA is \"" + talo.feeds.metadataFile +
                                 "\": no such file; name the station metadata file (TALO.STA), "
                                 "or leave TALO_METADATA unset.");
    }
    try {
        talo.feeds.metadata = stationmeta::ReadStationMetadataFile(*file);
    } catch (const stationmeta::MetadataError& refused) {
        platform::EndProgram(platform::kExitBadSetting, refused.what());
    }
    platform::Notice("station metadata from " + file->string());
}

}  // namespace talo::startup
