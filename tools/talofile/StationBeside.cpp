#include "tools/talofile/StationBeside.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>

#include "common/eventexport/ExportTrace.h"
#include "common/fileerror/FileError.h"
#include "common/stationmeta/StationXml.h"

namespace talofile {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMostOptionLines = 2000;
constexpr const char* kOrientationKeys[] = {
    "FIRSTSEISMOMETERORIENTATION", "SECONDSEISMOMETERORIENTATION", "THIRDSEISMOMETERORIENTATION"};

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string Trimmed(std::string text) {
    text.erase(0, text.find_first_not_of(" \t\r"));
    text.erase(text.find_last_not_of(" \t\r") + 1);
    return text;
}

// The two folders the station's files stand in: the file's and the one above.
template <typename Found>
auto Beside(const fs::path& file, Found find) -> decltype(find(fs::path())) {
    fs::path folder = fs::absolute(file).parent_path();
    for (int up = 0; up < 2 && !folder.empty(); ++up, folder = folder.parent_path()) {
        if (auto found = find(folder)) return found;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> StationOptions::Text(std::string_view keyword) const {
    const auto it = values.find(Upper(std::string(keyword)));
    if (it == values.end()) return std::nullopt;
    return it->second;
}

std::optional<double> StationOptions::Number(std::string_view keyword) const {
    const std::optional<std::string> text = Text(keyword);
    if (!text || text->empty()) return std::nullopt;
    double number = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), number);
    if (error != std::errc() || !std::isfinite(number)) return std::nullopt;
    return number;
}

std::optional<StationOptions> OptionsIn(const fs::path& folder) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (Upper(it->path().filename().string()) != "TALO.OPT") continue;
        StationOptions options;
        options.path = it->path();
        std::ifstream in(it->path());
        std::string line;
        for (std::size_t n = 0; n < kMostOptionLines && std::getline(in, line); ++n) {
            if (!line.empty() && line.front() == '*') continue;
            const std::size_t equals = line.find('=');
            if (equals == std::string::npos) continue;
            std::string value = line.substr(equals + 1);
            value.erase(0, value.find_first_not_of(" \t"));
            // Two blanks end the value; a remark follows them.
            value = Trimmed(value.substr(0, value.find("  ")));
            options.values[Upper(Trimmed(line.substr(0, equals)))] = value;
        }
        return options;
    }
    return std::nullopt;
}

std::optional<StationOptions> OptionsBeside(const fs::path& file) {
    return Beside(file, OptionsIn);
}

std::optional<stationmeta::StationMetadata> MetadataBeside(const fs::path& file) {
    const std::optional<fs::path> found = Beside(file, stationmeta::FindMetadataFile);
    if (!found) return std::nullopt;
    try {
        return stationmeta::ReadStationMetadataFile(*found);
    } catch (const stationmeta::MetadataError& refused) {
        // "FILE, line N: WHAT" stays as it is, a file's one-line error.
        const std::string what = refused.what();
        const std::size_t colon = what.find(": ", found->string().size());
        throw common::FileError(what.substr(0, colon), what.substr(colon + 2));
    }
}

const std::optional<StationOptions>& StationFilesBeside::Options(const fs::path& file) {
    const fs::path folder = fs::absolute(file).parent_path();
    auto it = options_.find(folder);
    if (it == options_.end()) it = options_.emplace(folder, OptionsBeside(file)).first;
    return it->second;
}

const std::optional<stationmeta::StationMetadata>& StationFilesBeside::Metadata(
    const fs::path& file) {
    const fs::path folder = fs::absolute(file).parent_path();
    auto it = metadata_.find(folder);
    if (it == metadata_.end()) it = metadata_.emplace(folder, MetadataBeside(file)).first;
    return it->second;
}

std::optional<int> SeismometerOf(const StationOptions* options, char orientation) {
    if (options == nullptr) return std::nullopt;
    for (int s = 0; s < stationmeta::kSeismometers; ++s) {
        const std::optional<std::string> text = options->Text(kOrientationKeys[s]);
        if (text && !text->empty() &&
            std::toupper(static_cast<unsigned char>(text->front())) ==
                std::toupper(static_cast<unsigned char>(orientation))) {
            return s;
        }
    }
    return std::nullopt;
}

std::optional<int> SeismometerOfFile(const StationOptions* options,
                                     const stationmeta::StationMetadata* metadata,
                                     const eventformat::EventHeader& header) {
    const std::optional<int> seismometer =
        SeismometerOf(options, static_cast<char>(header.OrientationCode));
    if (seismometer || metadata == nullptr) return seismometer;
    const char component = eventexport::ComponentCode(header.OrientationCode);
    for (int s = 0; s < stationmeta::kSeismometers; ++s) {
        const std::string& code = metadata->seismometers[static_cast<std::size_t>(s)].channel;
        if (!code.empty() && code.back() == component) return s;
    }
    return std::nullopt;
}

stationmeta::OptionFacts FactsOf(const StationOptions* options) {
    stationmeta::OptionFacts facts;
    if (options == nullptr) return facts;
    facts.stationName = options->Text("StationName").value_or("");
    facts.latitude_deg = options->Number("RecordingLatitude").value_or(0);
    facts.longitude_deg = options->Number("RecordingLongitude").value_or(0);
    facts.adcMinCounts = static_cast<int>(options->Number("AdcValueAtMinVolts").value_or(0));
    facts.adcMaxCounts = static_cast<int>(options->Number("AdcValueAtMaxVolts").value_or(0));
    return facts;
}

}  // namespace talofile
