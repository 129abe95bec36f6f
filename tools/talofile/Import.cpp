// talofile import: turn a miniSEED recording into an event file.

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <vector>

#include "tools/talofile/MiniSeedImport.h"
#include "tools/talofile/OutputFile.h"
#include "tools/talofile/Subcommands.h"

namespace talofile {

namespace {

constexpr std::string_view kHelp =
    "Usage: talofile import FILE.mseed --out FILE [OPTIONS]\n"
    "Turns one channel of a miniSEED recording into an event file that the station\n"
    "replays (talo /I FILE). The samples are scaled to the converter's range: the\n"
    "mean of the recording is the null, and its largest swing from the null 90% of\n"
    "the smaller side of the range. At most 25000 points go into an event file; a\n"
    "longer recording is cut after them, with a note. The date and start time are\n"
    "those of the first sample (UTC, whole seconds), the end time the start plus the\n"
    "points over the sample rate. An event file holds no rate: a reader tells it\n"
    "from the points between the start and the end, a time of day, so it holds less\n"
    "than a day. A slow recording is cut after the points of 86399 s, with a note;\n"
    "rates from 1 sample in 86399 s to 1000000 samples a second are imported, and a\n"
    "recording at any other rate is refused.\n\n"
    "  --out FILE              the event file to write (written whole, or not at all)\n"
    "  --channel CODE          the channel to import, as BHZ, when the file holds several\n"
    "  --stream NET.STA.LOC.CHA  the same, by its full name (as XX.TEST..BHZ)\n"
    "  --null N                the converter's null (default 0)\n"
    "  --min N                 its smallest value (default -2048)\n"
    "  --max N                 its largest value (default 2047): the default is a 12-bit\n"
    "                          converter, -2048 to 2047 with the null 0\n"
    "  --station NAME          the station name (default the recording's station code;\n"
    "                          at most 15 characters)\n"
    "  --orientation Z|N|E     the orientation (default the channel code's last letter,\n"
    "                          1 read as N and 2 as E)\n"
    "  --latitude DEGREES      the station's latitude, north positive (default 0)\n"
    "  --longitude DEGREES     its longitude, east positive (default 0)\n\n"
    "Exit status: 0 when the event file is written, 1 when the recording cannot be\n"
    "imported, 2 for a command line that is wrong.\n";

// Reads a converter value that has to fit the 16-bit words of an event file, and returns the
// fallback when the option is not given.
std::int16_t Counts(Arguments& arguments, std::string_view name, std::int16_t fallback) {
    const std::optional<double> value = arguments.Number(name);
    if (!value) return fallback;
    // Comparing with the floor refuses fractions such as 2047.5, and also a value that is not a
    // number, which equals nothing. The range is tested before the cast because converting a
    // double that does not fit is undefined.
    if (*value != std::floor(*value) || *value < std::numeric_limits<std::int16_t>::min() ||
        *value > std::numeric_limits<std::int16_t>::max()) {
        throw UsageError("--" + std::string(name) +
                         " needs a whole number of counts from -32768 to 32767");
    }
    return static_cast<std::int16_t>(*value);
}

// An option that is not given stays empty instead of becoming 0, so the importer can tell the two
// apart. The limit itself is allowed: 90 passes, 90.5 does not.
std::optional<double> Degrees(Arguments& arguments, std::string_view name, double limit) {
    const std::optional<double> value = arguments.Number(name);
    if (value && std::fabs(*value) > limit) {
        throw UsageError("--" + std::string(name) + " needs degrees from " +
                         std::to_string(static_cast<int>(-limit)) + " to " +
                         std::to_string(static_cast<int>(limit)));
    }
    return value;
}

std::vector<char> ReadRecording(const std::filesystem::path& path) {
    std::error_code error;
    // Tested before opening, since on some platforms a folder opens as a stream and fails only
    // when it is read. The second look merely chooses between the two messages.
    if (!std::filesystem::is_regular_file(path, error)) {
        throw FileError(path.string(),
                        std::filesystem::exists(path, error) ? "is no plain file" : "no such file");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) throw FileError(path.string(), std::string("cannot be read: ") + std::strerror(errno));
    // The extra parentheses around the first iterator keep this from being parsed as the
    // declaration of a function.
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw FileError(path.string(), "cannot be read");
    return bytes;
}

// Reads all options, then checks them together, then reads, converts and writes, in that order. A
// wrong command line is therefore told before the recording is opened, and the output path is not
// touched until the conversion has succeeded.
int Run(Arguments& arguments) {
    ImportOptions options;
    const std::optional<std::string> out = arguments.Value("out");
    options.channel = arguments.Value("channel");
    options.stream = arguments.Value("stream");
    // The values already in the options serve as the fallbacks, so the defaults live in
    // ImportOptions alone.
    options.null = Counts(arguments, "null", options.null);
    options.min = Counts(arguments, "min", options.min);
    options.max = Counts(arguments, "max", options.max);
    options.station = arguments.Value("station");
    const std::optional<std::string> orientation = arguments.Value("orientation");
    options.latitude = Degrees(arguments, "latitude", 90);
    options.longitude = Degrees(arguments, "longitude", 180);
    const std::vector<std::string> operands = arguments.Operands();

    if (operands.size() != 1) throw UsageError("name one miniSEED file to import");
    if (!out || out->empty()) throw UsageError("name the event file to write with --out FILE");
    if (options.channel && options.stream) {
        throw UsageError("choose the channel with --channel or with --stream, not both");
    }
    // The three are checked together because any of them may be a default: --min 0 with the null
    // left at 0 is refused. The strict order leaves at least one count on each side of the null,
    // so neither side of the range has zero width to scale into.
    if (!(options.min < options.null && options.null < options.max)) {
        throw UsageError("the converter needs --min < --null < --max (they are " +
                         std::to_string(options.min) + ", " + std::to_string(options.null) +
                         " and " + std::to_string(options.max) + ")");
    }
    if (orientation) {
        // Compared exactly, so a lower-case z is refused. An empty value is refused as well, which
        // makes front() below valid.
        if (*orientation != "Z" && *orientation != "N" && *orientation != "E") {
            throw UsageError("--orientation needs Z, N or E, not \"" + *orientation + "\"");
        }
        options.orientation = orientation->front();
    }
    // The limit comes from the event format's constant, while the message and the help spell the
    // number out; all three have to agree.
    if (options.station && options.station->size() > eventformat::kStationNameChars) {
        throw UsageError("--station takes at most 15 characters");
    }

    const std::filesystem::path input(operands.front());
    const std::vector<char> bytes = ReadRecording(input);
    ImportResult result;
    // The importer works on bytes and does not know the file's name. Turning its error into a
    // FileError adds the name and makes this a failed file rather than a wrong command line.
    try {
        result = ImportMiniSeed(bytes, options);
    } catch (const ImportError& error) {
        throw FileError(input.string(), error.what());
    }
    // Notes go out before the write, so a cut recording is told even when writing then fails.
    for (const std::string& note : result.notes) {
        std::cerr << "talofile import: " << input.string() << ": " << note << '\n';
    }
    // RecordedEnd is passed beside the words because the encoder takes it as an argument of its
    // own; both must come from the same result.
    WriteWhole(*out, eventformat::EncodeEventFile(result.words, result.header.RecordedEnd));
    return kExitSuccess;
}

}  // namespace

const Subcommand kImport = {"import", "turn a miniSEED recording into an event file", kHelp, Run};

}  // namespace talofile
