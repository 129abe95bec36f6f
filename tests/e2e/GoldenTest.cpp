// Golden runs: a short deterministic run of the station, whose event file and
// screen dump are compared byte for byte with fixtures in tests/e2e/golden.
// TALO_UPDATE_GOLDEN=1 rewrites the fixtures (see Golden.h).

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Golden.h"
#include "StationTest.h"

namespace {

using e2e::GoldenKind;
using e2e::RunOptions;
using e2e::RunResult;

class GoldenTest : public e2e::StationTest {};

// RANDOM mode on the virtual clock at 100 conversions a second from 14:37:00
// on 27 March 2026, with the options of golden/first-event/TALO.OPT: after the
// start-up, half A and half B take a second each, the recording runs to the
// event's last word (25000 points after half A began), the event is saved at
// 14:41:12, and F10 ends the run in the half A that follows, half a second in.
TEST_F(GoldenTest, FirstEventOfARandomRunAndTheScreenAfterIt) {
    folder_.Write("TALO.OPT", e2e::ReadGolden("first-event/TALO.OPT"));
    RunOptions run;
    run.environment["TALO_CLOCK"] = "2026-03-27T14:37:00";
    run.environment["TALO_RATE"] = "100";
    run.keyScript = "wait 252.5\nkey F10\n";
    const RunResult result = RunTalo(run);
    ASSERT_EQ(result.status, kOrdinaryEnd) << result.Describe();

    // Day 086, hour 14 (O), minute 37 (S), seismometer Z, station GLD.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.Work() / "QUAKES")) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names, (std::vector<std::string>{"$QUAKES.BAT", "26086OSZ.GLD"}))
        << result.Describe();
    EXPECT_TRUE(e2e::MatchesGolden("first-event/26086OSZ.GLD", folder_.Read("QUAKES/26086OSZ.GLD"),
                                   GoldenKind::kEventFile));
    EXPECT_TRUE(e2e::MatchesGolden("first-event/screen.txt", result.screen, GoldenKind::kText));
}

}  // namespace
