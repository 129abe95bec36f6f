// Fuzz target: a request target as the web monitor takes it. The bytes are
// routed (RouteTarget) and answered (WebAnswers) over a sandbox holding a
// save folder with an event file, one cut short and a temporary file, an
// archive with a day file and a hidden state file, and beside them a secret
// file, with links from both folders to it.
// Properties: no answer carries the secret, in its body or in the file it
// sends from disk; an event name routed holds no separator, an archive
// path no "." or ".." segment, and an FDSN service's name ("station/1/query")
// at most three segments, each a name as the archive's; every refusal is a
// 4xx with its reason; and
// an answer is never a 5xx; a JSON answer is JSON that Boost.JSON reads, and
// the metrics are lines of the exposition format, each ended.

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <variant>

#include <boost/json.hpp>

#include "FuzzSupport.h"
#include "common/eventformat/EventFormat.h"
#include "talo/web/Metrics.h"
#include "talo/web/WebAnswers.h"
#include "talo/web/WebPaths.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSecret = "the station's secret: never served";

struct Fixture {
    talo::web::WebState state;
    std::unique_ptr<talo::web::WebAnswers> answers;

    Fixture() {
        const fs::path root = talo_fuzz::SandboxFolder() / "web";
        fs::create_directories(root / "QUAKES");
        fs::create_directories(root / "archive/2026/XX/ABC/EHZ.D");
        talo_fuzz::WriteSandboxFile("web/SECRET.ABC", kSecret);
        eventformat::EventHeader header;
        header.Year = 2026;
        header.Month = 3;
        header.Day = 27;
        header.EndSecond = 10;
        const std::vector<std::int16_t> points(500, 7);
        const auto bytes = eventformat::EncodeEvent(header, points);
        const std::string event(bytes.begin(), bytes.end());
        talo_fuzz::WriteSandboxFile("web/QUAKES/26086OSZ.ABC", event);
        talo_fuzz::WriteSandboxFile("web/QUAKES/26086OSN.ABC", event.substr(0, 300));
        talo_fuzz::WriteSandboxFile("web/QUAKES/26086OSE.ABC.tmp-abcdef", event);
        talo_fuzz::WriteSandboxFile("web/archive/.sequence", kSecret);
        talo_fuzz::WriteSandboxFile("web/archive/2026/XX/ABC/EHZ.D/XX.ABC..EHZ.D.2026.086",
                                    std::string(512, 'm'));
        std::error_code ignored;
        fs::create_symlink(root / "SECRET.ABC", root / "QUAKES/LINK.ABC", ignored);
        fs::create_symlink(root / "SECRET.ABC", root / "archive/2026/XX/ABC/EHZ.D/LINK", ignored);
        talo::web::StationSnapshot station;
        station.saveFolder = (root / "QUAKES").string();
        station.samplingRate = 100;
        state.Publish(station);
        talo::web::AnswerSettings settings;
        settings.archiveRoot = root / "archive";
        answers = std::make_unique<talo::web::WebAnswers>(state, std::move(settings));
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    talo_fuzz::EnterSandbox();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Fixture fixture;
    const std::string target(reinterpret_cast<const char*>(data), size);
    const auto routed = talo::web::RouteTarget(target);
    if (const auto* route = std::get_if<talo::web::Route>(&routed)) {
        const std::string& name = route->name;
        if (route->resource == talo::web::Resource::kArchiveFile) {
            if (name.find("/../") != std::string::npos || name.find("/./") != std::string::npos ||
                name.rfind("../", 0) == 0 || name.find('\\') != std::string::npos) {
                talo_fuzz::PropertyFailed("an archive path with a way out was routed");
            }
        } else if (route->resource == talo::web::Resource::kFdsn) {
            std::size_t segments = 0;
            for (std::size_t start = 0; start <= name.size() && !name.empty(); ++segments) {
                const std::size_t end = std::min(name.find('/', start), name.size());
                if (!talo::web::IsArchiveName(std::string_view(name).substr(start, end - start))) {
                    talo_fuzz::PropertyFailed("an FDSN service's name with a way out was routed");
                }
                start = end + 1;
            }
            if (segments > 3) talo_fuzz::PropertyFailed("an FDSN service's name is too long");
        } else if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
                   name == "..") {
            talo_fuzz::PropertyFailed("a name with a separator was routed");
        }
    } else {
        const auto& refusal = std::get<talo::web::Refusal>(routed);
        if (refusal.status < 400 || refusal.status > 499 || refusal.reason.empty()) {
            talo_fuzz::PropertyFailed("a refusal is no 4xx with its reason");
        }
    }
    // The pictures and miniSEED are drawn by talofile's own code, fuzzed on
    // their own; here only the paths that lead to them.
    if (target.size() > 4 && (target.ends_with(".png") || target.ends_with(".mseed"))) return 0;
    const talo::web::HttpAnswer answer = fixture.answers->Answer(target);
    std::string sent = answer.body;
    if (answer.file) {
        sent.resize(static_cast<std::size_t>(answer.file->Bytes()));
        const ssize_t got = ::pread(answer.file->Descriptor(), sent.data(), sent.size(), 0);
        sent.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    }
    // An FDSN error document quotes the request: a secret the target holds is its own.
    if (sent.find(kSecret) != std::string::npos && target.find(kSecret) == std::string::npos) {
        talo_fuzz::PropertyFailed("a file outside the save folder and the archive was served");
    }
    if (answer.status >= 500) talo_fuzz::PropertyFailed("an answer failed with a 5xx");
    if (answer.contentType == "application/json") {
        boost::json::error_code error;
        boost::json::parse(answer.body, error);
        if (error) talo_fuzz::PropertyFailed("a JSON answer is no JSON");
    }
    if (answer.contentType == talo::web::kMetricsContentType) {
        std::size_t start = 0;
        for (std::size_t end; (end = answer.body.find('\n', start)) != std::string::npos;
             start = end + 1) {
            const std::string_view line(answer.body.data() + start, end - start);
            if (!line.starts_with("# HELP talo_") && !line.starts_with("# TYPE talo_") &&
                !line.starts_with("talo_")) {
                talo_fuzz::PropertyFailed("a line of the metrics is not of the format");
            }
        }
        if (start != answer.body.size())
            talo_fuzz::PropertyFailed("the metrics' last line is open");
    }
    return 0;
}
