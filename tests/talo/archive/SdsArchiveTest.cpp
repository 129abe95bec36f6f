// The archive's pieces: the stream codes and settings, the channel codes from
// the rate and the orientation, the SDS path.

#include "talo/archive/SdsArchive.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace talo::archive {
namespace {

TEST(StreamCodesTest, StreamIdAndUtcOffsetAreReadOrRefused) {
    // Lower case is accepted and comes back as capitals.
    const std::optional<StreamCodes> codes = ParseStreamId("ge.tal01.00");
    ASSERT_TRUE(codes);
    EXPECT_EQ(codes->network, "GE");
    EXPECT_EQ(codes->station, "TAL01");
    EXPECT_EQ(codes->location, "00");
    // The location may be empty, but its dot must be there: "XX.ABC." is read, while "XX.ABC" is
    // refused below.
    const std::optional<StreamCodes> noLocation = ParseStreamId("XX.ABC.");
    ASSERT_TRUE(noLocation);
    EXPECT_EQ(noLocation->location, "");
    // Refused are missing parts, an empty network or station, a fourth part, characters other than
    // letters and digits, and parts one character too long: three for the network, six for the
    // station, three for the location.
    for (const char* bad : {"", "XX", "XX.ABC", "XXX.ABC.", "XX.ABCDEF.", "XX..00", ".ABC.00",
                            "XX.ABC.000", "X-.ABC.", "XX.A C.", "XX.ABC.00.1"}) {
        EXPECT_FALSE(ParseStreamId(bad)) << bad;
    }

    // The name is put in capitals, stripped of the dash and the blank, and cut to five characters:
    // BVL2STATION becomes BVL2S. A name that is empty falls back to TALO.
    EXPECT_EQ(DefaultStreamCodes("bvl-2 station").station, "BVL2S");
    EXPECT_EQ(DefaultStreamCodes("").station, "TALO");
    EXPECT_EQ(DefaultStreamCodes("abc").network, "XX");
    EXPECT_EQ(DefaultStreamCodes("abc").location, "");

    // The result is an optional, so an offset of 0 stays distinct from a refused text.
    EXPECT_EQ(ParseUtcOffset("0"), 0.0);
    EXPECT_EQ(ParseUtcOffset("-5"), -5.0);
    EXPECT_EQ(ParseUtcOffset("+5.5"), 5.5);
    EXPECT_EQ(ParseUtcOffset("14"), 14.0);
    // 14 is still accepted above, so 15 and -14.5 show the limit on either side.
    for (const char* bad : {"", "15", "-14.5", "1h", "nan", "+"}) {
        EXPECT_FALSE(ParseUtcOffset(bad)) << bad;
    }
}

TEST(StreamCodesTest, ChannelCodesComeFromTheRateBandAndTheOrientation) {
    struct Case {
        double rate;
        const char* orientation;
        int seismometer;
        const char* channel;
    };
    // The first letter follows the rate: 1000 gives G, 250 D, 100 E, 40 and 10 S, 5 M and 1 L. The
    // last is the orientation in capitals; where that holds no letter or digit, it is the
    // seismometer's index plus one, so index 2 gives EH3.
    for (const Case& c : std::vector<Case>{{100, "Z", 0, "EHZ"},
                                           {100, "n", 1, "EHN"},
                                           {250, "E", 2, "DHE"},
                                           {1000, "Z", 0, "GHZ"},
                                           {40, "Z", 0, "SHZ"},
                                           {10, "Z", 0, "SHZ"},
                                           {5, "Z", 0, "MHZ"},
                                           {1, "Z", 0, "LHZ"},
                                           {33.3, "2", 1, "SH2"},
                                           {100, "X", 0, "EHX"},
                                           {100, "", 2, "EH3"},
                                           {100, " -", 0, "EH1"}}) {
        EXPECT_EQ(ChannelCode(c.rate, c.orientation, c.seismometer), c.channel)
            << c.rate << " " << c.orientation;
    }
}

TEST(DayFileTest, PathFollowsTheSdsLayout) {
    const StreamCodes codes{"XX", "BEN", ""};
    // An empty location leaves two dots side by side in the file name, and the day of the year is
    // padded to three digits, 7 becoming 007.
    EXPECT_EQ(DayFilePath("/a", codes, "EHZ", 2026, 7).string(),
              "/a/2026/XX/BEN/EHZ.D/XX.BEN..EHZ.D.2026.007");
    EXPECT_EQ(DayFilePath("/a", StreamCodes{"GE", "TAL", "00"}, "SHN", 2025, 365).string(),
              "/a/2025/GE/TAL/SHN.D/GE.TAL.00.SHN.D.2025.365");
}

}  // namespace
}  // namespace talo::archive
