// talofile info: the header of each event file in words a person reads, and
// whether the file is sound; --json for scripts.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/eventexport/EventFiles.h"
#include "common/eventexport/ExportTrace.h"
#include "common/json/Json.h"
#include "tools/talofile/Batch.h"
#include "tools/talofile/Info.h"
#include "tools/talofile/StationBeside.h"
#include "tools/talofile/Subcommands.h"

namespace talofile {

namespace {

constexpr std::string_view kHelp =
    "Usage: talofile info [--json] FILE|FOLDER...\n"
    "Tells the header of each event file in words, and whether the file is sound: its\n"
    "image mark and header mark, its size against its image length and its recorded\n"
    "end. A folder stands for the event files in it and below it. Then the summary of\n"
    "a sound file: its onset (STA/LTA and AIC), the peak in counts and, with TALO.STA\n"
    "beside it or one folder up, in m/s, and the duration above the noise, at the rate\n"
    "its header's start and end give, the times to the header's whole second.\n\n"
    "  --json   one JSON array for scripts: each file's header words by name, the\n"
    "           values worked out from them, its problems and its summary\n\n"
    "Exit status: 0 when every file is a sound event file, 1 otherwise.\n";

// A text longer than the buffer is cut by snprintf, not written past its end.
std::string Fixed(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string Significant(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", value);
    return text;
}

// "14:37:12.34": the header's start time of day and `seconds` after it.
std::string TimeOfDayText(const std::string& start, double seconds) {
    // The zeros stand for any part sscanf cannot read, so a malformed start counts from midnight.
    int hour = 0, minute = 0, second = 0;
    std::sscanf(start.c_str(), "%d:%d:%d", &hour, &minute, &second);
    // Rounds to hundredths once, before splitting, so that the carry runs through: 14:37:59 and
    // 0.996 s give 5268000 hundredths, told as 14:38:00.00. Rounding the seconds alone could print
    // 60.00.
    const auto hundredths = static_cast<long long>(
        std::llround((hour * 3600.0 + minute * 60.0 + second + seconds) * 100));
    // An event that runs past midnight wraps to the next day's clock: 23:59:59 and 2 s give
    // 00:00:01.00.
    const long long day = hundredths % (86'400 * 100);
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%02lld", day / 360'000, day / 6000 % 60,
                  day / 100 % 60, day % 100);
    return text;
}

}  // namespace

// Fills either the summary or the reason there is none, and returns early in the second case. The
// start text is set first, so it is there in both. An unsound file is turned away before
// MakeTrace.
FileSummary SummaryOf(const std::string& file, const eventformat::EventImage& image,
                      std::optional<double> sensitivity, std::string noVelocity) {
    FileSummary told;
    told.start = eventexport::StartTimeText(image.header);
    // The reason is kept just when there is no sensitivity; PrintSummary tells it in place of the
    // peak velocity.
    told.noVelocity = sensitivity ? "" : std::move(noVelocity);
    if (!eventformat::Problems(image).empty()) {
        told.none = "the file is not sound";
        return told;
    }
    eventexport::Trace trace;
    try {
        // Empty options leave the rate to be worked out from the header, as no command line gives
        // one here.
        trace = eventexport::MakeTrace(file, image, {});
    } catch (const FileError& error) {
        // "FILE: WHAT" without the file, which the lines stand under.
        const std::string what = error.what();
        // The 2 is for the colon and the space: for "x.ABC: too short" the cut is at 7 and leaves
        // "too short". The minimum keeps the position within the text, as substr throws when it
        // starts past the end.
        told.none = what.substr(std::min(what.size(), file.size() + 2));
        return told;
    }
    told.rate_hz = trace.rate;
    told.first = eventsummary::FirstPointAt(trace.startSeconds);
    eventsummary::Recording recording;
    recording.name = std::filesystem::path(file).filename().string();
    recording.points = image.Points();
    recording.null = image.header.AdcValueAtZeroVolts;
    recording.rate_hz = trace.rate;
    recording.sensitivity = sensitivity;
    // The summary is made for a list of recordings; here the list is this one file, which is why
    // PrintSummary reads the first seismometer alone.
    told.summary = eventsummary::Summarize(std::span(&recording, 1));
    return told;
}

// Prints the lines that follow PrintWords in the same layout. Without a summary there is one line
// with the reason, and everything below may rely on a first seismometer.
void PrintSummary(std::ostream& out, const FileSummary& told) {
    auto line = [&](std::string_view label, const std::string& value) {
        std::string padded(label);
        // resize pads a short label to the column and would also cut one longer than 22
        // characters.
        padded.resize(22, ' ');
        out << "  " << padded << value << '\n';
    };
    if (!told.summary || told.summary->seismometers.empty()) {
        line("summary", "none: " + told.none);
        return;
    }
    const eventsummary::SeismometerSummary& s = told.summary->seismometers.front();
    line("rate", Significant(told.rate_hz) + " Hz (estimated from the header's start and end)");
    if (s.onset_s) {
        line("onset", Fixed(*s.onset_s, 2) + " s after the first point, " +
                          TimeOfDayText(told.start, *s.onset_s) +
                          " (from the header's whole second)");
        line("pick", "STA/LTA and AIC (STA/LTA " + Fixed(s.ratio, 1) + ")");
    } else {
        // The threshold is read from the picker's defaults, so the text stays right when they
        // change.
        const std::string on = Fixed(eventsummary::kDefaultPick.on, 1);
        line("onset", "none stands out (STA/LTA at most " + Fixed(s.ratio, 1) +
                          "; an onset needs " + on + ", and " + on +
                          " times the noise's energy after it)");
    }
    line("peak",
         std::to_string(s.peakCounts) + " counts from the null, at " + Fixed(s.peakAt_s, 2) + " s");
    line("peak velocity", s.peakVelocity_mps ? Significant(*s.peakVelocity_mps) + " m/s"
                                             : "none: " + told.noVelocity);
    // The duration belongs to the whole event, not to a seismometer, so it is read from the
    // summary itself. It is missing when no onset was found.
    const eventsummary::EventSummary& e = *told.summary;
    if (e.duration_s) {
        line("duration", Fixed(*e.duration_s, 2) + " s above the noise of " +
                             Fixed(s.noiseCounts, 1) + " counts RMS" +
                             (e.durationComplete ? "" : ", to the recording's end"));
    } else {
        line("duration", "none (no onset)");
    }
}

// Tells the header as it stands, sound or not, and lists the problems at the end, so a damaged
// file can still be looked into.
void PrintWords(std::ostream& out, const std::string& file, const eventformat::EventImage& image,
                const std::vector<std::string>& problems) {
    const eventformat::EventHeader& h = image.header;
    out << file << '\n';
    auto line = [&](std::string_view label, const std::string& value) {
        std::string padded(label);
        // The longest label, "conversions per point", has 21 characters and so keeps one space
        // before its value. A longer one needs a wider column here and in PrintSummary.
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
    // The old format does not record the converter's type and range, so those fields are told for
    // the new format alone.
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

// Builds one file's object: the raw header words under "header", then the values worked out from
// them, the problems and the summary. Scripts read these keys, so renaming one breaks them.
std::string JsonOf(const std::string& file, const eventformat::EventImage& image,
                   const std::vector<std::string>& problems, const FileSummary* summary) {
    using common::StationText;
    const eventformat::EventHeader& h = image.header;
    boost::json::object json;
    json["file"] = StationText(file);
    json["bytes"] = static_cast<std::uint64_t>(image.fileBytes);
    json["imageLength"] = image.imageLength;
    boost::json::object& header = json["header"].emplace_object();
    // Walks the format's own field table, so a field added there appears here by itself. A field
    // without a member pointer is the station name, the one text among the numbers; the others are
    // read through the pointer.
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
    // A null pointer leaves the key out altogether, while a summary that could not be made is
    // written as null. A reader can tell "not asked for" from "none".
    if (summary) {
        if (summary->summary) {
            json["summary"] = eventsummary::SummaryJson(*summary->summary, summary->first);
        } else {
            json["summary"] = nullptr;
        }
    }
    return common::JsonText(json);
}

namespace {

// The counts per m/s of an event file's seismometer, from TALO.STA beside it
// (as export finds it); none, with `why`, when it tells none. A TALO.STA that
// is refused costs only the velocity: the header's words are told.
std::optional<double> SensitivityOf(const std::filesystem::path& file,
                                    const eventformat::EventHeader& header,
                                    StationFilesBeside& beside, std::string& why) {
    // Pointers into what beside holds, used within this function alone; null stands for a file
    // that was not found.
    const stationmeta::StationMetadata* metadata = nullptr;
    const StationOptions* options = nullptr;
    try {
        if (const auto& found = beside.Metadata(file)) metadata = &*found;
        if (const auto& found = beside.Options(file)) options = &*found;
    } catch (const FileError& error) {
        why = std::string("TALO.STA beside is refused (") + error.what() + ")";
        return std::nullopt;
    }
    if (metadata == nullptr) {
        why = "no TALO.STA beside the file";
        return std::nullopt;
    }
    const std::optional<int> seismometer = SeismometerOfFile(options, metadata, header);
    if (!seismometer) {
        why = "no seismometer of TALO.STA has the file's orientation";
        return std::nullopt;
    }
    // The converter's range: the header's in the new format, else the options'.
    const stationmeta::OptionFacts facts = FactsOf(options);
    const int low = header.NewFormat() ? header.AdcValueAtMinVolts : facts.adcMinCounts;
    const int high = header.NewFormat() ? header.AdcValueAtMaxVolts : facts.adcMaxCounts;
    const std::optional<double> sensitivity =
        eventsummary::VelocitySensitivity(metadata, *seismometer, low, high);
    if (!sensitivity) {
        // Seismometers count from 0 in the code and from 1 for the reader, so index 0 is told as
        // seismometer 1.
        why = "TALO.STA gives no sensor, or no digitiser's counts per volt, for seismometer " +
              std::to_string(*seismometer + 1);
    }
    return sensitivity;
}

// Expands the operands first, then tells each file in order. In words, each file is printed as
// soon as it is read; for JSON the objects are kept until the end. A file that cannot be read goes
// to standard error, and one that is unsound is still told in full; both make the status 1.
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
    StationFilesBeside beside;
    Progress progress("info", inputs.size());
    std::vector<std::string> entries;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        try {
            // Throwing the saved text sends a bad operand through the same catch as a file that
            // fails to read.
            if (!inputs[i].error.empty()) throw std::runtime_error(inputs[i].error);
            const std::string name = inputs[i].file.string();
            const eventformat::EventImage image = eventexport::ReadEvent(inputs[i].file);
            const std::vector<std::string> problems = eventformat::Problems(image);
            // An unsound file sets the status but does not stop here: its words and its problems
            // are the answer asked for.
            if (!problems.empty()) status = kExitFileFailed;
            std::string noVelocity;
            const std::optional<double> sensitivity =
                SensitivityOf(inputs[i].file, image.header, beside, noVelocity);
            const FileSummary summary = SummaryOf(name, image, sensitivity, noVelocity);
            if (json) {
                entries.push_back(JsonOf(name, image, problems, &summary));
            } else {
                PrintWords(std::cout, name, image, problems);
                PrintSummary(std::cout, summary);
            }
        } catch (const std::runtime_error& error) {
            std::cerr << "talofile info: " << error.what() << '\n';
            status = kExitFileFailed;
        }
        progress.Done(i + 1);
    }
    // One array, each file's object on a line of its own, for scripts that read by line.
    if (json) {
        // Written after the loop so that the separators come out right: a comma goes before each
        // entry but the first. Failed files have no entry, and when none is left the output is
        // still a valid array, "[]".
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
