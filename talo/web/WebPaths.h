#pragma once
// The web monitor's paths: what a request target asks for, decided before
// anything is read, and the one check every file it serves passes. A target
// names a page file, an answer of the JSON API, an event file of the save
// folder (as it is, as miniSEED or as a picture) or a day file of the
// archive; anything else is refused with the status that says why.
//
// The names are checked twice: here, as text (no "." or ".." segment, no
// encoded separator, no control character, short enough), and when the file
// is opened, by its canonical path under the canonical root (FileUnder), so
// that a link in the save folder or the archive cannot lead out of it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace talo::web {

// The longest request target served (longer: 414).
inline constexpr std::size_t kMostTargetBytes = 2048;
// The longest event file name.
inline constexpr std::size_t kMostNameBytes = 64;

enum class Resource : std::uint8_t {
    kPage,           // name: a file of the page ("index.html" for "/")
    kStation,        // /api/station
    kEvents,         // /api/events
    kEventHeader,    // /api/events/NAME
    kEventStream,    // /api/events/stream: the station events as they happen
    kHealth,         // /api/health
    kArchiveDays,    // /api/archive: the day files of the archive
    kEventFile,      // /events/NAME: the file byte for byte
    kEventMiniSeed,  // /events/NAME.mseed
    kEventPicture,   // /events/NAME.png
    kArchiveFile,    // /archive/YEAR/NET/STA/CHAN.D/FILE: name is the relative path
    kMetrics,        // /metrics: the station's figures for Prometheus
    kFdsn,           // /fdsnws/SERVICE/1/METHOD: name is what follows /fdsnws/
};

struct Route {
    Resource resource = Resource::kPage;
    std::string name;
};

// A target refused: the status (400, 404 or 414) and a line saying why.
struct Refusal {
    int status = 404;
    std::string reason;
};

// What the origin-form `target` ("/path?query") asks for; the query is
// ignored here (the FDSN services read theirs).
std::variant<Route, Refusal> RouteTarget(std::string_view target);

// The text of a %-encoded segment; nothing for a broken escape.
std::optional<std::string> PercentDecode(std::string_view text);

// Whether `name` may be an event file's name: 1 to kMostNameBytes printable
// characters that DOS allows in a name, not starting with a dot.
bool IsEventFileName(std::string_view name);

// Whether `segment` may be a segment of an archive path (a folder or a day
// file): 1 to 40 letters, digits, ".", "_" or "-", not starting with a dot.
bool IsArchiveName(std::string_view segment);

// The regular file `relative` under `root`, by its canonical path, when that
// path lies under the canonical `root`; nothing otherwise (missing, a folder,
// a link that leads out, a root that is gone).
std::optional<std::filesystem::path> FileUnder(const std::filesystem::path& root,
                                               const std::filesystem::path& relative);
// FileUnder for the archive, whose writer makes no links: nothing either when
// a link stands anywhere below the root on the way to the file.
std::optional<std::filesystem::path> ArchiveFileUnder(const std::filesystem::path& root,
                                                      const std::filesystem::path& relative);

}  // namespace talo::web
