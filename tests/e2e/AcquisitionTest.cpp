// The station acquiring data, run as an operator runs it: the built talo,
// headless, with a virtual clock at 100 conversions per second, in RANDOM and
// FILE modes; checked through the event files, the activity log, the screen
// dump and the tones.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "EventFileWords.h"
#include "StationTest.h"
#include "talo/acquisition/RandomWalk.h"

namespace {

using e2e::RunFolder;
using e2e::RunOptions;
using e2e::RunResult;
using e2e::StationOptions;

constexpr int kArrayWords = 25100;  // words stored by a complete recording
constexpr int kHeaderWords = 100;
constexpr int kSweepsPerEvent = kArrayWords - kHeaderWords;
constexpr int kCompleteFileBytes = 7 + 2 * kArrayWords;
constexpr int kRate_hz = 100;
// F10 after the first event (which ends about 250 s after the start), in the
// recording of the second: its points are thrown away and the program ends.
constexpr const char* kQuitAfterTheFirstEvent = "wait 400\nkey F10\ntype y\n";

// The RANDOM mode's walk of the options used here: steps of 7 between 0 and
// 4095 from the null 2048. The station's own walk, whose first points the unit
// tests pin as golden numbers; here it stands for the points of a whole event.
class Walk {
  public:
    std::int16_t Next() {
        value_ = talo::acquisition::RandomWalkStep(random_, value_, {2048, 0, 4095}, 7);
        return value_;
    }

  private:
    talo::acquisition::RandomSource random_;
    std::int16_t value_ = 2048;
};

struct SavedFile {
    std::string time;  // "HH:MM:SS" of the log line
    std::string name;  // relative to the work folder, with "/"
};

std::vector<SavedFile> SavedFiles(const RunFolder& folder) {
    std::vector<SavedFile> files;
    const std::string mark = " Saved file ";
    for (const std::string& line : e2e::LogLines(folder.Read("TALO.LOG"))) {
        const std::size_t at = line.find(mark);
        if (at == std::string::npos) continue;
        std::string name = line.substr(at + mark.size());
        std::replace(name.begin(), name.end(), '\\', '/');
        files.push_back({line.substr(11, 8), name});
    }
    return files;
}

// An event file image: header words `header` (index, value), samples from word
// 100, word 12 one past the last.
std::string EventFileBytes(const std::vector<std::pair<int, int>>& header,
                           const std::vector<std::int16_t>& samples) {
    std::vector<std::int16_t> words(kHeaderWords + samples.size(), 0);
    for (const auto& [index, value] : header) {
        words[static_cast<std::size_t>(index)] = static_cast<std::int16_t>(value);
    }
    words[12] = static_cast<std::int16_t>(words.size());
    std::copy(samples.begin(), samples.end(), words.begin() + kHeaderWords);
    std::string bytes = {'\xFD', 0, 0, 0, 0};
    const std::size_t length = 2 * words.size();
    bytes += static_cast<char>(length & 0xFFU);
    bytes += static_cast<char>(length >> 8U);
    for (const std::int16_t word : words) {
        bytes += static_cast<char>(static_cast<std::uint16_t>(word) & 0xFFU);
        bytes += static_cast<char>(static_cast<std::uint16_t>(word) >> 8U);
    }
    return bytes;
}

int Seconds(const std::vector<std::int16_t>& words, int first) {
    const auto at = static_cast<std::size_t>(first);
    return words[at] * 3600 + words[at + 1] * 60 + words[at + 2];
}

int Seconds(const std::string& time) {
    return std::stoi(time.substr(0, 2)) * 3600 + std::stoi(time.substr(3, 2)) * 60 +
           std::stoi(time.substr(6, 2));
}

class AcquisitionTest : public e2e::StationTest {
  protected:
    RunResult Run(const StationOptions& options, const std::string& keyScript,
                  std::vector<std::string> arguments = {}) {
        RunOptions run;
        run.arguments = std::move(arguments);
        run.keyScript = keyScript;
        return RunTalo(options, run, e2e::kDosLineEnd);
    }
};

// ---------------------------------------------------------------- RANDOM mode

TEST_F(AcquisitionTest, RandomModeRecordsItsFirstEventAtTheEndOfTheSecondHalfBuffer) {
    // F10 comes after the first event (250 s) and before a second one could end.
    const RunResult result = Run(StationOptions::Random(), kQuitAfterTheFirstEvent);
    ASSERT_EQ(result.status, kOrdinaryEnd) << result.Describe();

    const std::vector<SavedFile> files = SavedFiles(folder_);
    ASSERT_EQ(files.size(), 1U) << result.Describe();
    const std::vector<std::int16_t> words =
        test_support::EventFileWords(folder_.Read(files[0].name));
    ASSERT_EQ(words.size(), static_cast<std::size_t>(kArrayWords));
    // Start: when half A of the first cycle began; end: 25000 sweeps later.
    EXPECT_EQ(Seconds(words, 8) - Seconds(words, 4), kSweepsPerEvent / kRate_hz);
    EXPECT_EQ(Seconds(files[0].time), Seconds(words, 8)) << "saved as the recording ended";
    const std::vector<std::string> log = LogLines();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().substr(20), "TALO Ended");
    // The first word of data is the walk's first point, one step of 7 below the
    // null: the event holds the very first half-buffer.
    EXPECT_EQ(words[kHeaderWords], 2041);
}

// Every word of an event file of the first event, with `count` seismometers.
void ExpectFirstEventFiles(const RunFolder& folder, int count, const RunResult& result) {
    const std::vector<SavedFile> files = SavedFiles(folder);
    ASSERT_GE(files.size(), static_cast<std::size_t>(count)) << result.Describe();

    // The one walk is read in sweeps, seismometer 0 first.
    Walk walk;
    std::vector<std::vector<std::int16_t>> points(static_cast<std::size_t>(count));
    for (int j = 0; j < kSweepsPerEvent; ++j) {
        for (auto& seismometer : points) seismometer.push_back(walk.Next());
    }
    const std::string orientations = "ZNE";
    for (int s = 0; s < count; ++s) {
        SCOPED_TRACE("seismometer " + std::to_string(s) + " of " + std::to_string(count));
        const std::string bytes = folder.Read(files[static_cast<std::size_t>(s)].name);
        ASSERT_EQ(bytes.size(), static_cast<std::size_t>(kCompleteFileBytes));
        EXPECT_EQ(bytes.substr(0, 7), std::string("\xFD\0\0\0\0\x18\xC4", 7));  // 50200 bytes
        const std::vector<std::int16_t> words = test_support::EventFileWords(bytes);
        const std::vector<std::int16_t>& data = points[static_cast<std::size_t>(s)];

        // The extremes: since the newer half began (both halves reset them).
        const auto newer = data.begin() + kHeaderWords;
        const std::int16_t minimum = *std::min_element(newer, data.end());
        const std::int16_t maximum = *std::max_element(newer, data.end());
        const int start = Seconds(words, 4);
        const int end = start + kSweepsPerEvent * count / kRate_hz;
        std::vector<int> header(kHeaderWords, 0);
        const std::vector<std::pair<int, int>> expected = {
            {0, 3},          {1, 2026},         {2, 3},
            {3, 27},         {4, start / 3600}, {5, start / 60 % 60},
            {6, start % 60}, {8, end / 3600},   {9, end / 60 % 60},
            {10, end % 60},  {12, 25100},       {13, 2048},
            {14, minimum},   {15, maximum},     {16, orientations[static_cast<std::size_t>(s)]},
            {17, 47},        {18, 500},         {19, -8},
            {20, -250},      {21, -1},          {40, 0},
            {41, 2048},      {42, 0},           {43, 4095},
            {44, 1},         {45, 0},           {46, 0},
        };
        for (const auto& [index, value] : expected) header[static_cast<std::size_t>(index)] = value;
        const std::string name = "Test Station   ";
        for (int c = 0; c < 15; ++c)
            header[static_cast<std::size_t>(25 + c)] = name[static_cast<std::size_t>(c)];
        for (int w = 0; w < kHeaderWords; ++w) {
            EXPECT_EQ(words[static_cast<std::size_t>(w)], header[static_cast<std::size_t>(w)])
                << "header word " << w;
        }
        int mismatches = 0;
        for (int j = 0; j < kSweepsPerEvent && mismatches < 5; ++j) {
            const std::int16_t word = words[static_cast<std::size_t>(kHeaderWords + j)];
            if (word != data[static_cast<std::size_t>(j)]) {
                ADD_FAILURE() << "word " << kHeaderWords + j << " is " << word << ", the walk gave "
                              << data[static_cast<std::size_t>(j)];
                ++mismatches;
            }
        }
    }
}

TEST_F(AcquisitionTest, EventFileOfOneSeismometerHoldsItsHeaderAndEveryPointInOrder) {
    const RunResult result = Run(StationOptions::Random(), kQuitAfterTheFirstEvent);
    ASSERT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    ExpectFirstEventFiles(folder_, 1, result);
}

TEST_F(AcquisitionTest, EventFilesOfThreeSeismometersShareOneTimeAxis) {
    // Each sweep takes three conversions: the first event ends about 750 s after the start.
    const RunResult result =
        Run(StationOptions::Random().ThreeSeismometers(), "wait 1000\nkey F10\ntype y\n");
    ASSERT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    ASSERT_EQ(SavedFiles(folder_).size(), 3U) << result.Describe();
    ExpectFirstEventFiles(folder_, 3, result);
}

// ---------------------------------------------------------------- FILE mode

TEST_F(AcquisitionTest, RecordedEventReplayedReportsTheQuakeAtItsSampleNumber) {
    // A lively random event: steps of 300 leave the null zone often.
    StationOptions options = StationOptions::Random();
    options.Set("DisplayCompression", "300");
    RunResult result = Run(options, kQuitAfterTheFirstEvent);
    ASSERT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    const std::vector<SavedFile> files = SavedFiles(folder_);
    ASSERT_EQ(files.size(), 1U) << result.Describe();
    const std::vector<std::int16_t> samples =
        test_support::EventFileWords(folder_.Read(files[0].name));

    // Where the replay's counts first both exceed 10: the first point of the
    // half-buffer (file sample 1) is not counted; the zone is 2048 +- 205.
    constexpr int kThreshold = 10;
    int above = 0;
    int below = 0;
    int quakeSample = 0;
    for (int i = 1; i < 100 && quakeSample == 0; ++i) {
        const std::int16_t v = samples[static_cast<std::size_t>(kHeaderWords + i)];
        if (v < 2048 - 205) ++above;
        if (v > 2048 + 205) ++below;
        if (above > kThreshold && below > kThreshold) quakeSample = i + 1;
    }
    ASSERT_NE(quakeSample, 0) << "the recorded event is too quiet for this test";
    const int quakeValue = samples[static_cast<std::size_t>(kHeaderWords + quakeSample - 1)];

    std::string name = files[0].name;
    std::replace(name.begin(), name.end(), '/', '\\');
    options.Set("SampleCountToSaveFile", std::to_string(kThreshold));
    // The report waits for a key; F10 then ends the program.
    result = Run(options, "wait 1000\nkey F10\n", {"/I", name});
    ASSERT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    char line[80];
    std::snprintf(line, sizeof line, "Quake detected at sample no. %5d (sample value is %5d)",
                  quakeSample, quakeValue);
    EXPECT_EQ(result.ScreenRow(16), line) << result.Describe();
    EXPECT_EQ(result.ScreenRow(17), "PCT.CHANGE: 10   TRIGGER THRESHOLD:    10  CONV/SAMPLE:    1");
    EXPECT_EQ(result.ScreenRow(18), "ADCMIN=    0  ADCNULL= 2048  ADCMAX= 4095");
    std::snprintf(line, sizeof line, "SAMPLES ABOVE NULL ZONE: %4d   BELOW: %5d", above, below);
    EXPECT_EQ(result.ScreenRow(19), line);
    EXPECT_EQ(result.ScreenRow(23), "Press any key to continue");
    EXPECT_NE(result.tones.find("440 Hz"), std::string::npos) << result.tones;
}

TEST_F(AcquisitionTest, ReplayWrapsAndReportsAgainInEachPass) {
    // 50 samples at the null but for a swing at samples 10 to 17: with a
    // threshold of 3 both counts pass it at sample 17, once in every pass.
    std::vector<std::int16_t> samples(50, 2048);
    for (int i = 9; i < 17; ++i) samples[static_cast<std::size_t>(i)] = i % 2 == 1 ? 0 : 4095;
    folder_.Write("QUAKES/SWING.DAT",
                  EventFileBytes({{0, 3}, {41, 2048}, {42, 0}, {43, 4095}}, samples));
    StationOptions options = StationOptions::Random();
    options.Set("SampleCountToSaveFile", "3");
    // The first report takes the x; the second waits until F10 ends the run.
    const RunResult result =
        Run(options, "key x\nwait 1000\nkey F10\n", {"/I", "QUAKES\\SWING.DAT"});
    ASSERT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    EXPECT_EQ(result.ScreenRow(16), "Quake detected at sample no.    17 (sample value is  4095)");
    std::istringstream tones(result.tones);
    int beeps = 0;
    for (std::string tone; std::getline(tones, tone);)
        beeps += tone.find(" 440 Hz") != std::string::npos;
    EXPECT_EQ(beeps, 2) << result.tones;
}

TEST_F(AcquisitionTest, ReplayedPointsFollowTheFileAndWrapAtItsEnd) {
    // 37 samples inside the null zone: the points run through them in order
    // and start again with the first after the last.
    std::vector<std::int16_t> samples;
    for (int i = 0; i < 37; ++i) samples.push_back(static_cast<std::int16_t>(2000 + i));
    folder_.Write("QUAKES/RAMP.DAT", EventFileBytes({{0, 2}}, samples));
    const RunResult result =
        Run(StationOptions::Random(), kQuitAfterTheFirstEvent, {"/I", "QUAKES\\RAMP.DAT"});
    ASSERT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    EXPECT_EQ(result.ScreenRow(16).find("Quake detected"), std::string::npos);
    const std::vector<SavedFile> files = SavedFiles(folder_);
    ASSERT_EQ(files.size(), 1U) << result.Describe();
    const std::vector<std::int16_t> words =
        test_support::EventFileWords(folder_.Read(files[0].name));
    ASSERT_EQ(words.size(), static_cast<std::size_t>(kArrayWords));
    int mismatches = 0;
    for (int j = 0; j < kSweepsPerEvent && mismatches < 5; ++j) {
        const std::int16_t expected = samples[static_cast<std::size_t>(j % 37)];
        if (words[static_cast<std::size_t>(kHeaderWords + j)] != expected) {
            ADD_FAILURE() << "word " << kHeaderWords + j << " is "
                          << words[static_cast<std::size_t>(kHeaderWords + j)] << ", expected "
                          << expected;
            ++mismatches;
        }
    }
}

TEST_F(AcquisitionTest, ReplayOfAFileClaimingMoreThanAnArrayStaysInTheArray) {
    // Word 12 claims 30000 words; the samples fill the whole array (elements
    // 100 to 25100). The replay wraps after the array's last element.
    std::vector<std::int16_t> samples(kArrayWords + 1 - kHeaderWords, 2048);
    samples.front() = 1999;
    samples.back() = 2100;
    std::string bytes = EventFileBytes({{0, 2}}, samples);
    bytes[7 + 2 * 12] = static_cast<char>(30000 & 0xFF);
    bytes[8 + 2 * 12] = static_cast<char>(30000 >> 8);
    folder_.Write("QUAKES/LONG.DAT", bytes);
    // Two events: 50000 points, so the second passes the array's end.
    const RunResult result =
        Run(StationOptions::Random(), "wait 600\nkey F10\ntype y\n", {"/I", "QUAKES\\LONG.DAT"});
    ASSERT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    const std::vector<SavedFile> files = SavedFiles(folder_);
    ASSERT_EQ(files.size(), 2U) << result.Describe();
    const std::vector<std::int16_t> first =
        test_support::EventFileWords(folder_.Read(files[0].name));
    const std::vector<std::int16_t> second =
        test_support::EventFileWords(folder_.Read(files[1].name));
    ASSERT_EQ(first.size(), static_cast<std::size_t>(kArrayWords));
    ASSERT_EQ(second.size(), static_cast<std::size_t>(kArrayWords));
    EXPECT_EQ(first[kHeaderWords], 1999);
    EXPECT_EQ(first.back(), 2048);
    // Point 25001 is the array's last element, point 25002 the first sample again.
    EXPECT_EQ(second[kHeaderWords], 2100);
    EXPECT_EQ(second[kHeaderWords + 1], 1999);
    EXPECT_EQ(second[kHeaderWords + 2], 2048);
}

TEST_F(AcquisitionTest, FileModeWithoutANameAsksForOneAndAnEmptyAnswerEnds) {
    const RunResult result = Run(StationOptions::Random(), "key Enter\n", {"/I"});
    EXPECT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    EXPECT_NE(result.screen.find("Input data from file has been selected.\n"
                                 "Enter name of existing quake data file for input:\n"),
              std::string::npos)
        << result.Describe();
    EXPECT_NE(result.tones.find("440 Hz"), std::string::npos) << result.tones;
    EXPECT_FALSE(folder_.Exists("QUAKES/$QUAKES.BAT"));
}

// ---------------------------------------------------------------- machine settings

TEST_F(AcquisitionTest, BadRateSettingEndsTheProgramNamingIt) {
    for (const std::string rate : {"fast", "0", "max"}) {  // max: not with a virtual clock
        RunOptions run;
        run.environment["TALO_RATE"] = rate;
        const RunResult result = RunTalo(StationOptions::Random(), run, e2e::kDosLineEnd);
        EXPECT_EQ(result.status, kBadMachineSetting) << rate << "\n" << result.Describe();
        EXPECT_NE(result.errors.find("TALO_RATE"), std::string::npos) << result.Describe();
    }
}

TEST_F(AcquisitionTest, QuakesBatchFileIsCreatedEmpty) {
    folder_.Write("QUAKES/$QUAKES.BAT", "old contents");
    const RunResult result = Run(StationOptions::Random(), kQuitAfterTheFirstEvent);
    ASSERT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    EXPECT_TRUE(folder_.Exists("QUAKES/$QUAKES.BAT"));
    EXPECT_EQ(folder_.Read("QUAKES/$QUAKES.BAT"), "");
}

}  // namespace
