// talofile export run as an operator runs it: event files written with the
// station's own writer, exported, and the exports read back by readers
// nobody here wrote (seisplotjs, Debian's sac2mseed and mseed2sac) and by
// libmseed.

#include <gtest/gtest.h>
#include <libmseed.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "TemporaryFolder.h"
#include "common/eventformat/EventFormat.h"

#ifndef TALOFILE_PROGRAM
#error "TALOFILE_PROGRAM must name the built talofile; the e2e_tests target defines it"
#endif
#ifndef TALO_JS_DIR
#error "TALO_JS_DIR must name tests/js; the e2e_tests target defines it"
#endif

namespace {

namespace fs = std::filesystem;
using e2e::RunFolder;
using e2e::RunResult;

// The orientation letter is the only thing that varies, so headers for Z and N describe two
// channels of one event, from 14:36:10 to 14:37:00. The expected times, codes and rates below
// depend on these numbers and must change with them.
eventformat::EventHeader EventHeaderOf(char orientation) {
    eventformat::EventHeader h;
    h.Year = 2026;
    h.Month = 3;
    h.Day = 27;
    h.StartHour = 14;
    h.StartMinute = 36;
    h.StartSecond = 10;
    h.EndHour = 14;
    h.EndMinute = 37;
    h.EndSecond = 0;  // 50 s: 5000 points are 100 Hz
    h.AdcValueAtZeroVolts = 2048;
    h.OrientationCode = orientation;
    h.LatitudeDegrees = 47;
    h.LatitudeThousandths = 370;
    h.LongitudeDegrees = 8;
    h.LongitudeThousandths = 540;
    // The exports are expected to carry the station code KEZMA, the first five letters of this
    // name in capitals, wherever no other code is given.
    h.StationName = "Kezmarok";
    h.AnalogToDigitalConverterType = 1;
    h.AdcValueAtZeroVoltsAgain = 2048;
    h.AdcValueAtMaxVolts = 4095;
    h.SamplesPerDataPoint = 1;
    return h;
}

// A quake-like wiggle about the null, different for each seismometer.
std::vector<std::int16_t> Points(int count, int seed) {
    std::vector<std::int16_t> points(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // The first half is quiet, then the swing jumps to 1800 counts and dies away, to about 662
        // at i = 3100 and 28 at the end. With at most 1800 + 4 counts added to 2048, points stay
        // inside 0 to 4095 and fit 16 bits.
        const double envelope = i < 2500 ? 20 : 1800 * std::exp(-(i - 2500) / 600.0);
        points[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(
            2048 + std::lround(envelope * std::sin(i * (0.21 + 0.03 * seed))) + (i * 7 + seed) % 5);
    }
    return points;
}

// The event file the station writes for these points.
void WriteEventFile(const fs::path& file, eventformat::EventHeader header,
                    const std::vector<std::int16_t>& points) {
    const std::vector<std::uint8_t> bytes = eventformat::EncodeEvent(header, points);
    // The string is built from a pair of iterators, so zero bytes in the event are kept and do not
    // end it.
    test_support::WriteFile(file, std::string(bytes.begin(), bytes.end()));
}

// A failed run is not reported here: each caller checks the status and the error text itself. File
// names in the arguments are relative to the work folder, where the fixture puts its event files.
RunResult Talofile(const RunFolder& folder, const std::vector<std::string>& arguments) {
    e2e::RunOptions run;
    run.arguments = arguments;
    return e2e::RunProgram(TALOFILE_PROGRAM, folder, run);
}

// libmseed hands back integer samples as 32 bits, so the 16-bit points are widened before the two
// vectors can be compared.
std::vector<std::int32_t> AsInt32(const std::vector<std::int16_t>& points) {
    return {points.begin(), points.end()};
}

// A miniSEED file as libmseed reads it: the samples of each channel.
struct Channel {
    // Time in libmseed's own units, microseconds since 1970, as ms_time2hptime also returns it.
    hptime_t start = 0;
    double rate = 0;
    std::vector<std::int32_t> samples;
};
// Records are joined in file order under their source name, such as XX_KEZMA__EHZ, where the two
// underscores enclose an empty location. Start and rate come from a channel's first record; gaps
// between later records are not looked for.
std::map<std::string, Channel> ReadMiniSeed(const fs::path& file) {
    std::map<std::string, Channel> channels;
    MSRecord* msr = nullptr;
    int status = 0;
    // The -1 makes libmseed detect the length of each record. The two ones skip anything that is
    // not a record and unpack the samples. The same msr is reused by each call, so its samples
    // have to be copied out before the next one.
    while ((status = ms_readmsr(&msr, file.c_str(), -1, nullptr, nullptr, 1, 1, 0)) == MS_NOERROR) {
        char source[64];
        // The 0 leaves the quality letter out of the name, so the keys are network, station,
        // location and channel only.
        msr_srcname(msr, source, 0);
        Channel& channel = channels[source];
        // No samples yet means that this is the channel's first record, which the map entry was
        // just made for.
        if (channel.samples.empty()) {
            channel.start = msr->starttime;
            channel.rate = msr_nomsamprate(msr);
        }
        const auto* samples = static_cast<const std::int32_t*>(msr->datasamples);
        // 'i' is libmseed's mark for 32-bit integers, the type that the cast relies on.
        EXPECT_EQ(msr->sampletype, 'i');
        channel.samples.insert(channel.samples.end(), samples, samples + msr->numsamples);
    }
    // The loop stops at any status but success. Without this check a damaged record would pass for
    // a shorter file.
    EXPECT_EQ(status, MS_ENDOFFILE) << file;
    // ms_readmsr keeps the open file between calls. This call with no file name closes it and
    // frees the record, so the next file starts afresh.
    ms_readmsr(&msr, nullptr, 0, nullptr, nullptr, 0, 0, 0);
    return channels;
}

// The fields of a SAC file the tests compare.
struct Sac {
    float delta = 0, begin = 0;
    std::int32_t year = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0, points = 0;
    std::string station, component;
    std::vector<float> samples;
};
// The header is 632 bytes: 70 floats, 40 integers and 192 bytes of text. The samples follow as
// floats. A shorter file fails the test and gives back a Sac of zeros and empty strings.
Sac ReadSac(const fs::path& file) {
    const std::string bytes = test_support::ReadFile(file);
    Sac sac;
    if (bytes.size() < 632) {
        // This function returns a value, so a fatal assertion cannot be used in it; the failure is
        // recorded and the return follows by hand.
        ADD_FAILURE() << file << " is no SAC file: " << bytes.size() << " bytes";
        return sac;
    }
    // Puts a little-endian word together from its highest byte down, whatever the byte order of
    // the machine: 00 00 80 3F becomes 0x3F800000, which is 1.0 as a float. The cast to unsigned
    // char keeps bytes from 0x80 up from being sign-extended.
    auto word = [&](std::size_t index) {
        std::uint32_t value = 0;
        for (int b = 3; b >= 0; --b) {
            value = (value << 8U) | static_cast<unsigned char>(bytes[4 * index + b]);
        }
        return value;
    };
    // Integers are counted from word 70, after the floats, so integer(9), the number of points, is
    // word 79.
    auto integer = [&](std::size_t index) { return static_cast<std::int32_t>(word(70 + index)); };
    // Text fields are 8 bytes, filled up with spaces. For "KZ1" the last other character is at 2,
    // so 3 are kept. In a blank field npos + 1 wraps to 0 and the result is empty.
    auto text = [&](std::size_t at) {
        std::string field = bytes.substr(at, 8);
        return field.substr(0, field.find_last_not_of(' ') + 1);
    };
    sac.delta = std::bit_cast<float>(word(0));
    sac.begin = std::bit_cast<float>(word(5));
    sac.year = integer(0);
    sac.day = integer(1);
    sac.hour = integer(2);
    sac.minute = integer(3);
    sac.second = integer(4);
    sac.millisecond = integer(5);
    sac.points = integer(9);
    sac.station = text(440);
    sac.component = text(600);
    // Word 158 is byte 632, the first after the header. Samples are read to the end of the file,
    // not to the header's count, so the two can be checked separately. An incomplete last word is
    // left out.
    for (std::size_t i = 158; 4 * i + 4 <= bytes.size(); ++i) {
        sac.samples.push_back(std::bit_cast<float>(word(i)));
    }
    return sac;
}

// Each test gets its own fixture object, with the Z and N files of one event written before it
// starts. The points are made with the object, so SetUp can already use them.
class TalofileExport : public ::testing::Test {
  protected:
    void SetUp() override {
        WriteEventFile(folder_.Work() / "26086KEZ.ABC", EventHeaderOf('Z'), z_);
        WriteEventFile(folder_.Work() / "26086KEN.ABC", EventHeaderOf('N'), n_);
    }
    fs::path Work(const std::string& name) const { return folder_.Work() / name; }

    RunFolder folder_;
    // The seeds differ so that an export with the two channels swapped cannot match.
    std::vector<std::int16_t> z_ = Points(5000, 0);
    std::vector<std::int16_t> n_ = Points(5000, 1);
};

TEST_F(TalofileExport, EachFormatBesideTheFileOrInTheOutFolder) {
    RunResult result = Talofile(folder_, {"export", "--format", "mseed", "26086KEZ.ABC"});
    ASSERT_EQ(result.status, 0) << result.Describe();
    // Without --rate the program works it out from the header: 5000 points from 14:36:10 to
    // 14:37:00, 50 seconds, give 100 Hz.
    EXPECT_NE(result.errors.find("26086KEZ.ABC: 100 Hz, estimated from 5000 points in 50 s"),
              std::string::npos)
        << result.errors;
    const std::map<std::string, Channel> channels = ReadMiniSeed(Work("26086KEZ.ABC.mseed"));
    ASSERT_EQ(channels.count("XX_KEZMA__EHZ"), 1U);
    const Channel& z = channels.at("XX_KEZMA__EHZ");
    EXPECT_EQ(z.samples, AsInt32(z_));
    EXPECT_EQ(z.rate, 100);
    // libmseed takes the day of the year: 27 March 2026 is 31 + 28 + 27 = 86, the same 86 as in
    // the file's name.
    EXPECT_EQ(z.start, ms_time2hptime(2026, 86, 14, 36, 10, 0));

    // The station's clock an hour ahead of UTC, the codes given, a folder made.
    result = Talofile(folder_, {"export", "--format=sac", "--out", "exports/sac", "--utc-offset",
                                "1", "--station", "kz1", "--rate", "100", "."});
    ASSERT_EQ(result.status, 0) << result.Describe();
    // Bare event files: their times are whole seconds, and standard error says so.
    EXPECT_EQ(result.errors,
              "talofile export: ./26086KEN.ABC: its times are the header's whole seconds (the "
              "first point at 14:36:10 of the station's clock, to a second); --archive FOLDER "
              "takes the exact times from the station's archive\n"
              "talofile export: ./26086KEZ.ABC: its times are the header's whole seconds (the "
              "first point at 14:36:10 of the station's clock, to a second); --archive FOLDER "
              "takes the exact times from the station's archive\n");
    const Sac sac = ReadSac(Work("exports/sac/26086KEN.ABC.sac"));
    EXPECT_EQ(sac.station, "KZ1");
    EXPECT_EQ(sac.component, "EHN");
    // 14 by the station's clock, less the offset of one hour, is 13 UTC.
    EXPECT_EQ(sac.hour, 13);
    EXPECT_EQ(sac.points, 5000);
    EXPECT_TRUE(fs::exists(Work("exports/sac/26086KEZ.ABC.sac")));

    result = Talofile(folder_, {"export", "--format", "csv", "--rate", "100", "26086KEN.ABC"});
    ASSERT_EQ(result.status, 0) << result.Describe();
    const std::string csv = folder_.Read("26086KEN.ABC.csv");
    // The header line and the first two rows, one hundredth of a second apart at 100 Hz. The
    // counts are 2049 and 2056.
    std::ostringstream first;
    first << "seconds,time,counts\n0.000000,2026-03-27T14:36:10.000000Z," << n_[0] << "\n0.010000,"
          << "2026-03-27T14:36:10.010000Z," << n_[1] << "\n";
    EXPECT_EQ(csv.substr(0, first.str().size()), first.str());
    // One line end for the heading and one for each of the 5000 points.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 5001);
}

TEST_F(TalofileExport, TheFilesOfOneEventCombinedInOneMiniSeedFile) {
    WriteEventFile(
        Work("26087KEZ.ABC"),
        [] {
            eventformat::EventHeader h = EventHeaderOf('Z');
            // A day later, with the same station and channel, so this file must not be joined with
            // the other two.
            h.Day = 28;
            return h;
        }(),
        Points(5000, 2));
    const RunResult result =
        Talofile(folder_, {"export", "--format", "mseed", "--combine", "--out", "all",
                           "26086KEZ.ABC", "26086KEN.ABC", "26087KEZ.ABC"});
    ASSERT_EQ(result.status, 0) << result.Describe();
    // The combined file bears the name of the Z file, which comes first among the arguments
    // although KEN sorts before KEZ.
    const std::map<std::string, Channel> channels = ReadMiniSeed(Work("all/26086KEZ.ABC.mseed"));
    ASSERT_EQ(channels.size(), 2U);
    EXPECT_EQ(channels.at("XX_KEZMA__EHZ").samples, AsInt32(z_));
    EXPECT_EQ(channels.at("XX_KEZMA__EHN").samples, AsInt32(n_));
    EXPECT_FALSE(fs::exists(Work("all/26086KEN.ABC.mseed")));
    EXPECT_EQ(ReadMiniSeed(Work("all/26087KEZ.ABC.mseed")).size(), 1U);
}

// Event files of two stations' folders in one command: each file takes the
// codes of the TALO.STA beside it, however many files its folder holds (a
// station's trigger settings beside them are read and left to the station).
TEST_F(TalofileExport, EachFolderTakesTheCodesOfItsOwnMetadataFile) {
    folder_.MakeFolder("one");
    folder_.MakeFolder("two");
    folder_.Write("one/TALO.STA",
                  "[station]\nnetwork = AA\nstation = ONE\n[trigger]\ntype = recursive\n");
    // The name is in small letters here and in capitals in the other folder; both must be found.
    // Only this one gives a location, so 00 appears in its source names and the other's stay empty
    // there.
    folder_.Write("two/talo.sta", "[station]\nnetwork = BB\nstation = TWO\nlocation = 00\n");
    for (const std::string folder : {"one", "two"}) {
        // Headers and samples are the same in both folders, so only the metadata files can account
        // for different codes.
        WriteEventFile(Work(folder + "/26086KEZ.ABC"), EventHeaderOf('Z'), z_);
        WriteEventFile(Work(folder + "/26086KEN.ABC"), EventHeaderOf('N'), n_);
    }
    const RunResult result =
        Talofile(folder_, {"export", "--format", "mseed", "--rate", "100", "one", "two"});
    ASSERT_EQ(result.status, 0) << result.Describe();
    const std::map<std::string, std::string> expected = {
        {"one/26086KEZ.ABC.mseed", "AA_ONE__EHZ"},
        {"one/26086KEN.ABC.mseed", "AA_ONE__EHN"},
        {"two/26086KEZ.ABC.mseed", "BB_TWO_00_EHZ"},
        {"two/26086KEN.ABC.mseed", "BB_TWO_00_EHN"},
    };
    for (const auto& [file, source] : expected) {
        const std::map<std::string, Channel> channels = ReadMiniSeed(Work(file));
        // This has to stop the test on an empty map, since begin() is dereferenced next.
        ASSERT_EQ(channels.size(), 1U) << file;
        EXPECT_EQ(channels.begin()->first, source) << file;
    }
}

// Every file's name in the folder and below it.
std::vector<std::string> FilesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), folder).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(TalofileExport, BadInputIsOneLineNamingTheFileAndLeavesNoOutput) {
    const std::string event = test_support::ReadFile(Work("26086KEZ.ABC"));
    // The cut falls among the samples, after the header, so the message can still tell how many
    // points there should be.
    folder_.Write("CUT.ABC", event.substr(0, 3000));
    folder_.Write("NOTE.ABC", "This is a note about the station, no event file.\n");
    // An ordinary file, used below both as the output folder itself and as the parent of one.
    folder_.Write("a-file", "x");
    // Status 1 goes with files and folders that cannot be used, status 2 with wrong arguments. The
    // message needs to be only a part of the error text.
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {"a truncated file",
         {"export", "--format", "sac", "CUT.ABC"},
         1,
         "talofile export: CUT.ABC: is cut short: it holds 1396 of the 5000 points"},
        {"no event file",
         {"export", "--format", "mseed", "NOTE.ABC"},
         1,
         "talofile export: NOTE.ABC: is no event file: no image mark"},
        {"a missing file",
         {"export", "--format", "csv", "GONE.ABC"},
         1,
         "talofile export: GONE.ABC: no such file or folder"},
        {"an unknown format",
         {"export", "--format", "seed", "26086KEZ.ABC"},
         2,
         "talofile export: unknown format \"seed\": choose mseed, sac or csv"},
        {"an --out that cannot be made",
         {"export", "--format", "sac", "--out", "a-file/out", "26086KEZ.ABC"},
         1,
         "talofile export: a-file/out: cannot be made a folder for the output"},
        {"an --out that is a file",
         {"export", "--format", "sac", "--out", "a-file", "26086KEZ.ABC"},
         1,
         "talofile export: a-file: cannot be made a folder"},
        {"--combine with SAC",
         {"export", "--format", "sac", "--combine", "26086KEZ.ABC"},
         2,
         "--combine is for --format mseed only"},
        {"a bad channel code",
         {"export", "--format", "mseed", "--channel", "HH", "26086KEZ.ABC"},
         2,
         "--channel needs 3 letters or digits"},
    };
    // Listed once, after the inputs are written and before the first run. The cases share the
    // folder, so a file left by one would fail the later ones too.
    const std::vector<std::string> before = FilesIn(folder_.Work());
    for (const Case& c : cases) {
        const RunResult result = Talofile(folder_, c.arguments);
        EXPECT_EQ(result.status, c.status) << c.what << "\n" << result.Describe();
        // Some cases name a good event file without --rate, so the single line also shows that no
        // rate estimate is printed before the error.
        EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1)
            << c.what << ": " << result.errors;
        EXPECT_NE(result.errors.find(c.message), std::string::npos)
            << c.what << ": " << result.errors;
        EXPECT_EQ(FilesIn(folder_.Work()), before) << c.what;
    }

    // In a batch the sound files are exported all the same.
    const RunResult batch = Talofile(
        folder_, {"export", "--format", "mseed", "--rate", "100", "CUT.ABC", "26086KEZ.ABC"});
    // One bad file is enough for status 1. It is given first, so the good file's export shows that
    // the run went on after it.
    EXPECT_EQ(batch.status, 1) << batch.Describe();
    EXPECT_TRUE(fs::exists(Work("26086KEZ.ABC.mseed")));
    EXPECT_FALSE(fs::exists(Work("CUT.ABC.mseed")));
}

TEST_F(TalofileExport, SeisplotjsReadsTheMiniSeedSamplesStartAndRate) {
    const fs::path node = e2e::FindProgram("node");
    const fs::path script = fs::path(TALO_JS_DIR) / "read-mseed.mjs";
    // A missing reader skips the test and does not fail it, so the other tests still run on a
    // machine without it.
    if (node.empty()) GTEST_SKIP() << "node is missing: scripts/setup nodejs npm installs it";
    if (!fs::exists(fs::path(TALO_JS_DIR) / "node_modules" / "seisplotjs")) {
        GTEST_SKIP() << "seisplotjs is missing: make test installs it (npm ci in tests/js)";
    }
    const RunResult result = Talofile(folder_, {"export", "--format", "mseed", "26086KEN.ABC"});
    ASSERT_EQ(result.status, 0) << result.Describe();
    const e2e::CommandResult read =
        e2e::RunCommand({node.string(), script.string(), Work("26086KEN.ABC.mseed").string()}, {},
                        folder_.Root() / "seisplotjs.txt", std::chrono::seconds(30));
    ASSERT_EQ(read.status, 0) << read.output;
    std::istringstream lines(read.output);
    std::string codes, start, rate, count;
    // The script's output starts with four words parted by white space. An empty location is just
    // two dots in the codes, so they remain one word.
    lines >> codes >> start >> rate >> count;
    EXPECT_EQ(codes, "XX.KEZMA..EHN");
    EXPECT_EQ(start, "2026-03-27T14:36:10.000Z");
    EXPECT_EQ(rate, "100");
    EXPECT_EQ(count, "5000");
    std::vector<std::int32_t> samples;
    // Reading ends at the first thing that is not a number; an error text among the samples would
    // leave the list short and fail the comparison.
    for (std::int32_t sample = 0; lines >> sample;) samples.push_back(sample);
    EXPECT_EQ(samples, AsInt32(n_));
}

TEST_F(TalofileExport, Sac2mseedTurnsTheSacExportIntoTheMiniSeedExport) {
    const fs::path sac2mseed = e2e::FindProgram("sac2mseed");
    if (sac2mseed.empty()) GTEST_SKIP() << "sac2mseed is missing: make test installs it";
    // Both exports land beside the event file: the SAC one is to be converted, the miniSEED one is
    // what the result is compared with.
    for (const char* format : {"sac", "mseed"}) {
        const RunResult result = Talofile(folder_, {"export", "--format", format, "26086KEZ.ABC"});
        ASSERT_EQ(result.status, 0) << result.Describe();
    }
    // Scale 1: the counts as they are.
    const e2e::CommandResult convert =
        e2e::RunCommand({sac2mseed.string(), "-s", "1", "-o", Work("from-sac.mseed").string(),
                         Work("26086KEZ.ABC.sac").string()},
                        {}, folder_.Root() / "sac2mseed.txt", std::chrono::seconds(30));
    ASSERT_EQ(convert.status, 0) << convert.output;
    const std::map<std::string, Channel> ours = ReadMiniSeed(Work("26086KEZ.ABC.mseed"));
    const std::map<std::string, Channel> theirs = ReadMiniSeed(Work("from-sac.mseed"));
    ASSERT_EQ(theirs.size(), 1U);
    ASSERT_EQ(theirs.count("XX_KEZMA__EHZ"), 1U);
    const Channel& a = ours.at("XX_KEZMA__EHZ");
    const Channel& b = theirs.at("XX_KEZMA__EHZ");
    EXPECT_EQ(b.start, a.start);
    // SAC holds the interval as a 32-bit float. 0.01 is not exact there, and its inverse is about
    // 100.000002, so the rates are not compared for equality.
    EXPECT_NEAR(b.rate, a.rate, 1e-3);
    // A 32-bit float holds whole numbers exactly up to 16777216, far above these counts, so the
    // way through SAC must lose nothing.
    EXPECT_EQ(b.samples, a.samples);
}

TEST_F(TalofileExport, Mseed2sacTurnsTheMiniSeedExportIntoTheSacExport) {
    const fs::path mseed2sac = e2e::FindProgram("mseed2sac");
    if (mseed2sac.empty()) GTEST_SKIP() << "mseed2sac is missing: make test installs it";
    for (const char* format : {"sac", "mseed"}) {
        const RunResult result =
            Talofile(folder_, {"export", "--format", format, "--out", "ours", "26086KEN.ABC"});
        ASSERT_EQ(result.status, 0) << result.Describe();
    }
    // mseed2sac writes into the folder it runs in, so it gets an empty one, where its output is
    // the only file.
    folder_.MakeFolder("theirs");
    // The shell is there for the cd, and the quotes keep a path with spaces in one piece. -f 3
    // asks for little-endian binary SAC, the byte order ReadSac expects.
    const std::string command = "cd '" + Work("theirs").string() + "' && exec '" +
                                mseed2sac.string() + "' -f 3 ../ours/26086KEN.ABC.mseed";
    const e2e::CommandResult convert = e2e::RunCommand(
        {"/bin/sh", "-c", command}, {}, folder_.Root() / "mseed2sac.txt", std::chrono::seconds(30));
    ASSERT_EQ(convert.status, 0) << convert.output;
    std::vector<std::string> made = FilesIn(Work("theirs"));
    ASSERT_EQ(made.size(), 1U);
    // The first 13 characters are the codes. The rest of the name is mseed2sac's own and is not
    // compared.
    EXPECT_EQ(made[0].substr(0, 13), "XX.KEZMA..EHN") << made[0];
    const Sac ours = ReadSac(Work("ours/26086KEN.ABC.sac"));
    const Sac theirs = ReadSac(Work("theirs") / made[0]);
    EXPECT_EQ(theirs.station, ours.station);
    EXPECT_EQ(theirs.component, ours.component);
    // Compared as one list, so a failure shows the whole start time of both files.
    EXPECT_EQ(std::vector<int>({theirs.year, theirs.day, theirs.hour, theirs.minute, theirs.second,
                                theirs.millisecond}),
              std::vector<int>(
                  {ours.year, ours.day, ours.hour, ours.minute, ours.second, ours.millisecond}));
    // The two programs may reach these floats by different sums, so a few units in the last place
    // are allowed. The samples below must be equal.
    EXPECT_FLOAT_EQ(theirs.begin, ours.begin);
    EXPECT_FLOAT_EQ(theirs.delta, ours.delta);
    EXPECT_EQ(theirs.points, ours.points);
    EXPECT_EQ(theirs.samples, ours.samples);
}

}  // namespace
