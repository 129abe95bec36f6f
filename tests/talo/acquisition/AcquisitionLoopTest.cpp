// The input set-up and the acquisition loop run in-process on a headless
// machine with a virtual clock: when events are recorded, what their files
// hold, the rate shown after an event, and the set-up's refusals.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AcquisitionFixture.h"
#include "EventFileWords.h"
#include "talo/acquisition/Acquisition.h"
#include "talo/acquisition/InputSetup.h"
#include "talo/display/Commands.h"
#include "talo/events/PointFeed.h"

namespace talo::acquisition {
namespace {

using talo_test::AcquisitionStation;

constexpr int kOrdinaryEnd = 0;
constexpr int kErrorEnd = 1;
constexpr int kSweepsPerEvent = kSampleArraySize - kHeaderWords;  // with half-buffers in front

std::vector<int> HeaderTime(const std::vector<std::int16_t>& words, int first) {
    return {words[static_cast<std::size_t>(first)], words[static_cast<std::size_t>(first) + 1],
            words[static_cast<std::size_t>(first) + 2]};
}

TEST(AcquisitionLoopTest, RandomModeRecordsItsFirstEventAtTheEndOfTheSecondHalf) {
    AcquisitionStation station(OperatingModeCode::kRandom);
    station.talo.settings.DisplayCompression = 3;
    station.talo.acquisition.eventBudget = 1;
    ASSERT_EQ(station.Run(), kOrdinaryEnd);

    // Half A, half B, then the recording to the last index: 25000 sweeps at
    // 100 per second.
    EXPECT_DOUBLE_EQ(station.talo.machine.GetClock().ElapsedSeconds(), 250.0);
    const std::vector<std::string> files = station.SavedFiles();
    ASSERT_EQ(files.size(), 1U);
    EXPECT_EQ(std::filesystem::file_size(files[0]), 50207U);
    const std::vector<std::int16_t> words = test_support::ReadEventFileWords(files[0]);
    ASSERT_EQ(words.size(), static_cast<std::size_t>(kSampleArraySize));
    EXPECT_EQ(words[12], kSampleArraySize);
    EXPECT_EQ(HeaderTime(words, 4), (std::vector<int>{14, 37, 0})) << "start of half A";
    EXPECT_EQ(HeaderTime(words, 8), (std::vector<int>{14, 41, 10})) << "end of the recording";
    // Word 100 is the very first point: one step from the null, where the walk starts.
    EXPECT_LE(std::abs(words[100] - 2048), 3);
    // The extremes cover the newer half and the recording: they are reset at
    // the start of every half-buffer.
    const auto newer = words.begin() + kHeaderWords + 100;
    EXPECT_EQ(words[14], *std::min_element(newer, words.end()));
    EXPECT_EQ(words[15], *std::max_element(newer, words.end()));
    EXPECT_NE(*std::min_element(newer, words.end()), *std::max_element(newer, words.end()));
}

// A replay stream of 7001 samples counting 0 to 7000, in an old-format file.
std::vector<std::int16_t> CountingImage() {
    std::vector<std::int16_t> image(kHeaderWords + 7001, 0);
    image[0] = kFileFormatOld;
    image[12] = static_cast<std::int16_t>(image.size());
    for (std::size_t i = kHeaderWords; i < image.size(); ++i) {
        image[i] = static_cast<std::int16_t>(i - kHeaderWords);
    }
    return image;
}

TEST(AcquisitionLoopTest, EventFilesHoldTheSweepsOfEverySeismometerInOrder) {
    for (const int count : {1, 3}) {
        AcquisitionStation station(OperatingModeCode::kFile, "type {folder}/replay.dat\n");
        station.UseSeismometers(count);
        station.talo.settings.SampleCountToSaveFile = 32767;  // no replay report
        station.WriteEventFile("replay.dat", CountingImage());
        station.talo.acquisition.eventBudget = 2;
        ASSERT_EQ(station.Run(), kOrdinaryEnd) << count << " seismometers";

        const std::vector<std::string> files = station.SavedFiles();
        ASSERT_EQ(files.size(), static_cast<std::size_t>(2 * count));
        for (int event = 0; event < 2; ++event) {
            for (int s = 0; s < count; ++s) {
                SCOPED_TRACE("event " + std::to_string(event) + ", seismometer " +
                             std::to_string(s) + " of " + std::to_string(count));
                const std::string& file = files[static_cast<std::size_t>(event * count + s)];
                EXPECT_EQ(std::filesystem::file_size(file), 50207U);
                const std::vector<std::int16_t> words = test_support::ReadEventFileWords(file);
                ASSERT_EQ(words.size(), static_cast<std::size_t>(kSampleArraySize));
                EXPECT_EQ(words[0], 3);
                EXPECT_EQ(words[12], kSampleArraySize);
                EXPECT_EQ(words[16], "ZNE"[s]);
                EXPECT_EQ(words[44], 1) << "FILE mode takes one sample per point";
                // One stream read in sweeps, seismometer 0 first, wrapping
                // after its last sample; the older half first, the newer half,
                // then the recorded points.
                const std::int64_t firstPoint = std::int64_t{event} * kSweepsPerEvent * count + s;
                int mismatches = 0;
                for (int j = 0; j < kSweepsPerEvent && mismatches < 5; ++j) {
                    const auto expected =
                        static_cast<std::int16_t>((firstPoint + std::int64_t{j} * count) % 7001);
                    if (words[static_cast<std::size_t>(kHeaderWords + j)] != expected) {
                        ADD_FAILURE() << "word " << kHeaderWords + j << " is "
                                      << words[static_cast<std::size_t>(kHeaderWords + j)]
                                      << ", expected " << expected;
                        ++mismatches;
                    }
                }
            }
        }
    }
}

TEST(AcquisitionLoopTest, APendingEventKeepsTheExtremesOfTheHalfThatTriggeredIt) {
    // A replay of one event's points, quiet (2048 to 2052) but for a swing
    // between 100 and 4000 in the first half-buffer (points 10 to 39): the
    // counts pass the threshold there, while no recording may start yet. The
    // event is recorded at the end of the second half, and its extremes are
    // still those of the swing, though the later points never leave 2048..2052.
    std::vector<std::int16_t> image(kSampleArraySize, 0);
    image[0] = kFileFormatOld;
    image[12] = static_cast<std::int16_t>(image.size());
    for (std::size_t i = kHeaderWords; i < image.size(); ++i) {
        const std::size_t point = i - kHeaderWords;
        image[i] = static_cast<std::int16_t>(2048 + point % 5);
        if (point >= 10 && point < 40) image[i] = point % 2 == 0 ? 100 : 4000;
    }
    // The replay report of the swing takes the x.
    AcquisitionStation station(OperatingModeCode::kFile, "type {folder}/replay.dat\nkey x\n");
    station.talo.settings.SampleCountToSaveFile = 10;
    station.WriteEventFile("replay.dat", image);
    station.talo.acquisition.eventBudget = 1;
    ASSERT_EQ(station.Run(), kOrdinaryEnd);

    const std::vector<std::string> files = station.SavedFiles();
    ASSERT_EQ(files.size(), 1U);
    const std::vector<std::int16_t> words = test_support::ReadEventFileWords(files[0]);
    ASSERT_EQ(words.size(), static_cast<std::size_t>(kSampleArraySize));
    EXPECT_EQ(std::vector<std::int16_t>(words.begin() + kHeaderWords, words.end()),
              std::vector<std::int16_t>(image.begin() + kHeaderWords, image.end()))
        << "the event holds the replay from its first point, without a wrap";
    EXPECT_EQ(words[14], 100) << "minimum of the triggering half";
    EXPECT_EQ(words[15], 4000) << "maximum of the triggering half";
}

TEST(AcquisitionLoopTest, TheCountTriggerRaisesThePendingEventOnceAtTheEndOfItsHalf) {
    // Quiet replay points but for a swing in the first half-buffer: pending
    // at its end, still pending at the end of the second half (which records).
    std::vector<std::int16_t> image(kSampleArraySize, 0);
    image[0] = kFileFormatOld;
    image[12] = static_cast<std::int16_t>(image.size());
    for (std::size_t i = kHeaderWords; i < image.size(); ++i) {
        const std::size_t point = i - kHeaderWords;
        image[i] = static_cast<std::int16_t>(point >= 10 && point < 40 && point % 2 == 0 ? 100
                                             : point >= 10 && point < 40                 ? 4000
                                                                                         : 2048);
    }
    AcquisitionStation station(OperatingModeCode::kFile, "type {folder}/replay.dat\nkey x\n");
    station.talo.settings.SampleCountToSaveFile = 10;
    station.WriteEventFile("replay.dat", image);
    station.talo.acquisition.eventBudget = 1;
    const auto subscription = station.talo.pointFeed.Subscribe(4);
    ASSERT_EQ(station.Run(), kOrdinaryEnd);
    std::vector<std::string> kinds;
    while (const auto taken = subscription->TakeEvent()) {
        if (taken->event.kind == events::StationEventKind::kEventPending) {
            kinds.push_back("pending " + taken->event.text);
        } else if (taken->event.kind == events::StationEventKind::kEventSaved) {
            kinds.push_back("saved");
        }
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"pending count", "saved"}));
}

TEST(AcquisitionLoopTest, RateShownAfterAnEventCountsOnlyTheNewCycle) {
    // The event ends at 250 s; half A after it ends at 251 s with its rate;
    // F10 then ends the program in half B.
    AcquisitionStation station(OperatingModeCode::kRandom, "wait 251.5\nkey F10\n");
    display::InstallKeyTraps(station.talo);
    ASSERT_EQ(station.Run(), kOrdinaryEnd);
    ASSERT_EQ(station.SavedFiles().size(), 1U);
    EXPECT_EQ(station.talo.acquisition.BufferIndicator, 'B');
    EXPECT_EQ(station.talo.machine.Screen().RowText(3), "Sampling Rate: 100.0 /sec");
}

TEST(InputSetupTest, AskedFileNameIsLoadedAndANewFormatFileBringsItsCalibration) {
    AcquisitionStation station(OperatingModeCode::kFile,
                               "type {folder}/missing.dat\ntype {folder}/replay.dat\n");
    std::vector<std::int16_t> image = CountingImage();
    image[0] = kFileFormatNew;
    image[41] = 500;
    image[42] = 10;
    image[43] = 7000;
    station.WriteEventFile("replay.dat", image);
    station.talo.settings.SampleCountToSaveFile = 32767;
    station.talo.settings.SamplesPerDataPoint = 9;
    station.talo.acquisition.eventBudget = 1;
    ASSERT_EQ(station.Run(), kOrdinaryEnd);

    const StationSettings& settings = station.talo.settings;
    EXPECT_EQ(settings.AdcValueAtZeroVolts, 500);
    EXPECT_EQ(settings.AdcValueAtMinVolts, 10);
    EXPECT_EQ(settings.AdcValueAtMaxVolts, 7000);
    EXPECT_EQ(settings.SamplesPerDataPoint, 1);
    EXPECT_EQ(station.talo.acquisition.inputFileName,
              station.folder.Path().string() + "/replay.dat");
    EXPECT_EQ(station.SavedFiles().size(), 1U);
    EXPECT_TRUE(std::filesystem::exists(station.folder.Path() / "$QUAKES.BAT"));
    EXPECT_EQ(std::filesystem::file_size(station.folder.Path() / "$QUAKES.BAT"), 0U);
}

TEST(InputSetupTest, EmptyAnswerToTheFileNameEndsTheProgram) {
    AcquisitionStation station(OperatingModeCode::kFile, "key Enter\n");
    EXPECT_EQ(station.Run(), kOrdinaryEnd);
    const platform::DisplayState& screen = station.talo.machine.Screen();
    EXPECT_NE(screen.Dump().find("Input data from file has been selected.\n"
                                 "Enter name of existing quake data file for input:\n"),
              std::string::npos)
        << screen.Dump();
    EXPECT_FALSE(std::filesystem::exists(station.folder.Path() / "$QUAKES.BAT"));
}

TEST(InputSetupTest, ConversionsFromTheCommandLineAreAWholeNumberOfAtLeastOne) {
    struct Case {
        std::string value;
        std::int16_t expected;
    };
    const Case cases[] = {{"3", 3}, {"2.5", 2}, {"3.5", 4},   {"0", 1},         {"-2", 1},
                          {"x", 1}, {"", 1},    {"&H10", 16}, {"99999", 32767}, {"0.4", 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(ConversionsFromCommandLine(c.value), c.expected) << "\"" << c.value << "\"";
    }
}

TEST(InputSetupTest, RefusesACalibrationWithoutRoomAroundTheNull) {
    struct Case {
        std::int16_t min, null, max;
        const char* message;  // nullptr: accepted
    };
    const Case cases[] = {
        {2048, 2048, 4095, "ADCMIN must be < ADCNULL"},
        {3000, 2048, 4095, "ADCMIN must be < ADCNULL"},
        {0, 2048, 2048, "ADCMAX must be > ADCNULL"},  // the save's peak would divide by 0
    };
    for (const Case& c : cases) {
        AcquisitionStation station(OperatingModeCode::kRandom);
        station.talo.settings.AdcValueAtMinVolts = c.min;
        station.talo.settings.AdcValueAtZeroVolts = c.null;
        station.talo.settings.AdcValueAtMaxVolts = c.max;
        platform::DisplayState& screen = station.talo.machine.Screen();
        screen.Locate(10, 1);
        screen.Print("left over from the start");
        EXPECT_EQ(station.Run(), kErrorEnd) << c.message;
        EXPECT_EQ(screen.Dump(), std::string(c.message) + "\n" + std::string(24, '\n'))
            << c.message;
        EXPECT_FALSE(std::filesystem::exists(station.folder.Path() / "$QUAKES.BAT"));
    }
}

TEST(InputSetupTest, NormalModeRefusesAConverterTypeThatIsNone) {
    AcquisitionStation station(OperatingModeCode::kNormal);
    station.talo.settings.AnalogToDigitalConverterType = 10;
    EXPECT_EQ(station.Run(), kErrorEnd);
    EXPECT_TRUE(station.talo.machine.Screen().Dump().find(
                    "10  is not a valid value for ADCTYPE - check options file") !=
                std::string::npos)
        << station.talo.machine.Screen().Dump();
}

}  // namespace
}  // namespace talo::acquisition
