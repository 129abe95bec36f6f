/*
 * Turns what a station run leaves behind into checked values and sets them against the quakes of
 * its signal. ReadStationOptions yields the StationPlan, whose lengths and rates the later checks
 * rest on; it leaves clockStart and length unset, and these must be filled in before event files
 * are read. ReadEventRecord then works out station times from a file's header, and FindQuakes
 * compares them with the P arrivals, which count seconds from clockStart. QuakesFound sums the
 * result up by class. The functions share no state, and unfit input comes back as fault texts, an
 * error text or an empty optional.
 */
#include "SoakChecks.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <sstream>

#include "EventFileWords.h"
#include "TemporaryFolder.h"

namespace soak {

namespace {

using std::chrono::days;
using std::chrono::seconds;
using std::chrono::sys_days;

constexpr int kSecondsPerDay = 86400;
constexpr std::string_view kNameAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::string_view kPattern = "YY-JJJ-H-T-O.III";
constexpr std::uint8_t kImageMark = 0xFD;
constexpr std::int16_t kHeaderMark = -1;
constexpr int kRecordedEndWord = 12;
constexpr int kOrientationWord = 16;
constexpr int kHeaderMarkWord = 21;

std::string Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

std::string Digits(int number, int width) {
    std::string text = std::to_string(number);
    if (static_cast<int>(text.size()) < width) {
        text.insert(0, static_cast<std::size_t>(width - static_cast<int>(text.size())), '0');
    }
    return text;
}

// The empty text is refused separately because all_of holds for an empty range, and Number would
// then read it as 0.
bool AllDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int Number(std::string_view text) {
    int value = 0;
    for (char c : text) value = value * 10 + (c - '0');
    return value;
}

// Seconds of the day of header words `first` to `first` + 2 (hour, minute,
// second); nothing when they are no time of day.
std::optional<int> HeaderTimeOfDay(const std::vector<std::int16_t>& words, int first) {
    const int hour = words[static_cast<std::size_t>(first)];
    const int minute = words[static_cast<std::size_t>(first) + 1];
    const int second = words[static_cast<std::size_t>(first) + 2];
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
        return std::nullopt;
    }
    return hour * 3600 + minute * 60 + second;
}

std::string TimeText(int secondsOfDay) {
    return Digits(secondsOfDay / 3600, 2) + ":" + Digits(secondsOfDay / 60 % 60, 2) + ":" +
           Digits(secondsOfDay % 60, 2);
}

}  // namespace

// Each of the 25000 words after the header stands for one Point_s: with 3 seismometers at 100
// conversions a second that is 0.03 s, so 750 s in all.
double StationPlan::Event_s() const {
    return (kCompleteRecordedEnd - kHeaderWords) * Point_s();
}

// A keyword given twice keeps its last value. The tests after the loop form one chain, so the
// error names the first of them that fails.
OptionsReading ReadStationOptions(const std::string& optionsText) {
    std::istringstream lines(optionsText);
    std::string line;
    std::string pattern, points;
    std::map<std::string, std::string> counts;
    StationPlan plan;
    while (std::getline(lines, line)) {
        // getline leaves the carriage return of a CR LF line end in place, where it would become
        // part of the value.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.front() == '*') continue;
        const std::size_t equals = line.find(" = ");
        if (equals == std::string::npos) continue;
        const std::string keyword = Trimmed(std::string_view(line).substr(0, equals));
        std::string value = line.substr(equals + 3);
        // Two blanks end the value: "2000  points" gives "2000". Without them find returns npos
        // and substr keeps the whole text.
        value = value.substr(0, value.find("  "));
        if (keyword == "StationID") plan.stationId = value;
        if (keyword == "SavePath") plan.savePath = value;
        if (keyword == "ActivityLogFile") plan.activityLogFile = value;
        if (keyword == "FileNamePattern") pattern = value;
        if (keyword == "TemporaryBufferSize") points = value;
        if (keyword.starts_with("AdcValueAt")) counts[keyword] = value;
    }
    OptionsReading reading;
    if (pattern != kPattern) {
        reading.error = "the soak checks the names of FileNamePattern = " + std::string(kPattern) +
                        ", but the options file has \"" + pattern + "\"";
    } else if (plan.stationId.size() != 3) {
        reading.error =
            "StationID must be three letters for the III block, not \"" + plan.stationId + "\"";
    } else if (!AllDigits(points) || Number(points) < 1) {
        reading.error = "TemporaryBufferSize is no count of points: \"" + points + "\"";
    } else if (plan.savePath.empty() || plan.activityLogFile.empty()) {
        reading.error = "the options file names no SavePath or no ActivityLogFile";
    } else {
        plan.pointsPerHalf = Number(points);
        reading.plan = plan;
    }
    // The counts of the converter, for matching the points against the signal.
    for (const auto& [keyword, field] : {std::pair{"AdcValueAtZeroVolts", &StationPlan::adcNull},
                                         std::pair{"AdcValueAtMinVolts", &StationPlan::adcMin},
                                         std::pair{"AdcValueAtMaxVolts", &StationPlan::adcMax}}) {
        // A keyword that the file lacks gives an empty text here, which AllDigits refuses below,
        // so a missing count is reported like an unfit one.
        const std::string value = counts[keyword];
        const bool negative = value.starts_with('-');
        // Stops once an earlier test or count has failed, so the first error stays and no missing
        // plan is dereferenced.
        if (!reading.plan) break;
        if (!AllDigits(std::string_view(value).substr(negative ? 1 : 0))) {
            reading.error = std::string(keyword) + " is no number of counts: \"" + value + "\"";
            reading.plan.reset();
        } else {
            (*reading.plan).*field = negative ? -Number(value.substr(1)) : Number(value);
        }
    }
    return reading;
}

// Faults are gathered, not thrown. A record with a fault in its size, prefix, header mark, date or
// times of day comes back without start, newestPass and end. FindQuakes does not look at the
// faults, so such records must be left out before it is called.
EventFileRecord ReadEventRecord(const std::filesystem::path& file, const StationPlan& plan) {
    EventFileRecord record;
    record.name = file.filename().string();
    const std::string bytes = test_support::ReadFile(file);
    auto fault = [&record](const std::string& text) { record.faults.push_back(text); };
    if (bytes.size() != kCompleteFileBytes) {
        fault(std::to_string(bytes.size()) + " bytes, not the " +
              std::to_string(kCompleteFileBytes) + " of a whole event");
    }
    // This limit is 207 bytes. The fault ends the reading at once, because the steps below index
    // prefix bytes and header words without testing the size again.
    if (bytes.size() < kPrefixBytes + 2 * kHeaderWords) {
        fault("too short to hold the header");
        return record;
    }
    const std::vector<std::int16_t> words = test_support::EventFileWords(bytes);
    auto byte = [&bytes](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
    // The low byte comes first: 0x18 and 0xC4 give 24 + 196 * 256 = 50200, twice the 25100 of a
    // whole event.
    const unsigned imageLength = byte(5) | (byte(6) << 8U);
    const std::int16_t recordedEnd = words[kRecordedEndWord];
    if (byte(0) != kImageMark) fault("the image mark is not 0xFD");
    if (recordedEnd != kCompleteRecordedEnd) {
        fault("RecordedEnd (word 12) is " + std::to_string(recordedEnd) + ", not " +
              std::to_string(kCompleteRecordedEnd));
    }
    if (imageLength != 2U * static_cast<unsigned>(static_cast<std::uint16_t>(recordedEnd))) {
        fault("ImageLength " + std::to_string(imageLength) + " is not twice RecordedEnd");
    }
    if (words[kHeaderMarkWord] != kHeaderMark) {
        fault("the header mark (word 21) is " + std::to_string(words[kHeaderMarkWord]) +
              ", not -1");
    }
    record.orientation = static_cast<char>(words[kOrientationWord]);

    // month and day take unsigned numbers, so a negative word would turn into a large one; 0 takes
    // its place, which ok() refuses.
    record.date = std::chrono::year(words[1]) / std::chrono::month(words[2] > 0 ? words[2] : 0) /
                  std::chrono::day(words[3] > 0 ? words[3] : 0);
    const std::optional<int> start = HeaderTimeOfDay(words, 4);
    const std::optional<int> end = HeaderTimeOfDay(words, 8);
    if (!record.date.ok()) {
        fault("words 1 to 3 are no date: " + std::to_string(words[1]) + " " +
              std::to_string(words[2]) + " " + std::to_string(words[3]));
    }
    if (!start || !end) fault("words 4 to 6 or 8 to 10 are no time of day");
    // The sums below dereference both times and need a real date, so they are reached with no
    // fault so far.
    if (!record.faults.empty()) return record;

    // The date is that of the newest pass, which begins one half after the
    // first point: a first point before midnight belongs to the day before.
    record.startOfDay_s = *start;
    record.endOfDay_s = *end;
    const double half_s = plan.Half_s();
    // With a half of 60 s, a first point at 23:59:30 gives 86370 + 60 = 86430, which is past the
    // day's end.
    const auto newestOfDay = static_cast<int>(std::lround(*start + half_s));
    const StationTime midnight{sys_days(record.date)};
    // The remainder brings 86430 back to 30, so the pass began at 00:00:30 of the header's date.
    // Taking the half off again puts the first point at 23:59:30 of the day before.
    record.newestPass = midnight + seconds(newestOfDay % kSecondsPerDay);
    record.start = record.newestPass - seconds(std::lround(half_s));
    // The remainder keeps the sign in C++, hence the added day and the second remainder: from
    // 23:59:30 to 00:12:00 is 720 - 86370 = -85650, which becomes 750.
    const int length_s = ((*end - *start) % kSecondsPerDay + kSecondsPerDay) % kSecondsPerDay;
    record.end = record.start + seconds(length_s);
    // The clock is read in whole seconds at each end: one second either way.
    if (std::abs(length_s - plan.Event_s()) > 1) {
        fault("it runs from " + TimeText(*start) + " to " + TimeText(*end) + ", " +
              std::to_string(length_s) + " s, not the " +
              std::to_string(std::lround(plan.Event_s())) + " s of a whole event");
    }
    // A record that fails here or in the length test above still carries its times.
    if (record.start < plan.clockStart || record.end > plan.clockStart + plan.length) {
        fault("its times lie outside the run");
    }
    return record;
}

// A pass that began on 2026-12-28 at 23:42:32 is on day 362; hour 23 gives X and 42 / 2 = 21 gives
// V, so orientation N and station ABC make 26362XVN.ABC. Passes that begin within the same two
// minutes share a name, which is when a fallback name is needed.
std::string PatternName(StationTime newestPass, char orientation, std::string_view stationId) {
    const sys_days day = std::chrono::floor<days>(newestPass);
    const std::chrono::year_month_day date{day};
    const int year = static_cast<int>(date.year());
    const auto dayOfYear =
        static_cast<int>((day - sys_days(date.year() / std::chrono::January / 1)).count()) + 1;
    const std::chrono::hh_mm_ss time{newestPass - day};
    const auto hour = static_cast<std::size_t>(time.hours().count());
    const auto minute = static_cast<std::size_t>(time.minutes().count());
    return Digits(year % 100, 2) + Digits(dayOfYear, 3) + kNameAlphabet[hour] +
           kNameAlphabet[minute / 2] + orientation + "." + std::string(stationId);
}

bool IsFallbackName(std::string_view name, char orientation, std::string_view stationId) {
    const std::string tail = std::string(1, orientation) + "." + std::string(stationId);
    if (!name.ends_with(tail)) return false;
    const std::string_view stem = name.substr(0, name.size() - tail.size());
    // This form is tested first because it begins with QD too. It takes exactly two digits, the
    // other form five or more.
    if (stem.starts_with("QDATA")) return stem.size() == 7 && AllDigits(stem.substr(5));
    return stem.starts_with("QD") && stem.size() >= 7 && AllDigits(stem.substr(2));
}

// The size is tested before the fixed positions are read. The stamp and its blank fill 20
// characters, so a line with an empty text is accepted.
std::optional<LogLine> ParseLogLine(std::string_view line) {
    // "12-28-2026 23:42:32 text"
    if (line.size() < 20 || line[2] != '-' || line[5] != '-' || line[10] != ' ' ||
        line[13] != ':' || line[16] != ':' || line[19] != ' ') {
        return std::nullopt;
    }
    // The field at 6 is the year with four digits, the others have two. As no sign gets past this
    // test, the hour, minute and second need no lower bound below.
    for (std::size_t at : {0, 3, 6, 11, 14, 17}) {
        if (!AllDigits(line.substr(at, at == 6 ? 4 : 2))) return std::nullopt;
    }
    const std::chrono::year_month_day date{
        std::chrono::year(Number(line.substr(6, 4))),
        std::chrono::month(static_cast<unsigned>(Number(line.substr(0, 2)))),
        std::chrono::day(static_cast<unsigned>(Number(line.substr(3, 2))))};
    const int hour = Number(line.substr(11, 2));
    const int minute = Number(line.substr(14, 2));
    const int second = Number(line.substr(17, 2));
    if (!date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    LogLine parsed;
    parsed.time = StationTime{sys_days(date)} + seconds(hour * 3600 + minute * 60 + second);
    parsed.text = std::string(line.substr(20));
    return parsed;
}

double Magnitude(const platform::signals::Quake& quake) {
    return quake.magnitude;
}

double PeakOnZ(const platform::signals::Quake& quake) {
    return std::max(quake.pPeak[0], quake.sPeak[0]);
}

QuakesInRecordings FindQuakes(const std::vector<platform::signals::Quake>& quakes,
                              const std::vector<EventFileRecord>& events, const StationPlan& plan) {
    auto clockSeconds = [&plan](StationTime time) {
        return static_cast<double>((time - plan.clockStart).count());
    };
    QuakesInRecordings found;
    found.quakes.resize(quakes.size());
    for (const EventFileRecord& event : events) {
        // Times are whole seconds, read when the second had begun.
        const double start_s = clockSeconds(event.start);
        // The true end may lie up to a second after the whole second that was read, hence the 1
        // here and in the trigger time.
        const double end_s = clockSeconds(event.end) + 1;
        const double trigger_s = clockSeconds(event.newestPass) + plan.Half_s() + 1;
        std::optional<std::size_t> trigger;
        for (std::size_t q = 0; q < quakes.size(); ++q) {
            const double p_s = quakes[q].pArrival_s;
            if (p_s < start_s || p_s >= end_s) continue;
            found.quakes[q].recorded = true;
            // A later quake must be strictly larger, so the first of equals stays. One event
            // credits at most one quake with the trigger, however many arrivals it records.
            if (p_s < trigger_s && (!trigger || PeakOnZ(quakes[q]) > PeakOnZ(quakes[*trigger]))) {
                trigger = q;
            }
        }
        if (trigger) {
            found.quakes[*trigger].triggered = true;
        } else {
            ++found.eventsWithoutQuake;
        }
    }
    return found;
}

bool QuakeCounts(const platform::signals::Quake& quake, const StationPlan& plan) {
    return quake.pArrival_s < static_cast<double>(plan.length.count()) - plan.Event_s();
}

// The bounds must rise, as the first class whose upper bound lies above the value is taken. Bounds
// 3, 4 and 5 make the classes [3, 4) and [4, 5): 4.0 and 6.2 go to the second, 2.5 to none. The
// entries of `found` are matched to the quakes by index, so both must have the same order.
std::vector<QuakeClass> QuakesFound(const std::vector<platform::signals::Quake>& quakes,
                                    const QuakesInRecordings& found, const StationPlan& plan,
                                    QuakeMeasure measure, const std::vector<double>& bounds) {
    std::vector<QuakeClass> classes;
    for (std::size_t c = 0; c + 1 < bounds.size(); ++c) {
        classes.push_back({bounds[c], bounds[c + 1], 0, 0, 0});
    }
    // Fewer than two bounds make no class, and the step back from the end below needs one.
    if (classes.empty()) return classes;
    for (std::size_t q = 0; q < quakes.size(); ++q) {
        if (!QuakeCounts(quakes[q], plan)) continue;
        const double value = measure(quakes[q]);
        auto in = std::find_if(classes.begin(), classes.end(),
                               [value](const QuakeClass& c) { return value < c.to; });
        if (in == classes.end()) --in;
        if (value < in->from) continue;
        ++in->quakes;
        in->recorded += found.quakes[q].recorded ? 1 : 0;
        in->triggered += found.quakes[q].triggered ? 1 : 0;
    }
    return classes;
}

}  // namespace soak
