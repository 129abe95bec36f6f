// The StationXML the station and talofile write, judged by xmllint against
// the FDSN StationXML 1.2 schema, with and without a sensor, at every level;
// and what it says of the station: codes, place, channels, sensitivity.

#include "common/stationmeta/StationXml.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "TemporaryFolder.h"

namespace stationmeta {
namespace {

namespace fs = std::filesystem;

// The environment variable goes before the path built into the test, so another copy of the schema
// can be used without a rebuild.
fs::path Schema() {
    const char* given = std::getenv("TALO_STATIONXML_SCHEMA");
    return given ? fs::path(given) : fs::path(TALO_STATIONXML_SCHEMA);
}

// xmllint's verdict on a document: "" when it is valid, else what it said.
std::string Invalidity(const std::string& xml) {
    test_support::TemporaryFolder folder("talo-stationxml");
    folder.Write("station.xml", xml);
    const fs::path out = folder.Path() / "xmllint.out";
    // The quotes keep a path with blanks in one piece. The order of the redirections matters:
    // standard output goes to the file first and standard error then follows it; the other way
    // round the errors would miss the file.
    const std::string command = "xmllint --noout --schema '" + Schema().string() + "' '" +
                                (folder.Path() / "station.xml").string() + "' > '" + out.string() +
                                "' 2>&1";
    // The exit status decides and not the output, since xmllint prints a line for a valid document
    // too.
    const int status = std::system(command.c_str());
    return status == 0 ? std::string() : test_support::ReadFile(out);
}

// Builds the station both tests describe. Its site name holds the characters XML must escape, and
// only the first of its two channels has a section in the metadata, so one document shows a
// channel with a sensor beside one without.
StationDescription Demo(bool withSensor, bool withRate) {
    StationMetadata metadata = ReadStationMetadata(
        "[station]\nelevation = 408\nsite = Demo <&> \"Station\"\n[digitiser]\nvolts = -10 10\n"
        "model = DAS-16\n[seismometer 1]\nchannel = EHZ\nnatural-frequency = 4.5\n"
        "damping = 0.7\ngenerator-constant = 28.8\nmodel = geophone\n",
        "TALO.STA");
    // Only the sensor is cleared; the section and its channel code stay.
    if (!withSensor) metadata.seismometers[0].sensor = {};
    std::vector<RecordedChannel> channels = {{0, "EHZ", std::nullopt, "Z"},
                                             {1, "EHN", std::nullopt, "N"}};
    if (withRate) {
        // Both channels get the same rate. Without this loop it stays unset, and the document must
        // be valid all the same.
        for (RecordedChannel& channel : channels) channel.rate_hz = 166.6666667;
    }
    // The metadata gives no latitude or longitude, so the place comes from here, as does the range
    // of counts that turns the 20 volts into 204.75 counts a volt.
    const OptionFacts facts{"Demo Station", 47.3769, 8.5417, -2048, 2047};
    // The last argument is midnight UTC of 2026-03-27 in Unix seconds. The metadata has no start
    // key, so this becomes the startDate.
    return Describe(&metadata, {"XX", "ABC", ""}, channels, facts, 1774569600);
}

TEST(StationXml, EveryLevelWithAndWithoutASensorIsValidStationXml12) {
    // A missing tool or schema skips the test rather than failing it, so a skip says nothing about
    // the documents.
    if (std::system("command -v xmllint > /dev/null") != 0) {
        GTEST_SKIP() << "xmllint is missing: scripts/setup libxml2-utils installs it";
    }
    if (!fs::exists(Schema())) {
        GTEST_SKIP() << "the FDSN schema " << Schema()
                     << " is missing: shared/schemas/ beside the project holds it, or "
                        "TALO_STATIONXML_SCHEMA names it";
    }
    for (const bool sensor : {true, false}) {
        for (const bool rate : {true, false}) {
            // Two sensors, two rates and four levels make 16 documents.
            for (const Level level :
                 {Level::kNetwork, Level::kStation, Level::kChannel, Level::kResponse}) {
                const std::string xml = StationXml({Demo(sensor, rate)}, level, 1774622220);
                // The level is printed as its number because a scoped enumeration has no stream
                // output of its own.
                EXPECT_EQ(Invalidity(xml), "") << "sensor " << sensor << ", rate " << rate
                                               << ", level " << static_cast<int>(level) << "\n"
                                               << xml;
            }
        }
    }
    // A station with no metadata file at all.
    const StationDescription bare = Describe(nullptr, {"XX", "ABC", ""}, {{0, "SHZ", 33.3, "Z"}},
                                             {"Demo", 1, 2, -2048, 2047}, std::nullopt);
    // With no volts given there are no counts per volt, so even the response level must be valid
    // for a channel that has no response to tell, and here no start time either.
    EXPECT_EQ(Invalidity(StationXml({bare}, Level::kResponse, 0)), "");
}

TEST(StationXml, TellsTheCodesThePlaceTheOrientationsAndTheSensitivity) {
    // The sensitivity looked for below rests on the geophone's ratio at five times its natural
    // frequency: 25 / sqrt(24^2 + 7^2) = 25 / 25 = 1, so the 28.8 goes in unchanged.
    const std::string xml = StationXml({Demo(true, true)}, Level::kResponse, 1774622220);
    for (const char* part :
         {"<Network code=\"XX\" startDate=\"2026-03-27T00:00:00.000000Z\">",
          "<Station code=\"ABC\" startDate=\"2026-03-27T00:00:00.000000Z\">",
          "<Latitude>47.3769</Latitude>", "<Elevation>408</Elevation>",
          "<Name>Demo &lt;&amp;&gt; &quot;Station&quot;</Name>",
          "<Channel code=\"EHZ\" startDate=\"2026-03-27T00:00:00.000000Z\" locationCode=\"\">",
          "<Dip>-90</Dip>", "<Azimuth>0</Azimuth>", "<SampleRate>166.6666667</SampleRate>",
          // 28.8 V per m/s at 22.5 Hz (5 f0, where h = 0.7 makes the poles and zeros 1)
          // times 204.75 counts a volt.
          "<Value>5896.8</Value>", "<Frequency>22.5</Frequency>",
          "<PzTransferFunctionType>LAPLACE (RADIANS/SECOND)</PzTransferFunctionType>",
          "<InputSampleRate>166.6666667</InputSampleRate>", "<Model>DAS-16</Model>"}) {
        EXPECT_NE(xml.find(part), std::string::npos) << part << "\n" << xml;
    }
    // The second seismometer has no sensor in the file: its counts per volt only.
    const std::size_t north = xml.find("<Channel code=\"EHN\"");
    ASSERT_NE(north, std::string::npos);
    // The search starts at the second channel and runs to the end, so the first channel's poles
    // and zeros aren't met. It relies on EHN being written last.
    EXPECT_EQ(xml.find("<PolesZeros>", north), std::string::npos);
    EXPECT_NE(xml.find("<Value>204.75</Value>", north), std::string::npos);

    const std::string text = StationText({Demo(true, true)}, Level::kChannel);
    // One row with fields parted by bars. The empty third field is the location code, and the
    // empty one at the end is the end time of a channel still open.
    EXPECT_NE(text.find("XX|ABC||EHZ|47.3769|8.5417|408|0|0|-90|geophone|5896.8|22.5|M/S|"
                        "166.6666667|2026-03-27T00:00:00.000000Z|\n"),
              std::string::npos)
        << text;
}

}  // namespace
}  // namespace stationmeta
