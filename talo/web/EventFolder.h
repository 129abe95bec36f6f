#pragma once
// The event files of the save folder as the web monitor lists them: each
// file's header read with the event format's own reader (only the prefix and
// the header are read, and the file's size tells whether it is whole),
// grouped into events (the files of one event, one a seismometer, share
// their date and times), newest first. A file that is not whole is listed as
// damaged, with what is wrong; the station's temporary files are not listed.
// The listing is kept and the folder looked at again at most once a second,
// so that many browsers polling cost one scan; a file is read again only
// when its size or time changes.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/eventexport/ExportTrace.h"
#include "common/eventformat/EventFormat.h"
#include "common/eventsummary/EventSummary.h"

namespace talo::web {

// The files listed at most, newest first; the files of the folder looked at, at most.
inline constexpr std::size_t kMostListedFiles = 600;
inline constexpr std::size_t kMostScannedEntries = 20'000;
// A file's summary is worked out this often at most: once, and again while
// the archive may yet give its exact times (after 5, 10, 20 and 40 s).
inline constexpr int kMostSummaries = 5;

struct EventFileEntry {
    std::string name;
    std::uintmax_t bytes = 0;
    std::filesystem::file_time_type modified;
    eventformat::EventHeader header;
    std::size_t heldPoints = 0;         // the recorded points the file holds
    std::vector<std::string> problems;  // what is wrong with it (eventformat::Problems)
    std::string time;    // "2026-03-27T14:37:00", the first point, the station's clock
    int peakCounts = 0;  // the largest distance of a point from the null
    std::optional<double> peakPercent;  // of full scale, when the range is known
    // Its seismometer's summary, worked out once when the file is read (a
    // whole file only), and the time of its first point.
    std::optional<eventsummary::SeismometerSummary> summary;
    std::optional<eventsummary::FirstPoint> first;
    // Whether the exact times may come yet (the archive writes a file's last
    // points some seconds after its save): the summary is worked out again a
    // few times, at longer and longer waits, until they do.
    bool exactLater = false;
    int summarised = 0;  // times the summary was worked out
    std::chrono::steady_clock::time_point summariseAgain{};
};

// Works out the summary of a whole event file read anew (the file's path,
// its image, its entry to fill); called on the web server's thread.
using SummaryMaker =
    std::function<void(const std::filesystem::path& file, const eventformat::EventImage& image,
                       EventFileEntry& entry)>;

struct EventEntry {
    std::string time;                   // of its files
    std::optional<double> peakPercent;  // the largest of its files
    int peakCounts = 0;
    std::vector<EventFileEntry> files;  // by name
    // Of its files' summaries (none when none has one), and its first point's time.
    std::optional<eventsummary::EventSummary> summary;
    std::optional<eventsummary::FirstPoint> first;
};

// The peak of a header: counts from the null and per cent of the range from
// the null to AdcValueAtMaxVolts (the header's own in the new format, else
// `fallbackMaxVolts`; none for an empty range).
void FillPeak(EventFileEntry& entry, int fallbackMaxVolts);

// The problems of a file in one line, "; " between them.
std::string ProblemsText(const std::vector<std::string>& problems);

// "YYYY-MM-DDTHH:MM:SS" of the header's date and start time.
std::string EventTimeText(const eventformat::EventHeader& header);

// The files of `events`, grouped: newest first; each event's summary
// combined from its files'.
std::vector<EventEntry> GroupEvents(const std::vector<EventFileEntry>& files);

class EventFolder {
  public:
    // The event files of `folder`, newest first; thread-safe. A file read
    // anew (new, or of another size or time) that is whole is read whole and
    // handed to `summarize`; its summary is kept with it, worked out again
    // only while its exact times may come (at most kMostSummaries times in
    // all). `fresh` looks at the folder now, however soon after the last look.
    std::vector<EventFileEntry> Files(const std::filesystem::path& folder, int fallbackMaxVolts,
                                      const SummaryMaker& summarize = {}, bool fresh = false);
    // Reads one header from a file and tells whether the file is whole;
    // nothing when it is no event file (no image mark, no header mark) or is
    // named as the station's temporary files are.
    static std::optional<EventFileEntry> ReadEntry(const std::filesystem::path& file,
                                                   int fallbackMaxVolts);

    // Hands the file, read whole, to `summarize`, and says when it may be again.
    static void Summarize(const SummaryMaker& summarize, const std::filesystem::path& file,
                          EventFileEntry& entry, std::chrono::steady_clock::time_point now);

  private:
    std::mutex lock_;
    std::filesystem::path folder_;
    std::chrono::steady_clock::time_point scanned_{};
    std::map<std::string, EventFileEntry> known_;
    std::vector<EventFileEntry> listed_;
};

// The trace of an event file: its rate from the header's times, else
// `rate_hz`; its times in UTC by `utcOffset_s`, the station's clock minus
// UTC. Throws as EventMiniSeed does.
eventexport::Trace EventTrace(const std::filesystem::path& file, double rate_hz, long utcOffset_s);
// The trace as miniSEED; a std::runtime_error naming `file` when libmseed
// cannot pack it.
std::vector<std::uint8_t> EncodeEventTrace(const std::filesystem::path& file,
                                           const eventexport::Trace& trace);
// The event file as miniSEED (talofile export's records): its rate from the
// header's times, else `rate_hz`. Throws std::runtime_error, naming the file
// and saying why, when it cannot: for a file that is not whole too.
// libmseed's complaints go into that message, not to standard error.
std::vector<std::uint8_t> EventMiniSeed(const std::filesystem::path& file, double rate_hz);
// A small picture of the event file's seismogram (talofile plot's), PNG;
// throws as EventMiniSeed does.
std::vector<std::uint8_t> EventPicture(const std::filesystem::path& file, double rate_hz,
                                       int halfBufferPoints);

}  // namespace talo::web
