// The web monitor's paths: hostile targets are refused before anything is
// read, and the file check by canonical path keeps every file served inside
// its root, links included.

#include "talo/web/WebPaths.h"

#include <filesystem>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "TemporaryFolder.h"

namespace {

namespace fs = std::filesystem;
using talo::web::Refusal;
using talo::web::Resource;
using talo::web::Route;

// One row of the routing table. A refused row leaves resource and name at their defaults, and they
// are not compared then. A routed row that gives no name, such as /api/station, does assert that
// the name comes back empty.
struct TargetCase {
    std::string target;
    int status;  // 200: routed
    Resource resource = Resource::kPage;
    std::string name = {};
};

// The refused rows keep two answers apart: 400 for a target that is malformed or has a dot part in
// its path, and 404 for a well-formed one that matches no route or an unacceptable name. Escapes
// are decoded before the name is compared, so 26%30.ABC gives 260.ABC, while dots after the
// question mark do not matter.
TEST(WebPathsTest, RoutesTargetsAndRefusesHostileOnes) {
    // This fills the limit exactly, so the row that puts a slash before it is one byte too long
    // and expects 414.
    const std::string longName(talo::web::kMostTargetBytes, 'a');
    const TargetCase cases[] = {
        {"/", 200, Resource::kPage, "index.html"},
        {"/?refresh=1", 200, Resource::kPage, "index.html"},
        {"/app.js", 200, Resource::kPage, "app.js"},
        {"/api/station", 200, Resource::kStation},
        {"/api/events?x=../../etc", 200, Resource::kEvents},
        {"/api/health", 200, Resource::kHealth},
        {"/api/archive", 200, Resource::kArchiveDays},
        {"/metrics", 200, Resource::kMetrics},
        {"/metrics?name[]=talo_uptime_seconds", 200, Resource::kMetrics},
        {"/api/events/26086OSZ.ABC", 200, Resource::kEventHeader, "26086OSZ.ABC"},
        {"/api/events/stream", 200, Resource::kEventStream},
        {"/api/events/stream?since=1", 200, Resource::kEventStream},
        {"/events/26086OSZ.ABC", 200, Resource::kEventFile, "26086OSZ.ABC"},
        {"/events/26086OSZ.ABC.mseed", 200, Resource::kEventMiniSeed, "26086OSZ.ABC"},
        {"/events/26086OSZ.ABC.png", 200, Resource::kEventPicture, "26086OSZ.ABC"},
        {"/events/26%30.ABC", 200, Resource::kEventFile, "260.ABC"},
        {"/archive/2026/XX/TALO/EHZ.D/XX.TALO..EHZ.D.2026.086", 200, Resource::kArchiveFile,
         "2026/XX/TALO/EHZ.D/XX.TALO..EHZ.D.2026.086"},
        // Leading out of a root, plainly or encoded.
        {"/events/..", 400},
        {"/events/%2e%2e", 400},
        {"/events/%2E%2e/TALO.OPT", 400},
        {"/events/..%2fTALO.OPT", 400},
        {"/events/..%5cTALO.OPT", 400},
        {"/archive/2026/XX/../../../etc/passwd", 400},
        {"/archive/2026/XX/TALO/EHZ.D/..%2f..%2f..%2fetc", 400},
        {"/api/events/..", 400},
        {"/./api/station", 400},
        {"/events/%00x", 400},
        {"/events/a%0ab", 400},
        {"/events/%zz", 400},
        {"/events/%4", 400},
        {"//etc/passwd", 404},
        {"/metrics/talo_uptime_seconds", 404},
        {"/events/.hidden", 404},
        {"/events/a:b", 404},
        {"/events/" + std::string(talo::web::kMostNameBytes + 1, 'A'), 404},
        {"/archive/2026/XX/TALO/EHZ.D", 404},
        {"/archive/2026/XX/TALO/EHZ.D/.x/y", 404},
        {"/archive/2026/XX/TALO/EHZ.D/a b", 404},
        {"/etc/passwd", 404},
        {"/index.htm", 404},
        {"/TALO.OPT", 404},
        {"/api", 404},
        {"/api/events/a/b", 404},
        {"/api/nothing", 404},
        {"http://example.com/", 400},
        {"*", 400},
        {"", 400},
        {"/" + longName, 414},
    };
    for (const TargetCase& c : cases) {
        const auto routed = talo::web::RouteTarget(c.target);
        // Shortened so that a failure on the overlong target does not flood the output.
        const std::string shown = c.target.substr(0, 80);
        if (c.status == 200) {
            // ASSERT rather than EXPECT, because std::get on the wrong alternative would throw. A
            // failure here ends the whole test, so the later rows are not tried.
            ASSERT_TRUE(std::holds_alternative<Route>(routed)) << shown;
            EXPECT_EQ(std::get<Route>(routed).resource, c.resource) << shown;
            EXPECT_EQ(std::get<Route>(routed).name, c.name) << shown;
        } else {
            ASSERT_TRUE(std::holds_alternative<Refusal>(routed)) << shown;
            EXPECT_EQ(std::get<Refusal>(routed).status, c.status) << shown;
            EXPECT_FALSE(std::get<Refusal>(routed).reason.empty()) << shown;
        }
    }
}

// The root is one folder below the temporary one, so TALO.OPT is a real file just outside it. A
// refusal of that file therefore comes from where it lies, not from its absence.
TEST(WebPathsTest, FilesAreServedOnlyFromUnderTheirRoot) {
    test_support::TemporaryFolder folder("talo-web-paths");
    const fs::path root = folder.Path() / "QUAKES";
    folder.Write("QUAKES/EVENT.ABC", "event");
    folder.Write("QUAKES/sub/DEEP.ABC", "deep");
    folder.Write("TALO.OPT", "secret");
    // The links are made after the writes, since the folder that holds them must exist first. The
    // path of this one lies under the root and only its target does not, so comparing the text of
    // paths would not catch it.
    fs::create_symlink(folder.Path() / "TALO.OPT", root / "LINK.ABC");
    fs::create_symlink(root / "EVENT.ABC", root / "INSIDE.ABC");
    // Makes up/TALO.OPT lead outside without any dot-dot in the path.
    fs::create_directory_symlink(folder.Path(), root / "up");

    // The expected side is canonical too, as the temporary folder may itself be reached through a
    // link.
    EXPECT_EQ(talo::web::FileUnder(root, "EVENT.ABC"), fs::canonical(root / "EVENT.ABC"));
    EXPECT_EQ(talo::web::FileUnder(root, "sub/DEEP.ABC"), fs::canonical(root / "sub/DEEP.ABC"));
    EXPECT_TRUE(talo::web::FileUnder(root, "INSIDE.ABC"));  // a link that stays inside
    // The first four lead to the existing file outside: sub/../../TALO.OPT enters sub, then climbs
    // past QUAKES. The next three name folders, not files, and the last does not exist.
    for (const char* outside : {"LINK.ABC", "../TALO.OPT", "up/TALO.OPT", "sub/../../TALO.OPT",
                                "sub", ".", "", "MISSING.ABC"}) {
        EXPECT_FALSE(talo::web::FileUnder(root, outside)) << outside;
    }
    // Joining an absolute path with the filesystem slash operator drops the root altogether, so
    // the result would be the outside file itself.
    EXPECT_FALSE(talo::web::FileUnder(root, folder.Path() / "TALO.OPT")) << "an absolute path";
    // The answer must be empty, not an exception, which would also fail the test.
    EXPECT_FALSE(talo::web::FileUnder(folder.Path() / "GONE", "EVENT.ABC")) << "a missing root";
    // A root given through a link is the folder it leads to.
    fs::create_directory_symlink(root, folder.Path() / "alias");
    EXPECT_TRUE(talo::web::FileUnder(folder.Path() / "alias", "EVENT.ABC"));

    // The archive's files: no link on the way below the root, even one that stays inside.
    fs::create_directory_symlink(root / "sub", root / "subalias");
    struct Case {
        const char* relative;
        bool found;
    };
    // INSIDE.ABC was accepted by FileUnder above but is refused here. Likewise sub/DEEP.ABC and
    // subalias/DEEP.ABC are the same file, and only the path without a link finds it.
    for (const Case& c :
         {Case{"EVENT.ABC", true}, Case{"sub/DEEP.ABC", true}, Case{"INSIDE.ABC", false},
          Case{"subalias/DEEP.ABC", false}, Case{"LINK.ABC", false}, Case{"up/TALO.OPT", false}}) {
        EXPECT_EQ(talo::web::ArchiveFileUnder(root, c.relative).has_value(), c.found) << c.relative;
        // The ban on links starts below the root: the same answers must hold when the root itself
        // is a link.
        EXPECT_EQ(talo::web::ArchiveFileUnder(folder.Path() / "alias", c.relative).has_value(),
                  c.found)
            << c.relative << " under a root given through a link";
    }
}

}  // namespace
