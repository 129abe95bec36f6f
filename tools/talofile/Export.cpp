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

#include "common/eventexport/ArchiveTiming.h"
#include "common/eventexport/EventFiles.h"
#include "common/eventexport/ExportTrace.h"
#include "tools/talofile/Batch.h"
#include "tools/talofile/OutputFile.h"
#include "tools/talofile/StationBeside.h"
#include "tools/talofile/Subcommands.h"
#include "tools/talofile/TraceFormats.h"

namespace talofile {

namespace {

namespace fs = std::filesystem;

// The limits, defaults and exit statuses promised here are carried out in CodesFor, ReadTrace and
// Run, so a change in one needs a change in the other.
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
    "  --archive FOLDER   the station's continuous archive (TALO_ARCHIVE): where its\n"
    "                     day files hold the event's points, the first point's exact\n"
    "                     time and the rate are theirs; else the times are the\n"
    "                     header's whole seconds, as standard error says\n"
    "  --network NN       the network code (default the station metadata file's, else XX)\n"
    "  --station SSSSS    the station code (default the metadata file's, else the\n"
    "                     StationID of a TALO.OPT beside, else the letters and digits of\n"
    "                     the header's station name, the first 5, upper case; else TALO)\n"
    "  --location LL      the location code (default the metadata file's, else none)\n"
    "  --channel CCC      the channel code (default the metadata file's for the\n"
    "                     seismometer, else the band code of the rate, H for a\n"
    "                     seismometer, and the orientation: Z, N, E or its letter)\n"
    "\n"
    "The station metadata file TALO.STA and the options file TALO.OPT are looked for\n"
    "beside the event files and one folder up, where the station keeps them.\n"
    "  --combine          miniSEED only: the files of one event from several\n"
    "                     seismometers (same date, start and end) in one file, named\n"
    "                     after the first of them\n"
    "\n"
    "Exit status: 0 when every file was exported, 1 when a file failed (the others\n"
    "are exported all the same; a failed file leaves no output), 2 for a command\n"
    "line that is wrong.\n";

enum class Format { kMiniSeed, kSac, kCsv };

// One row ties the word typed after --format to the encoder WriteTrace picks and to the extension
// OutputPath adds.
struct FormatName {
    std::string_view name;
    Format format;
    std::string_view extension;
};
// Run compares these names exactly, so "MSEED" is an unknown format.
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
    // Bytes from 0x80 up are refused before isalnum sees them, since a locale may count some of
    // them as letters. An empty value passes this test, and the length tests below decide about
    // it.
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

// Everything Run gathers from the command line, handed on unchanged to each file. The trace
// options are the starting point CodesFor copies; network and location stand apart because they
// must be laid over the station's codes after those are known.
struct Job {
    Format format;
    std::string_view extension;
    std::optional<fs::path> out;
    std::optional<fs::path> archive;
    eventexport::TraceOptions trace;
    // The codes the command line gives; the others come from the station's files.
    std::optional<std::string> network, location;
    bool combine = false;
};

// The codes of one event file: the command line's, else the station's one
// identity from its metadata and options files beside it (the station's
// rules), else those of the event file alone.
eventexport::TraceOptions CodesFor(const fs::path& file, const eventformat::EventHeader& header,
                                   const Job& job, StationFilesBeside& beside,
                                   std::optional<double>& elevation_m) {
    // A copy for this one file: the codes filled in below depend on the folder the file lies in
    // and must not carry over to the next file.
    eventexport::TraceOptions options = job.trace;
    const std::optional<stationmeta::StationMetadata>& metadata = beside.Metadata(file);
    const std::optional<StationOptions>& station = beside.Options(file);
    // The elevation goes back through the reference, since it is set on the trace after MakeTrace.
    // Without metadata it stays empty.
    if (metadata) elevation_m = metadata->elevation_m;
    if (metadata || station) {
        // A missing options file, a missing StationID and an empty one all end as an empty id, and
        // then the header's station name is handed over in its place.
        const std::string id = station ? station->Text("StationID").value_or("") : "";
        const miniseed::StreamCodes codes = stationmeta::StreamCodesOf(
            metadata ? &*metadata : nullptr, std::nullopt, id.empty() ? header.StationName : id);
        // Network and location are overwritten here whatever the command line said, and the job's
        // own values are put back below. The station code is already in the options when it was
        // typed, so it is filled in just when empty.
        options.network = codes.network;
        if (!options.station) options.station = codes.station;
        options.location = codes.location;
    }
    if (job.network) options.network = *job.network;
    if (job.location) options.location = *job.location;
    // A typed channel wins. Otherwise the metadata must name the seismometer this file belongs to;
    // when there is no metadata or no match, the channel stays empty and MakeTrace is called
    // without one.
    if (!options.channel && metadata) {
        const std::optional<int> seismometer =
            SeismometerOfFile(station ? &*station : nullptr, &*metadata, header);
        if (seismometer) options.channel = stationmeta::ChannelCodeOf(&*metadata, *seismometer);
    }
    return options;
}

fs::path OutputPath(const Job& job, const fs::path& input) {
    // For a bare file name the parent path is empty, and joining to it leaves a relative name, so
    // the output lands in the current folder. The extension is added, not swapped: X.ABC and X.ABD
    // give X.ABC.sac and X.ABD.sac and do not collide.
    const fs::path folder = job.out ? *job.out : input.parent_path();
    return folder / (input.filename().string() + std::string(job.extension));
}

// The trace of one event file, its rate told when it was estimated.
eventexport::Trace ReadTrace(const fs::path& file, const Job& job, StationFilesBeside& beside) {
    const std::string name = file.string();
    const eventformat::EventImage image = eventexport::ReadEvent(file);
    eventexport::RequireEventFile(file, image);
    const eventformat::EventHeader& h = image.header;
    const std::size_t held = image.Points().size();
    // Fewer points than announced is an error, while extra ones pass this test. With 6000 points
    // announced and 5800 held, the file is refused before a trace is made of it.
    if (held < static_cast<std::size_t>(h.PointCount())) {
        throw FileError(name, "is cut short: it holds " + std::to_string(held) + " of the " +
                                  std::to_string(h.PointCount()) +
                                  " points its header announces (RecordedEnd " +
                                  std::to_string(h.RecordedEnd) + ")");
    }
    std::optional<double> elevation_m;
    // The codes must be settled before the archive is searched below, because network, station,
    // location and channel are part of that search.
    const eventexport::TraceOptions options = CodesFor(file, h, job, beside, elevation_m);
    eventexport::Trace trace = eventexport::MakeTrace(name, image, options);
    trace.elevation_m = elevation_m;
    std::optional<eventexport::ArchiveTiming> timing;
    if (job.archive) {
        // The search gets the samples themselves along with the header's start second, and an
        // empty result sends the file to the header's times rather than failing it.
        timing =
            eventexport::FindInArchive(*job.archive, {trace.network, trace.station, trace.location},
                                       trace.channel, trace.samples, trace.startSeconds);
    }
    if (timing) {
        // Nanoseconds are split into whole seconds and microseconds. The remainder is taken before
        // the division by 1000: 5'123'456'789 ns gives 5 s and 123456 microseconds, and the last
        // three digits are dropped.
        trace.startSeconds = timing->start_ns / 1'000'000'000;
        trace.startMicroseconds = timing->start_ns % 1'000'000'000 / 1000;
        trace.clock = timing->clock;
        // A rate from --rate stands even when the archive has one. Taking the archive's rate also
        // clears the estimated mark, which keeps the note further down from being printed.
        if (!job.trace.rate) {
            trace.rate = timing->rate_hz;
            trace.rateEstimated = false;
        }
    } else {
        std::fprintf(stderr,
                     "talofile export: %s: its times are the header's whole seconds (the first "
                     "point at %s of the station's clock, to a second)%s\n",
                     name.c_str(), eventexport::StartTimeText(h).c_str(),
                     job.archive ? "; the archive does not hold its points"
                                 : "; --archive FOLDER takes the exact times from the station's "
                                   "archive");
    }
    // Start and end are whole seconds, so the true length may be up to a second more or less than
    // their difference. For 6000 points in 60 s the range told is 6000/61 to 6000/59, or 98.36 to
    // 101.7 Hz. The floor of 0.5 s keeps an event of one second or less from dividing by zero or
    // by a negative length.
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

// Each encoder builds the complete output in memory before WriteWhole gets it, so an encoder that
// throws has not begun a file. The switch has no default, which lets a compiler warn when a Format
// is added without a case.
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

// Works in two passes: the first reads every file and sorts the traces into groups, the second
// writes one miniSEED file a group. All traces stay in memory until then, because files of one
// event need not be neighbours in the list. A file that fails is told and left out, and its group
// is written without it.
int ExportCombined(const std::vector<fs::path>& files, const Job& job, Progress& progress) {
    int status = kExitSuccess;
    StationFilesBeside beside;
    struct Group {
        fs::path first;
        std::vector<eventexport::Trace> traces;
        std::vector<std::string> names;
    };
    std::vector<Group> groups;
    // The map holds positions in groups, not pointers, since push_back may move the elements.
    // Keeping the groups in a vector also writes them in the order their first files came.
    std::map<EventKey, std::size_t> groupOf;
    for (std::size_t i = 0; i < files.size(); ++i) {
        try {
            eventexport::Trace trace = ReadTrace(files[i], job, beside);
            // The start is the one ReadTrace leaves, which is the archive's second when the points
            // were found there. Microseconds take no part in the key.
            const EventKey key{trace.startSeconds, trace.endSeconds,
                               trace.network + "." + trace.station + "." + trace.location};
            // The size before the push is the position the new group will have, so the push on the
            // next line must follow at once when a key was added.
            auto [it, added] = groupOf.try_emplace(key, groups.size());
            if (added) groups.push_back({files[i], {}, {}});
            Group& group = groups[it->second];
            // Two traces of one channel in a single file could not be told apart, so the later
            // file is refused. A group just made has no traces and cannot fail here, so every
            // group reaches the second pass with at least one. names runs parallel to traces, and
            // both are appended together below.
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
        // Counted outside the try, so a failed file moves the progress on as well.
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

// Asks for every option first and for the operands last, because Operands refuses any option
// nobody asked for. What was typed wrong is thrown before a file is read; after that, a FileError
// from one operand or one file is told, sets the status to 1 and lets the rest go on.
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
    // Written as a negated range so that a rate that is not a number is refused too, since every
    // comparison with it is false.
    if (job.trace.rate && !(*job.trace.rate > 0 && *job.trace.rate <= 1e6)) {
        throw UsageError("--rate needs a rate in Hz above 0 (up to 1000000)");
    }
    if (const auto offset = arguments.Number("utc-offset")) {
        if (std::abs(*offset) > 26) {
            throw UsageError("--utc-offset needs hours from -26 to 26");
        }
        // Hours may have a fraction: 5.75 becomes 20700 s.
        job.trace.utcOffsetSeconds = std::lround(*offset * 3600);
    }
    job.network = CodeOption(arguments, "network", 2, false);
    job.trace.station = CodeOption(arguments, "station", 5, false);
    // The location is the one code that may be empty; an empty value given here still overrides
    // the station's own location in CodesFor.
    job.location = CodeOption(arguments, "location", 2, true);
    if (const auto archive = arguments.Value("archive")) {
        job.archive = fs::path(*archive);
        // Checked once here, since a mistyped folder would otherwise look like an archive that
        // holds none of the events, and each file would fall back to the header's seconds.
        std::error_code error;
        if (!fs::is_directory(*job.archive, error)) {
            throw UsageError("--archive " + *archive +
                             " is no folder; name the station's archive "
                             "(its TALO_ARCHIVE)");
        }
    }
    job.trace.channel = CodeOption(arguments, "channel", 3, false);
    // CodeOption sets just the upper limit, so a code of one or two characters gets this far and
    // is refused here.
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
            // Operands are expanded one at a time so that a missing one costs itself alone; a
            // single call for all of them would stop at the first error.
            for (const auto& file : ExpandInputs({operand}, {})) {
                // The name test is for what a folder holds. A file named on the command line is
                // taken whatever it is called.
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
    // The larger status is the worse one, 0 for success against 1 for a failure, so an operand
    // that failed above is not lost.
    if (job.combine) return std::max(status, ExportCombined(files, job, progress));
    StationFilesBeside beside;
    for (std::size_t i = 0; i < files.size(); ++i) {
        try {
            const eventexport::Trace trace = ReadTrace(files[i], job, beside);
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
