// talofile's command line and `talofile info`, run as built.

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <string>
#include <vector>

#include "EventFixtures.h"
#include "ProgramRun.h"

namespace talofile_test {
namespace {

e2e::RunResult Talofile(const e2e::RunFolder& folder, std::vector<std::string> arguments) {
    e2e::RunOptions options;
    options.arguments = std::move(arguments);
    return e2e::RunProgram(TALOFILE_PROGRAM, folder, options);
}

TEST(TalofileCommandLine, HelpVersionAndWrongWordsEachSayWhatTheyAre) {
    const e2e::RunFolder folder;
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string outputStart;  // of standard output
        std::string errors;       // standard error, whole
    };
    const std::vector<Case> cases = {
        {{"--version"}, 0, "talofile 6.1\n", ""},
        {{"--help"}, 0, "Usage: talofile SUBCOMMAND [OPTIONS] FILE...\n", ""},
        {{"info", "--help"}, 0, "Usage: talofile info [--json] FILE|FOLDER...\n", ""},
        {{"frobnicate"},
         2,
         "",
         "talofile: unknown subcommand \"frobnicate\"; talofile --help lists them\n"},
        {{"info"},
         2,
         "",
         "talofile info: name at least one event file or folder; talofile info --help tells "
         "how\n"},
        {{"info", "--jsn", "X"},
         2,
         "",
         "talofile info: unknown option --jsn; talofile info --help tells how\n"},
    };
    for (const Case& c : cases) {
        const e2e::RunResult result = Talofile(folder, c.arguments);
        EXPECT_EQ(result.status, c.status) << result.Describe();
        EXPECT_TRUE(result.output.starts_with(c.outputStart)) << result.Describe();
        EXPECT_EQ(result.errors, c.errors) << result.Describe();
    }
    EXPECT_EQ(Talofile(folder, {}).status, 2) << "no subcommand";
    EXPECT_TRUE(Talofile(folder, {"--help"})
                    .output.ends_with("\nThe manual page talofile(1) tells every subcommand and "
                                      "option.\n"));
}

TEST(TalofileInfo, TellsTheHeaderInWordsAndThatTheFileIsSound) {
    const e2e::RunFolder folder;
    folder.Write("26086OUZ.ABC", EventFileBytes(SampleHeader(1000)));
    const e2e::RunResult result = Talofile(folder, {"info", "26086OUZ.ABC"});
    ASSERT_EQ(result.status, 0) << result.Describe();
    EXPECT_EQ(result.output,
              "26086OUZ.ABC\n"
              "  format                new (FileFormatCode 3)\n"
              "  date                  2026-03-27\n"
              "  start                 14:37:00 (the first point)\n"
              "  end                   14:37:10\n"
              "  recorded points       1000 (RecordedEnd 1100)\n"
              "  null                  0 counts\n"
              "  minimum               -100 counts\n"
              "  maximum               99 counts\n"
              "  converter             type 6, -2048 to 2047 counts\n"
              "  conversions per point 1\n"
              "  orientation           Z\n"
              "  latitude              -35.250 degree\n"
              "  longitude             8.542 degree\n"
              "  magnitude correction  -0.3000\n"
              "  station               Demo Station\n"
              "  sound                 yes\n");
}

TEST(TalofileInfo, NamesWhatIsWrongWithEachFileAndFailsForIt) {
    const e2e::RunFolder folder;
    const std::string sound = EventFileBytes(SampleHeader(1000));
    folder.Write("SOUND.ABC", sound);
    folder.Write("CUT.ABC", sound.substr(0, 1500));
    std::string noMark = sound;
    noMark[0] = 'x';
    folder.Write("NOMARK.ABC", noMark);
    folder.Write("TINY.ABC", std::string("\xFD\x00", 2));
    folder.Write("TRAILING.ABC", sound + "more");
    struct Case {
        std::string file;
        std::string problem;  // a line of the report, or of standard error
    };
    const std::vector<Case> cases = {
        {"CUT.ABC",
         "    - the file has 1500 bytes, fewer than the 2207 its ImageLength announces: "
         "cut short\n"},
        {"NOMARK.ABC", "    - no image mark (byte 0 is 120, not 253): not an event file\n"},
        {"TRAILING.ABC", "    - the file has 4 bytes after the image\n"},
    };
    for (const Case& c : cases) {
        const e2e::RunResult result = Talofile(folder, {"info", "SOUND.ABC", c.file});
        EXPECT_EQ(result.status, 1) << result.Describe();
        EXPECT_NE(result.output.find("  sound                 no\n" + c.problem), std::string::npos)
            << result.Describe();
        EXPECT_NE(result.output.find("SOUND.ABC\n"), std::string::npos) << "the others go on";
    }
    const e2e::RunResult tiny = Talofile(folder, {"info", "TINY.ABC", "MISSING.ABC"});
    EXPECT_EQ(tiny.status, 1);
    EXPECT_EQ(tiny.errors,
              "talofile info: TINY.ABC: is no event file: 2 bytes, too short for the 7-byte "
              "prefix\n"
              "talofile info: MISSING.ABC: no such file or folder\n");
}

TEST(TalofileInfo, JsonHasEveryHeaderWordByNameAndAFolderStandsForItsEventFiles) {
    const e2e::RunFolder folder;
    folder.MakeFolder("QUAKES");
    folder.Write("QUAKES/26086OUZ.ABC", EventFileBytes(SampleHeader(1000, 'Z')));
    folder.Write("QUAKES/26086OUN.ABC", EventFileBytes(SampleHeader(1000, 'N')));
    folder.Write("QUAKES/$QUAKES.BAT", "");
    const e2e::RunResult result = Talofile(folder, {"info", "--json", "QUAKES"});
    ASSERT_EQ(result.status, 0) << result.Describe();
    // By name, the station's own files left out.
    EXPECT_TRUE(
        result.output.starts_with("[{\"file\":\"QUAKES/26086OUN.ABC\",\"bytes\":2207,"
                                  "\"imageLength\":2200,\"header\":{\"FileFormatCode\":3,"))
        << result.output;
    EXPECT_NE(result.output.find("\"LatitudeDegrees\":-35,\"LatitudeThousandths\":-250,"),
              std::string::npos);
    EXPECT_NE(result.output.find("\"StationNameChars\":\"Demo Station\""), std::string::npos);
    EXPECT_NE(result.output.find(",\n {\"file\":\"QUAKES/26086OUZ.ABC\""), std::string::npos);
    EXPECT_NE(result.output.find("\"orientation\":\"Z\""), std::string::npos);
    EXPECT_EQ(result.output.find("BAT"), std::string::npos);
    EXPECT_TRUE(result.output.ends_with("\"sound\":true,\"problems\":[]}]\n")) << result.output;
}

// The station's texts are in the PC's code page 437: the station name and
// the file's name come out as their letters in UTF-8 (0x84 is "ä", 0x94
// "ö"), a control byte as an escape.
TEST(TalofileInfo, JsonTellsTheStationsTextsInUtf8) {
    const e2e::RunFolder folder;
    eventformat::EventHeader header = SampleHeader(1000);
    header.StationName = "J\x84rvi \x94\x01";
    folder.Write("26086\x84UZ.ABC", EventFileBytes(header));
    const e2e::RunResult result = Talofile(folder, {"info", "--json", "26086\x84UZ.ABC"});
    ASSERT_EQ(result.status, 0) << result.Describe();
    const boost::json::value json = boost::json::parse(result.output);
    EXPECT_EQ(json.at(0).at("file").as_string(), "26086\u00e4UZ.ABC") << result.output;
    EXPECT_EQ(json.at(0).at("header").at("StationNameChars").as_string(), "J\u00e4rvi \u00f6\x01")
        << result.output;
    EXPECT_NE(result.output.find("\\u0001"), std::string::npos) << result.output;
}

}  // namespace
}  // namespace talofile_test
