#pragma once
// The event file of a seismometer: its sample array stored as a memory image
// in the format of common/eventformat (EventFormat.h tells the bytes and the
// header words). Here the station fills the header from its settings and
// writes and reads the files through the machine.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "common/eventformat/EventFormat.h"
#include "talo/state/AcquisitionState.h"

namespace talo {
struct Talo;
}

namespace talo::eventfiles {

using eventformat::kFileFormatCodeWord;
using eventformat::kFirstDataWord;
using eventformat::kHeaderMarkWord;
using eventformat::kImageMark;
using eventformat::kImagePrefixBytes;
using eventformat::kLargestEventFileBytes;
using eventformat::kNewFormatFirstWord;
using eventformat::kOrientationCodeWord;
using eventformat::kRecordedEndWord;
using eventformat::kStationNameChars;
using eventformat::kStationNameFirstWord;

// Fills the header words of seismometer s's sample array from the settings
// and the acquisition state.
void FillEventHeader(Talo& talo, int seismometer);
// The same rule on the records alone: words 0-21, 25-39 and (new format) 40-46
// of `array` (grown to the full array size when smaller); the others untouched.
void FillEventHeader(const StationSettings& settings, const SeismometerSlot& slot,
                     const AcquisitionState& acquisition, int seismometer, SampleArray& array);

// The bytes of the event file of `words` (words 0 .. recordedEnd-1).
std::vector<std::uint8_t> EncodeEventFile(std::span<const std::int16_t> words, int recordedEnd);
// Loads the image into `array` from word 0, at most the array's size; words
// beyond a short file stay as they were.
void DecodeEventFile(std::span<const std::uint8_t> bytes, SampleArray& array);

// Writes the event file (never left half-written under its name). Raises
// platform::DosError on failure.
void WriteEventFile(Talo& talo, std::string_view path, const SampleArray& array, int recordedEnd);
// Reads an event file into `array`: the prefix and at most ImageLength bytes.
// Raises platform::DosError (53 when missing, 62 when shorter than the prefix,
// platform::NotAFileError for a folder, a named pipe or a device).
void ReadEventFile(Talo& talo, std::string_view path, SampleArray& array);

}  // namespace talo::eventfiles
