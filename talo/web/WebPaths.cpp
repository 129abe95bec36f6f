/*
 * Turns a request target into a Route or a Refusal by its text alone, and finds the file a
 * relative path leads to by its canonical path. RouteTarget cuts off the query, has Segments split
 * and decode the path, and picks the resource by the first segment and the number of segments;
 * event and archive names are checked on the way by IsEventFileName and IsArchiveName. FileUnder
 * and ArchiveFileUnder look at the disk and settle where a path really leads. The functions keep
 * no state between calls.
 */
#include "talo/web/WebPaths.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace talo::web {

namespace fs = std::filesystem;

namespace {

// The page files are matched against this list by exact name, so a new one has to be added here to
// be served.
constexpr std::string_view kPageFiles[] = {"index.html", "app.js", "app.css", "favicon.svg"};
constexpr std::size_t kArchiveSegments = 5;   // YEAR/NET/STA/CHAN.D/FILE
constexpr std::size_t kMostFdsnSegments = 4;  // fdsnws/SERVICE/1/METHOD

Refusal Bad(std::string reason) {
    return Refusal{400, std::move(reason)};
}
Refusal Missing(std::string reason) {
    return Refusal{404, std::move(reason)};
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The decoded segments of a path; a Refusal for a segment that could lead
// anywhere else: ".", "..", an encoded "/" or "\", a control character.
std::variant<std::vector<std::string>, Refusal> Segments(std::string_view path) {
    std::vector<std::string> segments;
    std::size_t start = 1;  // after the leading "/"
    // With <=, a trailing slash yields one more, empty segment: "/api/" gives "api" and "", which
    // RouteTarget refuses with 404.
    while (start <= path.size()) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        // Splitting comes before decoding, so a "%2F" stays inside its segment and is caught
        // below. Decoding is done once: "%252F" becomes the plain text "%2F".
        const std::optional<std::string> segment = PercentDecode(path.substr(start, slash - start));
        if (!segment) return Bad("a broken %-escape");
        if (*segment == "." || *segment == "..") return Bad("a \".\" or \"..\" in the path");
        for (const char c : *segment) {
            // Unsigned, since a byte from 0x80 up would be negative where char is signed and pass
            // for a control character.
            const auto byte = static_cast<unsigned char>(c);
            if (c == '/' || c == '\\') return Bad("an encoded path separator");
            if (byte < 0x20 || byte == 0x7F) return Bad("a control character in the path");
        }
        segments.push_back(*segment);
        start = slash + 1;
    }
    return segments;
}

bool EndsWith(std::string_view text, std::string_view end) {
    // Strictly longer, so a name that is nothing but the ending does not match.
    return text.size() > end.size() && text.substr(text.size() - end.size()) == end;
}

// The ending is taken off before the name is checked, so kMostNameBytes limits the event file's
// own name. One ending is removed, and its case matters: "A.png.mseed" asks for the miniSEED of
// "A.png".
std::variant<Route, Refusal> EventRoute(const std::string& name) {
    Route route{Resource::kEventFile, name};
    if (EndsWith(name, ".mseed")) {
        route = {Resource::kEventMiniSeed, name.substr(0, name.size() - 6)};
    } else if (EndsWith(name, ".png")) {
        route = {Resource::kEventPicture, name.substr(0, name.size() - 4)};
    }
    if (!IsEventFileName(route.name)) return Missing("no such event file");
    return route;
}

}  // namespace

bool IsArchiveName(std::string_view segment) {
    // The test for empty comes first because front() needs a character. Refusing a leading dot
    // also refuses "." and "..".
    return !segment.empty() && segment.size() <= 40 && segment.front() != '.' &&
           std::all_of(segment.begin(), segment.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '_' || c == '-';
           });
}

std::optional<std::string> PercentDecode(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        // Both digits must be there: "%41" gives 4 * 16 + 1 = 65, the letter A, while "%4" is
        // refused.
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = HexValue(text[i + 1]);
        const int low = HexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return decoded;
}

bool IsEventFileName(std::string_view name) {
    if (name.empty() || name.size() > kMostNameBytes || name.front() == '.') return false;
    constexpr std::string_view kRefused = "/\\:*?\"<>|";
    return std::all_of(name.begin(), name.end(), [&](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte > 0x20 && byte < 0x7F && kRefused.find(c) == std::string_view::npos;
    });
}

std::variant<Route, Refusal> RouteTarget(std::string_view target) {
    // Tested before the query is cut off, so the query counts towards the limit.
    if (target.size() > kMostTargetBytes) return Refusal{414, "the address is too long"};
    if (target.empty() || target.front() != '/') return Bad("the address must start with /");
    const std::string_view path = target.substr(0, target.find_first_of("?#"));
    if (path == "/") return Route{Resource::kPage, "index.html"};

    auto split = Segments(path);
    if (const Refusal* refusal = std::get_if<Refusal>(&split)) return *refusal;
    const std::vector<std::string>& segments = std::get<std::vector<std::string>>(split);
    if (std::any_of(segments.begin(), segments.end(),
                    [](const std::string& s) { return s.empty(); }))
        return Missing("no such page");

    // At least one segment exists: the path starts with "/" and is longer than that here.
    const std::string& first = segments.front();
    if (segments.size() == 1) {
        if (first == "metrics") return Route{Resource::kMetrics, {}};
        if (std::find(std::begin(kPageFiles), std::end(kPageFiles), first) != std::end(kPageFiles))
            return Route{Resource::kPage, first};
        return Missing("no such page");
    }
    if (first == "api") {
        const std::string& what = segments[1];
        if (segments.size() == 2) {
            if (what == "station") return Route{Resource::kStation, {}};
            if (what == "events") return Route{Resource::kEvents, {}};
            if (what == "health") return Route{Resource::kHealth, {}};
            if (what == "archive") return Route{Resource::kArchiveDays, {}};
        }
        if (segments.size() == 3 && what == "events") {
            // Tested before the name, so an event file called "stream" has no header answer.
            if (segments[2] == "stream") return Route{Resource::kEventStream, {}};
            if (!IsEventFileName(segments[2])) return Missing("no such event file");
            return Route{Resource::kEventHeader, segments[2]};
        }
        return Missing("no such answer of the API");
    }
    if (first == "events" && segments.size() == 2) return EventRoute(segments[1]);
    // Six segments with "archive" itself: "/archive/2024/XX/ABC/HHZ.D/F1" gives the relative path
    // "2024/XX/ABC/HHZ.D/F1".
    if (first == "archive" && segments.size() == kArchiveSegments + 1) {
        std::string relative;
        for (std::size_t i = 1; i < segments.size(); ++i) {
            if (!IsArchiveName(segments[i])) return Missing("no such day file");
            relative += (i > 1 ? "/" : "") + segments[i];
        }
        return Route{Resource::kArchiveFile, relative};
    }
    // Shorter paths pass too, and whether the service exists is not decided here:
    // "/fdsnws/event/1/query" gives "event/1/query".
    if (first == "fdsnws" && segments.size() <= kMostFdsnSegments) {
        std::string name;
        for (std::size_t i = 1; i < segments.size(); ++i) {
            if (!IsArchiveName(segments[i])) return Missing("no such FDSN service");
            name += (i > 1 ? "/" : "") + segments[i];
        }
        return Route{Resource::kFdsn, name};
    }
    return Missing("no such page");
}

std::optional<fs::path> FileUnder(const fs::path& root, const fs::path& relative) {
    // An absolute `relative` would replace the base in base / relative, so it is refused before
    // the two are joined.
    if (root.empty() || relative.empty() || relative.is_absolute()) return std::nullopt;
    std::error_code error;
    const fs::path base = fs::canonical(root, error);
    if (error) return std::nullopt;
    const fs::path file = fs::canonical(base / relative, error);
    if (error) return std::nullopt;
    // Every component of the base, then at least one more.
    auto fileIt = file.begin();
    // Compared component by component, because as plain text "/data/save2/x" also begins with
    // "/data/save".
    for (auto baseIt = base.begin(); baseIt != base.end(); ++baseIt, ++fileIt) {
        if (fileIt == file.end() || *fileIt != *baseIt) return std::nullopt;
    }
    if (fileIt == file.end()) return std::nullopt;
    if (!fs::is_regular_file(file, error) || error) return std::nullopt;
    return file;
}

std::optional<fs::path> ArchiveFileUnder(const fs::path& root, const fs::path& relative) {
    const std::optional<fs::path> file = FileUnder(root, relative);
    if (!file) return std::nullopt;
    // The canonical path is the written one only when no link was on the way.
    std::error_code error;
    // The root is canonical on both sides, so a link in the root's own path is allowed. A folder
    // 2024 linked to 2023 under the same root passes FileUnder, but the canonical path then has
    // 2023 where the written one has 2024, and the file is refused.
    const fs::path written = (fs::canonical(root, error) / relative).lexically_normal();
    if (error || *file != written) return std::nullopt;
    return file;
}

}  // namespace talo::web
