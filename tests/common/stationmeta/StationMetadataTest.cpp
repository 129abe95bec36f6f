// The station metadata file: what a good file says, one table of the files
// refused with the line and what is wrong, the one rule of the codes, and
// the responses that follow from a geophone and a digitiser.

#include "common/stationmeta/StationMetadata.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <fstream>
#include <numbers>

#include "common/stationmeta/Response.h"

namespace stationmeta {
namespace {

// One sample file that tries the loose spots of the syntax along with the plain ones: whole-line
// and trailing comments, mixed case in a section name and a key, a blank line, one line ending in
// CR LF, and a gap where seismometer 2 has no section. Seismometer 1 is given by a geophone's
// three constants and seismometer 3 by a plain sensitivity, so both ways to describe a sensor are
// read.
constexpr const char* kDemo =
    "# a comment\n"
    "[station]\n"
    "network = xx   ; lower case is upper-cased\n"
    "station = KEZ\n"
    "location = 00\n"
    "elevation = 408\n"
    "site = Demo, Zurich\n"
    "start = 2026-03-27\n"
    "\n"
    "[Digitiser]\n"
    "volts = -10 10\n"
    "[seismometer 1]\n"
    "Channel = EHZ\n"
    "dip = -90\n"
    "natural-frequency = 4.5\n"
    "damping = 0.7\n"
    "generator-constant = 28.8\n"
    "[seismometer 3]\n"
    "channel = EHE\r\n"
    "azimuth = 90\n"
    "sensitivity = 100\n"
    "frequency = 10\n";

TEST(StationMetadata, AGoodFileSaysEveryKeyOfItsSections) {
    const StationMetadata m = ReadStationMetadata(kDemo, "TALO.STA");
    // The file says "xx" with a comment behind it, so this holds only if the comment and the
    // blanks before it are cut and the code is then upper-cased.
    EXPECT_EQ(m.network, "XX");
    EXPECT_EQ(m.station, "KEZ");
    EXPECT_EQ(m.location, "00");
    EXPECT_EQ(m.elevation_m, 408);
    // Free text keeps its case, its comma and its inner space; only the codes are upper-cased.
    EXPECT_EQ(m.site, "Demo, Zurich");
    EXPECT_EQ(m.start, "2026-03-27");
    EXPECT_EQ(m.digitiser.lowVolts, -10);
    EXPECT_EQ(m.digitiser.highVolts, 10);
    // Sections count from 1 and the array from 0, so [seismometer 1] is index 0 and [seismometer
    // 3] is index 2.
    EXPECT_EQ(m.seismometers[0].channel, "EHZ");
    // 0.7 has no exact binary form, so the exact comparison asks the reader to round the text to
    // the same value as the compiler rounds the literal.
    EXPECT_EQ(m.seismometers[0].sensor.damping, 0.7);
    // A seismometer with no section still has its place in the array, and its given flag stays
    // false. Code that walks the array must look at the flag, as the index alone doesn't tell.
    EXPECT_FALSE(m.seismometers[1].given);
    // This line of the sample ends in CR LF. A CR left on the value would make it four characters
    // long and no longer a channel code.
    EXPECT_EQ(m.seismometers[2].channel, "EHE");
    EXPECT_EQ(m.seismometers[2].sensor.sensitivity_VperMps, 100);
}

// Three readings: no [trigger] section, a section with every key, and a section with the type
// alone. Together they show that the defaults are filled in key by key, not for the section as a
// whole.
TEST(StationMetadata, TheTriggerSectionSaysItsKeysAndLeavesTheRestAtTheDefaults) {
    // Without the section: the count trigger and the defaults.
    const StationMetadata none = ReadStationMetadata(kDemo, "TALO.STA");
    EXPECT_EQ(none.trigger.type, TriggerType::kCount);
    // StaLta() tells the count trigger from the types that work with the two windows; it is false
    // here although the window settings still hold their defaults.
    EXPECT_FALSE(none.trigger.StaLta());
    EXPECT_EQ(none.trigger.low_hz, kDefaultTrigger.low_hz);
    // bandLine is the line of the file that gave the band, and 0 stands for a band that no line
    // gave, which works because lines count from 1.
    EXPECT_EQ(none.trigger.bandLine, 0);

    const StationMetadata given = ReadStationMetadata(
        "[trigger]\n"
        "Type = Coincidence\n"
        "band = 1.5\t12   # Hz\n"
        "order = 2\n"
        "sta = 0.25\n"
        "lta = 20\n"
        "on = 4\n"
        "off = 0.8\n"
        "seismometers = 3 1\n"
        "votes = 2\n",
        "TALO.STA");
    const TriggerSettings& t = given.trigger;
    EXPECT_EQ(t.type, TriggerType::kCoincidence);
    // The name comes from the type and not from the file's spelling, so "Coincidence" comes back
    // in lower case.
    EXPECT_EQ(TriggerTypeName(t.type), "coincidence");
    // The two corners stand apart by a tab and a comment follows them, so any blank must part the
    // numbers and the "# Hz" must not count as a third value.
    EXPECT_EQ(t.low_hz, 1.5);
    EXPECT_EQ(t.high_hz, 12);
    EXPECT_EQ(t.bandLine, 3);
    EXPECT_EQ(t.order, 2);
    EXPECT_EQ(t.sta_s, 0.25);
    EXPECT_EQ(t.lta_s, 20);
    EXPECT_EQ(t.on, 4);
    EXPECT_EQ(t.off, 0.8);
    // The file's "3 1" becomes the indices 2 and 0: each number less one, in the order given and
    // not sorted.
    EXPECT_EQ(t.seismometers, (std::vector<int>{2, 0}));
    // Two votes are the most this list allows, since it names two seismometers; with three the
    // file would be refused.
    EXPECT_EQ(t.votes, 2);

    // One key given: the others keep the defaults.
    const StationMetadata recursive =
        ReadStationMetadata("[trigger]\ntype = recursive\n", "TALO.STA");
    EXPECT_EQ(recursive.trigger.type, TriggerType::kRecursive);
    EXPECT_EQ(recursive.trigger.order, kDefaultTrigger.order);
    EXPECT_EQ(recursive.trigger.on, kDefaultTrigger.on);
    EXPECT_EQ(recursive.trigger.seismometers, kDefaultTrigger.seismometers);
}

// Ties the commented-out example in the demo's station file to kDefaultTrigger. Whoever changes a
// default must change the example too, or this test fails.
TEST(StationMetadata, TheDemosTriggerExampleSwitchedOnIsTheRecursiveTriggerOfTheDefaults) {
    const StationMetadata demo = ReadStationMetadataFile(TALO_DEMO_METADATA);
    EXPECT_EQ(demo.trigger.type, TriggerType::kCount) << "as shipped, the count trigger";
    // Switched on as its comment says: the "#" taken from the lines from
    // "#[trigger]" on. Its values are the defaults, and must stay so.
    std::ifstream in(TALO_DEMO_METADATA);
    std::string text, line;
    bool example = false;
    while (std::getline(in, line)) {
        // Once the marker line is met the flag stays true to the end of the file. It is set before
        // the line is copied, so the marker itself also loses its "#" and becomes a real section
        // head.
        example = example || line == "#[trigger]";
        // Just one "#" is taken off, and only from the marker on; earlier lines are copied as they
        // are. A remark below the marker therefore needs a second "#" to stay a comment, else it
        // is read as a key and the file is refused.
        text += (example && !line.empty() && line.front() == '#' ? line.substr(1) : line) + "\n";
    }
    // Without the marker the text would be an unchanged copy and the checks below would fail with
    // no hint of the cause, so the test stops here.
    ASSERT_TRUE(example) << "the demo's TALO.STA has no #[trigger] example";
    const TriggerSettings on = ReadStationMetadata(text, TALO_DEMO_METADATA).trigger;
    EXPECT_EQ(on.type, TriggerType::kRecursive);
    EXPECT_EQ(on.low_hz, kDefaultTrigger.low_hz);
    EXPECT_EQ(on.high_hz, kDefaultTrigger.high_hz);
    EXPECT_EQ(on.order, kDefaultTrigger.order);
    EXPECT_EQ(on.sta_s, kDefaultTrigger.sta_s);
    EXPECT_EQ(on.lta_s, kDefaultTrigger.lta_s);
    EXPECT_EQ(on.on, kDefaultTrigger.on);
    EXPECT_EQ(on.off, kDefaultTrigger.off);
    EXPECT_EQ(on.seismometers, kDefaultTrigger.seismometers);
    EXPECT_EQ(on.votes, kDefaultTrigger.votes);
}

// One row of the table: a small file and the whole message it must be refused with.
struct Refused {
    // Becomes the last part of the test's name, so GoogleTest needs it to be unique in the table
    // and made of letters, digits and underscores.
    const char* name;
    const char* text;
    // Compared in full, so a change to the wording, the range or the list of keys in a message
    // must be made here too.
    const char* message;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Refused.
// Without it a failed test would show the row as raw bytes.
void PrintTo(const Refused& refused, std::ostream* out) {
    *out << refused.name;
}

class RefusedFile : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedFile, IsOneLineNamingTheFileTheLineAndWhatIsWrong) {
    // Only a MetadataError is caught. An exception of another type leaves the test body, and
    // GoogleTest reports it as a failure of that row.
    try {
        ReadStationMetadata(GetParam().text, "/etc/talo/TALO.STA");
        // Reached only when the text was accepted. ADD_FAILURE records the failure without
        // throwing, so the handler below doesn't run as well.
        ADD_FAILURE() << "not refused";
    } catch (const MetadataError& error) {
        // Turned into a string so that the characters are compared; two char pointers would be
        // compared by address.
        EXPECT_EQ(std::string(error.what()), GetParam().message);
        EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos);
    }
}

const Refused kRefused[] = {
    {"KeyBeforeSection", "network = XX\n",
     "/etc/talo/TALO.STA, line 1: \"network\" stands before any section; start with [station]"},
    {"UnknownSection", "[station]\n[sensor]\n",
     "/etc/talo/TALO.STA, line 2: unknown section [sensor]; the sections are [station], "
     "[digitiser], [seismometer 1] to [seismometer 3] and [trigger]"},
    {"FourthSeismometer", "[seismometer 4]\n",
     "/etc/talo/TALO.STA, line 1: unknown section [seismometer 4]; the sections are [station], "
     "[digitiser], [seismometer 1] to [seismometer 3] and [trigger]"},
    {"UnknownKey", "[station]\nnetwork = XX\nheight = 3\n",
     "/etc/talo/TALO.STA, line 3: unknown key \"height\" in [station]; its keys are network, "
     "station, location, latitude, longitude, elevation, site and start"},
    {"LongStation", "[station]\nstation = TOOLONG\n",
     "/etc/talo/TALO.STA, line 2: station is \"TOOLONG\"; give 1 to 5 letters or digits"},
    {"ChannelOfTwo", "[seismometer 1]\nchannel = EH\n",
     "/etc/talo/TALO.STA, line 2: channel is \"EH\"; give 3 letters or digits"},
    {"NoNumber", "[station]\nelevation = high\n",
     "/etc/talo/TALO.STA, line 2: elevation is \"high\", no number"},
    {"DipOutOfRange", "[seismometer 2]\ndip = 91\n",
     "/etc/talo/TALO.STA, line 2: dip is 91; give a number from -90 to 90"},
    {"NoDay", "[station]\nstart = 2026-02-30\n",
     "/etc/talo/TALO.STA, line 2: start is \"2026-02-30\"; give a day as YYYY-MM-DD"},
    {"KeyTwice", "[station]\nnetwork = XX\nnetwork = YY\n",
     "/etc/talo/TALO.STA, line 3: network is given twice in its section"},
    {"SectionTwice", "[station]\n[station]\n",
     "/etc/talo/TALO.STA, line 2: the section [station] is given twice"},
    {"NoEquals", "[station]\nnetwork XX\n",
     "/etc/talo/TALO.STA, line 2: \"network XX\" is no \"key = value\" and no [section]"},
    {"ControlCharacter", "[station]\nsite = a\x01z\n",
     "/etc/talo/TALO.STA, line 2: a control character; the file is text"},
    {"VoltsReversed", "[digitiser]\nvolts = 5 -5\n",
     "/etc/talo/TALO.STA, line 2: volts gives a high of no more than its low"},
    {"DigitiserBothWays", "[digitiser]\nvolts = -5 5\ncounts-per-volt = 400\n",
     "/etc/talo/TALO.STA: [digitiser] gives both counts-per-volt and volts; keep one"},
    {"GeophoneInPart", "[seismometer 1]\nnatural-frequency = 4.5\ndamping = 0.7\n",
     "/etc/talo/TALO.STA: [seismometer 1] gives a geophone in part; give natural-frequency, "
     "damping and generator-constant together"},
    {"SensorBothWays",
     "[seismometer 1]\nsensitivity = 28\nnatural-frequency = 4.5\ndamping = 0.7\n"
     "generator-constant = 28.8\n",
     "/etc/talo/TALO.STA: [seismometer 1] gives both a sensitivity and a geophone's constants; "
     "keep one"},
    {"OneChannelTwice", "[seismometer 1]\nchannel = EHZ\n[seismometer 2]\nchannel = ehz\n",
     "/etc/talo/TALO.STA: [seismometer 2] has the channel EHZ of another seismometer; give each "
     "its own"},
    // The trigger's keys, each alone and as they hold together.
    {"TriggerUnknownType", "[trigger]\ntype = sta\n",
     "/etc/talo/TALO.STA, line 2: type is \"sta\"; give count, classic, recursive or coincidence"},
    {"TriggerUnknownKey", "[trigger]\ntype = classic\nratio = 3\n",
     "/etc/talo/TALO.STA, line 3: unknown key \"ratio\" in [trigger]; its keys are type, band, "
     "order, sta, lta, on, off, seismometers and votes"},
    {"TriggerBandReversed", "[trigger]\nband = 15 2\n",
     "/etc/talo/TALO.STA, line 2: band gives a high corner of no more than its low"},
    {"TriggerBandEqual", "[trigger]\nband = 5 5\n",
     "/etc/talo/TALO.STA, line 2: band gives a high corner of no more than its low"},
    {"TriggerBandOfOne", "[trigger]\nband = 2\n",
     "/etc/talo/TALO.STA, line 2: band is \"2\"; give two numbers, as 2 15"},
    {"TriggerBandAtZero", "[trigger]\nband = 0 15\n",
     "/etc/talo/TALO.STA, line 2: band is 0; give a number from 0.001 to 100000"},
    {"TriggerOrderZero", "[trigger]\norder = 0\n",
     "/etc/talo/TALO.STA, line 2: order is 0; give a number from 1 to 8"},
    {"TriggerOrderNine", "[trigger]\norder = 9\n",
     "/etc/talo/TALO.STA, line 2: order is 9; give a number from 1 to 8"},
    {"TriggerOrderPart", "[trigger]\norder = 2.5\n",
     "/etc/talo/TALO.STA, line 2: order is 2.5; give a whole number from 1 to 8"},
    {"TriggerStaNotShorter", "[trigger]\nlta = 10\nsta = 10\n",
     "/etc/talo/TALO.STA, line 3: sta is not shorter than lta; the short-term window is the "
     "shorter"},
    {"TriggerStaAboveDefaultLta", "[trigger]\nsta = 40\n",
     "/etc/talo/TALO.STA, line 2: sta is not shorter than lta; the short-term window is the "
     "shorter"},
    {"TriggerOffNotBelowOn", "[trigger]\noff = 4\non = 3\n",
     "/etc/talo/TALO.STA, line 3: off is not below on; the trigger is armed again below off"},
    {"TriggerOnBelowOne", "[trigger]\non = 0.5\n",
     "/etc/talo/TALO.STA, line 2: on is 0.5; give a number from 1 to 1e+06"},
    {"TriggerVotesBeyondSeismometers",
     "[trigger]\ntype = coincidence\nvotes = 3\n"
     "seismometers = 1 3\n",
     "/etc/talo/TALO.STA, line 4: votes is 3, more than the 2 seismometers listed"},
    {"TriggerVotesBeyondThree", "[trigger]\nvotes = 4\n",
     "/etc/talo/TALO.STA, line 2: votes is 4; give a number from 1 to 3"},
    {"TriggerFourthSeismometer", "[trigger]\nseismometers = 1 4\n",
     "/etc/talo/TALO.STA, line 2: seismometers names \"4\"; give the seismometers 1 to 3, as "
     "1 2 3"},
    {"TriggerSeismometerTwice", "[trigger]\nseismometers = 2 2\n",
     "/etc/talo/TALO.STA, line 2: seismometers names 2 twice"},
    {"TriggerNoSeismometer", "[trigger]\nseismometers =\n",
     "/etc/talo/TALO.STA, line 2: seismometers names none; give the seismometers 1 to 3, as "
     "1 2 3"},
    {"TriggerTwice", "[trigger]\n[trigger]\n",
     "/etc/talo/TALO.STA, line 2: the section [trigger] is given twice"},
};

INSTANTIATE_TEST_SUITE_P(Files, RefusedFile, ::testing::ValuesIn(kRefused),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(StationMetadata, TheCodesAreTheOverridesElseTheFilesElseTheStationIds) {
    StationMetadata file;
    file.network = "CH";
    file.location = "00";
    const miniseed::StreamCodes fromFile = StreamCodesOf(&file, std::nullopt, "abc");
    // The file names no station, so that code alone comes from the id, upper-cased: "abc" gives
    // ABC.
    EXPECT_EQ(fromFile.network + "." + fromFile.station + "." + fromFile.location, "CH.ABC.00");
    const miniseed::StreamCodes none = StreamCodesOf(nullptr, std::nullopt, "Demo Station");
    // With no file the network is XX and the location empty. The id loses its blank and is cut to
    // the five characters a station code may have: "Demo Station" gives DEMOS.
    EXPECT_EQ(none.network + "." + none.station + "." + none.location, "XX.DEMOS.");
    const miniseed::StreamCodes overridden =
        StreamCodesOf(&file, miniseed::StreamCodes{"XX", "KEZ", ""}, "abc");
    // Overrides replace the three codes as a set. Their empty location stands and isn't filled
    // from the file's "00".
    EXPECT_EQ(overridden.network + "." + overridden.station + "." + overridden.location, "XX.KEZ.");
}

TEST(Response, AGeophonesPolesAndZerosGiveItsGeneratorConstantWhereItIsFlat) {
    // Half of critical damping gives a complex pair of poles. At 20 Hz the output is a little
    // above the generator constant, so a gain that merely repeated 28.8 would fail below.
    Sensor sensor;
    sensor.naturalFrequency_hz = 4.5;
    sensor.damping = 0.5;
    sensor.generatorConstant_VperMps = 28.8;
    sensor.frequency_hz = 20;
    const SensorStage stage = *SensorStageOf(sensor);
    // About 28.27 radians a second; the poles are in radians, while the sensor's frequencies are
    // in hertz.
    const double w0 = 2 * std::numbers::pi * 4.5;
    ASSERT_EQ(stage.zeros.size(), 2u);
    EXPECT_EQ(stage.zeros[0], std::complex<double>(0, 0));
    ASSERT_EQ(stage.poles.size(), 2u);
    // The poles solve s^2 + 2 h w0 s + w0^2 = 0, so they are -h w0 and, either side of it, i w0
    // sqrt(1 - h^2): here about -14.14 and 24.49.
    EXPECT_NEAR(stage.poles[0].real(), -0.5 * w0, 1e-9);
    EXPECT_NEAR(stage.poles[0].imag(), w0 * std::sqrt(0.75), 1e-9);
    EXPECT_EQ(stage.poles[1], std::conj(stage.poles[0]));
    // A0 times the poles and zeros is 1 at the frequency; the gain is the
    // geophone's output there, G * |s^2 / (s^2 + 2 h w0 s + w0^2)|.
    const std::complex<double> s(0, 2 * std::numbers::pi * 20);
    const std::complex<double> transfer = s * s / (s * s + 2 * 0.5 * w0 * s + w0 * w0);
    EXPECT_NEAR(stage.normalization * std::abs(transfer), 1, 1e-12);
    // At 20 Hz the transfer is about 1.025, so the gain is about 29.52 V per m/s and the
    // normalization about 0.976.
    EXPECT_NEAR(stage.gain_VperMps, 28.8 * std::abs(transfer), 1e-9);

    // Damped above critical: two real poles.
    sensor.damping = 2;
    const SensorStage over = *SensorStageOf(sensor);
    EXPECT_EQ(over.poles[0].imag(), 0);
    // The product of the two roots is w0^2 at any damping. With h = 2 they are about -7.58 and
    // -105.5, whose product is about 799.4.
    EXPECT_NEAR(over.poles[0].real() * over.poles[1].real(), w0 * w0, 1e-6);
}

TEST(Response, CountsPerVoltComeFromTheFileOrTheConvertersSpans) {
    Digitiser digitiser;
    // Neither counts per volt nor a span of volts is set, so the range of counts alone gives no
    // result.
    EXPECT_FALSE(CountsPerVolt(digitiser, -2048, 2047));
    digitiser.lowVolts = -10;
    digitiser.highVolts = 10;
    // The span of counts over the span of volts: (2047 + 2048) / (10 + 10) = 4095 / 20 = 204.75.
    EXPECT_DOUBLE_EQ(*CountsPerVolt(digitiser, -2048, 2047), 204.75);
    EXPECT_FALSE(CountsPerVolt(digitiser, 0, 0));  // no range of counts known
    digitiser.countsPerVolt = 419430.4;
    // A value given outright wins over the spans, which are still set here. A file that gives both
    // is refused, so only settings built in code get this far.
    EXPECT_DOUBLE_EQ(*CountsPerVolt(digitiser, -2048, 2047), 419430.4);

    SeismometerMetadata seismometer;
    // Without counts per volt there is no response at all, whatever the sensor.
    EXPECT_FALSE(ResponseOf(seismometer, std::nullopt));
    const ChannelResponse volts = *ResponseOf(seismometer, 204.75);
    EXPECT_FALSE(volts.sensor);
    // With no sensor the response ends at the volts, and its sensitivity is the counts per volt
    // alone.
    EXPECT_DOUBLE_EQ(volts.sensitivity, 204.75);
    seismometer.sensor.sensitivity_VperMps = 28.8;
    const ChannelResponse velocity = *ResponseOf(seismometer, 204.75);
    EXPECT_DOUBLE_EQ(velocity.sensitivity, 28.8 * 204.75);
    // The sensor has a plain sensitivity but no frequency to go with it, so 1 Hz is taken.
    EXPECT_EQ(velocity.frequency_hz, 1);
}

}  // namespace
}  // namespace stationmeta
