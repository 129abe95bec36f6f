#pragma once
// The event file of the station: a seismometer's sample array stored as a
// memory image, and its header.
//
//   offset  size  field
//   0       1     ImageMark     0xFD
//   1       2     ImageSegment  0 (no segmented address here; readers ignore it)
//   3       2     ImageOffset   0
//   5       2     ImageLength   2 x RecordedEnd, unsigned
//   7       ...   words 0 .. RecordedEnd-1 of the array, little-endian
//
// Words 0 to 99 are the header (kHeaderFields names each word); the recorded
// points follow from word 100: the older half-buffer first, up to RecordedEnd.
// A recording that talofile import brought in has no half-buffers and no
// trigger; word 47 says so (ImportedRecording), where the station writes 0.
// This library depends on nothing of the station, so that companion programs
// read and write event files with the station's own rules.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace eventformat {

inline constexpr std::uint8_t kImageMark = 0xFD;
inline constexpr int kImagePrefixBytes = 7;
// The prefix and the longest image an ImageLength word can announce.
inline constexpr std::size_t kLargestEventFileBytes = kImagePrefixBytes + 0xFFFF;
inline constexpr int kHeaderWords = 100;
inline constexpr int kFirstDataWord = 100;

// Header word positions.
inline constexpr int kFileFormatCodeWord = 0;
inline constexpr int kRecordedEndWord = 12;
inline constexpr int kOrientationCodeWord = 16;
inline constexpr int kHeaderMarkWord = 21;
inline constexpr int kStationNameFirstWord = 25;
inline constexpr int kStationNameChars = 15;
inline constexpr int kNewFormatFirstWord = 40;  // words 40 to 47, new format only
inline constexpr int kNewFormatLastWord = 47;

inline constexpr std::int16_t kHeaderMark = -1;
inline constexpr std::int16_t kFileFormatOld = 2;
inline constexpr std::int16_t kFileFormatNew = 3;
// ImportedRecording of a file made by talofile import.
inline constexpr std::int16_t kImportedRecording = 1;

// The header as values. A reader fills it from the words as they are (no
// checks); a writer takes it as the source of words 0 to 21, 25 to 39 and, in
// the new format, 40 to 47.
struct EventHeader {
    std::int16_t FileFormatCode = kFileFormatNew;
    std::int16_t Year = 0, Month = 0, Day = 0;                     // of the newest pass
    std::int16_t StartHour = 0, StartMinute = 0, StartSecond = 0;  // the first point (word 100)
    std::int16_t EndHour = 0, EndMinute = 0, EndSecond = 0;        // the end of the recording
    std::int16_t RecordedEnd = 0;          // words of the image: 100 + the recorded points
    std::int16_t AdcValueAtZeroVolts = 0;  // the null
    std::int16_t SeismometerMinimum = 0;
    std::int16_t SeismometerMaximum = 0;
    std::int16_t OrientationCode = ' ';  // character code of the orientation's first letter
    std::int16_t LatitudeDegrees = 0, LatitudeThousandths = 0;    // both with the sign
    std::int16_t LongitudeDegrees = 0, LongitudeThousandths = 0;  // of the value
    std::int16_t HeaderMark = kHeaderMark;
    std::string StationName;  // at most 15 characters
    // New format only.
    std::int16_t AnalogToDigitalConverterType = 0;
    std::int16_t AdcValueAtZeroVoltsAgain = 0;  // the null once more
    std::int16_t AdcValueAtMinVolts = 0;
    std::int16_t AdcValueAtMaxVolts = 0;
    std::int16_t SamplesPerDataPoint = 0;
    std::int16_t MagCorrWhole = 0;           // floor of the magnitude correction
    std::int16_t MagCorrTenThousandths = 0;  // its fraction, 0 to 10000
    std::int16_t ImportedRecording = 0;      // kImportedRecording, or 0 for the station's own

    bool NewFormat() const { return FileFormatCode == kFileFormatNew; }
    // True iff talofile import made the file: it has no pre-event half-buffers and no trigger.
    bool Imported() const { return NewFormat() && ImportedRecording == kImportedRecording; }
    double Latitude() const { return LatitudeDegrees + LatitudeThousandths / 1000.0; }
    double Longitude() const { return LongitudeDegrees + LongitudeThousandths / 1000.0; }
    double MagnitudeCorrection() const { return MagCorrWhole + MagCorrTenThousandths / 10000.0; }
    // The recorded points: RecordedEnd - 100, never below 0.
    int PointCount() const {
        return RecordedEnd > kFirstDataWord ? RecordedEnd - kFirstDataWord : 0;
    }
};

// How a header field's words are read.
enum class FieldKind : std::uint8_t {
    kNumber,     // one signed 16-bit word
    kCharacter,  // one word holding a character code
    kText,       // one character code per word, blank-padded
};

// One field of the header: its name, first word and word count, its kind
// and unit, what it holds, whether only the new format writes it, and where
// EventHeader keeps it (null for the text field, the station name).
struct HeaderField {
    std::string_view name;
    int firstWord;
    int words;
    FieldKind kind;
    std::string_view unit;
    std::string_view meaning;
    bool newFormatOnly;
    std::int16_t EventHeader::*value;
};

// Every field of the header, in word order: the one table of the format.
// The words it does not name are 0 (7, 11, 22 to 24, 48 to 99).
extern const std::array<HeaderField, 29> kHeaderFields;
// The field's name, told once among the fields: word 41, the null again,
// is AdcValueAtZeroVoltsAgain, as EventHeader calls it.
std::string_view UniqueName(const HeaderField& field);

// The header of `words` (words beyond a short span read as 0).
EventHeader ReadHeader(std::span<const std::int16_t> words);
// Writes words 0 to 21, 25 to 39 and (new format) 40 to 47 of `words`, which
// must have room for 100; the other words are left as they are.
void WriteHeader(const EventHeader& header, std::span<std::int16_t> words);

// The bytes of the event file of `words` (words 0 .. recordedEnd-1).
std::vector<std::uint8_t> EncodeEventFile(std::span<const std::int16_t> words, int recordedEnd);
// The bytes of the event file of `header` and the recorded `points` (at most
// the 16-bit image's worth): RecordedEnd is 100 + the points, the words
// between the fields 0.
std::vector<std::uint8_t> EncodeEvent(EventHeader header, std::span<const std::int16_t> points);

// Loads the image into `words` from word 0 as the station replays it: byte by
// byte, at most ImageLength bytes, never past the end of `bytes` or of
// `words`; words beyond a short file stay as they were. Nothing happens when
// `bytes` is shorter than the prefix.
void LoadImage(std::span<const std::uint8_t> bytes, std::span<std::int16_t> words);

// An event file as read: its prefix, its words, and how they stand.
struct EventImage {
    std::uint8_t mark = 0;            // byte 0, kImageMark in an event file
    std::uint16_t imageLength = 0;    // bytes 5 and 6
    std::size_t fileBytes = 0;        // the size of what was read
    std::vector<std::int16_t> words;  // the words the image holds (a half word at the end dropped)
    EventHeader header;               // from words 0 to 99

    // The recorded points, words 100 to RecordedEnd-1 (as far as the image has them).
    std::span<const std::int16_t> Points() const;
};

// What is wrong with an event file, one problem per entry; empty when sound.
// A file is sound when it has the image mark, a header mark of -1, a
// RecordedEnd from 100 on, an ImageLength of 2 x RecordedEnd, and the bytes
// that ImageLength announces.
std::vector<std::string> Problems(const EventImage& image);

// Decodes the bytes of an event file; nothing when they are shorter than the prefix.
std::optional<EventImage> DecodeEventImage(std::span<const std::uint8_t> bytes);

// The first bytes of an event file whose whole size is `fileBytes`, for a
// reader that reads only its prefix and header: `head` is the file's first
// kHeadBytes bytes (all of them, for a shorter file). Problems and HeldPoints
// of the result are those of the whole file; its words end with `head`.
inline constexpr std::size_t kHeadBytes = kImagePrefixBytes + 2 * kHeaderWords;
std::optional<EventImage> DecodeEventHead(std::span<const std::uint8_t> head,
                                          std::uintmax_t fileBytes);

// The recorded points the whole file holds: Points() of it read whole.
std::size_t HeldPoints(const EventImage& image);

}  // namespace eventformat
