// talofile export: write event files as miniSEED, SAC or CSV.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "common/eventexport/EventFiles.h"
#include "common/eventexport/ExportTrace.h"
#include "tools/talofile/Batch.h"
#include "tools/talofile/OutputFile.h"
#include "tools/talofile/Subcommands.h"
#include "tools/talofile/TraceFormats.h"

namespace talofile {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHelp =
    "Usage: talofile export --format mseed|sac|csv [OPTIONS] FILE|FOLDER...\n"
    "Writes each event file as miniSEED, SAC or CSV, in a file named after it with\n"
    ".mseed, .sac or .csv added (26358KEZ.ABC gives 26358KEZ.ABC.mseed), beside it or\n"
    "in the folder --out names. A folder stands for the event files in it and below it.\n"
    "\n"
    "  --format NAME      mseed: miniSEED 2, integer samples, Steim-2, 512-byte records;\n"
    "                     sac: SAC binary, little-endian; csv: seconds from the start,\n"
    "                     the UTC time and the counts of each point\n"
    "  --out FOLDER       where the output files go (made when missing)\n"
    "  --rate HZ          the sample rate; without it the rate is estimated from the\n"
    "                     recorded points and the header's start and end times (whole\n"
    "                     seconds), and the estimate is told on standard error\n"
    "  --utc-offset HOURS the station's clock minus UTC, for example 2 for a clock two\n"
    "                     hours ahead of UTC: the event files hold the station's local\n"
    "                     time, and the exports hold UTC (default 0: the clock is UTC)\n"
    "  --network NN       the network code (default XX)\n"
    "  --station SSSSS    the station code (default the letters and digits of the\n"
    "                     header's station name, the first 5, upper case; else TALO)\n"
    "  --location LL      the location code (default none)\n"
    "  --channel CCC      the channel code (default the band code of the rate, H for a\n"
    "                     seismometer, and the orientation: Z, N, E or its letter)\n"
    "  --combine          miniSEED only: the files of one event from several\n"
    "                     seismometers (same date, start and end) in one file, named\n"
    "                     after the first of them\n"
    "\n"
    "Exit status: 0 when every file was exported, 1 when a file failed (the others\n"
    "are exported all the same; a failed file leaves no output), 2 for a command\n"
    "line that is wrong.\n";

enum class Format { kMiniSeed, kSac, kCsv };

struct FormatName {
    std::string_view name;
    Format format;
    std::string_view extension;
};
constexpr FormatName kFormats[] = {{"mseed", Format::kMiniSeed, ".mseed"},
                                   {"sac", Format::kSac, ".sac"},
                                   {"csv", Format::kCsv, ".csv"}};

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A code of the command line: letters and digits, at most `longest`
// (at least 1 unless `mayBeEmpty`), upper case.
std::optional<std::string> CodeOption(Arguments& arguments, std::string_view name,
                                      std::size_t longest, bool mayBeEmpty) {
    const std::optional<std::string> value = arguments.Value(name);
    if (!value) return std::nullopt;
    const bool alnum = std::all_of(value->begin(), value->end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x80 && std::isalnum(byte) != 0;
    });
    if (!alnum || value->size() > longest || (value->empty() && !mayBeEmpty)) {
        throw UsageError("--" + std::string(name) + " needs " + (mayBeEmpty ? "up to " : "1 to ") +
                         std::to_string(longest) + " letters or digits, not \"" + *value + "\"");
    }
    return Upper(*value);
}

struct Job {
    Format format;
    std::string_view extension;
    std::optional<fs::path> out;
    eventexport::TraceOptions trace;
    bool combine = false;
};

fs::path OutputPath(const Job& job, const fs::path& input) {
    const fs::path folder = job.out ? *job.out : input.parent_path();
    return folder / (input.filename().string() + std::string(job.extension));
}

// The trace of one event file, its rate told when it was estimated.
eventexport::Trace ReadTrace(const fs::path& file, const Job& job) {
    const std::string name = file.string();
    const eventformat::EventImage image = eventexport::ReadEvent(file);
    eventexport::RequireEventFile(file, image);
    const eventformat::EventHeader& h = image.header;
    const std::size_t held = image.Points().size();
    if (held < static_cast<std::size_t>(h.PointCount())) {
        throw FileError(name, "is cut short: it holds " + std::to_string(held) + " of the " +
                                  std::to_string(h.PointCount()) +
                                  " points its header announces (RecordedEnd " +
                                  std::to_string(h.RecordedEnd) + ")");
    }
    eventexport::Trace trace = eventexport::MakeTrace(name, image, job.trace);
    if (trace.rateEstimated) {
        const auto points = static_cast<double>(trace.samples.size());
        const auto seconds = static_cast<double>(trace.headerSeconds);
        std::fprintf(stderr,
                     "talofile export: %s: %.4g Hz, estimated from %zu points in %ld s (the "
                     "header's start and end, whole seconds: %.4g to %.4g Hz); --rate sets it\n",
                     name.c_str(), trace.rate, trace.samples.size(), trace.headerSeconds,
                     points / (seconds + 1), points / std::max(seconds - 1, 0.5));
    }
    return trace;
}

void WriteTrace(const fs::path& output, const eventexport::Trace& trace, Format format) {
    switch (format) {
        case Format::kMiniSeed:
            WriteWhole(output, eventexport::EncodeMiniSeed({trace}));
            break;
        case Format::kSac:
            WriteWhole(output, EncodeSac(trace));
            break;
        case Format::kCsv:
            WriteWhole(output, EncodeCsv(trace));
            break;
    }
}

// The files of one event: the same date, start and end, and station.
using EventKey = std::tuple<std::int64_t, std::int64_t, std::string>;

int ExportCombined(const std::vector<fs::path>& files, const Job& job, Progress& progress) {
    int status = kExitSuccess;
    struct Group {
        fs::path first;
        std::vector<eventexport::Trace> traces;
        std::vector<std::string> names;
    };
    std::vector<Group> groups;
    std::map<EventKey, std::size_t> groupOf;
    for (std::size_t i = 0; i < files.size(); ++i) {
        try {
            eventexport::Trace trace = ReadTrace(files[i], job);
            const EventKey key{trace.startSeconds, trace.endSeconds,
                               trace.network + "." + trace.station + "." + trace.location};
            auto [it, added] = groupOf.try_emplace(key, groups.size());
            if (added) groups.push_back({files[i], {}, {}});
            Group& group = groups[it->second];
            for (std::size_t t = 0; t < group.traces.size(); ++t) {
                if (group.traces[t].channel == trace.channel) {
                    throw FileError(files[i].string(),
                                    "has the channel " + trace.channel + " as " + group.names[t] +
                                        " of the same event has; give them apart (--channel) "
                                        "or export them without --combine");
                }
            }
            group.traces.push_back(std::move(trace));
            group.names.push_back(files[i].string());
        } catch (const FileError& error) {
            std::cerr << "talofile export: " << error.what() << '\n';
            status = kExitFileFailed;
        }
        progress.Done(i + 1);
    }
    for (const Group& group : groups) {
        try {
            WriteWhole(OutputPath(job, group.first), eventexport::EncodeMiniSeed(group.traces));
        } catch (const FileError& error) {
            std::cerr << "talofile export: " << error.what() << '\n';
            status = kExitFileFailed;
        }
    }
    return status;
}

int Run(Arguments& arguments) {
    Job job;
    const std::optional<std::string> formatName = arguments.Value("format");
    if (!formatName) throw UsageError("--format is needed: mseed, sac or csv");
    const FormatName* chosen = nullptr;
    for (const FormatName& format : kFormats) {
        if (format.name == *formatName) chosen = &format;
    }
    if (chosen == nullptr) {
        throw UsageError("unknown format \"" + *formatName + "\": choose mseed, sac or csv");
    }
    job.format = chosen->format;
    job.extension = chosen->extension;
    if (const auto out = arguments.Value("out")) job.out = fs::path(*out);
    job.trace.rate = arguments.Number("rate");
    if (job.trace.rate && !(*job.trace.rate > 0 && *job.trace.rate <= 1e6)) {
        throw UsageError("--rate needs a rate in Hz above 0 (up to 1000000)");
    }
    if (const auto offset = arguments.Number("utc-offset")) {
        if (std::abs(*offset) > 26) {
            throw UsageError("--utc-offset needs hours from -26 to 26");
        }
        job.trace.utcOffsetSeconds = std::lround(*offset * 3600);
    }
    if (const auto network = CodeOption(arguments, "network", 2, false)) {
        job.trace.network = *network;
    }
    job.trace.station = CodeOption(arguments, "station", 5, false);
    if (const auto location = CodeOption(arguments, "location", 2, true)) {
        job.trace.location = *location;
    }
    job.trace.channel = CodeOption(arguments, "channel", 3, false);
    if (job.trace.channel && job.trace.channel->size() != 3) {
        throw UsageError("--channel needs 3 letters or digits, not \"" + *job.trace.channel + "\"");
    }
    job.combine = arguments.Flag("combine");
    if (job.combine && job.format != Format::kMiniSeed) {
        throw UsageError("--combine is for --format mseed only");
    }
    const std::vector<std::string> operands = arguments.Operands();
    if (operands.empty()) throw UsageError("name at least one event file or folder");

    int status = kExitSuccess;
    std::vector<fs::path> files;
    for (const std::string& operand : operands) {
        try {
            for (const auto& file : ExpandInputs({operand}, {})) {
                if (fs::is_directory(operand) && !LooksLikeEventFileName(file)) continue;
                files.push_back(file);
            }
        } catch (const FileError& error) {
            std::cerr << "talofile export: " << error.what() << '\n';
            status = kExitFileFailed;
        }
    }
    if (job.out) MakeOutputFolder(*job.out);
    Progress progress("export", files.size());
    if (job.combine) return std::max(status, ExportCombined(files, job, progress));
    for (std::size_t i = 0; i < files.size(); ++i) {
        try {
            const eventexport::Trace trace = ReadTrace(files[i], job);
            WriteTrace(OutputPath(job, files[i]), trace, job.format);
        } catch (const FileError& error) {
            std::cerr << "talofile export: " << error.what() << '\n';
            status = kExitFileFailed;
        }
        progress.Done(i + 1);
    }
    return status;
}

}  // namespace

const Subcommand kExport = {"export", "write event files as miniSEED, SAC or CSV", kHelp, Run};

}  // namespace talofile
