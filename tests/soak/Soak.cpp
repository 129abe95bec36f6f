// The soak run: the demo station headless on the virtual clock for days of
// station time (a week unless told), with the synthetic quakes of seed 4,
// across midnights and the year's end, then every file it left checked.
//
//   talo_soak [DAYS] [--keep]
//
// It checks that every event file is whole and named by the pattern from its
// own header, that the activity log names each of them once and nothing else,
// that the station's memory and open files stay flat from the first day to
// the last, that it leaves no temporary file, and it reports which quakes of
// the signal the recordings hold, by size. The run's folder is removed when
// every check passes (--keep keeps it) and kept, with its path printed, when
// one fails. Exit status 0 when every check passes, 1 when one fails, 2 for a
// bad argument or a run that could not be set up.

#include <algorithm>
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

#include "SoakChecks.h"
#include "SoakRun.h"
#include "TemporaryFolder.h"
#include "platform/signals/QuakesSignal.h"

namespace fs = std::filesystem;

namespace soak {
namespace {

using std::chrono::seconds;

constexpr int kLongestRun_days = 3650;   // the key script's waits reach ten years
constexpr int kLongestWait_s = 2678400;  // of one wait of a key script
constexpr int kSecondsPerDay = 86400;
constexpr std::uint64_t kSignalSeed = 4;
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
};

// Arguments may come in any order, and of several numbers the last one counts. Nothing is returned
// at the first bad argument, once the usage is printed; main turns that into exit status 2.
std::optional<Arguments> ParseArguments(int argc, char** argv) {
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        // The tests for a number run from left to right: digits only and at most four of them,
        // before std::stoi sees the text, so it can neither throw nor overflow. "0" and "3651" are
        // refused by the range, "0007" is taken as 7.
        const std::string text = argv[i];
        if (text == "--keep") {
            arguments.keep = true;
        } else if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos &&
                   text.size() <= 4 && std::stoi(text) >= 1 &&
                   std::stoi(text) <= kLongestRun_days) {
            arguments.days = std::stoi(text);
        } else {
            std::cerr << "talo_soak: \"" << text << "\" is no number of days (1 to "
                      << kLongestRun_days << ") and no --keep\n"
                      << "usage: talo_soak [DAYS] [--keep]\n";
            return std::nullopt;
        }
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

RunFolder MakeRunFolder(const std::string& options, const std::string& saveFolder) {
    // mkdtemp overwrites the six X in place with a unique ending, so it needs a string it can
    // write to; afterwards the string holds the path of the folder made.
    std::string pattern = (fs::temp_directory_path() / "talo-soak-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        // main catches this and returns status 2, the status of a run that could not be set up.
        throw std::runtime_error("cannot make a folder for the run under " +
                                 fs::temp_directory_path().string() +
                                 ": check TMPDIR and its free space");
    }
    RunFolder folder{pattern, fs::path(pattern) / "work"};
    // Makes the work folder on the way, so this comes before the options file is written into it.
    fs::create_directories(folder.work / saveFolder);
    test_support::WriteFile(folder.work / "TALO.OPT", options);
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
    // Paths relative to the work folder, as the loop compares them. The save folder itself is in
    // the set because the recursive walk visits folders as well as files.
    const std::set<fs::path> known{"TALO.OPT", plan.activityLogFile, saveFolder,
                                   fs::path(saveFolder) / "$QUAKES.BAT"};
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder.work)) {
        const fs::path relative = fs::relative(entry.path(), folder.work);
        const std::string name = relative.filename().string();
        // Tested before the event files, so that a temporary name which also ends in the station's
        // extension is reported and not checked as an event.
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
    // A directory is walked in no set order; sorting gives the records and the failures the same
    // order on every run over the same files.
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

void ReportQuakes(const std::vector<EventFileRecord>& records, const StationPlan& plan,
                  Failures& failures, std::ostream& out) {
    // The same seed goes to the station in TALO_SIGNAL, so these are the quakes it was fed,
    // generated again here. With another seed the recordings would be compared with quakes that
    // never reached it.
    platform::signals::QuakesSignal signal(kSignalSeed);
    const std::vector<platform::signals::Quake> quakes =
        signal.Quakes(0, static_cast<double>(plan.length.count()));
    // One record per event is enough: its three files share the times.
    std::vector<EventFileRecord> events;
    std::set<StationTime> starts;
    for (const EventFileRecord& record : records) {
        // insert() reports whether the start time is new, so the first file of each event is kept
        // and the others are passed over.
        if (starts.insert(record.start).second) events.push_back(record);
    }
    const platform::signals::QuakesParameters& parameters = signal.Parameters();
    std::vector<double> magnitudes;
    // The margin keeps a bound that equals the largest magnitude. If that were 2, the bounds would
    // be 0, 0.5, 1, 1.5 and 2; without the margin the last would be dropped and with it the top
    // class.
    for (double m = 0; m < parameters.largestMagnitude + 0.01; m += kMagnitudeClass) {
        magnitudes.push_back(m);
    }
    // The entries of found.quakes stand in the order of `quakes`; the list of missed quakes below
    // relies on the shared index.
    const QuakesInRecordings found = FindQuakes(quakes, events, plan);
    const std::vector<QuakeClass> byMagnitude =
        QuakesFound(quakes, found, plan, Magnitude, magnitudes);
    const std::vector<QuakeClass> byPeakOnZ =
        QuakesFound(quakes, found, plan, PeakOnZ, kPeakOnZBounds);

    out << Format(
        "\nQuakes of the signal (seed %llu) whose P arrives at least %.0f s before "
        "the end.\nBy magnitude (size = peak of the strongest component, of full "
        "scale):\n",
        static_cast<unsigned long long>(kSignalSeed), plan.Event_s());
    PrintQuakeTable(
        byMagnitude, "magnitude  size         ",
        [&parameters](const QuakeClass& c) {
            // Size grows tenfold with each whole magnitude, so a class half a magnitude wide spans
            // a factor of about 3.2.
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
            // The class that reaches the last bound is labelled as open upwards, so it reads "80%
            // and up" and not "80% - 160%".
            return c.to >= kPeakOnZBounds.back()
                       ? Format("%4.0f%% and up", 100 * c.from)
                       : Format("%3.0f%% - %3.0f%%", 100 * c.from, 100 * c.to);
        },
        out);
    // Each event counts once here, not once per file. The sum gives the share expected by chance:
    // if recordings cover 5% of the run, about 5% of quakes would lie in one even with no link to
    // the trigger.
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
        // Passes over quakes that QuakeCounts rejects, so that one left out of the count is not
        // listed as missed.
        if (!QuakeCounts(quake, plan) || PeakOnZ(quake) < kSurePeakOnZ) continue;
        if (found.quakes[q].recorded) continue;
        // Prints the heading before the first missed quake, and so not at all when none was
        // missed.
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
        // Adds up whole classes, which is why the limit must coincide with a bound of
        // kPeakOnZBounds.
        if (c.from < kSurePeakOnZ) continue;
        sure += c.quakes;
        sureRecorded += c.recorded;
    }
    // With 20 sure quakes, 18 recorded pass and 17 fail. A run without any sure quake has nothing
    // to judge and passes.
    if (sure > 0 && sureRecorded < kSureFoundAtLeast * sure) {
        failures.Add(check,
                     Format("of %d quakes with a peak on Z of %.0f%% and more only %d "
                            "are in a recording (at least %.0f%% expected)",
                            sure, 100 * kSurePeakOnZ, sureRecorded, 100 * kSureFoundAtLeast));
    }
    const QuakeClass& smallest = byMagnitude.front();
    const QuakeClass& largest = byMagnitude.back();
    // Compares recorded/quakes of the two classes by cross-multiplying, which needs no division. 5
    // of 100 small and 9 of 10 large give 50 against 900 and pass. Equal shares fail, including
    // none recorded in either; if one class has no quakes, the test is skipped.
    if (smallest.quakes > 0 && largest.quakes > 0 &&
        smallest.recorded * largest.quakes >= largest.recorded * smallest.quakes) {
        failures.Add(check,
                     "the smallest quakes are in recordings as often as the largest: "
                     "the share does not rise with size");
    }
}

int Soak(const Arguments& arguments) {
    const std::string options = test_support::ReadFile(fs::path(TALO_DEMO_DIR) / "TALO.OPT");
    // An empty text is taken as a failed read; stopping here means no folder has been made yet.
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
    StationPlan plan = *reading.plan;
    // The plan from the options file gets the rate, start and length of this run. The checks work
    // from the plan while the station learns the same values from the environment and key script
    // below, so a change to one side must be made to both.
    plan.rate_hz = kRate_hz;
    plan.clockStart = RunStart(arguments.days);
    plan.length = seconds(static_cast<long>(arguments.days) * kSecondsPerDay);
    const std::string saveFolder = HostFolder(plan.savePath);
    const RunFolder folder = MakeRunFolder(options, saveFolder);

    std::cout << Format(
                     "Soak: the demo station for %d day%s of station time, %s to %s,\n"
                     "headless on the virtual clock at %d conversions per second, "
                     "TALO_SIGNAL=quakes:%llu,\nin %s\n",
                     arguments.days, arguments.days == 1 ? "" : "s",
                     TimeText(plan.clockStart).c_str(),
                     TimeText(plan.clockStart + plan.length).c_str(), kRate_hz,
                     static_cast<unsigned long long>(kSignalSeed), folder.work.c_str())
              << std::flush;

    SoakRunSettings settings;
    settings.program = TALO_PROGRAM;
    settings.work = folder.work;
    settings.root = folder.root;
    settings.logFile = folder.work / plan.activityLogFile;
    settings.keyScript = KeyScript(arguments.days);
    // Wall time, growing with the run: a week is allowed 330 s.
    settings.timeout = seconds(120 + 30 * arguments.days);
    settings.environment = {
        {"TALO_DISPLAY", "headless"},
        {"TALO_CLOCK", ClockSetting(plan.clockStart)},
        {"TALO_RATE", std::to_string(kRate_hz)},
        {"TALO_SIGNAL", "quakes:" + std::to_string(kSignalSeed)},
        {"TALO_LPT1", "/dev/null"},
        {"TALO_SCREEN_DUMP", (folder.root / "screen.txt").string()},
    };
    const SoakRunResult run = RunStationForSoak(settings);

    // A station that failed or was killed does not end the soak: the checks still run on what it
    // left, so the report shows everything that went wrong together.
    Failures failures;
    // Tested first, so that a run stopped for its time is reported as such and not a second time
    // by its status or signal.
    if (run.timedOut) {
        failures.Add("the station ends with status 0",
                     Format("killed after %lld s of wall time",
                            static_cast<long long>(settings.timeout.count())));
    } else if (run.status != 0) {
        failures.Add("the station ends with status 0",
                     run.signal != 0 ? Format("ended by signal %d", run.signal)
                                     : Format("ended with status %d", run.status));
    }
    // Any text on standard error is a failure, even with status 0.
    if (!run.errors.empty())
        failures.Add("the station ends with status 0", "its standard error:\n" + run.errors);

    // The order matters: the listing feeds the check of the files, and the records from that feed
    // the check of the log and the quake report.
    const FolderListing listing = CheckFolder(folder, plan, saveFolder, failures);
    int fallbackNames = 0;
    const std::vector<EventFileRecord> records =
        CheckEventFiles(listing, plan, failures, fallbackNames);
    const LogSummary log = CheckLog(folder, plan, records, listing, failures);

    // Events are the sound records divided by three, one file for each of Z, N and E. An
    // incomplete event can make this round down, and is then among the failures.
    std::cout << Format(
                     "\nThe station ran %d day%s of station time in %.1f s of wall time "
                     "(%.2f s a day), %zu samples,\n",
                     arguments.days, arguments.days == 1 ? "" : "s", run.wall_s,
                     run.wall_s / arguments.days, run.samples.size())
              << Format(
                     "and ended with status %d. Events: %zu, event files checked: %zu "
                     "(%d fallback names), \"Saved file \" log lines: %d.\n",
                     run.status, records.size() / 3, listing.eventFiles.size(), fallbackNames,
                     log.savedLines);
    ReportUsage(run, plan, arguments.days, failures, std::cout);
    ReportQuakes(records, plan, failures, std::cout);

    std::cout << "\n";
    // Comes after both reports, since they add failures too. A failed run keeps its folder whether
    // or not --keep was given.
    if (failures.Any()) {
        failures.Print(std::cout);
        std::cout << "The run's folder is kept: " << folder.root.string() << "\n";
        return 1;
    }
    std::cout << "Every check passed: event files sound and named by the rules, the log "
                 "matching them, memory and open files flat, no temporary files.\n";
    if (arguments.keep) {
        std::cout << "The run's folder is kept: " << folder.root.string() << "\n";
    } else {
        fs::remove_all(folder.root);
    }
    return 0;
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
