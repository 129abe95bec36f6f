// The event file: its header words and its memory image, byte for byte.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StationFixture.h"
#include "platform/DosError.h"
#include "talo/eventfiles/EventFile.h"

namespace talo {
namespace {

using talo_test::Station;
using talo_test::TemporaryFolder;

// One word more than kSampleArraySize: 25101 words with indexes 0 to 25100. The last is a valid
// element, but a complete recording of 25100 words does not store it.
SampleArray FullArray() {
    return SampleArray(kSampleArraySize + 1, 0);
}

// A station state that sets every header source to a value of its own.
struct HeaderSources {
    StationSettings settings;
    SeismometerSlot slot;
    AcquisitionState acquisition;

    // The values differ from one another where they can, negative ones included, so a header word
    // filled from the wrong field shows up in the comparison.
    HeaderSources() {
        settings.FileFormatCode = kFileFormatNew;
        settings.StationName = "Varnholt";
        settings.AdcValueAtZeroVolts = 2048;
        settings.AdcValueAtMinVolts = 0;
        settings.AdcValueAtMaxVolts = 4095;
        settings.AnalogToDigitalConverterType = 7;
        settings.SamplesPerDataPoint = 4;
        settings.LatitudeDegrees = -35;
        settings.LatitudeThousandths = -250;
        settings.LongitudeDegrees = 149;
        settings.LongitudeThousandths = 1000;
        slot.Orientation = "Z";
        slot.MagCorrWhole = -1;
        slot.MagCorrTenThousandths = 7000;
        acquisition.cycleDate = {"03-27-1993", 1993, 3, 27};
        // The two halves start ten seconds apart, which makes it visible which half the header's
        // start time came from.
        acquisition.HalfStartTime[0] = {14, 37, 5, "14:37:05"};
        acquisition.HalfStartTime[1] = {14, 36, 55, "14:36:55"};
        acquisition.CurrentHalf = 0;  // the older half is 1
        acquisition.endTime = {14, 38, 12, "14:38:12"};
        acquisition.RecordedEnd = kSampleArraySize;
        // One entry per seismometer, so a fill with index 1 must pick 1500 and 2500 and not its
        // neighbours' values.
        acquisition.SeismometerMinimum = {100, 1500, 1600};
        acquisition.SeismometerMaximum = {4000, 2500, 2600};
    }
};

// `last` is included, hence the + 1: Words(array, 0, 21) gives 22 words.
std::vector<std::int16_t> Words(const SampleArray& array, int first, int last) {
    return {array.begin() + first, array.begin() + last + 1};
}

TEST(FillEventHeaderTest, WritesEveryHeaderWordFromSettingsAndAcquisition) {
    HeaderSources in;
    SampleArray array = FullArray();
    eventfiles::FillEventHeader(in.settings, in.slot, in.acquisition, 1, array);

    // Words 0 to 21 in file order. Characters are stored one to a word, so the orientation takes
    // word 16 alone.
    const std::vector<std::int16_t> expected = {
        3,     1993, 3,    27,  // format, date of the newest pass
        14,    36,   55,   0,   // start of the older half (half 1)
        14,    38,   12,   0,   // end of the recording
        25100, 2048,            // RecordedEnd, null
        1500,  2500,            // extremes of seismometer 1
        'Z',   -35,  -250, 149, 1000, -1};
    EXPECT_EQ(Words(array, 0, 21), expected);
    // The name fills words 25 to 39, one character each; the eight letters of Varnholt leave seven
    // words of blanks (32), not zeros.
    const std::vector<std::int16_t> name = {'V', 'a', 'r', 'n', 'h', 'o', 'l', 't',
                                            32,  32,  32,  32,  32,  32,  32};
    EXPECT_EQ(Words(array, 25, 39), name);
    // The words that belong to the new format: converter type, the values at zero, lowest and
    // highest volts, samples per point, and the two parts of the magnitude correction.
    EXPECT_EQ(Words(array, 40, 46), (std::vector<std::int16_t>{7, 2048, 0, 4095, 4, -1, 7000}));
    // Reserved words stay 0.
    EXPECT_EQ(Words(array, 22, 24), (std::vector<std::int16_t>(3, 0)));
    EXPECT_EQ(Words(array, 47, 99), (std::vector<std::int16_t>(53, 0)));
}

TEST(FillEventHeaderTest, StartTimeIsThatOfTheHalfNotBeingFilled) {
    HeaderSources in;
    // With half 1 being filled, the older data is in half 0, so the start becomes 14:37:05 instead
    // of the 14:36:55 above.
    in.acquisition.CurrentHalf = 1;
    SampleArray array = FullArray();
    eventfiles::FillEventHeader(in.settings, in.slot, in.acquisition, 0, array);
    EXPECT_EQ(Words(array, 4, 6), (std::vector<std::int16_t>{14, 37, 5}));
}

TEST(FillEventHeaderTest, OldFormatLeavesWords40To46AtZero) {
    HeaderSources in;
    // The array starts out as zeros and the old format must not touch words 40 to 46. Its format
    // word is 2, that of the new format 3.
    in.settings.FileFormatCode = kFileFormatOld;
    SampleArray array = FullArray();
    eventfiles::FillEventHeader(in.settings, in.slot, in.acquisition, 0, array);
    EXPECT_EQ(array[0], 2);
    EXPECT_EQ(Words(array, 40, 46), (std::vector<std::int16_t>(7, 0)));
}

TEST(FillEventHeaderTest, StationNameIsCutTo15AndAnEmptyOrientationStoresABlank) {
    HeaderSources in;
    // Twenty characters are offered. Without the cut the 16th, P, would land in word 40, over the
    // converter type.
    in.settings.StationName = "ABCDEFGHIJKLMNOPQRST";
    in.slot.Orientation.clear();
    SampleArray array = FullArray();
    eventfiles::FillEventHeader(in.settings, in.slot, in.acquisition, 0, array);
    EXPECT_EQ(array[25], 'A');
    EXPECT_EQ(array[39], 'O');  // the 15th character
    EXPECT_EQ(array[40], 7);    // the next word is the converter type again
    EXPECT_EQ(array[16], 32);
}

// This overload takes the slot, the extremes and the sample array from the station by one index,
// so index 2 must reach the three of them alike.
TEST(FillEventHeaderTest, TakesTheStationsRecordsForTheSeismometer) {
    Station station;
    Talo& talo = *station.talo;
    talo.slots[2].Orientation = "E";
    talo.slots[2].MagCorrWhole = 1;
    talo.slots[2].MagCorrTenThousandths = 2500;
    talo.acquisition.SeismometerMaximum[2] = 333;
    // The array gets its full size before the call, since the header is written into existing
    // elements.
    talo.acquisition.sampleArrays[2] = FullArray();
    eventfiles::FillEventHeader(talo, 2);
    const SampleArray& array = talo.acquisition.sampleArrays[2];
    EXPECT_EQ(array[15], 333);
    EXPECT_EQ(array[16], 'E');
    EXPECT_EQ(array[45], 1);
    EXPECT_EQ(array[46], 2500);
}

// The count of 4 decides what is stored, not the length of the vector: 99 is left out and the
// length field is 4 * 2 = 8. Each word goes low byte first, so 1993 = 0x07C9 becomes C9 07 and -1
// becomes FF FF.
TEST(EventImageTest, EncodesPrefixAndWordsLittleEndian) {
    const std::vector<std::int16_t> words = {3, 1993, -1, 0x1234, 99};
    const std::vector<std::uint8_t> expected = {
        0xFD, 0x00, 0x00, 0x00, 0x00,  // mark, segment, offset
        0x08, 0x00,                    // 8 data bytes
        0x03, 0x00, 0xC9, 0x07, 0xFF, 0xFF, 0x34, 0x12};
    EXPECT_EQ(eventfiles::EncodeEventFile(words, 4), expected);
}

TEST(EventImageTest, CompleteRecordingIs50207BytesEndingWithWord25099) {
    SampleArray array = FullArray();
    array[25099] = static_cast<std::int16_t>(0xBEEF);
    array[25100] = 77;  // never stored
    // 7 bytes of prefix and 2 * 25100 of data make 50207. The length 50200 is 0xC418, stored as 18
    // C4; it fits its 16-bit field as an unsigned number, though not as a signed one.
    const std::vector<std::uint8_t> bytes = eventfiles::EncodeEventFile(array, kSampleArraySize);
    ASSERT_EQ(bytes.size(), 50207U);
    EXPECT_EQ(bytes[5], 50200 & 0xFF);
    EXPECT_EQ(bytes[6], 50200 >> 8);
    EXPECT_EQ(bytes[50205], 0xEF);
    EXPECT_EQ(bytes[50206], 0xBE);
}

TEST(EventImageTest, DecodeLoadsFromWordZeroAndLeavesWordsBeyondAShortFile) {
    SampleArray array = FullArray();
    array[3] = 555;
    // ImageLength claims 8 bytes, the file holds 5 of them.
    const std::vector<std::uint8_t> bytes = {0xFD, 9, 9, 9, 9, 8, 0, 0x03, 0x00, 0x34, 0x12, 0x77};
    eventfiles::DecodeEventFile(bytes, array);
    EXPECT_EQ(array[0], 3);
    EXPECT_EQ(array[1], 0x1234);
    EXPECT_EQ(static_cast<std::uint16_t>(array[2]), 0x0077);  // only its low byte came
    EXPECT_EQ(array[3], 555);
}

TEST(EventImageTest, DecodeStopsAtTheEndOfTheArray) {
    // An image longer than the array (ImageLength 0xFFFF) loads 50202 bytes only.
    std::vector<std::uint8_t> bytes = {0xFD, 0, 0, 0, 0, 0xFF, 0xFF};
    bytes.resize(7 + 0xFFFF, 0x11);
    SampleArray array = FullArray();
    eventfiles::DecodeEventFile(bytes, array);
    EXPECT_EQ(array.size(), static_cast<std::size_t>(kSampleArraySize) + 1);
    // The very last element is filled too: the limit is the array's size, not the 25100 words of a
    // recording.
    EXPECT_EQ(array[kSampleArraySize], 0x1111);
}

TEST(EventFileTest, WriteThenReadGivesTheSameWords) {
    TemporaryFolder folder;
    Station station;
    Talo& talo = *station.talo;
    SampleArray written = FullArray();
    // Neighbouring words differ, so a shift by one would show. The first 1000 run from -30000 to
    // -23007; further on the product passes the 16-bit range and the cast wraps it.
    for (int i = 0; i <= kSampleArraySize; ++i)
        written[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(i * 7 - 30000);
    const std::string path = (folder.Path() / "93086AZ.ABC").string();
    eventfiles::WriteEventFile(talo, path, written, 1000);
    // 1000 words give 2 * 1000 + 7 bytes: the rest of the array is not written.
    EXPECT_EQ(std::filesystem::file_size(path), 2007U);

    SampleArray read = FullArray();
    eventfiles::ReadEventFile(talo, path, read);
    EXPECT_EQ(Words(read, 0, 999), Words(written, 0, 999));
    // The written array holds -23000 at this index, so the 0 shows that reading stopped after the
    // 1000 stored words.
    EXPECT_EQ(read[1000], 0);
}

TEST(EventFileTest, AFileShorterThanThePrefixIsAReadError) {
    TemporaryFolder folder;
    Station station;
    const std::string path = (folder.Path() / "SHORT.ABC").string();
    folder.Write("SHORT.ABC", "\xFD\x00");
    SampleArray array = FullArray();
    // The length field is in the last two of the prefix's seven bytes. A file that ends before
    // them cannot say how much to load, and must raise "input past end" rather than leave the
    // array silently unchanged.
    try {
        eventfiles::ReadEventFile(*station.talo, path, array);
        ADD_FAILURE() << "a 2-byte file must not load";
    } catch (const platform::DosError& error) {
        EXPECT_EQ(error.Number(), platform::dos_error::kInputPastEnd);
    }
}

TEST(EventFileTest, FailedWriteLeavesNoFileBehind) {
    TemporaryFolder folder;
    Station station;
    Talo& talo = *station.talo;
    station.machine->GetFiles().SetFaultHook(
        [](platform::FileOperation operation, const std::filesystem::path&) -> std::optional<int> {
            // Writes alone are made to fail; other file operations go on as usual, so the clean-up
            // after the failure can do its work.
            if (operation == platform::FileOperation::kWrite) return platform::dos_error::kDiskFull;
            return std::nullopt;
        });
    const std::string path = (folder.Path() / "93086AZ.ABC").string();
    try {
        eventfiles::WriteEventFile(talo, path, FullArray(), kSampleArraySize);
        FAIL() << "the injected fault must reach the caller";
    } catch (const platform::DosError& error) {
        EXPECT_EQ(error.Number(), platform::dos_error::kDiskFull);
    }
    // The folder was empty at the start, so checking the whole folder finds a leftover under any
    // name.
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path())) << "no event file and no temporary file";
}

TEST(EventFileTest, ReadingAMissingFileRaisesFileNotFound) {
    TemporaryFolder folder;
    Station station;
    SampleArray array = FullArray();
    try {
        // The folder exists but the file does not, so the error is 53 for the file and not 76 for
        // the path.
        eventfiles::ReadEventFile(*station.talo, (folder.Path() / "NONE.ABC").string(), array);
        FAIL() << "a missing file must raise 53";
    } catch (const platform::DosError& error) {
        EXPECT_EQ(error.Number(), platform::dos_error::kFileNotFound);
    }
}

}  // namespace
}  // namespace talo
