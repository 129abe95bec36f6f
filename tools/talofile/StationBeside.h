#pragma once
// The station's own files beside its event files, as the station keeps them
// (its event files in a folder below its options): its options file,
// TALO.OPT, and its station metadata file, TALO.STA, in the event files'
// folder or one folder up, in any letter case. talofile takes from them what
// event files do not hold: the codes, the rate of the channels, the
// half-buffers' size, the coordinates and the response.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/eventformat/EventFormat.h"
#include "common/stationmeta/StationMetadata.h"
#include "common/stationmeta/StationXml.h"

namespace talofile {

// An options file's entries: "Keyword = value" (two blanks end the value,
// what follows is a remark; "*" starts a comment line), by keyword in upper
// case; the last of a keyword given twice.
struct StationOptions {
    std::filesystem::path path;
    std::map<std::string, std::string> values;

    std::optional<std::string> Text(std::string_view keyword) const;
    std::optional<double> Number(std::string_view keyword) const;
};

// TALO.OPT in `folder`; nothing when there is none.
std::optional<StationOptions> OptionsIn(const std::filesystem::path& folder);
// TALO.OPT beside `file` or one folder up; nothing when neither holds one.
std::optional<StationOptions> OptionsBeside(const std::filesystem::path& file);

// The metadata file beside `file` or one folder up, read; nothing when
// neither holds one. A file that breaks its rules raises a FileError naming
// the file, the line and what is wrong.
std::optional<stationmeta::StationMetadata> MetadataBeside(const std::filesystem::path& file);

// The station's files beside the event files of one command, each folder
// looked in once: a folder of a thousand event files has its TALO.OPT and
// TALO.STA found and read once, not once a file. A metadata file that breaks
// its rules raises its FileError for every file beside it.
class StationFilesBeside {
  public:
    // OptionsBeside and MetadataBeside of `file`, kept for its folder.
    const std::optional<StationOptions>& Options(const std::filesystem::path& file);
    const std::optional<stationmeta::StationMetadata>& Metadata(const std::filesystem::path& file);

  private:
    // By the event file's folder, made absolute.
    std::map<std::filesystem::path, std::optional<StationOptions>> options_;
    std::map<std::filesystem::path, std::optional<stationmeta::StationMetadata>> metadata_;
};

// The seismometer (0 to 2) whose orientation in the options begins with
// `orientation`, the event file's orientation letter; nothing without options
// or such a seismometer.
std::optional<int> SeismometerOf(const StationOptions* options, char orientation);

// The seismometer (0 to 2) of an event file: the options' seismometer of its
// orientation, else, without the options, the metadata's whose channel code
// ends in the file's component; nothing when neither tells.
std::optional<int> SeismometerOfFile(const StationOptions* options,
                                     const stationmeta::StationMetadata* metadata,
                                     const eventformat::EventHeader& header);

// The option facts StationXML takes from the options file (none: zero).
stationmeta::OptionFacts FactsOf(const StationOptions* options);

}  // namespace talofile
