// talofile plot: draw the seismograms of event files as PNG, SVG or PDF.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "common/eventexport/EventFiles.h"
#include "common/seismogram/Seismogram.h"
#include "tools/talofile/Batch.h"
#include "tools/talofile/OutputFile.h"
#include "tools/talofile/StationBeside.h"
#include "tools/talofile/Subcommands.h"

namespace talofile {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kHelp =
    "Usage: talofile plot FILE|FOLDER... --out PICTURE.png|.svg|.pdf [OPTIONS]\n"
    "Draws the seismogram of each event file, stacked in the order given on one time\n"
    "axis (the files of one event, one per seismometer, share it): the counts, the\n"
    "null value as a dashed line, and the two pre-event half-buffers as a shaded band\n"
    "that ends at the trigger (a recording made by talofile import has neither). The\n"
    "title names the station, the date and the start. The extension of --out chooses\n"
    "the format; the picture is written whole or not at all. A folder stands for the\n"
    "event files in it and below it.\n\n"
    "  --out PICTURE       the picture to write: .png, .svg or .pdf\n"
    "  --rate HZ           points a second; else worked out from the recorded points\n"
    "                      and the header's start and end times (100 when they are\n"
    "                      equal), and said on standard error\n"
    "  --half-buffer N     points in each pre-event half-buffer, the station's\n"
    "                      TemporaryBufferSize (event files do not hold it); else read\n"
    "                      from a TALO.OPT beside the files or one folder up, else 8000\n"
    "  --width PX          the picture's width (default 1200, at most 14400)\n"
    "  --height PX         its height (default 144 and 244 a seismogram, at most\n"
    "                      14400: past it the seismograms are drawn lower)\n\n"
    "A picture holds at most 192 seismograms, each at least 60 pixels high: name\n"
    "fewer files, or a narrower wildcard, for more.\n\n"
    "Exit status: 0 when the picture was written, 1 when a file failed (no picture\n"
    "is written then), 2 for a command line that is wrong.\n";

// Serves as the upper limit for --half-buffer, as the upper limit for a value read from TALO.OPT,
// and as the size assumed when neither gives one.
constexpr int kLargestHalfBuffer = 8000;
constexpr double kRateWhenTimesEqual_hz = 100;

// `absent` is returned without a range check, so a caller can pass a value outside lowest to
// highest to recognise a missing option: Run uses 0 for the height and -1 for the half-buffer.
int WholeNumber(Arguments& arguments, std::string_view name, int lowest, int highest, int absent) {
    const std::optional<double> value = arguments.Number(name);
    if (!value) return absent;
    // The range is checked before the cast to int, so a huge number cannot overflow it; a NaN
    // fails the first comparison, as it equals nothing.
    if (*value != std::floor(*value) || *value < lowest || *value > highest) {
        throw UsageError("--" + std::string(name) + " needs a whole number from " +
                         std::to_string(lowest) + " to " + std::to_string(highest));
    }
    return static_cast<int>(*value);
}

// The TemporaryBufferSize of a TALO.OPT in `folder`; nothing when there is
// none or it is no size of a half-buffer.
std::optional<int> HalfBufferOfOptions(const fs::path& folder) {
    const std::optional<StationOptions> options = OptionsIn(folder);
    if (!options) return std::nullopt;
    const std::optional<std::string> text = options->Text("TemporaryBufferSize");
    int points = 0;
    if (text && std::sscanf(text->c_str(), "%d", &points) == 1 && points > 0 &&
        points <= kLargestHalfBuffer) {
        return points;
    }
    return std::nullopt;
}

int HalfBufferOf(const fs::path& firstFile) {
    // The path is made absolute first because a bare file name has no parent folder. For
    // /data/events/a the loop looks in /data/events and then in /data.
    fs::path folder = fs::absolute(firstFile).parent_path();
    for (int up = 0; up < 2 && !folder.empty(); ++up, folder = folder.parent_path()) {
        if (const std::optional<int> points = HalfBufferOfOptions(folder)) {
            std::cerr << "talofile plot: half-buffers of " << *points << " points, from "
                      << (folder / "TALO.OPT").string() << '\n';
            return *points;
        }
    }
    std::cerr << "talofile plot: half-buffers of " << kLargestHalfBuffer
              << " points assumed (the event files do not hold TemporaryBufferSize; "
                 "--half-buffer sets it)\n";
    return kLargestHalfBuffer;
}

int Run(Arguments& arguments) {
    const std::optional<std::string> out = arguments.Value("out");
    const std::optional<double> rate = arguments.Number("rate");
    seismogram::PlotLayout layout;
    layout.width_px =
        WholeNumber(arguments, "width", seismogram::kMinWidth_px, seismogram::kMaxSide_px, 1200);
    const int height = WholeNumber(arguments, "height", 1, seismogram::kMaxSide_px, 0);
    const int halfBuffer = WholeNumber(arguments, "half-buffer", 0, kLargestHalfBuffer, -1);
    const std::vector<std::string> operands = arguments.Operands();
    if (!out) throw UsageError("name the picture with --out PICTURE.png, .svg or .pdf");
    const std::optional<seismogram::PictureFormat> format = seismogram::PictureFormatOf(*out);
    if (!format) {
        throw UsageError("the picture " + *out + " needs the extension .png, .svg or .pdf");
    }
    if (rate && *rate <= 0) throw UsageError("--rate needs a number of points a second above 0");
    if (operands.empty()) throw UsageError("name at least one event file or folder");

    std::vector<fs::path> files;
    for (const std::string& operand : operands) {
        for (const fs::path& file : ExpandInputs({operand}, {})) {
            if (fs::is_directory(operand) && !LooksLikeEventFileName(file)) continue;
            files.push_back(file);
        }
    }
    if (files.empty()) throw FileError(operands.front(), "holds no event files");
    if (files.size() > static_cast<std::size_t>(seismogram::kMostSeismograms)) {
        throw UsageError(
            std::to_string(files.size()) + " event files are more than a picture holds: at most " +
            std::to_string(seismogram::kMostSeismograms) + " seismograms, " +
            std::to_string(seismogram::kMinPanelHeight_px) + " pixels high each in a picture " +
            std::to_string(seismogram::kMaxSide_px) +
            " pixels high; plot fewer at a time, naming them or with a narrower "
            "wildcard (as QUAKES/26086* for the events of one day)");
    }
    const int panels = static_cast<int>(files.size());
    if (height > 0 && height < seismogram::SmallestHeight(panels)) {
        throw UsageError("--height " + std::to_string(height) + " leaves no room for " +
                         std::to_string(panels) + " seismograms; give at least " +
                         std::to_string(seismogram::SmallestHeight(panels)));
    }
    layout.height_px = height;

    std::vector<seismogram::PlotTrace> traces;
    Progress progress("plot", files.size());
    for (const fs::path& file : files) {
        const eventformat::EventImage image = eventexport::ReadEvent(file);
        eventexport::RequireEventFile(file, image);
        if (image.Points().size() < static_cast<std::size_t>(image.header.PointCount())) {
            throw FileError(file.string(), "is cut short: it holds " +
                                               std::to_string(image.Points().size()) + " of its " +
                                               std::to_string(image.header.PointCount()) +
                                               " recorded points");
        }
        seismogram::PlotTrace trace;
        trace.fileName = file.filename().string();
        trace.header = image.header;
        const auto points = image.Points();
        trace.points.assign(points.begin(), points.end());
        if (rate) {
            trace.rate_hz = *rate;
        } else if (const auto estimated = seismogram::EstimateRate(
                       image.header, static_cast<int>(trace.points.size()))) {
            trace.rate_hz = *estimated;
            char line[64];
            std::snprintf(line, sizeof line, "%.2f", *estimated);
            std::cerr << "talofile plot: " << file.string() << ": " << line
                      << " points a second, from " << trace.points.size() << " points between "
                      << eventexport::StartTimeText(image.header) << " and "
                      << eventexport::EndTimeText(image.header) << " (--rate sets it)\n";
        } else {
            trace.rate_hz = kRateWhenTimesEqual_hz;
            std::cerr << "talofile plot: " << file.string()
                      << ": the start and end times are equal; 100 points a second assumed "
                         "(--rate sets it)\n";
        }
        traces.push_back(std::move(trace));
        progress.Done(traces.size());
    }
    // Recordings that talofile import brought in have no half-buffers to look up.
    const bool triggered =
        std::any_of(traces.begin(), traces.end(),
                    [](const seismogram::PlotTrace& trace) { return !trace.header.Imported(); });
    layout.halfBufferPoints = halfBuffer >= 0 ? halfBuffer
                              : triggered     ? HalfBufferOf(files.front())
                                              : 0;
    WriteWhole(*out, seismogram::DrawSeismograms(traces, layout, *format));
    return kExitSuccess;
}

}  // namespace

const Subcommand kPlot = {"plot", "draw the seismograms of event files as PNG, SVG or PDF", kHelp,
                          Run};

}  // namespace talofile
