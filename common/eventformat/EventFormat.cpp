/*
 * Converts event files between bytes, 16-bit words and header values, and reports what is wrong
 * with one. Reading goes from DecodeEventHead or DecodeEventImage through LoadImage, which fills
 * the words, to ReadHeader, which draws the values from them; Problems, HeldPoints and Points then
 * work on the resulting image. Writing runs the other way, from EncodeEvent through WriteHeader to
 * EncodeEventFile. ReadHeader and WriteHeader walk the same table, kHeaderFields, so a field's
 * place is set once for both. Decoding does not judge: a file with a wrong mark still gives an
 * image, and Problems tells of it.
 */
#include "common/eventformat/EventFormat.h"

#include <algorithm>

namespace eventformat {

namespace {

constexpr std::int16_t kBlankCode = 32;

// Low byte first whatever the machine's own byte order: 0x0102 is stored as 02 01.
void PutWord(std::vector<std::uint8_t>& bytes, std::uint16_t word) {
    bytes.push_back(static_cast<std::uint8_t>(word & 0xFFU));
    bytes.push_back(static_cast<std::uint8_t>(word >> 8U));
}

using H = EventHeader;
using enum FieldKind;

}  // namespace

// A row added here is read and written with no further code, but the array's size must grow with
// it. A null member pointer sends a row to StationName in both directions, so only one row can
// have it. AdcValueAtZeroVolts is there twice, for words 13 and 41, with different members behind
// it; UniqueName tells them apart.
const std::array<HeaderField, 29> kHeaderFields = {{
    {"FileFormatCode", 0, 1, kNumber, "", "3 new format, 2 old format", false, &H::FileFormatCode},
    {"Year", 1, 1, kNumber, "year", "of the newest pass", false, &H::Year},
    {"Month", 2, 1, kNumber, "month", "1 to 12", false, &H::Month},
    {"Day", 3, 1, kNumber, "day", "1 to 31", false, &H::Day},
    {"StartHour", 4, 1, kNumber, "h", "the first point (word 100)", false, &H::StartHour},
    {"StartMinute", 5, 1, kNumber, "min", "", false, &H::StartMinute},
    {"StartSecond", 6, 1, kNumber, "s", "", false, &H::StartSecond},
    {"EndHour", 8, 1, kNumber, "h", "the end of the recording", false, &H::EndHour},
    {"EndMinute", 9, 1, kNumber, "min", "", false, &H::EndMinute},
    {"EndSecond", 10, 1, kNumber, "s", "", false, &H::EndSecond},
    {"RecordedEnd", 12, 1, kNumber, "words", "header included: 100 + the points", false,
     &H::RecordedEnd},
    {"AdcValueAtZeroVolts", 13, 1, kNumber, "counts", "the null", false, &H::AdcValueAtZeroVolts},
    {"SeismometerMinimum", 14, 1, kNumber, "counts", "smallest point", false,
     &H::SeismometerMinimum},
    {"SeismometerMaximum", 15, 1, kNumber, "counts", "largest point", false,
     &H::SeismometerMaximum},
    {"OrientationCode", 16, 1, kCharacter, "", "first letter of the orientation", false,
     &H::OrientationCode},
    {"LatitudeDegrees", 17, 1, kNumber, "degree", "signed, north positive", false,
     &H::LatitudeDegrees},
    {"LatitudeThousandths", 18, 1, kNumber, "0.001 degree", "signed as the degrees", false,
     &H::LatitudeThousandths},
    {"LongitudeDegrees", 19, 1, kNumber, "degree", "signed, east positive", false,
     &H::LongitudeDegrees},
    {"LongitudeThousandths", 20, 1, kNumber, "0.001 degree", "signed as the degrees", false,
     &H::LongitudeThousandths},
    {"HeaderMark", 21, 1, kNumber, "", "-1", false, &H::HeaderMark},
    {"StationNameChars", 25, kStationNameChars, kText, "", "the station name, blank-padded", false,
     nullptr},
    {"AnalogToDigitalConverterType", 40, 1, kNumber, "", "converter type", true,
     &H::AnalogToDigitalConverterType},
    {"AdcValueAtZeroVolts", 41, 1, kNumber, "counts", "the null again", true,
     &H::AdcValueAtZeroVoltsAgain},
    {"AdcValueAtMinVolts", 42, 1, kNumber, "counts", "converter value at minimum volts", true,
     &H::AdcValueAtMinVolts},
    {"AdcValueAtMaxVolts", 43, 1, kNumber, "counts", "converter value at maximum volts", true,
     &H::AdcValueAtMaxVolts},
    {"SamplesPerDataPoint", 44, 1, kNumber, "conversions", "averaged per point", true,
     &H::SamplesPerDataPoint},
    {"MagCorrWhole", 45, 1, kNumber, "magnitude", "floor of the magnitude correction", true,
     &H::MagCorrWhole},
    {"MagCorrTenThousandths", 46, 1, kNumber, "0.0001 magnitude", "its fraction, 0 to 10000", true,
     &H::MagCorrTenThousandths},
    {"ImportedRecording", 47, 1, kNumber, "",
     "1: made by talofile import, with no trigger; 0: the station's", true, &H::ImportedRecording},
}};

std::string_view UniqueName(const HeaderField& field) {
    // Compares the member and not the name, since the rows of words 13 and 41 share theirs.
    return field.value == &EventHeader::AdcValueAtZeroVoltsAgain ? "AdcValueAtZeroVoltsAgain"
                                                                 : field.name;
}

// Fills the fields of words 40 to 47 whatever the format code is, so a caller must ask NewFormat()
// before relying on them.
EventHeader ReadHeader(std::span<const std::int16_t> words) {
    // A missing word gives 0 and replaces the member's default: with no words at all, HeaderMark
    // becomes 0 and not -1, which is why Problems looks at the word count before it judges the
    // mark.
    auto word = [&](int index) {
        return static_cast<std::size_t>(index) < words.size()
                   ? words[static_cast<std::size_t>(index)]
                   : std::int16_t{0};
    };
    EventHeader header;
    for (const HeaderField& field : kHeaderFields) {
        if (field.value != nullptr) {
            header.*field.value = word(field.firstWord);
            continue;
        }
        header.StationName.clear();
        for (int i = 0; i < field.words; ++i) {
            header.StationName += static_cast<char>(word(field.firstWord + i) & 0xFF);
        }
        // Drops the padding but keeps blanks inside the name. For a name of blanks alone,
        // find_last_not_of gives npos, and adding 1 wraps it to 0, so everything is erased.
        header.StationName.erase(header.StationName.find_last_not_of(' ') + 1);
    }
    return header;
}

void WriteHeader(const EventHeader& header, std::span<std::int16_t> words) {
    for (const HeaderField& field : kHeaderFields) {
        // In the old format, words 40 to 47 keep what the caller had in them.
        if (field.newFormatOnly && !header.NewFormat()) continue;
        if (field.value != nullptr) {
            words[static_cast<std::size_t>(field.firstWord)] = header.*field.value;
            continue;
        }
        for (int i = 0; i < field.words; ++i) {
            const auto at = static_cast<std::size_t>(i);
            // A name longer than the field is cut at 15 characters and a shorter one filled with
            // blanks. The cast through unsigned char keeps a character above 127 from turning into
            // a negative word.
            words[static_cast<std::size_t>(field.firstWord + i)] =
                at < header.StationName.size()
                    ? static_cast<std::int16_t>(static_cast<unsigned char>(header.StationName[at]))
                    : kBlankCode;
        }
    }
    // The words between the fields (7 and 11) are 0 as the station writes them.
    words[7] = 0;
    words[11] = 0;
}

std::vector<std::uint8_t> EncodeEventFile(std::span<const std::int16_t> words, int recordedEnd) {
    // A negative recordedEnd gives no words, and one beyond the span gives the words there are.
    const auto wordCount = std::clamp<std::size_t>(
        static_cast<std::size_t>(std::max(recordedEnd, 0)), 0, words.size());
    std::vector<std::uint8_t> bytes;
    bytes.reserve(kImagePrefixBytes + 2 * wordCount);
    bytes.push_back(kImageMark);
    PutWord(bytes, 0);  // ImageSegment: no segmented address on this machine
    PutWord(bytes, 0);  // ImageOffset
    // The length must fit 16 bits, so no more than 32767 words can be announced; EncodeEvent keeps
    // to that. 600 words are announced as 1200 bytes.
    PutWord(bytes, static_cast<std::uint16_t>(2 * wordCount));
    for (std::size_t i = 0; i < wordCount; ++i) {
        PutWord(bytes, static_cast<std::uint16_t>(words[i]));
    }
    return bytes;
}

// The header is taken by value because its RecordedEnd is replaced: the number of points decides
// it, not the caller.
std::vector<std::uint8_t> EncodeEvent(EventHeader header, std::span<const std::int16_t> points) {
    constexpr std::size_t kMostWords = 0x7FFF;  // RecordedEnd is a signed word
    // Leaves room for 32767 - 100 = 32667 points; points beyond these are dropped without an
    // error.
    const std::size_t count =
        std::min(points.size(), kMostWords - static_cast<std::size_t>(kFirstDataWord));
    // Starting from zeros gives the words no field names their 0, and the length of at least 100
    // meets what WriteHeader needs.
    std::vector<std::int16_t> words(static_cast<std::size_t>(kFirstDataWord) + count, 0);
    // Must be set before WriteHeader, which copies it into word 12. 500 points give 600.
    header.RecordedEnd = static_cast<std::int16_t>(words.size());
    WriteHeader(header, words);
    std::copy_n(points.begin(), count, words.begin() + kFirstDataWord);
    return EncodeEventFile(words, header.RecordedEnd);
}

void LoadImage(std::span<const std::uint8_t> bytes, std::span<std::int16_t> words) {
    if (bytes.size() < static_cast<std::size_t>(kImagePrefixBytes)) return;
    // Put together unsigned, so that lengths from 32768 on do not turn negative: bytes 0x10 and
    // 0x27 give 10000.
    const std::size_t imageLength = bytes[5] | (static_cast<std::size_t>(bytes[6]) << 8U);
    // Loaded as a memory image: byte by byte from word 0, never past the
    // words, never past the end of the file.
    const std::size_t count =
        std::min({imageLength, bytes.size() - kImagePrefixBytes, 2 * words.size()});
    // Whole words at once; a last odd byte changes only the low byte of its word.
    const std::uint8_t* image = bytes.data() + kImagePrefixBytes;
    for (std::size_t w = 0; w < count / 2; ++w) {
        words[w] = static_cast<std::int16_t>(image[2 * w] | (image[2 * w + 1] << 8U));
    }
    // Runs once for an odd count and not at all for an even one. With a count of 7, words 0 to 2
    // are already loaded and byte 6 goes into word 3, whose high byte stays as it was.
    for (std::size_t b = count & ~std::size_t{1}; b < count; ++b) {
        auto word = static_cast<std::uint16_t>(words[b / 2]);
        const std::uint8_t value = bytes[kImagePrefixBytes + b];
        word = b % 2 == 0 ? static_cast<std::uint16_t>((word & 0xFF00U) | value)
                          : static_cast<std::uint16_t>((word & 0x00FFU) | (value << 8U));
        words[b / 2] = static_cast<std::int16_t>(word);
    }
}

std::optional<EventImage> DecodeEventImage(std::span<const std::uint8_t> bytes) {
    // The one case without a result; anything else wrong with the file is left for Problems to
    // tell.
    if (bytes.size() < static_cast<std::size_t>(kImagePrefixBytes)) return std::nullopt;
    EventImage image;
    image.mark = bytes[0];
    image.imageLength = static_cast<std::uint16_t>(bytes[5] | (bytes[6] << 8U));
    image.fileBytes = bytes.size();
    // The smaller of the announced length and the bytes really there, in whole words: an
    // ImageLength of 7 holds 3 words.
    const std::size_t held =
        std::min<std::size_t>(image.imageLength, bytes.size() - kImagePrefixBytes) / 2;
    // The vector must have its size before LoadImage, which fills the words it is given and never
    // adds any.
    image.words.assign(held, 0);
    LoadImage(bytes, image.words);
    image.header = ReadHeader(image.words);
    return image;
}

std::optional<EventImage> DecodeEventHead(std::span<const std::uint8_t> head,
                                          std::uintmax_t fileBytes) {
    // A head longer than kHeadBytes is cut, so that the words end at the header however much the
    // caller has read.
    std::optional<EventImage> image =
        DecodeEventImage(head.first(std::min(head.size(), kHeadBytes)));
    // Decoding took the head's own size for the file's. Without the whole size, Problems would
    // call a longer file cut short and HeldPoints would find no points.
    if (image) image->fileBytes = static_cast<std::size_t>(fileBytes);
    return image;
}

// Works from the sizes and not from `words`, which holds no points after DecodeEventHead.
std::size_t HeldPoints(const EventImage& image) {
    if (image.fileBytes < static_cast<std::size_t>(kImagePrefixBytes)) return 0;
    // A file of 1207 bytes announcing 2000 has 1200 bytes of image, or 600 words. If RecordedEnd
    // is 1000, the points end at 600 and 500 are held.
    const std::size_t words =
        std::min<std::size_t>(image.imageLength, image.fileBytes - kImagePrefixBytes) / 2;
    const std::size_t end =
        std::min(words, static_cast<std::size_t>(std::max<int>(image.header.RecordedEnd, 0)));
    return end > static_cast<std::size_t>(kFirstDataWord) ? end - kFirstDataWord : 0;
}

// The span looks into `words` without copying, so it is valid only while the image lives and its
// words are not resized.
std::span<const std::int16_t> EventImage::Points() const {
    // A negative RecordedEnd is raised to 0 before the cast, which would otherwise make it a huge
    // size.
    const std::size_t end = std::min<std::size_t>(
        words.size(), static_cast<std::size_t>(std::max<int>(header.RecordedEnd, 0)));
    if (end <= static_cast<std::size_t>(kFirstDataWord)) return {};
    return std::span<const std::int16_t>(words).subspan(kFirstDataWord, end - kFirstDataWord);
}

// The checks do not stop at the first finding, so one file can give several entries. Their order
// matters to a caller that shows just the first: a missing image mark comes before everything
// else.
std::vector<std::string> Problems(const EventImage& image) {
    std::vector<std::string> problems;
    if (image.mark != kImageMark) {
        problems.push_back("no image mark (byte 0 is " + std::to_string(image.mark) +
                           ", not 253): not an event file");
    }
    // An image too short to hold word 21 reads as 0 there; it is reported below for its length and
    // not for a wrong mark.
    if (image.words.size() > static_cast<std::size_t>(kHeaderMarkWord) &&
        image.header.HeaderMark != kHeaderMark) {
        problems.push_back("the header mark (word 21) is " +
                           std::to_string(image.header.HeaderMark) + ", not -1");
    }
    if (image.words.size() < static_cast<std::size_t>(kHeaderWords)) {
        problems.push_back("the image holds " + std::to_string(image.words.size()) +
                           " words, fewer than the 100 of the header");
    }
    const int recordedEnd = image.header.RecordedEnd;
    // The length is compared with RecordedEnd only when that is at least 100, so a bad RecordedEnd
    // is told once and not a second time as a wrong length.
    if (recordedEnd < kFirstDataWord) {
        problems.push_back("RecordedEnd (word 12) is " + std::to_string(recordedEnd) +
                           ", below 100: no points");
    } else if (image.imageLength != 2 * recordedEnd) {
        problems.push_back("ImageLength is " + std::to_string(image.imageLength) +
                           " bytes, not 2 x RecordedEnd (" + std::to_string(2 * recordedEnd) + ")");
    }
    // An ImageLength of 1200 announces 1207 bytes: a file of 1000 is cut short, and one of 1210
    // has 3 bytes after the image. The sum is a size_t, since it can pass 65535.
    const std::size_t announced = kImagePrefixBytes + static_cast<std::size_t>(image.imageLength);
    if (image.fileBytes < announced) {
        problems.push_back("the file has " + std::to_string(image.fileBytes) +
                           " bytes, fewer than the " + std::to_string(announced) +
                           " its ImageLength announces: cut short");
    } else if (image.fileBytes > announced) {
        problems.push_back("the file has " + std::to_string(image.fileBytes - announced) +
                           " bytes after the image");
    }
    return problems;
}

}  // namespace eventformat
