#include "talo/eventfiles/EventFile.h"

#include <algorithm>

#include "platform/DosError.h"
#include "talo/state/Talo.h"

namespace talo::eventfiles {

namespace {

constexpr std::int16_t kBlankCode = 32;

std::int16_t CharacterCode(char character) {
    return static_cast<std::int16_t>(static_cast<unsigned char>(character));
}

}  // namespace

void FillEventHeader(const StationSettings& settings, const SeismometerSlot& slot,
                     const AcquisitionState& acquisition, int seismometer, SampleArray& array) {
    if (array.size() < static_cast<std::size_t>(kSampleArraySize) + 1) {
        array.resize(static_cast<std::size_t>(kSampleArraySize) + 1, 0);
    }
    auto narrow = [](int value) { return static_cast<std::int16_t>(value); };
    const auto s = static_cast<std::size_t>(seismometer);

    eventformat::EventHeader header;
    header.FileFormatCode = settings.FileFormatCode;
    header.Year = narrow(acquisition.cycleDate.year);
    header.Month = narrow(acquisition.cycleDate.month);
    header.Day = narrow(acquisition.cycleDate.day);
    // The point at word 100 is the first of the older half.
    const TimeOfDay& start =
        acquisition.HalfStartTime[static_cast<std::size_t>(1 - acquisition.CurrentHalf)];
    header.StartHour = narrow(start.hour);
    header.StartMinute = narrow(start.minute);
    header.StartSecond = narrow(start.second);
    header.EndHour = narrow(acquisition.endTime.hour);
    header.EndMinute = narrow(acquisition.endTime.minute);
    header.EndSecond = narrow(acquisition.endTime.second);
    header.RecordedEnd = narrow(acquisition.RecordedEnd);
    header.AdcValueAtZeroVolts = settings.AdcValueAtZeroVolts;
    header.SeismometerMinimum = acquisition.SeismometerMinimum[s];
    header.SeismometerMaximum = acquisition.SeismometerMaximum[s];
    // An empty orientation has no first character; a blank keeps the save going.
    header.OrientationCode =
        slot.Orientation.empty() ? kBlankCode : CharacterCode(slot.Orientation.front());
    header.LatitudeDegrees = settings.LatitudeDegrees;
    header.LatitudeThousandths = settings.LatitudeThousandths;
    header.LongitudeDegrees = settings.LongitudeDegrees;
    header.LongitudeThousandths = settings.LongitudeThousandths;
    header.StationName = settings.StationName.substr(0, kStationNameChars);
    header.AnalogToDigitalConverterType = settings.AnalogToDigitalConverterType;
    header.AdcValueAtZeroVoltsAgain = settings.AdcValueAtZeroVolts;
    header.AdcValueAtMinVolts = settings.AdcValueAtMinVolts;
    header.AdcValueAtMaxVolts = settings.AdcValueAtMaxVolts;
    header.SamplesPerDataPoint = settings.SamplesPerDataPoint;
    header.MagCorrWhole = slot.MagCorrWhole;
    header.MagCorrTenThousandths = slot.MagCorrTenThousandths;
    eventformat::WriteHeader(header, array);
}

void FillEventHeader(Talo& talo, int seismometer) {
    const auto s = static_cast<std::size_t>(seismometer);
    FillEventHeader(talo.settings, talo.slots[s], talo.acquisition, seismometer,
                    talo.acquisition.sampleArrays[s]);
}

std::vector<std::uint8_t> EncodeEventFile(std::span<const std::int16_t> words, int recordedEnd) {
    return eventformat::EncodeEventFile(words, recordedEnd);
}

void DecodeEventFile(std::span<const std::uint8_t> bytes, SampleArray& array) {
    eventformat::LoadImage(bytes, array);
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
