// talofile stationxml: the station's StationXML 1.2 from its metadata file,
// as the station's FDSN station service writes it.

#include <chrono>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "common/eventexport/ArchiveTiming.h"
#include "common/eventexport/ExportTrace.h"
#include "common/stationmeta/StationXml.h"
#include "tools/talofile/OutputFile.h"
#include "tools/talofile/StationBeside.h"
#include "tools/talofile/Subcommands.h"

namespace talofile {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHelp =
    "Usage: talofile stationxml [OPTIONS] FOLDER|TALO.STA\n"
    "Writes the station's StationXML 1.2 (FDSN) to standard output: its network,\n"
    "station and channels with their responses, from the station metadata file\n"
    "TALO.STA (the file named, or the one in the folder) and the options file\n"
    "TALO.OPT beside it, as the station's /fdsnws/station/1/query writes it.\n"
    "\n"
    "  --archive FOLDER   the station's archive (TALO_ARCHIVE): the epochs start on\n"
    "                     its first day, and the channels' rates are its records'\n"
    "  --rate HZ          the points a second of each seismometer, when no archive\n"
    "                     tells it (the station's TALO_RATE over its seismometers and\n"
    "                     SamplesPerDataPoint)\n"
    "  --level NAME       network, station, channel or response (default response)\n"
    "  --out FILE         write it to FILE instead (whole or not at all)\n"
    "\n"
    "A channel code the metadata file does not give is worked out from the rate\n"
    "and the orientation, as the station does; without a rate it is refused.\n"
    "\n"
    "Exit status: 0 when the document was written, 1 when a file failed (a bad\n"
    "metadata file is one line naming the file, the line and what is wrong), 2\n"
    "for a command line that is wrong.\n";

constexpr const char* kAddressKeys[] = {"FirstSeismometerAddress", "SecondSeismometerAddress",
                                        "ThirdSeismometerAddress"};
constexpr const char* kOrientationKeys[] = {
    "FirstSeismometerOrientation", "SecondSeismometerOrientation", "ThirdSeismometerOrientation"};

std::optional<stationmeta::Level> LevelNamed(const std::string& name) {
    if (name == "network") return stationmeta::Level::kNetwork;
    if (name == "station") return stationmeta::Level::kStation;
    if (name == "channel") return stationmeta::Level::kChannel;
    if (name == "response") return stationmeta::Level::kResponse;
    return std::nullopt;
}

// The seismometers the station records: the first, and the second and
// third where the options give them an address (0: none); without the
// options, those the metadata file has a section for.
std::vector<int> Seismometers(const StationOptions* options,
                              const stationmeta::StationMetadata& metadata) {
    std::vector<int> seismometers;
    for (int s = 0; s < stationmeta::kSeismometers; ++s) {
        bool recorded = false;
        if (options != nullptr) {
            const std::optional<std::string> address = options->Text(kAddressKeys[s]);
            recorded = s == 0 || (address && !address->empty() && *address != "0");
        } else {
            recorded = metadata.seismometers[static_cast<std::size_t>(s)].given;
        }
        if (recorded) seismometers.push_back(s);
    }
    return seismometers;
}

int Run(Arguments& arguments) {
    const std::optional<std::string> archiveText = arguments.Value("archive");
    const std::optional<double> rate = arguments.Number("rate");
    const std::optional<std::string> levelName = arguments.Value("level");
    const std::optional<std::string> out = arguments.Value("out");
    const std::vector<std::string> operands = arguments.Operands();
    if (operands.size() != 1) {
        throw UsageError("name the folder of the station metadata file TALO.STA, or the file");
    }
    if (rate && !(*rate > 0 && *rate <= 1e6)) {
        throw UsageError("--rate needs a rate in Hz above 0 (up to 1000000)");
    }
    const stationmeta::Level level =
        levelName ? LevelNamed(*levelName).value_or(stationmeta::Level::kResponse)
                  : stationmeta::Level::kResponse;
    if (levelName && !LevelNamed(*levelName)) {
        throw UsageError("--level is network, station, channel or response, not \"" + *levelName +
                         "\"");
    }
    std::optional<fs::path> archive;
    if (archiveText) {
        archive = fs::path(*archiveText);
        std::error_code error;
        if (!fs::is_directory(*archive, error)) {
            throw UsageError("--archive " + *archiveText +
                             " is no folder; name the station's archive (its TALO_ARCHIVE)");
        }
    }

    std::error_code error;
    const fs::path operand(operands.front());
    fs::path file = operand;
    if (fs::is_directory(operand, error)) {
        const std::optional<fs::path> found = stationmeta::FindMetadataFile(operand);
        if (!found) throw FileError(operand.string(), "holds no station metadata file TALO.STA");
        file = *found;
    }
    stationmeta::StationMetadata metadata;
    try {
        metadata = stationmeta::ReadStationMetadataFile(file);
    } catch (const stationmeta::MetadataError& refused) {
        const std::string what = refused.what();
        const std::size_t colon = what.find(": ", file.string().size());
        throw FileError(what.substr(0, colon), what.substr(colon + 2));
    }
    const std::optional<StationOptions> options = OptionsIn(fs::absolute(file).parent_path());
    const StationOptions* optionsOf = options ? &*options : nullptr;
    const std::string stationId = options ? options->Text("StationID").value_or("") : "";
    const stationmeta::OptionFacts facts = FactsOf(optionsOf);
    const miniseed::StreamCodes codes = stationmeta::StreamCodesOf(
        &metadata, std::nullopt, stationId.empty() ? facts.stationName : stationId);

    std::vector<stationmeta::RecordedChannel> channels;
    for (const int s : Seismometers(optionsOf, metadata)) {
        stationmeta::RecordedChannel channel;
        channel.seismometer = s;
        channel.orientation = options ? options->Text(kOrientationKeys[s]).value_or("") : "";
        channel.rate_hz = rate;
        const std::optional<std::string> given = stationmeta::ChannelCodeOf(&metadata, s);
        if (given) {
            channel.code = *given;
            if (!channel.rate_hz && archive) {
                channel.rate_hz = eventexport::ArchiveRate(*archive, codes, channel.code);
            }
        } else {
            if (!channel.rate_hz) {
                throw FileError(file.string(),
                                "[seismometer " + std::to_string(s + 1) +
                                    "] gives no channel, and without --rate its "
                                    "band code is not known; give channel or --rate");
            }
            channel.code = miniseed::ChannelCode(*channel.rate_hz, channel.orientation, s);
        }
        channels.push_back(channel);
    }
    std::optional<std::int64_t> start_s;
    if (archive) start_s = eventexport::FirstArchiveDay_s(*archive, codes);
    if (!start_s && metadata.start) {
        int year = 0, month = 0, day = 0;
        std::sscanf(metadata.start->c_str(), "%4d-%2d-%2d", &year, &month, &day);
        start_s = eventexport::DaysFromCivil(year, month, day) * 86400;
    }
    const stationmeta::StationDescription station =
        stationmeta::Describe(&metadata, codes, channels, facts, start_s);
    const std::int64_t now_s = std::chrono::duration_cast<std::chrono::seconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count();
    const std::string xml = stationmeta::StationXml({station}, level, now_s);
    if (out) {
        WriteWhole(fs::path(*out), xml);
    } else {
        std::cout << xml;
    }
    return kExitSuccess;
}

}  // namespace

const Subcommand kStationXml = {"stationxml", "write the station's StationXML from TALO.STA", kHelp,
                                Run};

}  // namespace talofile
