// talofile info: the header of each event file in words a person reads, and
// whether the file is sound; --json for scripts.

#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/eventexport/EventFiles.h"
#include "common/json/Json.h"
#include "tools/talofile/Batch.h"
#include "tools/talofile/Info.h"
#include "tools/talofile/Subcommands.h"

namespace talofile {

namespace {

constexpr std::string_view kHelp =
    "Usage: talofile info [--json] FILE|FOLDER...\n"
    "Tells the header of each event file in words, and whether the file is sound: its\n"
    "image mark and header mark, its size against its image length and its recorded\n"
    "end. A folder stands for the event files in it and below it.\n\n"
    "  --json   one JSON array for scripts: each file's header words by name, the\n"
    "           values worked out from them, and its problems\n\n"
    "Exit status: 0 when every file is a sound event file, 1 otherwise.\n";

std::string Fixed(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

}  // namespace

void PrintWords(std::ostream& out, const std::string& file, const eventformat::EventImage& image,
                const std::vector<std::string>& problems) {
    const eventformat::EventHeader& h = image.header;
    out << file << '\n';
    auto line = [&](std::string_view label, const std::string& value) {
        std::string padded(label);
        padded.resize(22, ' ');
        out << "  " << padded << value << '\n';
    };
    line("format", std::string(h.NewFormat() ? "new" : "old") + " (FileFormatCode " +
                       std::to_string(h.FileFormatCode) + ")");
    line("date", eventexport::DateText(h));
    line("start", eventexport::StartTimeText(h) + " (the first point)");
    line("end", eventexport::EndTimeText(h));
    line("recorded points",
         std::to_string(h.PointCount()) + " (RecordedEnd " + std::to_string(h.RecordedEnd) + ")");
    line("null", std::to_string(h.AdcValueAtZeroVolts) + " counts");
    line("minimum", std::to_string(h.SeismometerMinimum) + " counts");
    line("maximum", std::to_string(h.SeismometerMaximum) + " counts");
    if (h.NewFormat()) {
        line("converter", "type " + std::to_string(h.AnalogToDigitalConverterType) + ", " +
                              std::to_string(h.AdcValueAtMinVolts) + " to " +
                              std::to_string(h.AdcValueAtMaxVolts) + " counts");
        line("conversions per point", std::to_string(h.SamplesPerDataPoint));
    } else {
        line("converter", "not recorded (old format)");
    }
    line("orientation", eventexport::OrientationText(h));
    line("latitude", Fixed(h.Latitude(), 3) + " degree");
    line("longitude", Fixed(h.Longitude(), 3) + " degree");
    if (h.NewFormat()) line("magnitude correction", Fixed(h.MagnitudeCorrection(), 4));
    line("station", h.StationName.empty() ? "(none)" : h.StationName);
    if (problems.empty()) {
        line("sound", "yes");
    } else {
        line("sound", "no");
        for (const std::string& problem : problems) out << "    - " << problem << '\n';
    }
}

std::string JsonOf(const std::string& file, const eventformat::EventImage& image,
                   const std::vector<std::string>& problems) {
    using common::StationText;
    const eventformat::EventHeader& h = image.header;
    boost::json::object json;
    json["file"] = StationText(file);
    json["bytes"] = static_cast<std::uint64_t>(image.fileBytes);
    json["imageLength"] = image.imageLength;
    boost::json::object& header = json["header"].emplace_object();
    for (const eventformat::HeaderField& field : eventformat::kHeaderFields) {
        if (field.newFormatOnly && !h.NewFormat()) continue;
        const std::string_view name = eventformat::UniqueName(field);
        if (field.value == nullptr) {
            header[name] = StationText(h.StationName);
        } else {
            header[name] = h.*field.value;
        }
    }
    json["format"] = h.NewFormat() ? "new" : "old";
    json["date"] = eventexport::DateText(h);
    json["start"] = eventexport::StartTimeText(h);
    json["end"] = eventexport::EndTimeText(h);
    json["points"] = h.PointCount();
    json["orientation"] = eventexport::OrientationText(h);
    // The degrees and the correction as the words tell them: 3 and 4 decimals.
    json["latitude"] = common::FixedNumber(h.Latitude(), 3);
    json["longitude"] = common::FixedNumber(h.Longitude(), 3);
    if (h.NewFormat()) {
        json["magnitudeCorrection"] = common::FixedNumber(h.MagnitudeCorrection(), 4);
    }
    json["sound"] = problems.empty();
    boost::json::array& told = json["problems"].emplace_array();
    for (const std::string& problem : problems) told.push_back(StationText(problem));
    return common::JsonText(json);
}

namespace {

int Run(Arguments& arguments) {
    const bool json = arguments.Flag("json");
    const std::vector<std::string> operands = arguments.Operands();
    if (operands.empty()) throw UsageError("name at least one event file or folder");
    // Each operand in its turn: a folder's event files, or what is wrong with it.
    struct Input {
        std::filesystem::path file;
        std::string error;
    };
    std::vector<Input> inputs;
    for (const std::string& operand : operands) {
        try {
            const bool folder = std::filesystem::is_directory(operand);
            for (const auto& file : ExpandInputs({operand}, {})) {
                if (!folder || LooksLikeEventFileName(file)) inputs.push_back({file, {}});
            }
        } catch (const FileError& error) {
            inputs.push_back({{}, error.what()});
        }
    }
    int status = kExitSuccess;
    Progress progress("info", inputs.size());
    std::vector<std::string> entries;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        try {
            if (!inputs[i].error.empty()) throw std::runtime_error(inputs[i].error);
            const std::string name = inputs[i].file.string();
            const eventformat::EventImage image = eventexport::ReadEvent(inputs[i].file);
            const std::vector<std::string> problems = eventformat::Problems(image);
            if (!problems.empty()) status = kExitFileFailed;
            if (json) {
                entries.push_back(JsonOf(name, image, problems));
            } else {
                PrintWords(std::cout, name, image, problems);
            }
        } catch (const std::runtime_error& error) {
            std::cerr << "talofile info: " << error.what() << '\n';
            status = kExitFileFailed;
        }
        progress.Done(i + 1);
    }
    // One array, each file's object on a line of its own, for scripts that read by line.
    if (json) {
        std::cout << "[";
        for (std::size_t i = 0; i < entries.size(); ++i) {
            std::cout << (i ? ",\n " : "") << entries[i];
        }
        std::cout << "]\n";
    }
    return status;
}

}  // namespace

const Subcommand kInfo = {"info", "the header of event files in words, and whether they are sound",
                          kHelp, Run};

}  // namespace talofile
