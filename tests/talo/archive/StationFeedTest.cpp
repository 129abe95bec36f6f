// The record feed of a station: each seismometer's rate from the conversion
// rate, the converter's conversions a point and the seismometers read in
// turn; its channel from that rate and its orientation (none twice); the
// codes and the UTC offset from the machine's settings.

#include "talo/program/StationFeed.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/HeadlessBackend.h"
#include "platform/Machine.h"
#include "talo/state/Talo.h"

namespace talo::archive {
namespace {

// A row of this table drives one pass of the first test: the fields from mode to conversions_hz go
// into a fresh station's settings, slots and rate setting, and rate_hz and channels are what
// StationFeedSetup must make of them. The second test needs no table; it gives the stream codes
// and the UTC offset through the feed settings and checks that they win over the station's own.
// Both run on a headless machine with a virtual clock, so neither needs a display or real time.
struct Case {
    const char* what;
    OperatingModeCode mode;
    int converterType;
    // Lowers the rate in some modes and converters but not in others: type 6 in normal mode gives
    // 100 / 4 = 25 and FILE mode 100 / 2 = 50, while RANDOM with 8 still gives 100 / 3, and type 4
    // with 4 gives 200 / 2 = 100.
    int samplesPerPoint;
    int seismometers;
    std::vector<std::string> orientations;
    double conversions_hz;
    double rate_hz;  // each seismometer's points a second
    // The first letter follows the rate: L at 1 point a second, S from 25 to 50, E at 100. The
    // last is the orientation in capitals, or the seismometer's number counted from 1 when that
    // letter is taken or none is given: Z, z, E become EHZ, EH2, EHE.
    std::vector<std::string> channels;
};

platform::MachineSettings HeadlessSettings() {
    platform::MachineSettings settings;
    settings.display = platform::DisplayKind::kHeadless;
    settings.lpt1 = "/dev/null";
    return settings;
}

// A headless machine of `settings` whose clock starts at 2026-03-27 14:37:00.
std::unique_ptr<platform::Machine> HeadlessMachine(const platform::MachineSettings& settings) {
    return std::make_unique<platform::Machine>(
        settings,
        std::make_unique<platform::HeadlessBackend>(std::vector<platform::KeyScriptItem>{}),
        platform::Clock::Virtual({2026, 3, 27, 14, 37, 0}),
        platform::Files(platform::DriveMap(), platform::Printer(settings.lpt1)));
}

TEST(StationFeedTest, RatesAndChannelsOfTheStationsSeismometers) {
    const Case cases[] = {
        {"RANDOM, three",
         OperatingModeCode::kRandom,
         0,
         8,
         3,
         {"Z", "N", "E"},
         100,
         100.0 / 3,
         {"SHZ", "SHN", "SHE"}},
        {"a DAS-16 averaging 4", OperatingModeCode::kNormal, 6, 4, 1, {"Z"}, 100, 25, {"SHZ"}},
        {"type 4 takes one conversion",
         OperatingModeCode::kNormal,
         4,
         4,
         2,
         {"Z", "N"},
         200,
         100,
         {"EHZ", "EHN"}},
        {"FILE, /NUMCONV 2", OperatingModeCode::kFile, 0, 2, 1, {"Z"}, 100, 50, {"SHZ"}},
        {"one orientation twice",
         OperatingModeCode::kRandom,
         0,
         1,
         3,
         {"Z", "z", "E"},
         300,
         100,
         {"EHZ", "EH2", "EHE"}},
        {"no orientation", OperatingModeCode::kRandom, 0, 1, 2, {"", "-"}, 2, 1, {"LH1", "LH2"}},
    };
    for (const Case& c : cases) {
        const std::unique_ptr<platform::Machine> machine = HeadlessMachine(HeadlessSettings());
        Talo talo(*machine, "");
        talo.settings.OperatingMode = c.mode;
        talo.settings.AnalogToDigitalConverterType = static_cast<std::int16_t>(c.converterType);
        talo.settings.SamplesPerDataPoint = static_cast<std::int16_t>(c.samplesPerPoint);
        talo.settings.SeismometerCount = c.seismometers;
        // With no stream codes given, the station code is made from this name: capitals, the
        // hyphen dropped, so ABC1.
        talo.settings.StationID = "Abc-1";
        for (std::size_t s = 0; s < c.orientations.size(); ++s) {
            talo.slots[s].Orientation = c.orientations[s];
        }
        talo.acquisition.rateSetting = platform::RateSetting{false, c.conversions_hz};
        const FeedSetup setup = program::StationFeedSetup(talo, 41);
        EXPECT_EQ(setup.codes.network, "XX") << c.what;
        EXPECT_EQ(setup.codes.station, "ABC1") << c.what;
        EXPECT_EQ(setup.codes.location, "") << c.what;
        EXPECT_EQ(setup.utcOffset_ns, 0) << c.what;
        EXPECT_EQ(setup.lastSequence, 41U) << c.what;
        // Must stop the test on a mismatch, since the loop below indexes streams by the expected
        // channels.
        ASSERT_EQ(setup.streams.size(), c.channels.size()) << c.what;
        for (std::size_t s = 0; s < c.channels.size(); ++s) {
            EXPECT_EQ(setup.streams[s].channel, c.channels[s]) << c.what << " " << s;
            EXPECT_DOUBLE_EQ(setup.streams[s].rate_hz, c.rate_hz) << c.what << " " << s;
        }
    }
}

TEST(StationFeedTest, CodesAndOffsetFromTheFeedSettings) {
    const std::unique_ptr<platform::Machine> machine = HeadlessMachine(HeadlessSettings());
    Talo talo(*machine, "");
    // The station code given here differs from StationID below, so the test can tell which one is
    // used.
    talo.feeds.streamId = miniseed::StreamCodes{"XX", "KEZ", "00"};
    talo.feeds.utcOffset_h = -5.5;
    talo.settings.StationID = "ABC";
    talo.acquisition.rateSetting = platform::RateSetting{false, 100};
    const FeedSetup setup = program::StationFeedSetup(talo, 0);
    EXPECT_EQ(setup.codes.network, "XX");
    EXPECT_EQ(setup.codes.station, "KEZ");
    EXPECT_EQ(setup.codes.location, "00");
    // The station's clock 5.5 hours behind UTC: UTC is its time plus 5.5 hours.
    EXPECT_EQ(setup.utcOffset_ns, -19'800'000'000'000);
    // Without TALO_ARCHIVE there is no feed.
    EXPECT_FALSE(program::WantsRecordFeed(talo));
    // Starting without a wanted feed must leave recordFeed empty, and stopping must then cope with
    // having nothing to stop.
    program::StartRecordFeed(talo);
    EXPECT_FALSE(talo.recordFeed);
    program::StopRecordFeed(talo);
}

}  // namespace
}  // namespace talo::archive
