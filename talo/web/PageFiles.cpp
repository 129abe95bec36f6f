/*
 * Looks up the web page's files by name in a fixed table whose contents are linked into the
 * program. Each entry pairs a name and content type with the begin and end symbols of its bytes.
 */
#include "talo/web/PageFiles.h"

#include <array>

// The bytes of each file, from begin to end (PageFiles.S, made by the build).
extern "C" {
extern const char talo_page_index_html[], talo_page_index_html_end[];
extern const char talo_page_app_js[], talo_page_app_js_end[];
extern const char talo_page_app_css[], talo_page_app_css_end[];
extern const char talo_page_favicon_svg[], talo_page_favicon_svg_end[];
}

namespace talo::web {

namespace {

struct NamedFile {
    std::string_view name;
    const char* begin;
    const char* end;
    std::string_view contentType;
};

const std::array<NamedFile, 4> kFiles = {{
    {"index.html", talo_page_index_html, talo_page_index_html_end, "text/html; charset=utf-8"},
    {"app.js", talo_page_app_js, talo_page_app_js_end, "text/javascript; charset=utf-8"},
    {"app.css", talo_page_app_css, talo_page_app_css_end, "text/css; charset=utf-8"},
    {"favicon.svg", talo_page_favicon_svg, talo_page_favicon_svg_end, "image/svg+xml"},
}};

}  // namespace

// The name must match exactly, case included. The size is the distance between the two symbols, so
// no terminating null is needed, and the returned view points into the program itself and stays
// valid for the whole run.
std::optional<PageFile> FindPageFile(std::string_view name) {
    for (const NamedFile& file : kFiles) {
        if (file.name == name) {
            return PageFile{{file.begin, static_cast<std::size_t>(file.end - file.begin)},
                            file.contentType};
        }
    }
    return std::nullopt;
}

}  // namespace talo::web
