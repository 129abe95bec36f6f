#pragma once
// The files of the web monitor's page, built into the program: the page, its
// bundled scripts (seisplotjs with them) and its style, so that the station
// serves them with nothing downloaded and nothing read from disk.

#include <optional>
#include <string_view>

namespace talo::web {

struct PageFile {
    std::string_view bytes;
    std::string_view contentType;
};

// The page file of that name ("index.html", "app.js", ...); nothing for another.
std::optional<PageFile> FindPageFile(std::string_view name);

}  // namespace talo::web
