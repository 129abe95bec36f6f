// Fuzz target: what the archive's retention makes of a folder it did not
// write. The first byte gives the days kept (1 to 32), the second the free
// space and the floor (in 512-byte steps); the rest is lines that make the
// archive: "f PATH" a file, "d PATH" a folder, "l PATH TARGET" a link to
// TARGET in a folder beside the archive, which holds day files of its own.
// The archive's station is XX.ABC; today is 2026-07-19 (day 200).
// Properties: every file removed is one the station's own day files listed
// (at its exact path, through no link), of a day before today; nothing
// beside the archive is removed.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "platform/Notices.h"
#include "talo/archive/Retention.h"

namespace {

namespace fs = std::filesystem;
using talo::archive::StreamCodes;

constexpr std::size_t kMostLines = 64;
constexpr std::size_t kMostParts = 6;
constexpr std::size_t kLongestPart = 40;
const StreamCodes kCodes{"XX", "ABC", ""};

// A relative path of plain parts, or nothing: no "..", ".", empty or long part.
std::optional<fs::path> SafePath(std::string_view text) {
    fs::path path;
    std::size_t parts = 0;
    std::istringstream split{std::string(text)};
    for (std::string part; std::getline(split, part, '/');) {
        if (part.empty() || part == "." || part == ".." || part.size() > kLongestPart ||
            part.find('\0') != std::string::npos || ++parts > kMostParts) {
            return std::nullopt;
        }
        path /= part;
    }
    if (parts == 0) return std::nullopt;
    return path;
}

// Every plain file under `folder`, no link followed.
std::set<fs::path> PlainFiles(const fs::path& folder) {
    std::set<fs::path> files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        std::error_code kind;
        if (it->symlink_status(kind).type() == fs::file_type::regular) files.insert(it->path());
    }
    return files;
}

// A file of 512 bytes, its folders made; nothing where a file or folder of
// the input stands in the way.
void Plant(const fs::path& file) {
    std::error_code ignored;
    fs::create_directories(file.parent_path(), ignored);
    std::ofstream(file, std::ios::binary) << std::string(512, '\0');
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    talo_fuzz::EnterSandbox();
    // Each removal is a notice: kept, not written.
    platform::HoldNotices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    talo_fuzz::ClearSandbox();
    const fs::path root = talo_fuzz::SandboxFolder() / "archive";
    const fs::path beside = talo_fuzz::SandboxFolder() / "beside";
    fs::create_directories(root);
    // Day files beside the archive, where links lead.
    for (const int day : {1, 150, 199}) {
        Plant(talo::archive::DayFilePath(beside, kCodes, "EHZ", 2026, day));
        Plant(beside / talo::archive::DayFilePath(beside, kCodes, "EHZ", 2026, day).filename());
    }

    std::istringstream lines{std::string(talo_fuzz::AsText(data + 2, size - 2))};
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line) && count < kMostLines; ++count) {
        if (line.size() < 3 || line[1] != ' ') continue;
        const std::string rest = line.substr(2);
        const std::size_t blank = rest.find(' ');
        const std::optional<fs::path> path = SafePath(rest.substr(0, blank));
        if (!path) continue;
        std::error_code ignored;
        if (line[0] == 'f') {
            Plant(root / *path);
        } else if (line[0] == 'd') {
            fs::create_directories(root / *path, ignored);
        } else if (line[0] == 'l' && blank != std::string::npos) {
            const std::optional<fs::path> target = SafePath(rest.substr(blank + 1));
            if (!target) continue;
            fs::create_directories((root / *path).parent_path(), ignored);
            fs::create_symlink(beside / *target, root / *path, ignored);
        }
    }

    talo::ArchiveRetention rules;
    rules.keepDays = 1 + data[0] % 32;
    rules.minFree_bytes = 512ULL * (data[1] >> 4);
    rules.minFreeText = "floor";
    const std::uint64_t free = 512ULL * (data[1] & 0x0F);
    const std::int64_t today = talo::archive::DaysSince1970(2026, 200);

    std::set<fs::path> own;
    for (const talo::archive::StationDayFile& file : talo::archive::OwnDayFiles(root, kCodes)) {
        if (talo::archive::DaysSince1970(file.year, file.dayOfYear) < today) own.insert(file.path);
    }
    const std::set<fs::path> before = PlainFiles(root);
    const std::set<fs::path> besideBefore = PlainFiles(beside);

    talo::archive::Retention retention(root, rules, [free](const fs::path&, std::uint64_t removed) {
        return std::optional<talo::archive::DiskSpace>({free + removed, 1 << 20});
    });
    retention.Look(kCodes, today, {});

    const std::set<fs::path> after = PlainFiles(root);
    std::size_t removed = 0;
    for (const fs::path& file : before) {
        if (after.contains(file)) continue;
        ++removed;
        if (!own.contains(file)) {
            talo_fuzz::PropertyFailed("retention removed a file that is no day file of the past");
        }
    }
    if (removed != retention.FilesRemoved()) {
        talo_fuzz::PropertyFailed("retention's count is not the files that went");
    }
    if (PlainFiles(beside) != besideBefore) {
        talo_fuzz::PropertyFailed("retention removed a file beside the archive");
    }
    return 0;
}
