#include "talo/eventfiles/EventFile.h"

#include <algorithm>

#include "platform/DosError.h"
#include "talo/Talo.h"

namespace talo::eventfiles {

namespace {

constexpr std::int16_t kHeaderMark = -1;
constexpr std::int16_t kBlankCode = 32;

void PutWord(std::vector<std::uint8_t>& bytes, std::uint16_t word) {
    bytes.push_back(static_cast<std::uint8_t>(word & 0xFFU));
    bytes.push_back(static_cast<std::uint8_t>(word >> 8U));
}

std::int16_t CharacterCode(char character) {
    return static_cast<std::int16_t>(static_cast<unsigned char>(character));
}

}  // namespace

void FillEventHeader(const StationSettings& settings, const SeismometerSlot& slot,
                     const AcquisitionState& acquisition, int seismometer, SampleArray& array) {
    if (array.size() < static_cast<std::size_t>(kSampleArraySize) + 1) {
        array.resize(static_cast<std::size_t>(kSampleArraySize) + 1, 0);
    }
    auto word = [&array](int index) -> std::int16_t& {
        return array[static_cast<std::size_t>(index)];
    };
    auto narrow = [](int value) { return static_cast<std::int16_t>(value); };
    const auto s = static_cast<std::size_t>(seismometer);

    word(0) = settings.FileFormatCode;
    word(1) = narrow(acquisition.cycleDate.year);
    word(2) = narrow(acquisition.cycleDate.month);
    word(3) = narrow(acquisition.cycleDate.day);
    // The point at word 100 is the first of the older half.
    const TimeOfDay& start =
        acquisition.HalfStartTime[static_cast<std::size_t>(1 - acquisition.CurrentHalf)];
    word(4) = narrow(start.hour);
    word(5) = narrow(start.minute);
    word(6) = narrow(start.second);
    word(7) = 0;
    word(8) = narrow(acquisition.endTime.hour);
    word(9) = narrow(acquisition.endTime.minute);
    word(10) = narrow(acquisition.endTime.second);
    word(11) = 0;
    word(kRecordedEndWord) = narrow(acquisition.RecordedEnd);
    word(13) = settings.AdcValueAtZeroVolts;
    word(14) = acquisition.SeismometerMinimum[s];
    word(15) = acquisition.SeismometerMaximum[s];
    // An empty orientation has no first character; a blank keeps the save going.
    word(kOrientationCodeWord) =
        slot.Orientation.empty() ? kBlankCode : CharacterCode(slot.Orientation.front());
    word(17) = settings.LatitudeDegrees;
    word(18) = settings.LatitudeThousandths;
    word(19) = settings.LongitudeDegrees;
    word(20) = settings.LongitudeThousandths;
    word(kHeaderMarkWord) = kHeaderMark;
    for (int i = 0; i < kStationNameChars; ++i) {
        const auto at = static_cast<std::size_t>(i);
        word(kStationNameFirstWord + i) =
            at < settings.StationName.size() ? CharacterCode(settings.StationName[at]) : kBlankCode;
    }
    if (settings.FileFormatCode == kFileFormatNew) {
        word(40) = settings.AnalogToDigitalConverterType;
        word(41) = settings.AdcValueAtZeroVolts;
        word(42) = settings.AdcValueAtMinVolts;
        word(43) = settings.AdcValueAtMaxVolts;
        word(44) = settings.SamplesPerDataPoint;
        word(45) = slot.MagCorrWhole;
        word(46) = slot.MagCorrTenThousandths;
    }
}

void FillEventHeader(Talo& talo, int seismometer) {
    const auto s = static_cast<std::size_t>(seismometer);
    FillEventHeader(talo.settings, talo.slots[s], talo.acquisition, seismometer,
                    talo.acquisition.sampleArrays[s]);
}

std::vector<std::uint8_t> EncodeEventFile(std::span<const std::int16_t> words, int recordedEnd) {
    const auto wordCount = std::clamp<std::size_t>(
        static_cast<std::size_t>(std::max(recordedEnd, 0)), 0, words.size());
    std::vector<std::uint8_t> bytes;
    bytes.reserve(kImagePrefixBytes + 2 * wordCount);
    bytes.push_back(kImageMark);
    PutWord(bytes, 0);  // ImageSegment: no segmented address on this machine
    PutWord(bytes, 0);  // ImageOffset
    PutWord(bytes, static_cast<std::uint16_t>(2 * wordCount));
    for (std::size_t i = 0; i < wordCount; ++i)
        PutWord(bytes, static_cast<std::uint16_t>(words[i]));
    return bytes;
}

void DecodeEventFile(std::span<const std::uint8_t> bytes, SampleArray& array) {
    if (bytes.size() < static_cast<std::size_t>(kImagePrefixBytes)) return;
    const std::size_t imageLength = bytes[5] | (static_cast<std::size_t>(bytes[6]) << 8U);
    // Loaded as a memory image: byte by byte from word 0, never past the array,
    // never past the end of the file.
    const std::size_t count =
        std::min({imageLength, bytes.size() - kImagePrefixBytes, 2 * array.size()});
    for (std::size_t b = 0; b < count; ++b) {
        auto word = static_cast<std::uint16_t>(array[b / 2]);
        const std::uint8_t value = bytes[kImagePrefixBytes + b];
        word = b % 2 == 0 ? static_cast<std::uint16_t>((word & 0xFF00U) | value)
                          : static_cast<std::uint16_t>((word & 0x00FFU) | (value << 8U));
        array[b / 2] = static_cast<std::int16_t>(word);
    }
}

void WriteEventFile(Talo& talo, std::string_view path, const SampleArray& array, int recordedEnd) {
    // Written beside its name and renamed into place: a failed write never
    // leaves a partial event file under the event's name.
    talo.machine.GetFiles().WriteWholeAtomic(path, EncodeEventFile(array, recordedEnd));
}

void ReadEventFile(Talo& talo, std::string_view path, SampleArray& array) {
    // Only what the format can hold: the prefix and the longest image its
    // 16-bit ImageLength can give; the rest of a longer file is never read.
    const std::vector<std::uint8_t> bytes =
        talo.machine.GetFiles().ReadAtMost(path, kLargestEventFileBytes);
    // A file too short for the 7-byte prefix is no event file: reading the
    // prefix runs past its end.
    if (bytes.size() < static_cast<std::size_t>(kImagePrefixBytes)) {
        throw platform::DosError(
            platform::dos_error::kInputPastEnd,
            "Input past end of file: " + std::string(path) + " is too short for an event file");
    }
    DecodeEventFile(bytes, array);
}

}  // namespace talo::eventfiles
