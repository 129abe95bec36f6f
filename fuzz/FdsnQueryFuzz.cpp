// Fuzz target: the FDSN services' queries. The first byte chooses the
// service and GET or POST; the rest is the query string or the POST body.
// Properties: a query read has at least one selection, a window that does
// not end before it starts, codes of letters, digits and wildcards only, and
// nodata 204 or 404; a refusal is 400 or 413 with a one-line reason.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "talo/web/FdsnQuery.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    using talo::web::FdsnService;
    const FdsnService service = static_cast<FdsnService>(data[0] % 3);
    const bool post = (data[0] & 0x10) != 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto parsed =
        post ? talo::web::ParseFdsnPost(service, text) : talo::web::ParseFdsnQuery(service, text);
    if (const auto* error = std::get_if<talo::web::QueryError>(&parsed)) {
        if ((error->status != 400 && error->status != 413) || error->message.empty() ||
            error->message.find('\n') != std::string::npos) {
            std::abort();
        }
        return 0;
    }
    const talo::web::FdsnQuery& query = std::get<talo::web::FdsnQuery>(parsed);
    if (query.selections.empty() || (query.nodata != 204 && query.nodata != 404)) std::abort();
    for (const talo::web::Selection& selection : query.selections) {
        const auto& w = selection.window;
        if (w.start_ns && w.end_ns && *w.start_ns >= *w.end_ns) std::abort();
        for (const auto* list : {&selection.networks, &selection.stations, &selection.locations,
                                 &selection.channels}) {
            for (const std::string& code : *list) {
                for (const char c : code) {
                    const bool letter = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
                    if (!letter && c != '?' && c != '*') std::abort();
                }
            }
        }
    }
    return 0;
}
