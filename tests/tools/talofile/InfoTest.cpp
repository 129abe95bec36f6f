// talofile's command line and `talofile info`, run as built.

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "EventFixtures.h"
#include "ProgramRun.h"

namespace talofile_test {
namespace {

// Runs the built program with the test's folder as its place of work, so the tests can name files
// relative to that folder and find the same short names in the output.
e2e::RunResult Talofile(const e2e::RunFolder& folder, std::vector<std::string> arguments) {
    e2e::RunOptions options;
    options.arguments = std::move(arguments);
    return e2e::RunProgram(TALOFILE_PROGRAM, folder, options);
}

// A wrong command line ends with status 2, apart from the 1 that a faulty event file gives. Each
// message names the subcommand it comes from and the help that explains it.
TEST(TalofileCommandLine, HelpVersionAndWrongWordsEachSayWhatTheyAre) {
    const e2e::RunFolder folder;
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string outputStart;  // of standard output
        std::string errors;       // standard error, whole
    };
    // In the last case X doesn't exist either, but the unknown option is reported alone: the
    // options are judged before any file is looked for.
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
        // The help texts are compared by their first line only, so that their body can change
        // freely, while standard error is compared whole and must be empty on success.
        EXPECT_TRUE(result.output.starts_with(c.outputStart)) << result.Describe();
        EXPECT_EQ(result.errors, c.errors) << result.Describe();
    }
    EXPECT_EQ(Talofile(folder, {}).status, 2) << "no subcommand";
    EXPECT_TRUE(Talofile(folder, {"--help"})
                    .output.ends_with("\nThe manual page talofile(1) tells every subcommand and "
                                      "option.\n"));
}

// The whole report is compared, layout included, so a change to any line of it must be made here
// too. The status is 0 although no onset is found: only the file's soundness counts.
TEST(TalofileInfo, TellsTheHeaderInWordsAndThatTheFileIsSound) {
    const e2e::RunFolder folder;
    folder.Write("26086OUZ.ABC", EventFileBytes(SampleHeader(1000)));
    const e2e::RunResult result = Talofile(folder, {"info", "26086OUZ.ABC"});
    ASSERT_EQ(result.status, 0) << result.Describe();
    // The numbers follow from the fixture. 1000 points from word 100 on end at 1100, and 1000
    // points in 10 s are 100 Hz. The wave begins at 0, climbs to 99 and falls to -100 at point
    // 100, hence the peak at 1.00 s. The magnitude correction is -1 + 7000 / 10000 = -0.3. The
    // STA/LTA of 4.4 passes its limit of 4.0, but the energy that must follow is lacking, so there
    // is no onset.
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
              "  sound                 yes\n"
              "  rate                  100 Hz (estimated from the header's start and end)\n"
              "  onset                 none stands out (STA/LTA at most 4.4; an onset needs "
              "4.0, and 4.0 times the noise's energy after it)\n"
              "  peak                  100 counts from the null, at 1.00 s\n"
              "  peak velocity         none: no TALO.STA beside the file\n"
              "  duration              none (no onset)\n");
}

// An event of noise and a burst: deterministic noise of up to 10 counts about
// the null 5, then from point `onset` a 5 Hz sine of 400 counts, 100 points a
// second for 30 s (the header's 14:37:00 to 14:37:30).
std::string BurstEventBytes(int onset, eventformat::EventHeader header = SampleHeader(3000)) {
    // The header came by value, so only this copy gets the null 5. With a null other than 0, a
    // program that forgot to subtract it would report a wrong peak.
    header.AdcValueAtZeroVolts = 5;
    std::vector<std::int16_t> points;
    // A fixed seed gives the same points in each run and on each machine, which the exact onset
    // and duration in the tests depend on.
    std::uint32_t seed = 12345;
    for (int i = 0; i < header.PointCount(); ++i) {
        // Unsigned arithmetic wraps at 2^32 by definition, so the overflow of the product is part
        // of the generator.
        seed = seed * 1103515245u + 12345u;
        // The upper 16 bits always fit an int. Modulo 21 gives 0 to 20, less 10 gives -10 to 10,
        // so the noise lies between -5 and 15 around the null.
        double value = 5 + static_cast<int>(seed >> 16) % 21 - 10;
        // The phase counts from the onset, so the sine starts at 0 without a step; one point later
        // it has reached about 124 counts (400 * sin 18 degrees). A cycle takes 20 points. With
        // the noise the distance from the null stays within 410 counts, far inside 16 bits.
        if (i >= onset) value += 400 * std::sin(2 * std::numbers::pi * 5 * (i - onset) / 100.0);
        points.push_back(static_cast<std::int16_t>(std::lround(value)));
    }
    const auto bytes = eventformat::EncodeEvent(header, points);
    return std::string(bytes.begin(), bytes.end());
}

// The largest distance from the null 5 of BurstEventBytes's points.
int BurstPeak(const std::string& bytes) {
    // The peak is measured on the decoded points, since noise and rounding shift it away from the
    // sine's 400. The bytes must be a decodable event, as the image is used without a check.
    const auto image = eventformat::DecodeEventImage(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    int peak = 0;
    for (std::int16_t point : image->Points()) peak = std::max(peak, std::abs(point - 5));
    return peak;
}

// One event is stored twice, in QUAKES with a TALO.STA beside it and alone in the parent folder,
// so any difference in the reports comes from that file and not from the points.
TEST(TalofileInfo, SummaryTellsTheOnsetPeakAndVelocityWithTheMetadataBeside) {
    const e2e::RunFolder folder;
    folder.MakeFolder("QUAKES");
    const std::string bytes = BurstEventBytes(1234);
    folder.Write("QUAKES/26086OUZ.ABC", bytes);
    folder.Write("ALONE.ABC", bytes);
    // The demo's geophone on the DAS-16: 28.8 V per m/s at 5 f0, 204.75
    // counts a volt (the header's -2048 to 2047 over 20 V): 5896.8 counts per m/s.
    folder.Write("QUAKES/TALO.STA",
                 "[digitiser]\nvolts = -10 10\n[seismometer 1]\nchannel = EHZ\n"
                 "natural-frequency = 4.5\ndamping = 0.7\ngenerator-constant = 28.8\n");
    const int peak = BurstPeak(bytes);
    char velocity[32];
    // The expected velocity is printed with four significant digits, as the report does, so that
    // the texts can be compared.
    std::snprintf(velocity, sizeof velocity, "%.4g", peak / 5896.8);
    const e2e::RunResult result = Talofile(folder, {"info", "QUAKES/26086OUZ.ABC"});
    ASSERT_EQ(result.status, 0) << result.Describe();
    // The header's lines come before the rate and are checked in the test above, so the comparison
    // starts from the rate.
    const std::size_t from = result.output.find("  rate ");
    ASSERT_NE(from, std::string::npos) << result.output;
    const std::string summary = result.output.substr(from);
    // The burst starts at point 1234, and at 100 points a second that is 12.34 s after 14:37:00.
    // The STA/LTA value itself is left open.
    EXPECT_NE(summary.find("  rate                  100 Hz (estimated from the header's start and "
                           "end)\n"
                           "  onset                 12.34 s after the first point, 14:37:12.34 "
                           "(from the header's whole second)\n"
                           "  pick                  STA/LTA and AIC (STA/LTA "),
              std::string::npos)
        << summary;
    // The tallest crest depends on the noise, so only the whole second of its time is fixed here,
    // while its height has to match BurstPeak exactly.
    EXPECT_NE(summary.find("  peak                  " + std::to_string(peak) +
                           " counts from the "
                           "null, at 12."),
              std::string::npos)
        << summary;
    EXPECT_NE(summary.find("  peak velocity         " + std::string(velocity) + " m/s\n"),
              std::string::npos)
        << summary;
    // The sine lasts until the recording ends, so the duration is the rest of it: (3000 - 1234) /
    // 100 = 17.66 s.
    EXPECT_NE(summary.find("  duration              17.66 s above the noise of "),
              std::string::npos)
        << summary;
    // The noise level between the two texts isn't compared. The ending tells that the burst was
    // still above the noise when the recording stopped.
    EXPECT_TRUE(summary.ends_with(" counts RMS, to the recording's end\n")) << summary;

    // The JSON tells the same; a file with no TALO.STA beside has no velocity, and says why.
    const e2e::RunResult json = Talofile(folder, {"info", "--json", "QUAKES/26086OUZ.ABC"});
    // The JSON is an array with one entry per file, even for a single file, hence at(0).
    const boost::json::value told = boost::json::parse(json.output).at(0).at("summary");
    EXPECT_EQ(told.at("times").as_string(), "whole-second");
    EXPECT_EQ(told.at("firstOnsetTime").as_string(), "2026-03-27T14:37:12.34Z");
    const boost::json::value& z = told.at("seismometers").at(0);
    // as_int64 takes only a number written as an integer, so a rate printed as 100.0 would fail
    // here. The onset and velocity go through to_number, which converts either kind.
    EXPECT_EQ(z.at("rate").as_int64(), 100);
    EXPECT_EQ(z.at("file").as_string(), "26086OUZ.ABC");
    EXPECT_DOUBLE_EQ(z.at("onset").to_number<double>(), 12.34);
    EXPECT_EQ(z.at("method").as_string(), "aic");
    EXPECT_EQ(z.at("peakCounts").as_int64(), peak);
    // The tolerance is relative, one part in ten thousand of the expected velocity, since the
    // JSON's number may be rounded.
    EXPECT_NEAR(z.at("peakVelocity").to_number<double>(), peak / 5896.8, 1e-4 * peak / 5896.8);
    const e2e::RunResult alone = Talofile(folder, {"info", "ALONE.ABC"});
    EXPECT_NE(alone.output.find("  peak velocity         none: no TALO.STA beside the file\n"),
              std::string::npos)
        << alone.output;
}

// A summary needs a rate and a sound file. Where one of them is lacking, the text report gives the
// reason in its summary line, and the JSON keeps the key with the value null, so a reader can
// count on the key.
TEST(TalofileInfo, SummaryIsNoneWhereTheFileCannotGiveOne) {
    const e2e::RunFolder folder;
    eventformat::EventHeader sameSecond = SampleHeader(3000);
    // The end is set back to the start, 14:37:00, which leaves no time to estimate the rate from.
    // The points themselves are unharmed.
    sameSecond.EndMinute = 37;
    sameSecond.EndSecond = 0;
    const std::string sound = BurstEventBytes(1234);
    struct Case {
        std::string file, bytes, line;
    };
    const std::vector<Case> cases = {
        {"SAME.ABC", BurstEventBytes(1234, sameSecond),
         "  summary               none: the header's start and end are the same second "},
        {"CUT.ABC", sound.substr(0, 3000), "  summary               none: the file is not sound\n"},
    };
    // The text and the JSON are made by separate runs on the same file, so both forms are held to
    // the same outcome.
    for (const Case& c : cases) {
        folder.Write(c.file, c.bytes);
        const e2e::RunResult result = Talofile(folder, {"info", c.file});
        EXPECT_NE(result.output.find(c.line), std::string::npos) << result.Describe();
        const e2e::RunResult json = Talofile(folder, {"info", "--json", c.file});
        EXPECT_TRUE(boost::json::parse(json.output).at(0).at("summary").is_null()) << json.output;
    }
    // A TALO.STA that is refused costs the velocity only.
    folder.Write("GOOD.ABC", sound);
    // Written only after the loop, so that it doesn't lie beside the files of the cases above.
    folder.Write("TALO.STA", "[digitiser]\nbogus = 1\n");
    const e2e::RunResult refused = Talofile(folder, {"info", "GOOD.ABC"});
    // The refused file isn't the event file, which is sound, so the status stays 0 and the onset,
    // which needs no calibration, is still told.
    EXPECT_EQ(refused.status, 0) << refused.Describe();
    EXPECT_NE(refused.output.find("  peak velocity         none: TALO.STA beside is refused ("),
              std::string::npos)
        << refused.output;
    EXPECT_NE(refused.output.find("  onset                 12.34 s"), std::string::npos);
}

// Each faulty file is derived from one sound event by a single change, so the report can have just
// one cause. Files with a readable prefix get a report with the problem listed; those without one
// get a line on standard error instead.
TEST(TalofileInfo, NamesWhatIsWrongWithEachFileAndFailsForIt) {
    const e2e::RunFolder folder;
    const std::string sound = EventFileBytes(SampleHeader(1000));
    folder.Write("SOUND.ABC", sound);
    // The sound file is 2207 bytes long: 7 of prefix and 1100 words of two bytes. 1500 bytes keep
    // the whole header but lose points, so the report can still be made.
    folder.Write("CUT.ABC", sound.substr(0, 1500));
    std::string noMark = sound;
    // Only byte 0 changes: 'x' is 120, the number the message repeats.
    noMark[0] = 'x';
    folder.Write("NOMARK.ABC", noMark);
    // The length is given because the second byte is zero, at which a plain C string would end.
    // The file has the right mark but is shorter than the prefix.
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
        // A sound file stands first in each run, yet the status is 1: one faulty file is enough to
        // fail the run, and the sound one is still reported.
        const e2e::RunResult result = Talofile(folder, {"info", "SOUND.ABC", c.file});
        EXPECT_EQ(result.status, 1) << result.Describe();
        // The problem has to follow the "sound no" line directly, which ties it to the faulty file
        // and not to SOUND.ABC.
        EXPECT_NE(result.output.find("  sound                 no\n" + c.problem), std::string::npos)
            << result.Describe();
        EXPECT_NE(result.output.find("SOUND.ABC\n"), std::string::npos) << "the others go on";
    }
    // Both files fail in one run, and the messages come in the order of the arguments: the first
    // failure doesn't stop the second file from being tried.
    const e2e::RunResult tiny = Talofile(folder, {"info", "TINY.ABC", "MISSING.ABC"});
    EXPECT_EQ(tiny.status, 1);
    EXPECT_EQ(tiny.errors,
              "talofile info: TINY.ABC: is no event file: 2 bytes, too short for the 7-byte "
              "prefix\n"
              "talofile info: MISSING.ABC: no such file or folder\n");
}

// A folder on the command line stands for the event files in it, each named with the folder in
// front. The text is compared raw as well as by its content, so the order of the keys and the line
// breaks are fixed too.
TEST(TalofileInfo, JsonHasEveryHeaderWordByNameAndAFolderStandsForItsEventFiles) {
    const e2e::RunFolder folder;
    folder.MakeFolder("QUAKES");
    // Z is written before N, but the output must list N first, so the order comes from the names
    // and not from when the files were made.
    folder.Write("QUAKES/26086OUZ.ABC", EventFileBytes(SampleHeader(1000, 'Z')));
    folder.Write("QUAKES/26086OUN.ABC", EventFileBytes(SampleHeader(1000, 'N')));
    // An empty batch file that must be passed over: read as an event, it would be too short and
    // make the status 1.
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
    // Each further entry begins on a line of its own, after a comma, a line break and one blank.
    EXPECT_NE(result.output.find(",\n {\"file\":\"QUAKES/26086OUZ.ABC\""), std::string::npos);
    EXPECT_NE(result.output.find("\"orientation\":\"Z\""), std::string::npos);
    EXPECT_EQ(result.output.find("BAT"), std::string::npos);
    // This event has no onset, yet its summary is an object and not null: null is kept for files
    // that can give no summary at all.
    EXPECT_NE(result.output.find("\"sound\":true,\"problems\":[],\"summary\":{"), std::string::npos)
        << result.output;
    // The three closing marks end the last summary, the last file's entry and the array, so
    // nothing follows the summary in an entry.
    EXPECT_TRUE(result.output.ends_with("}}]\n")) << result.output;
}

// The station's texts are in the PC's code page 437: the station name and
// the file's name come out as their letters in UTF-8 (0x84 is "ä", 0x94
// "ö"), a control byte as an escape.
TEST(TalofileInfo, JsonTellsTheStationsTextsInUtf8) {
    const e2e::RunFolder folder;
    eventformat::EventHeader header = SampleHeader(1000);
    // A hex escape runs on as long as hex digits follow. Here r, a blank, a backslash and, in the
    // file's name, U end it, so no literal has to be split.
    header.StationName = "J\x84rvi \x94\x01";
    folder.Write("26086\x84UZ.ABC", EventFileBytes(header));
    // The argument carries the same raw byte 0x84 as the name on disk. Only the output is
    // converted; the file is opened by its unchanged name.
    const e2e::RunResult result = Talofile(folder, {"info", "--json", "26086\x84UZ.ABC"});
    ASSERT_EQ(result.status, 0) << result.Describe();
    // Boost.JSON refuses invalid UTF-8 by default, so a byte of code page 437 passed on
    // unconverted would already fail here.
    const boost::json::value json = boost::json::parse(result.output);
    EXPECT_EQ(json.at(0).at("file").as_string(), "26086\u00e4UZ.ABC") << result.output;
    EXPECT_EQ(json.at(0).at("header").at("StationNameChars").as_string(), "J\u00e4rvi \u00f6\x01")
        << result.output;
    // The parser has turned the escape back into the byte 1, so only the raw output can show that
    // it was written as an escape, as JSON requires for control characters.
    EXPECT_NE(result.output.find("\\u0001"), std::string::npos) << result.output;
}

}  // namespace
}  // namespace talofile_test
