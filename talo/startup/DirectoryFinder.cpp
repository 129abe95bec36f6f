#include "talo/startup/DirectoryFinder.h"

#include "platform/DosError.h"

namespace talo::startup {

namespace {

// The path up to and including its last separator (a backslash, a colon, or the
// slash of a host path), where the names of the entries found belong.
std::string_view FolderPrefix(std::string_view path) {
    const std::size_t cut = path.find_last_of("\\:/");
    return cut == std::string_view::npos ? std::string_view{} : path.substr(0, cut + 1);
}

}  // namespace

std::string FindDirectory(const platform::Files& files, std::string_view path) {
    const std::string prefix(FolderPrefix(path));
    try {
        // Directories and plain files alike; an entry that a search for plain
        // files alone also finds is a file, and the outer search goes on.
        platform::Files::Search entries = files.FindFirst(path, true);
        while (std::optional<platform::FoundEntry> entry = entries.Next()) {
            platform::Files::Search plainFiles = files.FindFirst(prefix + entry->name, false);
            if (!plainFiles.Next()) return entry->name;
        }
    } catch (const platform::DosError&) {
        // A search that cannot be made finds nothing.
    }
    return {};
}

}  // namespace talo::startup
