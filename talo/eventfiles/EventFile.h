#pragma once
// The event file: a seismometer's sample array stored as a memory image.
//
//   offset  size  field
//   0       1     ImageMark     0xFD
//   1       2     ImageSegment  0 (no segmented address here; readers ignore it)
//   3       2     ImageOffset   0
//   5       2     ImageLength   2 x RecordedEnd, unsigned
//   7       ...   words 0 .. RecordedEnd-1 of the array, little-endian
//
// Header words (signed 16-bit): 0 FileFormatCode, 1-3 year month day of the
// newest pass, 4-6 start time (older half), 7 0, 8-10 end time, 11 0,
// 12 RecordedEnd, 13 AdcValueAtZeroVolts, 14 SeismometerMinimum,
// 15 SeismometerMaximum, 16 OrientationCode, 17-20 latitude and longitude,
// 21 HeaderMark -1, 25-39 StationName padded to 15, 40-46 (new format only),
// all others 0.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "talo/acquisition/AcquisitionState.h"

namespace talo {
struct Talo;
}

namespace talo::eventfiles {

inline constexpr std::uint8_t kImageMark = 0xFD;
inline constexpr int kImagePrefixBytes = 7;
// The prefix and the longest image an ImageLength word can announce.
inline constexpr std::size_t kLargestEventFileBytes = kImagePrefixBytes + 0xFFFF;

// Header word positions.
inline constexpr int kFileFormatCodeWord = 0;
inline constexpr int kRecordedEndWord = 12;
inline constexpr int kOrientationCodeWord = 16;
inline constexpr int kHeaderMarkWord = 21;
inline constexpr int kStationNameFirstWord = 25;
inline constexpr int kStationNameChars = 15;
inline constexpr int kNewFormatFirstWord = 40;  // words 40 to 46, new format only
inline constexpr int kFirstDataWord = 100;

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
