/*
 * Parses a station's metadata text, sections of "key = value" lines, into a StationMetadata, finds
 * the file in a folder and looks up the stream and channel codes it gives. ReadStationMetadata
 * feeds the text line by line to one Reader, which holds the open section, the keys seen and the
 * values so far. The section methods check a value as it comes; Finish has to run after the last
 * line, because it compares values that may stand in any order. The first fault throws
 * MetadataError, so a caller never gets a half-read result.
 */
#include "common/stationmeta/StationMetadata.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <vector>

namespace stationmeta {

namespace {

namespace fs = std::filesystem;

// Only ReadStationMetadataFile applies this limit; text given straight to ReadStationMetadata may
// be longer.
constexpr std::size_t kMostFileBytes = 64 * 1024;

// kNone holds until the first section header, and Entry refuses a key met then. The numeric values
// also go into Entry's duplicate tags, so they must differ.
enum class Section { kNone, kStation, kDigitiser, kSeismometer, kTrigger };

// The place a refusal names. It refers to the file's name without copying it, so that string must
// outlive the Line.
struct Line {
    const std::string& file;
    int number;

    // Callers count on this never returning: the code after a failed check goes on as if the check
    // had passed, for instance cutting a value at a blank it did not find.
    [[noreturn]] void Refuse(const std::string& what) const {
        throw MetadataError(file + ", line " + std::to_string(number) + ": " + what);
    }
};

std::string Lower(std::string_view text) {
    std::string lower(text);
    // The cast to unsigned char is needed because tolower is undefined for a negative char, which
    // a byte above 0x7F can be.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

std::string Upper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// Returns a view into the same characters, so the text must outlive it. The carriage return counts
// as blank, which lets files with CR LF line ends read like the others.
std::string_view Trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

bool IsAsciiAlnum(char c) {
    const auto byte = static_cast<unsigned char>(c);
    // The range test comes first so that a locale with letters above 0x7F cannot let them into a
    // code.
    return byte < 0x80 && std::isalnum(byte) != 0;
}

// The whole value has to be one finite number within the bounds, both included. from_chars ignores
// the locale, so the decimal sign is always a point, and it takes no leading plus: "+10" is
// refused while "-10" and "1e3" pass.
double Number(const Line& line, std::string_view key, std::string_view value, double lowest,
              double highest) {
    double number = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    // The end test catches trailing text such as "5 Hz"; isfinite catches "inf" and "nan", which
    // from_chars reads without an error.
    if (error != std::errc() || end != value.data() + value.size() || !std::isfinite(number)) {
        line.Refuse(std::string(key) + " is \"" + std::string(value) + "\", no number");
    }
    if (number < lowest || number > highest) {
        char range[96];
        std::snprintf(range, sizeof range, "from %g to %g", lowest, highest);
        line.Refuse(std::string(key) + " is " + std::string(value) + "; give a number " + range);
    }
    return number;
}

// A whole number from `lowest` to `highest`.
int Whole(const Line& line, std::string_view key, std::string_view value, int lowest, int highest) {
    // Read as a floating number first, so "4.0" and "4e0" pass as 4 while "2.5" is refused. The
    // range is checked before the cast, which therefore cannot overflow.
    const double number = Number(line, key, value, lowest, highest);
    if (number != std::floor(number)) {
        line.Refuse(std::string(key) + " is " + std::string(value) + "; give a whole number from " +
                    std::to_string(lowest) + " to " + std::to_string(highest));
    }
    return static_cast<int>(number);
}

// A SEED code: letters and digits, `shortest` to `longest` of them, upper-cased.
std::string Code(const Line& line, std::string_view key, std::string_view value,
                 std::size_t shortest, std::size_t longest) {
    // The length is counted in bytes before the letters are checked. With a shortest of 0 an empty
    // value passes, since all_of holds for no characters.
    if (value.size() < shortest || value.size() > longest ||
        !std::all_of(value.begin(), value.end(), IsAsciiAlnum)) {
        line.Refuse(std::string(key) + " is \"" + std::string(value) + "\"; give " +
                    (shortest == longest
                         ? std::to_string(longest)
                         : std::to_string(shortest) + " to " + std::to_string(longest)) +
                    " letters or digits");
    }
    return Upper(value);
}

// YYYY-MM-DD of a real day.
std::string Day(const Line& line, std::string_view value) {
    // The copy to a std::string gives sscanf the ending null that a string_view does not promise.
    int year = 0, month = 0, day = 0;
    const bool shaped =
        value.size() == 10 && value[4] == '-' && value[7] == '-' &&
        std::sscanf(std::string(value).c_str(), "%4d-%2d-%2d", &year, &month, &day) == 3;
    // February has 29 here and the leap test below takes the day away: 2023-02-29 passes the table
    // but is refused, and so is 1900-02-29, as 1900 divides by 100 and not by 400.
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The order matters: the month is known to be 1 to 12 before it indexes the table.
    if (!shaped || year < 1900 || year > 2999 || month < 1 || month > 12 || day < 1 ||
        day > kDays[month - 1] || (month == 2 && day == 29 && !leap)) {
        line.Refuse("start is \"" + std::string(value) + "\"; give a day as YYYY-MM-DD");
    }
    return std::string(value);
}

// The state of one parse, used for a single text. OpenSection sets where the next keys go, Entry
// hands each key to that section's method, and Finish closes the parse.
struct Reader {
    StationMetadata metadata;
    Section section = Section::kNone;
    int seismometer = 0;                      // 0 to 2 in a seismometer section
    std::set<std::string> seen;               // "section/key" given so far
    std::map<std::string, int> triggerLines;  // the line of each [trigger] key given

    // Valid in any section, as the index starts at 0 and OpenSection only sets 0 to 2, but it
    // means the open section's seismometer only while section is kSeismometer.
    SeismometerMetadata& Seismometer() {
        return metadata.seismometers[static_cast<std::size_t>(seismometer)];
    }

    void OpenSection(const Line& line, std::string_view name) {
        // Letter case and blanks inside the brackets do not matter, but "seismometer 2" needs
        // exactly one blank: 12 characters up to it and one digit make the 13 tested below.
        const std::string lower = Lower(Trim(name));
        if (lower == "station") {
            section = Section::kStation;
        } else if (lower == "digitiser" || lower == "digitizer") {
            section = Section::kDigitiser;
        } else if (lower.size() == 13 && lower.compare(0, 12, "seismometer ") == 0 &&
                   lower[12] >= '1' && lower[12] <= '0' + kSeismometers) {
            section = Section::kSeismometer;
            // The file counts from 1 and the array from 0, so "seismometer 3" gives index 2. The
            // index stays as it is when another kind of section opens.
            seismometer = lower[12] - '1';
        } else if (lower == "trigger") {
            section = Section::kTrigger;
        } else {
            line.Refuse("unknown section [" + std::string(name) +
                        "]; the sections are [station], [digitiser], [seismometer 1] to "
                        "[seismometer 3] and [trigger]");
        }
        // The opening bracket keeps these tags apart from Entry's, which begin with a digit, so
        // both kinds can share one set.
        const std::string tag = "[" + lower + "]";
        if (!seen.insert(tag).second) line.Refuse("the section " + tag + " is given twice");
        // Set by the header alone, so a section without keys still marks its seismometer as given.
        if (section == Section::kSeismometer) Seismometer().given = true;
    }

    void StationKey(const Line& line, const std::string& key, std::string_view value) {
        if (key == "network") {
            metadata.network = Code(line, key, value, 1, 2);
        } else if (key == "station") {
            metadata.station = Code(line, key, value, 1, 5);
        } else if (key == "location") {
            // The only code here that may be empty: "location =" is accepted and still counts as
            // given.
            metadata.location = Code(line, key, value, 0, 2);
        } else if (key == "latitude") {
            metadata.latitude_deg = Number(line, key, value, -90, 90);
        } else if (key == "longitude") {
            metadata.longitude_deg = Number(line, key, value, -180, 180);
        } else if (key == "elevation") {
            metadata.elevation_m = Number(line, key, value, -12000, 9000);
        } else if (key == "site") {
            metadata.site = std::string(value);
        } else if (key == "start") {
            metadata.start = Day(line, value);
        } else {
            line.Refuse("unknown key \"" + key +
                        "\" in [station]; its keys are network, station, location, latitude, "
                        "longitude, elevation, site and start");
        }
    }

    // Takes either way of stating the scale. Giving both is not refused here, since the other key
    // may come later; Finish does that.
    void DigitiserKey(const Line& line, const std::string& key, std::string_view value) {
        Digitiser& digitiser = metadata.digitiser;
        if (key == "counts-per-volt") {
            digitiser.countsPerVolt = Number(line, key, value, 1e-6, 1e12);
        } else if (key == "volts") {
            // The value arrives trimmed, so the first blank stands after the first number. For
            // "-10 10" the parts are "-10" and "10"; a third number would stay in the second part
            // and fail in Number.
            const std::size_t blank = value.find_first_of(" \t");
            if (blank == std::string_view::npos) {
                line.Refuse("volts is \"" + std::string(value) +
                            "\"; give the input span's low and high volts, as -10 10");
            }
            const double low = Number(line, key, Trim(value.substr(0, blank)), -1e4, 1e4);
            const double high = Number(line, key, Trim(value.substr(blank)), -1e4, 1e4);
            // Keeps the span above zero, because CountsPerVolt divides by it. The two volts are
            // set together, and Finish relies on that when it looks at the low one alone.
            if (!(high > low)) line.Refuse("volts gives a high of no more than its low");
            digitiser.lowVolts = low;
            digitiser.highVolts = high;
        } else if (key == "model") {
            digitiser.model = std::string(value);
        } else {
            line.Refuse("unknown key \"" + key +
                        "\" in [digitiser]; its keys are counts-per-volt, volts and model");
        }
    }

    void SeismometerKey(const Line& line, const std::string& key, std::string_view value) {
        // Writes to the seismometer the last header chose. The lower bounds of the sensor's values
        // are above zero, which the divisions and poles in SensorStageOf need.
        SeismometerMetadata& s = Seismometer();
        if (key == "channel") {
            s.channel = Code(line, key, value, 3, 3);
        } else if (key == "azimuth") {
            s.azimuth_deg = Number(line, key, value, 0, 360);
        } else if (key == "dip") {
            s.dip_deg = Number(line, key, value, -90, 90);
        } else if (key == "depth") {
            s.depth_m = Number(line, key, value, 0, 10000);
        } else if (key == "model") {
            s.model = std::string(value);
        } else if (key == "sensitivity") {
            s.sensor.sensitivity_VperMps = Number(line, key, value, 1e-9, 1e9);
        } else if (key == "frequency") {
            s.sensor.frequency_hz = Number(line, key, value, 1e-6, 1e6);
        } else if (key == "natural-frequency") {
            s.sensor.naturalFrequency_hz = Number(line, key, value, 1e-4, 1e4);
        } else if (key == "damping") {
            s.sensor.damping = Number(line, key, value, 1e-3, 100);
        } else if (key == "generator-constant") {
            s.sensor.generatorConstant_VperMps = Number(line, key, value, 1e-9, 1e9);
        } else {
            line.Refuse("unknown key \"" + key +
                        "\" in a seismometer's section; its keys are channel, azimuth, dip, "
                        "depth, model, sensitivity, frequency, natural-frequency, damping and "
                        "generator-constant");
        }
    }

    // Two numbers "LOW HIGH" of `key`, each from `lowest` to `highest`.
    static std::pair<double, double> Pair(const Line& line, const std::string& key,
                                          std::string_view value, std::string_view example,
                                          double lowest, double highest) {
        const std::size_t blank = value.find_first_of(" \t");
        if (blank == std::string_view::npos) {
            line.Refuse(key + " is \"" + std::string(value) + "\"; give two numbers, as " +
                        std::string(example));
        }
        // A braced list is evaluated from left to right, so when both numbers are wrong the
        // refusal is for the first.
        return {Number(line, key, Trim(value.substr(0, blank)), lowest, highest),
                Number(line, key, Trim(value.substr(blank)), lowest, highest)};
    }

    void TriggerKey(const Line& line, const std::string& key, std::string_view value) {
        TriggerSettings& trigger = metadata.trigger;
        // Kept for FinishTrigger, which runs when the lines are gone and still has to name one.
        triggerLines[key] = line.number;
        if (key == "type") {
            // The words accepted here are the ones TriggerTypeName returns; a new type needs both
            // places.
            const std::string type = Lower(value);
            if (type == "count") {
                trigger.type = TriggerType::kCount;
            } else if (type == "classic") {
                trigger.type = TriggerType::kClassic;
            } else if (type == "recursive") {
                trigger.type = TriggerType::kRecursive;
            } else if (type == "coincidence") {
                trigger.type = TriggerType::kCoincidence;
            } else {
                line.Refuse("type is \"" + std::string(value) +
                            "\"; give count, classic, recursive or coincidence");
            }
        } else if (key == "band") {
            const auto [low, high] = Pair(line, key, value, "2 15", 1e-3, 1e5);
            // Equal corners are refused too, so a band that passes has some width.
            if (!(low < high)) line.Refuse("band gives a high corner of no more than its low");
            trigger.low_hz = low;
            trigger.high_hz = high;
            // Goes out with the settings, whereas triggerLines ends with the Reader.
            trigger.bandLine = line.number;
        } else if (key == "order") {
            trigger.order = Whole(line, key, value, 1, 8);
        } else if (key == "sta") {
            trigger.sta_s = Number(line, key, value, 1e-3, 3600);
        } else if (key == "lta") {
            trigger.lta_s = Number(line, key, value, 1e-3, 36000);
        } else if (key == "on") {
            trigger.on = Number(line, key, value, 1, 1e6);
        } else if (key == "off") {
            trigger.off = Number(line, key, value, 0, 1e6);
        } else if (key == "seismometers") {
            // The file's list replaces the one already in the settings and does not add to it.
            trigger.seismometers.clear();
            for (std::string_view rest = value; !rest.empty();) {
                // The last word has no blank after it, so npos is brought down to the length. "1
                // 3" gives "1", then "3" with nothing left, and stores 0 and 2 in the order
                // written.
                const std::size_t blank = std::min(rest.find_first_of(" \t"), rest.size());
                const std::string_view word = rest.substr(0, blank);
                rest = Trim(rest.substr(blank));
                // Words are split at blanks only, so "1,2" is one word of three characters and is
                // refused.
                if (word.size() != 1 || word[0] < '1' || word[0] > '0' + kSeismometers) {
                    line.Refuse("seismometers names \"" + std::string(word) +
                                "\"; give the seismometers 1 to 3, as 1 2 3");
                }
                const int listed = word[0] - '1';
                if (std::find(trigger.seismometers.begin(), trigger.seismometers.end(), listed) !=
                    trigger.seismometers.end()) {
                    line.Refuse("seismometers names " + std::string(word) + " twice");
                }
                trigger.seismometers.push_back(listed);
            }
            // Reached with an empty list only for "seismometers =", as a wrong word has already
            // thrown.
            if (trigger.seismometers.empty()) {
                line.Refuse("seismometers names none; give the seismometers 1 to 3, as 1 2 3");
            }
        } else if (key == "votes") {
            // Only the overall range is checked here; the seismometers may be listed further down,
            // so FinishTrigger compares the two.
            trigger.votes = Whole(line, key, value, 1, kSeismometers);
        } else {
            line.Refuse("unknown key \"" + key +
                        "\" in [trigger]; its keys are type, band, order, sta, lta, on, off, "
                        "seismometers and votes");
        }
    }

    // The trigger's keys that hold together: refused on the line of the one
    // given last.
    void FinishTrigger(const std::string& file) const {
        // Runs on the final settings, so a value from the file is also checked against one the
        // file left at its default.
        const TriggerSettings& trigger = metadata.trigger;
        const auto refuse = [&](std::initializer_list<const char*> keys, const std::string& what) {
            int number = 0;
            for (const char* key : keys) {
                if (const auto at = triggerLines.find(key); at != triggerLines.end()) {
                    number = std::max(number, at->second);
                }
            }
            Line{file, number}.Refuse(what);
        };
        // Equal windows are refused as well, and so are equal on and off levels below.
        if (!(trigger.sta_s < trigger.lta_s)) {
            refuse({"sta", "lta"},
                   "sta is not shorter than lta; the short-term window is the "
                   "shorter");
        }
        if (!(trigger.off < trigger.on)) {
            refuse({"on", "off"}, "off is not below on; the trigger is armed again below off");
        }
        if (trigger.votes > static_cast<int>(trigger.seismometers.size())) {
            refuse({"votes", "seismometers"},
                   "votes is " + std::to_string(trigger.votes) + ", more than the " +
                       std::to_string(trigger.seismometers.size()) + " seismometers listed");
        }
    }

    // Splits at the first equals sign, so a value may hold further ones. The key is lower-cased
    // before it is compared or tagged, which makes "Latitude" and "latitude" the same key.
    void Entry(const Line& line, std::string_view text) {
        const std::size_t equals = text.find('=');
        if (equals == std::string_view::npos) {
            line.Refuse("\"" + std::string(text) + "\" is no \"key = value\" and no [section]");
        }
        const std::string key = Lower(Trim(text.substr(0, equals)));
        const std::string_view value = Trim(text.substr(equals + 1));
        if (section == Section::kNone) {
            line.Refuse("\"" + key + "\" stands before any section; start with [station]");
        }
        // The seismometer's index lets the three sections use the same keys: channel in
        // [seismometer 1] becomes "30channel" and in [seismometer 2] "31channel". The key is
        // tagged before its value is checked.
        const std::string tag =
            std::to_string(static_cast<int>(section)) + std::to_string(seismometer) + key;
        if (!seen.insert(tag).second) line.Refuse(key + " is given twice in its section");
        switch (section) {
            case Section::kStation:
                StationKey(line, key, value);
                break;
            case Section::kDigitiser:
                DigitiserKey(line, key, value);
                break;
            case Section::kSeismometer:
                SeismometerKey(line, key, value);
                break;
            case Section::kTrigger:
                TriggerKey(line, key, value);
                break;
            case Section::kNone:
                break;
        }
    }

    // What only the whole file shows: a sensor given both ways or in part,
    // the digitiser given both ways, two seismometers of one channel.
    void Finish(const std::string& file) {
        // The trigger goes first because its refusals can name a line; those below name the file
        // and at most the section.
        FinishTrigger(file);
        const auto refuse = [&](const std::string& what) {
            throw MetadataError(file + ": " + what);
        };
        // These optionals tell whether a key was given, not whether its value is zero.
        if (metadata.digitiser.countsPerVolt && metadata.digitiser.lowVolts) {
            refuse("[digitiser] gives both counts-per-volt and volts; keep one");
        }
        std::vector<std::string> channels;
        for (int n = 0; n < kSeismometers; ++n) {
            const SeismometerMetadata& s = metadata.seismometers[static_cast<std::size_t>(n)];
            const std::string name = "[seismometer " + std::to_string(n + 1) + "]";
            const Sensor& sensor = s.sensor;
            // One constant is enough to make it a geophone, so that the next two tests can refuse
            // a mix with a sensitivity and an incomplete set. Past them, SensorStageOf finds a
            // sensitivity, all three constants or none.
            const bool geophone =
                sensor.naturalFrequency_hz || sensor.damping || sensor.generatorConstant_VperMps;
            if (geophone && sensor.sensitivity_VperMps) {
                refuse(name + " gives both a sensitivity and a geophone's constants; keep one");
            }
            if (geophone && !(sensor.naturalFrequency_hz && sensor.damping &&
                              sensor.generatorConstant_VperMps)) {
                refuse(name +
                       " gives a geophone in part; give natural-frequency, damping and "
                       "generator-constant together");
            }
            // A frequency is fine beside a geophone, where it replaces the default of 5 times the
            // natural frequency.
            if (sensor.frequency_hz && !sensor.sensitivity_VperMps && !geophone) {
                refuse(name + " gives a frequency without a sensitivity");
            }
            // Seismometers without a channel are left out, so several may lack one. Code has
            // upper-cased the others, so "bhz" and "BHZ" count as the same channel.
            if (!s.channel.empty()) {
                if (std::find(channels.begin(), channels.end(), s.channel) != channels.end()) {
                    refuse(name + " has the channel " + s.channel +
                           " of another seismometer; give each its own");
                }
                channels.push_back(s.channel);
            }
        }
    }
};

}  // namespace

std::string_view TriggerTypeName(TriggerType type) {
    switch (type) {
        case TriggerType::kClassic:
            return "classic";
        case TriggerType::kRecursive:
            return "recursive";
        case TriggerType::kCoincidence:
            return "coincidence";
        case TriggerType::kCount:
        // A value outside the enumeration also gets this name, so the function always returns one.
        default:
            return "count";
    }
}

StationMetadata ReadStationMetadata(std::string_view text, const std::string& file) {
    Reader reader;
    reader.metadata.file = file;
    int number = 0;
    while (!text.empty()) {
        // Counted before anything is skipped, so that blank and comment lines keep the numbers
        // true to the file.
        ++number;
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view content = text.substr(0, end);
        // The last line may lack its newline: end is then the whole length, and the minimum keeps
        // the cut within the text so that the loop ends.
        text.remove_prefix(std::min(end + 1, text.size()));
        const Line line{file, number};
        // Done before comments are cut away, so a control character in a comment is refused too.
        // Bytes from 0x80 up pass, so a site's name may hold UTF-8.
        for (const char c : content) {
            const auto byte = static_cast<unsigned char>(c);
            if ((byte < 0x20 && c != '\t' && c != '\r') || byte == 0x7F) {
                line.Refuse("a control character; the file is text");
            }
        }
        // A # or ; starts a comment anywhere in the line, even inside a value, so a site or model
        // cannot contain either.
        content = Trim(content.substr(0, std::min(content.find_first_of("#;"), content.size())));
        if (content.empty()) continue;
        if (content.front() == '[') {
            // A lone "[" fails here, so the content below has at least two characters and size() -
            // 2 cannot wrap around.
            if (content.back() != ']') line.Refuse("a section's name ends with ]");
            reader.OpenSection(line, content.substr(1, content.size() - 2));
        } else {
            reader.Entry(line, content);
        }
    }
    reader.Finish(file);
    // The move is written out because a returned member of a local, unlike the local itself, would
    // be copied.
    return std::move(reader.metadata);
}

StationMetadata ReadStationMetadataFile(const fs::path& path) {
    // Opened as binary so that the limit counts the file's own bytes; Trim takes off the carriage
    // returns.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw MetadataError(path.string() +
                            ": cannot be read; give a station metadata file the station may read");
    }
    // One byte over the limit is enough to tell a file that is too large without reading the rest:
    // 65536 bytes pass, 65537 do not.
    std::string text(kMostFileBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A shorter file ends the read early and sets the stream's fail state, so the count read is
    // used and not the state.
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMostFileBytes) {
        throw MetadataError(path.string() +
                            ": is larger than 64 kB, more than a station's "
                            "metadata; is it the right file?");
    }
    return ReadStationMetadata(text, path.string());
}

miniseed::StreamCodes StreamCodesOf(const StationMetadata* metadata,
                                    const std::optional<miniseed::StreamCodes>& override,
                                    std::string_view stationId) {
    // An override is taken whole; nothing from the file or the station id is mixed into it.
    if (override) return *override;
    miniseed::StreamCodes codes;
    // The fallback, which the file replaces code by code: with only a network given, the station
    // still comes from the id. It stands before the null test so that a station without metadata
    // gets it too.
    codes.station = miniseed::StationCode(stationId);
    if (metadata == nullptr) return codes;
    if (metadata->network) codes.network = *metadata->network;
    if (metadata->station) codes.station = *metadata->station;
    if (metadata->location) codes.location = *metadata->location;
    return codes;
}

std::optional<std::string> ChannelCodeOf(const StationMetadata* metadata, int seismometer) {
    // The index counts from 0, so 3 is already out of range; the test comes before the code is
    // read from the array.
    if (metadata == nullptr || seismometer < 0 || seismometer >= kSeismometers) {
        return std::nullopt;
    }
    const std::string& code = metadata->seismometers[static_cast<std::size_t>(seismometer)].channel;
    if (code.empty()) return std::nullopt;
    return code;
}

std::optional<fs::path> FindMetadataFile(const fs::path& folder) {
    std::error_code error;
    // A folder that cannot be opened ends the loop at once and gives nothing, not an exception.
    // The first match wins, in whatever order the file system lists the names.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        // The name found is upper-cased and the constant is not, so the constant has to be in
        // capitals for a match.
        if (Upper(it->path().filename().string()) != kMetadataFileName) continue;
        // Its own error code, so that an entry whose kind cannot be read is passed over; sharing
        // the loop's would end the search.
        std::error_code kind;
        if (it->is_regular_file(kind)) return it->path();
    }
    return std::nullopt;
}

}  // namespace stationmeta
