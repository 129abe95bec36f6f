// The soak run: the demo station headless on the virtual clock for days of
// station time (a week unless told), with the synthetic quakes of seed 4,
// across midnights and the year's end, then every file it left checked.
//
//   talo_soak [DAYS] [--keep] [--seed N]... [--trigger TYPE]... [--set "KEY = VALUE"]...
//
// --seed runs the quakes of another seed (each one given, in turn). --trigger
// (count, classic, recursive or coincidence, each one given) writes a
// [trigger] section of that type, its other keys left to their defaults, into
// a TALO.STA beside the run's options file, and measures the trigger: for
// each seed and trigger a run on the quakes and, at the same time, one on the
// same background without them (quakes:SEED:noise), then the detection table
// (SoakDetection.h) in the form of docs/PERFORMANCE.md. An STA/LTA trigger
// that misses the goals there fails the run; the count trigger's figures are
// a report. --set adds a key to the section (as "on = 10"), for trying other
// settings than the defaults. Without --trigger the station reads no
// TALO.STA: the count trigger as the demo has it.
//
// It checks that every event file is whole and named by the pattern from its
// own header, that the activity log names each of them once and nothing else,
// that the station's memory and open files stay flat from the first day to
// the last, that it leaves no temporary file, and it reports which quakes of
// the signal the recordings hold, by size. The run's folder is removed when
// every check passes (--keep keeps it) and kept, with its path printed, when
// one fails. Exit status 0 when every check passes, 1 when one fails, 2 for a
// bad argument or a run that could not be set up.
//
// An event file tells its first point's time to the whole second. The
// measure of the picks needs it to the conversion: FindFirstPointTime tries
// each conversion of that second (and a tenth of one either way) and keeps
// the time at which the signal's Z values, as the converter codes them,
// match the file's Z points.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include <thread>

#include "EventFileWords.h"
#include "SoakChecks.h"
#include "SoakDetection.h"
#include "SoakRun.h"
#include "TemporaryFolder.h"
#include "common/eventsummary/EventSummary.h"
#include "platform/signals/QuakesSignal.h"

namespace fs = std::filesystem;

namespace soak {
namespace {

using std::chrono::seconds;

constexpr int kLongestRun_days = 3650;   // the key script's waits reach ten years
constexpr int kLongestWait_s = 2678400;  // of one wait of a key script
constexpr int kSecondsPerDay = 86400;
constexpr std::uint64_t kSignalSeed = 4;
const std::vector<std::string> kTriggerTypes = {"count", "classic", "recursive", "coincidence"};
// A first point matched to the signal differs from it by a count at most
// (the converter's rounding); more, and no candidate time is the right one.
constexpr double kMatchedMismatch_counts = 1;
// Goes both into the plan the checks use and into TALO_RATE for the station; the two must agree.
constexpr int kRate_hz = 100;
// The resident memory of the last day may exceed that of the first by this
// much before it counts as growth: some pages of the allocator come and go.
constexpr long kRssMargin_kB = 256;
constexpr double kMagnitudeClass = 0.5;
// The null zone of the demo (NoiseRangeToIgnore = 10 per cent of the span) in
// fractions of full scale either side of the null.
constexpr double kNullZoneHalfWidth = 0.1;
// Neighbouring bounds make one class. kSurePeakOnZ has to be one of them: ReportQuakes counts the
// sure quakes by whole classes and skips a class that begins below it, even if the class reaches
// beyond it.
const std::vector<double> kPeakOnZBounds = {0, 0.1, 0.2, 0.4, 0.8, 1.6};
// Quakes whose peak on Z is this far beyond the null zone set the trigger off
// for certain: nearly all must lie in a recording.
constexpr double kSurePeakOnZ = 0.8;
constexpr double kSureFoundAtLeast = 0.9;
constexpr std::size_t kFailuresShownPerCheck = 12;

// The attribute lets the compiler check the arguments against the format, which it cannot do for a
// plain variadic function.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    // Longer text is cut to 511 characters, as vsnprintf keeps room for the terminating zero.
    // Callers with text of unbounded length, such as the list of open files, append it outside
    // Format.
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}

std::string TimeText(StationTime time) {
    // Rounding down to the day, not towards zero, keeps the time of day from 00:00:00 to 23:59:59
    // for any date.
    const auto day = std::chrono::floor<std::chrono::days>(time);
    const std::chrono::year_month_day date{day};
    const std::chrono::hh_mm_ss clock{time - day};
    return Format("%04d-%02u-%02u %02ld:%02ld:%02ld", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<long>(clock.hours().count()),
                  static_cast<long>(clock.minutes().count()),
                  static_cast<long>(clock.seconds().count()));
}

std::string ClockSetting(StationTime time) {
    std::string text = TimeText(time);
    // Relies on the fixed width of TimeText: a four-digit year puts the space between date and
    // time at index 10, so "2026-12-28 23:30:00" becomes "2026-12-28T23:30:00".
    text[10] = 'T';
    return text;
}

// The failures of each check, in the order the checks ran.
class Failures {
  public:
    // Files the text under its check, making the entry at the check's first failure. A linear
    // search in a vector keeps the order in which the checks first failed, which a map would lose.
    // The check's text is the key, so calls meant for one heading must spell it alike.
    void Add(const std::string& check, const std::string& text) {
        auto found = std::find_if(checks_.begin(), checks_.end(),
                                  [&check](const auto& entry) { return entry.first == check; });
        if (found == checks_.end()) {
            checks_.push_back({check, {}});
            // push_back may move the vector's storage, so the iterator is taken anew.
            found = checks_.end() - 1;
        }
        found->second.push_back(text);
    }
    bool Any() const { return !checks_.empty(); }
    void Print(std::ostream& out) const {
        for (const auto& [check, texts] : checks_) {
            out << "FAILED: " << check << " (" << texts.size() << ")\n";
            // The heading above gives the full count, and the list stops at the limit: 30 failures
            // print 12 lines and "... and 18 more".
            for (std::size_t i = 0; i < texts.size() && i < kFailuresShownPerCheck; ++i) {
                out << "  " << texts[i] << "\n";
            }
            if (texts.size() > kFailuresShownPerCheck) {
                out << "  ... and " << texts.size() - kFailuresShownPerCheck << " more\n";
            }
        }
    }

  private:
    // An entry is made only together with its first failure, so no list here is empty and Any()
    // need only look for entries.
    std::vector<std::pair<std::string, std::vector<std::string>>> checks_;
};

struct Arguments {
    int days = 7;
    bool keep = false;
    std::vector<std::uint64_t> seeds;   // none: kSignalSeed
    std::vector<std::string> triggers;  // none: no TALO.STA, the count trigger
    std::vector<std::string> keys;      // of --set, lines of the [trigger] section
};

constexpr const char* kUsage =
    "usage: talo_soak [DAYS] [--keep] [--seed N]... [--trigger "
    "count|classic|recursive|coincidence]... [--set \"KEY = VALUE\"]...\n";

std::optional<Arguments> ParseArguments(int argc, char** argv) {
    Arguments arguments;
    auto refuse = [](const std::string& why) {
        std::cerr << "talo_soak: " << why << "\n" << kUsage;
        return std::nullopt;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string text = argv[i];
        const bool digits =
            !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
        if (text == "--keep") {
            arguments.keep = true;
        } else if (text == "--seed" || text == "--trigger" || text == "--set") {
            if (i + 1 == argc) return refuse(text + " wants a value after it");
            const std::string value = argv[++i];
            if (text == "--set") {
                // TALO.STA refuses a key it does not know, on its line.
                if (value.find('=') == std::string::npos || value.find('\n') != std::string::npos) {
                    return refuse("--set \"" + value +
                                  "\" is no line \"KEY = VALUE\" of [trigger]");
                }
                arguments.keys.push_back(value);
                continue;
            }
            if (text == "--trigger") {
                if (std::find(kTriggerTypes.begin(), kTriggerTypes.end(), value) ==
                    kTriggerTypes.end()) {
                    return refuse(
                        "--trigger \"" + value +
                        "\" is no trigger: give count, classic, recursive or coincidence");
                }
                arguments.triggers.push_back(value);
                continue;
            }
            std::uint64_t seed = 0;
            const auto [end, error] =
                std::from_chars(value.data(), value.data() + value.size(), seed);
            if (value.empty() || error != std::errc() || end != value.data() + value.size()) {
                return refuse("--seed \"" + value +
                              "\" is no seed: give a whole number from 0 to 18446744073709551615");
            }
            arguments.seeds.push_back(seed);
        } else if (digits && text.size() <= 4 && std::stoi(text) >= 1 &&
                   std::stoi(text) <= kLongestRun_days) {
            arguments.days = std::stoi(text);
        } else {
            std::cerr << "talo_soak: \"" << text << "\" is no number of days (1 to "
                      << kLongestRun_days << ") and no --keep, --seed or --trigger\n"
                      << kUsage;
            return std::nullopt;
        }
    }
    if (arguments.seeds.empty()) arguments.seeds.push_back(kSignalSeed);
    if (!arguments.keys.empty() && arguments.triggers.empty()) {
        return refuse("--set changes the [trigger] of a --trigger; give one");
    }
    return arguments;
}

// 23:30 on 28 December 2026, or later for a run under four days, so that the
// run crosses midnights and the year's end (2026 to 2027) either way.
StationTime RunStart(int days) {
    using namespace std::chrono;
    // A run of 1 day starts on the 31st, of 2 on the 30th, of 3 on the 29th, and of 4 or more on
    // the 28th. The one-day run therefore still ends on 1 January at 23:30.
    const int day = std::max(28, 32 - days);
    return StationTime{sys_days(year(2026) / December / static_cast<unsigned>(day))} + hours(23) +
           minutes(30);
}

std::string KeyScript(int days) {
    std::ostringstream script;
    script << "# " << days << " days of station time, then F10: quit, and throw away an event\n"
           << "# being recorded.\n";
    // One wait may not exceed kLongestWait_s, so a long run is split. 40 days are 3456000 s: a
    // wait of 2678400 and one of 777600. The waits add up to exactly the run's length, because
    // CheckLog expects the station to end at that very second.
    for (long left = static_cast<long>(days) * kSecondsPerDay; left > 0; left -= kLongestWait_s) {
        script << "wait " << std::min<long>(left, kLongestWait_s) << "\n";
    }
    script << "key F10\ntype Y\ntype Y\n";
    return script.str();
}

// The folder of the run: the work folder the station runs in, and beside it
// the key script, its standard output and error and its screen dump.
struct RunFolder {
    // The whole run lies under this folder, so removing it removes everything.
    fs::path root;
    // CheckFolder walks this folder alone, so what lies beside it in the root is not taken for a
    // stray file.
    fs::path work;
};

RunFolder MakeRunFolder(const std::string& options, const std::optional<std::string>& metadata,
                        const std::string& saveFolder) {
    std::string pattern = (fs::temp_directory_path() / "talo-soak-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a folder for the run under " +
                                 fs::temp_directory_path().string() +
                                 ": check TMPDIR and its free space");
    }
    RunFolder folder{pattern, fs::path(pattern) / "work"};
    fs::create_directories(folder.work / saveFolder);
    test_support::WriteFile(folder.work / "TALO.OPT", options);
    if (metadata) test_support::WriteFile(folder.work / "TALO.STA", *metadata);
    return folder;
}

// The host folder of a SavePath relative to the station's folder.
std::string HostFolder(std::string savePath) {
    // A path such as "DATA\" becomes "DATA". The trailing separator has to go because CheckFolder
    // compares the result with parent_path(), which has none, and paths with and without it are
    // not equal.
    std::replace(savePath.begin(), savePath.end(), '\\', '/');
    while (!savePath.empty() && savePath.back() == '/') savePath.pop_back();
    return savePath;
}

struct FolderListing {
    std::vector<fs::path> eventFiles;  // of the save folder
};

// Everything in the work folder must be the station's: its options file, its
// log, the save folder with $QUAKES.BAT and event files; a temporary file or
// anything else is a failure.
FolderListing CheckFolder(const RunFolder& folder, const StationPlan& plan,
                          const std::string& saveFolder, Failures& failures) {
    FolderListing listing;
    const std::set<fs::path> known{"TALO.OPT", "TALO.STA", plan.activityLogFile, saveFolder,
                                   fs::path(saveFolder) / "$QUAKES.BAT"};
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder.work)) {
        const fs::path relative = fs::relative(entry.path(), folder.work);
        const std::string name = relative.filename().string();
        if (name.find(".tmp-") != std::string::npos) {
            failures.Add("no temporary files left",
                         "a temporary file is left: " + relative.string());
        } else if (relative.parent_path() == saveFolder && entry.is_regular_file() &&
                   name.ends_with("." + plan.stationId)) {
            listing.eventFiles.push_back(entry.path());
        } else if (!known.contains(relative)) {
            failures.Add("no temporary files left",
                         "a file the station does not write is left: " + relative.string());
        }
    }
    std::sort(listing.eventFiles.begin(), listing.eventFiles.end());
    return listing;
}

// Reads each listed file and returns the records without faults, misnamed ones included. Files
// with faults are reported and left out, so that the name and time checks, here and in CheckLog,
// work on sound headers. `fallbackNames` is counted up, not set, so the caller starts it at zero.
std::vector<EventFileRecord> CheckEventFiles(const FolderListing& listing, const StationPlan& plan,
                                             Failures& failures, int& fallbackNames) {
    std::vector<EventFileRecord> records;
    std::set<std::string> names;
    // All names are gathered before any file is checked, since the file holding an expected name
    // may come later in the list.
    for (const fs::path& file : listing.eventFiles) names.insert(file.filename().string());
    for (const fs::path& file : listing.eventFiles) {
        EventFileRecord record = ReadEventRecord(file, plan);
        for (const std::string& fault : record.faults) {
            failures.Add("event files sound", record.name + ": " + fault);
        }
        // A file left out here also lacks its letter in the check by event below, so one faulty
        // file can lead to two kinds of failure.
        if (!record.faults.empty()) continue;
        const std::string expected =
            PatternName(record.newestPass, record.orientation, plan.stationId);
        if (record.name != expected) {
            // The pattern has no sequence block: a name taken goes to the fallback names.
            if (names.contains(expected) &&
                IsFallbackName(record.name, record.orientation, plan.stationId)) {
                // Accepted only when another file does hold the name the pattern gives. A fallback
                // name while the pattern's name is free is a failure.
                ++fallbackNames;
            } else {
                failures.Add("event files named by the rules",
                             record.name + ": its header (newest pass " +
                                 TimeText(record.newestPass) + ", orientation " +
                                 record.orientation + ") gives the name " + expected);
            }
        }
        records.push_back(record);
    }
    // Every event is one file per seismometer, Z, N and E, with the same times.
    std::map<StationTime, std::string> orientations;
    for (const EventFileRecord& record : records) {
        // Gathers the letters of all files with one start time. Sorted, a complete event reads
        // "ENZ"; a missing file gives for example "EZ", a doubled one "ENZZ", and two events
        // starting in the same second "EENNZZ", all of them failures.
        orientations[record.start] += record.orientation;
    }
    for (auto& [start, letters] : orientations) {
        std::sort(letters.begin(), letters.end());
        if (letters != "ENZ") {
            failures.Add("event files sound", "the event starting " + TimeText(start) +
                                                  " has files of the orientations \"" + letters +
                                                  "\", not one each of Z, N and E");
        }
    }
    return records;
}

struct LogSummary {
    // Counts every line beginning with the saved-file text, also those that then fail a check, so
    // it can differ from the number of files.
    int savedLines = 0;
};

// Compares log and folder both ways: each saved line must name an existing file, and each event
// file must be named by a line. It also checks that the times never go back and that the first and
// last lines are the station's start and end.
LogSummary CheckLog(const RunFolder& folder, const StationPlan& plan,
                    const std::vector<EventFileRecord>& records, const FolderListing& listing,
                    Failures& failures) {
    LogSummary summary;
    const std::string check = "the log's \"Saved file \" lines match the files";
    const std::string text = test_support::ReadFile(folder.work / plan.activityLogFile);
    std::map<std::string, const EventFileRecord*> byName;
    // Pointers into `records`, which must not change while the map is in use. Only files without
    // faults are here, whereas `files` below holds every event file: a faulty one is still matched
    // by name, but its end time is not compared.
    for (const EventFileRecord& record : records) byName[record.name] = &record;
    std::set<std::string> files;
    for (const fs::path& file : listing.eventFiles) files.insert(file.filename().string());

    std::map<std::string, int> named;
    std::vector<LogLine> lines;
    std::istringstream in(text);
    std::string line;
    // The number counts every line, unreadable ones too, so that it fits what an editor shows.
    for (int number = 1; std::getline(in, line); ++number) {
        // getline removes the line feed only; a carriage return left behind would spoil the
        // comparisons of whole lines such as "TALO Ended".
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::optional<LogLine> parsed = ParseLogLine(line);
        if (!parsed) {
            failures.Add(check,
                         Format("log line %d has no date and time: \"%s\"", number, line.c_str()));
            continue;
        }
        // Equal times pass, as several lines may fall in one second. A line that goes back is
        // still stored, so the next one is compared with it and a single jump is reported once.
        if (!lines.empty() && parsed->time < lines.back().time) {
            failures.Add(check,
                         Format("log line %d goes back in time: \"%s\"", number, line.c_str()));
        }
        lines.push_back(*parsed);
        if (!parsed->text.starts_with(kSavedFile)) continue;
        ++summary.savedLines;
        const std::string path = parsed->text.substr(kSavedFile.size());
        if (!path.starts_with(plan.savePath)) {
            failures.Add(check, "\"" + line + "\" names a file outside " + plan.savePath);
            continue;
        }
        const std::string name = path.substr(plan.savePath.size());
        // Reports at the second mention only, so a file named five times gives one failure and not
        // four.
        if (++named[name] == 2) failures.Add(check, name + " is named by more than one log line");
        if (!files.contains(name)) {
            failures.Add(check, "\"" + line + "\" names a file that does not exist");
            continue;
        }
        const auto record = byName.find(name);
        // The log line must bear the same second as the end in the file's header.
        if (record != byName.end() && record->second->end != parsed->time) {
            failures.Add(check, "\"" + line + "\": the file's header ends at " +
                                    TimeText(record->second->end));
        }
    }
    for (const std::string& file : files) {
        if (!named.contains(file)) failures.Add(check, file + " is named by no log line");
    }
    const StationTime end = plan.clockStart + plan.length;
    // An empty log fails both this test and the next, and the tests for emptiness come first
    // because front() and back() need a line.
    if (lines.empty() || lines.front().text != "TALO Started") {
        failures.Add(check, "the log does not begin with \"TALO Started\"");
    }
    if (lines.empty() || lines.back().text != "TALO Ended") {
        failures.Add(check, "the log does not end with \"TALO Ended\"");
    } else if (lines.back().time != end) {
        failures.Add(check, "the station ended at " + TimeText(lines.back().time) + ", not at " +
                                TimeText(end) + " when the key script's F10 came");
    }
    return summary;
}

// The largest resident memory and open files of the samples of a stretch of
// station time, and the fewest open files: a file open within one operation
// (a save, a log line) shows in some samples, a leaked one in every sample.
struct Usage {
    int samples = 0;
    long rss_kB = 0;
    int openFiles = 0;
    int fewestOpenFiles = 0;
};

// Takes the samples from from_s up to but not including to_s, in seconds since the station's
// start. A sample on the border of two days thus belongs to the later one alone. With no samples
// every figure stays 0, so the caller must look at `samples` before comparing.
Usage UsageOver(const std::vector<ProcessSample>& samples, const StationPlan& plan, double from_s,
                double to_s) {
    Usage usage;
    for (const ProcessSample& sample : samples) {
        // Before its first line the station is starting: the first day.
        const double at_s =
            sample.stationTime
                ? static_cast<double>((*sample.stationTime - plan.clockStart).count())
                : 0;
        if (at_s < from_s || at_s >= to_s) continue;
        // The first sample sets the minimum, as the initial 0 would otherwise win every
        // comparison. This has to come before the count goes up.
        usage.fewestOpenFiles = usage.samples == 0
                                    ? sample.openFiles
                                    : std::min(usage.fewestOpenFiles, sample.openFiles);
        ++usage.samples;
        usage.rss_kB = std::max(usage.rss_kB, sample.rss_kB);
        usage.openFiles = std::max(usage.openFiles, sample.openFiles);
    }
    return usage;
}

void ReportUsage(const SoakRunResult& run, const StationPlan& plan, int days, Failures& failures,
                 std::ostream& out) {
    out << "\nMemory and open files, by day of station time (largest of the day's samples):\n"
        << "  day  from               samples  RSS kB  open files\n";
    for (int day = 0; day < days; ++day) {
        const double from_s = static_cast<double>(day) * kSecondsPerDay;
        const Usage usage = UsageOver(run.samples, plan, from_s, from_s + kSecondsPerDay);
        out << Format("  %3d  %s  %7d  %6ld  %10d\n", day + 1,
                      TimeText(plan.clockStart + seconds(day * kSecondsPerDay)).c_str(),
                      usage.samples, usage.rss_kB, usage.openFiles);
    }
    // A run of under two days compares its first and last quarters.
    const double length_s = static_cast<double>(plan.length.count());
    // For one day the windows are 21600 s each, the first six hours and the last six. From two
    // days on, the first and last day do not overlap.
    const double window_s = days >= 2 ? kSecondsPerDay : length_s / 4;
    const Usage first = UsageOver(run.samples, plan, 0, window_s);
    // The samples after "TALO Ended" show the program ending, not the station.
    const Usage last = UsageOver(run.samples, plan, length_s - window_s, length_s);
    const std::string stretch = days >= 2 ? "day" : "quarter of the run";
    out << Format(
        "  first %s: RSS %ld kB, %d to %d open files; last %s: RSS %ld kB, %d to %d "
        "open files\n",
        stretch.c_str(), first.rss_kB, first.fewestOpenFiles, first.openFiles, stretch.c_str(),
        last.rss_kB, last.fewestOpenFiles, last.openFiles);
    const std::string check = "memory and open files flat";
    // A stretch without samples has zeros for its figures, which would make any use look like
    // growth or hide it, so the comparison stops here with a failure of its own.
    if (first.samples == 0 || last.samples == 0) {
        failures.Add(check, Format("too few samples to compare: %d of the first %s, %d of the "
                                   "last (the log shows the station's progress)",
                                   first.samples, stretch.c_str(), last.samples));
        return;
    }
    // Compares the peaks of the two stretches. From 5000 kB on the first, 5256 kB on the last
    // still passes and 5257 kB fails.
    if (last.rss_kB > first.rss_kB + kRssMargin_kB) {
        failures.Add(check, Format("the resident memory grew from %ld kB on the first %s to %ld "
                                   "kB on the last (more than %ld kB)",
                                   first.rss_kB, stretch.c_str(), last.rss_kB, kRssMargin_kB));
    }
    // Compares the minima: a file opened for a moment raises only the maximum, while one never
    // closed lifts the minimum. There is no margin, so one more file open throughout is enough to
    // fail.
    if (last.fewestOpenFiles > first.fewestOpenFiles) {
        std::string files;
        for (const std::string& file : run.openFilesAtLargest) files += "\n    " + file;
        failures.Add(check, Format("the files open at every moment grew from %d on the first %s "
                                   "to %d on the last; when most were open:",
                                   first.fewestOpenFiles, stretch.c_str(), last.fewestOpenFiles) +
                                files);
    }
}

std::string Share(int count, int of) {
    // Nothing to divide by gives a dash, padded to the six characters that a share such as "
    // 12.5%" takes, so the columns stay in line.
    return of == 0 ? std::string("     -") : Format("%5.1f%%", 100.0 * count / of);
}

// One table of quake classes; `label` gives the text of a class's bounds.
void PrintQuakeTable(const std::vector<QuakeClass>& classes, const std::string& heading,
                     const std::function<std::string(const QuakeClass&)>& label,
                     std::ostream& out) {
    out << "  " << heading << "  quakes  recorded        triggered\n";
    int quakes = 0, recorded = 0, triggered = 0;
    for (const QuakeClass& c : classes) {
        out << "  " << label(c)
            << Format("  %6d  %5d %s  %5d %s\n", c.quakes, c.recorded,
                      Share(c.recorded, c.quakes).c_str(), c.triggered,
                      Share(c.triggered, c.quakes).c_str());
        quakes += c.quakes;
        recorded += c.recorded;
        triggered += c.triggered;
    }
    // Pads the word "all" with spaces to the width of the heading, so the totals stand under their
    // columns.
    out << "  " << std::string(heading.size(), ' ').replace(0, 3, "all")
        << Format("  %6d  %5d %s  %5d %s\n", quakes, recorded, Share(recorded, quakes).c_str(),
                  triggered, Share(triggered, quakes).c_str());
}

// One record per event: its three files share the times.
std::vector<EventFileRecord> OnePerEvent(const std::vector<EventFileRecord>& records) {
    std::vector<EventFileRecord> events;
    std::set<StationTime> starts;
    for (const EventFileRecord& record : records) {
        if (starts.insert(record.start).second) events.push_back(record);
    }
    return events;
}

void ReportQuakes(const std::vector<EventFileRecord>& records, const StationPlan& plan,
                  std::uint64_t seed, Failures& failures, std::ostream& out) {
    platform::signals::QuakesSignal signal(seed);
    const std::vector<platform::signals::Quake> quakes =
        signal.Quakes(0, static_cast<double>(plan.length.count()));
    const std::vector<EventFileRecord> events = OnePerEvent(records);
    const platform::signals::QuakesParameters& parameters = signal.Parameters();
    std::vector<double> magnitudes;
    for (double m = 0; m < parameters.largestMagnitude + 0.01; m += kMagnitudeClass) {
        magnitudes.push_back(m);
    }
    const QuakesInRecordings found = FindQuakes(quakes, events, plan);
    const std::vector<QuakeClass> byMagnitude =
        QuakesFound(quakes, found, plan, Magnitude, magnitudes);
    const std::vector<QuakeClass> byPeakOnZ =
        QuakesFound(quakes, found, plan, PeakOnZ, kPeakOnZBounds);

    out << Format(
        "\nQuakes of the signal (seed %llu) whose P arrives at least %.0f s before "
        "the end.\nBy magnitude (size = peak of the strongest component, of full "
        "scale):\n",
        static_cast<unsigned long long>(seed), plan.Event_s());
    PrintQuakeTable(
        byMagnitude, "magnitude  size         ",
        [&parameters](const QuakeClass& c) {
            return Format("%.1f - %.1f  %4.0f%% - %4.0f%%", c.from, c.to,
                          100 * parameters.smallestSize * std::pow(10, c.from),
                          100 * parameters.smallestSize * std::pow(10, c.to));
        },
        out);
    out << "By the peak on Z, the seismometer the trigger watches (its null zone is +-"
        << Format("%.0f%%", 100 * kNullZoneHalfWidth) << " of full scale):\n";
    PrintQuakeTable(
        byPeakOnZ, "peak on Z    ",
        [](const QuakeClass& c) {
            return c.to >= kPeakOnZBounds.back()
                       ? Format("%4.0f%% and up", 100 * c.from)
                       : Format("%3.0f%% - %3.0f%%", 100 * c.from, 100 * c.to);
        },
        out);
    double recorded_s = 0;
    for (const EventFileRecord& event : events) {
        recorded_s += static_cast<double>((event.end - event.start).count());
    }
    out << "  (recorded: the P arrival lies within an event file's span; triggered: the quake\n"
        << "  set the trigger off, the largest on Z of those arriving in the two half-buffers\n"
        << "  before it fired)\n"
        << Format(
               "  The recordings span %.1f%% of the run: so many of any quakes lie in one by "
               "chance.\n  Events with no quake arriving before their trigger (fired on "
               "noise or a coda): %d of %zu.\n",
               100 * recorded_s / static_cast<double>(plan.length.count()),
               found.eventsWithoutQuake, events.size());

    // The quakes well above the null zone that no recording holds, for the
    // reader of a failure.
    const std::string check = "the quakes found by the trigger as their sizes allow";
    int missedShown = 0;
    for (std::size_t q = 0; q < quakes.size(); ++q) {
        const platform::signals::Quake& quake = quakes[q];
        if (!QuakeCounts(quake, plan) || PeakOnZ(quake) < kSurePeakOnZ) continue;
        if (found.quakes[q].recorded) continue;
        if (missedShown++ == 0) {
            out << Format("  Quakes with a peak on Z of %.0f%% and more in no recording:\n",
                          100 * kSurePeakOnZ);
        }
        out << Format(
            "    P at %s, magnitude %.2f, %.0f km, on Z P %.0f%% S %.0f%%, P decay "
            "%.1f s\n",
            TimeText(plan.clockStart + seconds(std::lround(quake.pArrival_s))).c_str(),
            quake.magnitude, quake.distance_km, 100 * quake.pPeak[0], 100 * quake.sPeak[0],
            quake.pDecay_s);
    }

    int sure = 0, sureRecorded = 0;
    for (const QuakeClass& c : byPeakOnZ) {
        if (c.from < kSurePeakOnZ) continue;
        sure += c.quakes;
        sureRecorded += c.recorded;
    }
    if (sure > 0 && sureRecorded < kSureFoundAtLeast * sure) {
        failures.Add(check,
                     Format("of %d quakes with a peak on Z of %.0f%% and more only %d "
                            "are in a recording (at least %.0f%% expected)",
                            sure, 100 * kSurePeakOnZ, sureRecorded, 100 * kSureFoundAtLeast));
    }
    const QuakeClass& smallest = byMagnitude.front();
    const QuakeClass& largest = byMagnitude.back();
    if (smallest.quakes > 0 && largest.quakes > 0 &&
        smallest.recorded * largest.quakes >= largest.recorded * smallest.quakes) {
        failures.Add(check,
                     "the smallest quakes are in recordings as often as the largest: "
                     "the share does not rise with size");
    }
}

// One run of the station: on the quakes of `seed`, or on their background
// alone, with the trigger of a TALO.STA written for it (none: no TALO.STA).
struct RunChoice {
    int days = 7;
    bool keep = false;
    std::uint64_t seed = kSignalSeed;
    std::optional<std::string> trigger;
    std::vector<std::string> keys;  // more lines of [trigger]
    bool noise = false;             // quakes:SEED:noise
};

struct RunOutcome {
    int status = 0;  // as the program's: 0 passed, 1 a check failed, 2 no run
    StationPlan plan;
    std::vector<TimedEvent> events;  // one per event, its first point matched to the signal
};

// The demo's TALO.STA with a [trigger] section of `type` and `keys`, the
// others left to their defaults.
std::string MetadataWithTrigger(const std::string& type, const std::vector<std::string>& keys) {
    const std::string demo = test_support::ReadFile(fs::path(TALO_DEMO_DIR) / "TALO.STA");
    if (demo.empty()) {
        throw std::runtime_error(std::string("cannot read the demo's metadata file ") +
                                 TALO_DEMO_DIR + "/TALO.STA");
    }
    std::string section = "\n[trigger]\ntype = " + type + "\n";
    for (const std::string& key : keys) section += key + "\n";
    return demo + section;
}

// Each event's first point in seconds of the conversion clock, matched to the
// signal, and the summary's onset on its Z points: from its Z file.
struct TimedEvents {
    std::vector<TimedEvent> events;
    double worstMismatch_counts = 0;  // of the matched first points
};
TimedEvents TimeEvents(const std::vector<EventFileRecord>& records, const fs::path& saveFolder,
                       const StationPlan& plan, platform::signals::QuakesSignal& signal,
                       Failures& failures) {
    TimedEvents timed;
    std::vector<TimedEvent>& events = timed.events;
    for (const EventFileRecord& record : records) {
        if (record.orientation != 'Z') continue;
        const std::vector<std::int16_t> words =
            test_support::ReadEventFileWords(saveFolder / record.name);
        const std::span<const std::int16_t> z =
            std::span(words).subspan(std::min<std::size_t>(kHeaderWords, words.size()));
        const double second_s = static_cast<double>((record.start - plan.clockStart).count());
        const std::optional<FirstPointTime> first = FindFirstPointTime(z, second_s, plan, signal);
        if (!first || first->meanMismatch_counts > kMatchedMismatch_counts) {
            failures.Add("each event's first point matched to the signal",
                         record.name + Format(": no conversion of its second %s matches its Z "
                                              "points (%.1f counts apart at the best)",
                                              TimeText(record.start).c_str(),
                                              first ? first->meanMismatch_counts : 0.0));
            continue;
        }
        eventsummary::Recording recording;
        recording.name = record.name;
        recording.points = z;
        recording.null = plan.adcNull;
        recording.rate_hz = plan.rate_hz / plan.seismometers;
        events.push_back({first->time_s, eventsummary::SummarizeRecording(recording).onset_s});
        timed.worstMismatch_counts =
            std::max(timed.worstMismatch_counts, first->meanMismatch_counts);
    }
    std::sort(events.begin(), events.end(),
              [](const TimedEvent& a, const TimedEvent& b) { return a.start_s < b.start_s; });
    return timed;
}

RunOutcome RunSoak(const RunChoice& choice, const std::string& options, StationPlan plan,
                   std::ostream& out) {
    RunOutcome outcome;
    plan.rate_hz = kRate_hz;
    plan.clockStart = RunStart(choice.days);
    plan.length = seconds(static_cast<long>(choice.days) * kSecondsPerDay);
    outcome.plan = plan;
    const std::string saveFolder = HostFolder(plan.savePath);
    const std::optional<std::string> metadata =
        choice.trigger ? std::optional(MetadataWithTrigger(*choice.trigger, choice.keys))
                       : std::nullopt;
    const RunFolder folder = MakeRunFolder(options, metadata, saveFolder);
    const std::string signalSetting =
        "quakes:" + std::to_string(choice.seed) + (choice.noise ? ":noise" : "");

    out << Format(
        "Soak: the demo station for %d day%s of station time, %s to %s,\n"
        "headless on the virtual clock at %d conversions per second, "
        "TALO_SIGNAL=%s,\n",
        choice.days, choice.days == 1 ? "" : "s", TimeText(plan.clockStart).c_str(),
        TimeText(plan.clockStart + plan.length).c_str(), kRate_hz, signalSetting.c_str());
    if (choice.trigger) {
        out << "with TALO.STA's [trigger] type = " << *choice.trigger;
        for (const std::string& key : choice.keys) out << ", " << key;
        out << " (its other keys the defaults),\n";
    }
    out << "in " << folder.work.string() << "\n" << std::flush;

    SoakRunSettings settings;
    settings.program = TALO_PROGRAM;
    settings.work = folder.work;
    settings.root = folder.root;
    settings.logFile = folder.work / plan.activityLogFile;
    settings.keyScript = KeyScript(choice.days);
    settings.timeout = seconds(120 + 30 * choice.days);
    settings.environment = {
        {"TALO_DISPLAY", "headless"},
        {"TALO_CLOCK", ClockSetting(plan.clockStart)},
        {"TALO_RATE", std::to_string(kRate_hz)},
        {"TALO_SIGNAL", signalSetting},
        {"TALO_LPT1", "/dev/null"},
        {"TALO_SCREEN_DUMP", (folder.root / "screen.txt").string()},
    };
    const SoakRunResult run = RunStationForSoak(settings);

    Failures failures;
    if (run.timedOut) {
        failures.Add("the station ends with status 0",
                     Format("killed after %lld s of wall time",
                            static_cast<long long>(settings.timeout.count())));
    } else if (run.status != 0) {
        failures.Add("the station ends with status 0",
                     run.signal != 0 ? Format("ended by signal %d", run.signal)
                                     : Format("ended with status %d", run.status));
    }
    // With a TALO.STA the station notes on its standard error which one it read.
    std::string errors;
    std::istringstream errorLines(run.errors);
    for (std::string line; std::getline(errorLines, line);) {
        const bool metadataNotice =
            metadata && line.starts_with("talo: ") &&
            line.ends_with(" station metadata from " + (folder.work / "TALO.STA").string());
        if (!metadataNotice) errors += line + "\n";
    }
    if (!errors.empty())
        failures.Add("the station ends with status 0", "its standard error:\n" + errors);

    const FolderListing listing = CheckFolder(folder, plan, saveFolder, failures);
    int fallbackNames = 0;
    const std::vector<EventFileRecord> records =
        CheckEventFiles(listing, plan, failures, fallbackNames);
    const LogSummary log = CheckLog(folder, plan, records, listing, failures);

    out << Format(
               "\nThe station ran %d day%s of station time in %.1f s of wall time "
               "(%.2f s a day), %zu samples,\n",
               choice.days, choice.days == 1 ? "" : "s", run.wall_s, run.wall_s / choice.days,
               run.samples.size())
        << Format(
               "and ended with status %d. Events: %zu, event files checked: %zu "
               "(%d fallback names), \"Saved file \" log lines: %d.\n",
               run.status, records.size() / 3, listing.eventFiles.size(), fallbackNames,
               log.savedLines);
    // On the background alone the log has no line between the start and the
    // end to follow the station's time by: its samples cannot be told apart by day.
    if (!choice.noise) {
        ReportUsage(run, plan, choice.days, failures, out);
        ReportQuakes(records, plan, choice.seed, failures, out);
    }
    if (choice.trigger) {
        platform::signals::QuakesParameters parameters;
        parameters.withQuakes = !choice.noise;
        platform::signals::QuakesSignal signal(choice.seed, parameters);
        const TimedEvents timed =
            TimeEvents(records, folder.work / saveFolder, plan, signal, failures);
        outcome.events = timed.events;
        out << Format(
            "  The first points of %zu events matched to the signal's conversions, the Z "
            "points %.2f counts apart at most.\n",
            timed.events.size(), timed.worstMismatch_counts);
    }

    out << "\n";
    if (failures.Any()) {
        failures.Print(out);
        out << "The run's folder is kept: " << folder.root.string() << "\n";
        outcome.status = 1;
        return outcome;
    }
    out << "Every check passed: event files sound and named by the rules, the log "
           "matching them, memory and open files flat, no temporary files.\n";
    if (choice.keep) {
        out << "The run's folder is kept: " << folder.root.string() << "\n";
    } else {
        fs::remove_all(folder.root);
    }
    return outcome;
}

// The trigger measured on one seed: its run on the quakes and, at the same
// time, its run on their background alone.
int MeasureTrigger(RunChoice choice, const std::string& options, const StationPlan& plan,
                   std::vector<DetectionFigures>& measured) {
    std::ostringstream quakeReport, noiseReport;
    RunChoice noiseSpec = choice;
    noiseSpec.noise = true;
    RunOutcome noise;
    std::exception_ptr noiseError;
    std::thread noiseRun([&] {
        try {
            noise = RunSoak(noiseSpec, options, plan, noiseReport);
        } catch (...) {
            noiseError = std::current_exception();
        }
    });
    RunOutcome quakes;
    std::exception_ptr quakeError;
    try {
        quakes = RunSoak(choice, options, plan, quakeReport);
    } catch (...) {
        quakeError = std::current_exception();
    }
    noiseRun.join();
    if (quakeError) std::rethrow_exception(quakeError);
    if (noiseError) std::rethrow_exception(noiseError);

    std::cout << quakeReport.str();
    // The run on noise tells its events; its whole report only when a check failed.
    if (noise.status != 0) std::cout << "\n" << noiseReport.str();
    std::cout << Format(
        "On the background alone (quakes:%llu:noise), the same days: %zu events, "
        "each a false trigger.\n",
        static_cast<unsigned long long>(choice.seed), noise.events.size());

    platform::signals::QuakesSignal signal(choice.seed);
    const StationPlan& run = quakes.plan;
    const std::vector<platform::signals::Quake> list =
        signal.Quakes(0, static_cast<double>(run.length.count()));
    const DetectionOfRun detection = Detect(list, quakes.events, run);
    DetectionFigures figures;
    figures.seed = choice.seed;
    figures.trigger = *choice.trigger;
    for (const std::string& key : choice.keys) figures.trigger += ", " + key;
    figures.bands = DetectionByBand(list, detection, run);
    figures.days = choice.days;
    figures.eventsWithoutQuake = detection.eventsWithoutQuake;
    figures.noiseEvents = static_cast<int>(noise.events.size());
    figures.goalsApply = *choice.trigger != "count";
    std::cout << "\nDetection (set aside: the quake came while another event was pending or "
                 "recorded,\nor in the half after a save; the shares are of the others):\n"
              << DetectionTables({figures});
    measured.push_back(figures);
    int status = std::max(quakes.status, noise.status);
    if (figures.goalsApply) {
        const std::vector<std::string> missed = MissedGoals(figures);
        for (const std::string& goal : missed) std::cout << "  missed: " << goal << "\n";
        if (!missed.empty()) status = std::max(status, 1);
    }
    std::cout << "\n";
    return status;
}

int Soak(const Arguments& arguments) {
    const std::string options = test_support::ReadFile(fs::path(TALO_DEMO_DIR) / "TALO.OPT");
    if (options.empty()) {
        std::cerr << "talo_soak: cannot read the demo's options file " << TALO_DEMO_DIR
                  << "/TALO.OPT\n";
        return 2;
    }
    OptionsReading reading = ReadStationOptions(options);
    if (!reading.plan) {
        std::cerr << "talo_soak: the demo's options file does not suit the soak: " << reading.error
                  << "\n";
        return 2;
    }
    int status = 0;
    if (arguments.triggers.empty()) {
        for (const std::uint64_t seed : arguments.seeds) {
            RunChoice choice;
            choice.days = arguments.days;
            choice.keep = arguments.keep;
            choice.seed = seed;
            status = std::max(status, RunSoak(choice, options, *reading.plan, std::cout).status);
        }
        return status;
    }
    std::vector<DetectionFigures> measured;
    for (const std::uint64_t seed : arguments.seeds) {
        for (const std::string& trigger : arguments.triggers) {
            RunChoice choice;
            choice.days = arguments.days;
            choice.keep = arguments.keep;
            choice.seed = seed;
            choice.trigger = trigger;
            choice.keys = arguments.keys;
            status = std::max(status, MeasureTrigger(choice, options, *reading.plan, measured));
        }
    }
    std::cout << "Detection by trigger and seed, in the form of docs/PERFORMANCE.md:\n\n"
              << DetectionTables(measured) << "\n";
    for (const DetectionFigures& figures : measured) {
        if (!figures.goalsApply) continue;
        for (const std::string& goal : MissedGoals(figures)) {
            std::cout << Format("FAILED: seed %llu, %s: ",
                                static_cast<unsigned long long>(figures.seed),
                                figures.trigger.c_str())
                      << goal << "\n";
        }
    }
    return status;
}

}  // namespace
}  // namespace soak

int main(int argc, char** argv) {
    const std::optional<soak::Arguments> arguments = soak::ParseArguments(argc, argv);
    if (!arguments) return 2;
    // Turns exceptions, such as the one from MakeRunFolder or an error of the file system, into a
    // message and status 2, apart from the 1 of a failed check.
    try {
        return soak::Soak(*arguments);
    } catch (const std::exception& error) {
        std::cerr << "talo_soak: " << error.what() << "\n";
        return 2;
    }
}
