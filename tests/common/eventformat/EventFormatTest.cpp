// The event format library: its field table, the header written and read
// back, and what it finds wrong with a file.

#include "common/eventformat/EventFormat.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace eventformat {
namespace {

// A header with every field a value of its own.
EventHeader FullHeader(std::int16_t format) {
    EventHeader header;
    header.FileFormatCode = format;
    header.Year = 2026;
    header.Month = 3;
    header.Day = 27;
    header.StartHour = 14;
    header.StartMinute = 37;
    header.StartSecond = 5;
    header.EndHour = 14;
    header.EndMinute = 41;
    header.EndSecond = 15;
    // RecordedEnd counts the header's words as well as the points: 100 header words and 3 points
    // give 103, which PointCount() turns back into 3.
    header.RecordedEnd = 103;
    header.AdcValueAtZeroVolts = 2048;
    header.SeismometerMinimum = 12;
    header.SeismometerMaximum = 4000;
    header.OrientationCode = 'N';
    // Degrees and thousandths each carry the sign, and Latitude() adds them: -33 + -865 / 1000 =
    // -33.865. A positive 865 here would give -32.135.
    header.LatitudeDegrees = -33;
    header.LatitudeThousandths = -865;
    header.LongitudeDegrees = 151;
    header.LongitudeThousandths = 209;
    header.StationName = "Sydney";
    header.AnalogToDigitalConverterType = 6;
    header.AdcValueAtZeroVoltsAgain = 2048;
    header.AdcValueAtMinVolts = 0;
    header.AdcValueAtMaxVolts = 4095;
    header.SamplesPerDataPoint = 4;
    // The whole part and the ten-thousandths are added with their own signs, so -1 and 2500 make
    // -1 + 0.25 = -0.75, not -1.25.
    header.MagCorrWhole = -1;
    header.MagCorrTenThousandths = 2500;
    header.ImportedRecording = kImportedRecording;
    return header;
}

// The bytes of a sound file of a header and three points.
std::vector<std::uint8_t> SoundFile() {
    // The array must be as long as the RecordedEnd that FullHeader sets, since SoundFile has to
    // give a file without problems. The points follow the header directly, from word 100.
    std::vector<std::int16_t> words(103, 0);
    WriteHeader(FullHeader(kFileFormatNew), words);
    words[100] = 2000;
    words[101] = -7;
    words[102] = 4095;
    return EncodeEventFile(words, 103);
}

TEST(EventFormatFieldTable, NamesEveryWordOnceInWordOrderWithTheNewFormatFieldsAt40To47) {
    // The index of the field that holds each header word, -1 while none does. It catches two
    // fields on one word and, further down, finds the words without a field.
    std::vector<int> owner(kHeaderWords, -1);
    int previousEnd = 0;
    for (std::size_t i = 0; i < kHeaderFields.size(); ++i) {
        const HeaderField& field = kHeaderFields[i];
        // A field may start at or after the end of the one before it, so gaps pass while an
        // overlap or a step backwards fails.
        EXPECT_GE(field.firstWord, previousEnd) << field.name << " is out of word order";
        previousEnd = field.firstWord + field.words;
        for (int w = field.firstWord; w < field.firstWord + field.words; ++w) {
            // An assertion that stops the test, because the next lines index owner with w and a
            // field reaching past the header would run off its end.
            ASSERT_LT(w, kHeaderWords) << field.name;
            EXPECT_EQ(owner[static_cast<std::size_t>(w)], -1)
                << field.name << " overlaps another field at word " << w;
            owner[static_cast<std::size_t>(w)] = static_cast<int>(i);
        }
        const bool inNewFormatWords =
            field.firstWord >= kNewFormatFirstWord && field.firstWord <= kNewFormatLastWord;
        EXPECT_EQ(field.newFormatOnly, inNewFormatWords) << field.name;
        // A text field has no member pointer to a 16-bit value. Code that walks the table must
        // check value for null before using it, as the round trip test does, and handle the
        // station name apart.
        EXPECT_EQ(field.value == nullptr, field.kind == FieldKind::kText) << field.name;
    }
    for (int w = kNewFormatFirstWord; w <= kNewFormatLastWord; ++w) {
        EXPECT_NE(owner[static_cast<std::size_t>(w)], -1) << "word " << w << " has no field";
    }
    // Each field has a name of its own, for the JSON that tells them by name.
    std::set<std::string_view> names;
    for (const HeaderField& field : kHeaderFields) {
        EXPECT_TRUE(names.insert(UniqueName(field)).second) << UniqueName(field) << " twice";
        // The field at word 41 is the one allowed a unique name different from its plain name. For
        // the others the two must agree.
        if (field.firstWord != 41) {
            EXPECT_EQ(UniqueName(field), field.name);
        }
    }
    // The words the table leaves out.
    for (const int w : {7, 11, 22, 23, 24, 48, 99}) {
        EXPECT_EQ(owner[static_cast<std::size_t>(w)], -1) << "word " << w;
    }
    EXPECT_EQ(kHeaderFields[12].name, "SeismometerMinimum");
    EXPECT_EQ(kHeaderFields[12].firstWord, 14);
    EXPECT_EQ(kHeaderFields.back().firstWord, kNewFormatLastWord);
}

TEST(EventFormatHeader, NewFormatRoundTripsEveryField) {
    const EventHeader written = FullHeader(kFileFormatNew);
    // The filler is a value no field of FullHeader has, so a word still holding 0x5555 after
    // WriteHeader was not written.
    std::vector<std::int16_t> words(kHeaderWords, 0x5555);
    WriteHeader(written, words);
    EXPECT_EQ(words[0], 3);
    EXPECT_EQ(words[12], 103);
    EXPECT_EQ(words[16], 'N');
    // The header mark. FullHeader does not set it, so WriteHeader has to put it there over the
    // filler.
    EXPECT_EQ(words[21], -1);
    // The station name takes one character a word from word 25, so the six letters of Sydney fill
    // words 25 to 30 and blanks fill 31 to 39.
    EXPECT_EQ(words[25], 'S');
    EXPECT_EQ(words[30], 'y');
    EXPECT_EQ(words[31], ' ');  // blank-padded to 15
    EXPECT_EQ(words[39], ' ');
    EXPECT_EQ(words[44], 4);
    // Words 7 and 11 belong to no field of the table either, yet they are cleared to 0, unlike
    // words 22 and 48 below.
    EXPECT_EQ(words[7], 0);
    EXPECT_EQ(words[11], 0);
    EXPECT_EQ(words[47], 1);
    EXPECT_EQ(words[22], 0x5555);  // words of no field are left as they were
    EXPECT_EQ(words[48], 0x5555);

    const EventHeader read = ReadHeader(words);
    for (const HeaderField& field : kHeaderFields) {
        if (field.value != nullptr) {
            EXPECT_EQ(read.*field.value, written.*field.value) << field.name;
        }
    }
    EXPECT_EQ(read.StationName, "Sydney");
    EXPECT_EQ(read.PointCount(), 3);
    EXPECT_DOUBLE_EQ(read.MagnitudeCorrection(), -0.75);
}

TEST(EventFormatHeader, OldFormatLeavesWords40To47AsTheyWere) {
    std::vector<std::int16_t> words(kHeaderWords, 0);
    for (int w = kNewFormatFirstWord; w <= kNewFormatLastWord; ++w) {
        // Each word gets a value that tells its place, 1040 to 1047, so a word that was
        // overwritten or moved is noticed.
        words[static_cast<std::size_t>(w)] = static_cast<std::int16_t>(1000 + w);
    }
    WriteHeader(FullHeader(kFileFormatOld), words);
    EXPECT_EQ(words[0], 2);
    EXPECT_EQ(words[13], 2048);
    for (int w = kNewFormatFirstWord; w <= kNewFormatLastWord; ++w) {
        EXPECT_EQ(words[static_cast<std::size_t>(w)], 1000 + w) << "word " << w;
    }
    const EventHeader read = ReadHeader(words);
    EXPECT_FALSE(read.NewFormat());
    EXPECT_EQ(read.StationName, "Sydney");
    // ReadHeader fills the new-format fields whatever the format code is: word 44 was set to 1000
    // + 44. Callers have to ask NewFormat() before they rely on these fields.
    EXPECT_EQ(read.SamplesPerDataPoint, 1044);  // read as the words stand
}

TEST(EventFormatHeader, NegativeLatitudeKeepsTheSignInBothWords) {
    EventHeader header = FullHeader(kFileFormatNew);
    header.LatitudeDegrees = 0;  // 0.5 degree south: the sign is in the thousandths only
    header.LatitudeThousandths = -500;
    std::vector<std::int16_t> words(kHeaderWords, 0);
    WriteHeader(header, words);
    EXPECT_EQ(words[17], 0);
    EXPECT_EQ(words[18], -500);
    // The same word seen unsigned, in two's complement: 65536 - 500 = 65036, which is 0xFE0C.
    EXPECT_EQ(static_cast<std::uint16_t>(words[18]), 0xFE0C);
    EXPECT_DOUBLE_EQ(ReadHeader(words).Latitude(), -0.5);
    EXPECT_DOUBLE_EQ(FullHeader(kFileFormatNew).Latitude(), -33.865);
}

TEST(EventFormatHeader, ShortSpanReadsAsZeroesAndAFullStationNameIsKept) {
    const std::vector<std::int16_t> words = {3, 2026};
    const EventHeader read = ReadHeader(words);
    EXPECT_EQ(read.Year, 2026);
    EXPECT_EQ(read.RecordedEnd, 0);
    // With RecordedEnd 0 the count stops at 0 and does not become 0 - 100.
    EXPECT_EQ(read.PointCount(), 0);

    EventHeader header;
    header.StationName = "ABCDEFGHIJKLMNOPQRS";  // cut to 15 by the words
    std::vector<std::int16_t> full(kHeaderWords, 0);
    WriteHeader(header, full);
    EXPECT_EQ(ReadHeader(full).StationName, "ABCDEFGHIJKLMNO");
}

TEST(EventFormatFile, EncodedFileDecodesToItsWordsAndIsSound) {
    const std::vector<std::uint8_t> bytes = SoundFile();
    ASSERT_EQ(bytes.size(), 7U + 2 * 103);
    EXPECT_EQ(bytes[0], 0xFD);
    // ImageLength is in bytes 5 and 6, low byte first. It counts the bytes of the words, 2 x 103 =
    // 206, and leaves out the 7 bytes of the prefix.
    EXPECT_EQ(bytes[5] | bytes[6] << 8, 206);
    const auto image = DecodeEventImage(bytes);
    ASSERT_TRUE(image);
    // The streamed message is evaluated only when the expectation fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(Problems(*image).empty()) << Problems(*image).front();
    EXPECT_EQ(image->words.size(), 103U);
    EXPECT_EQ(image->header.StationName, "Sydney");
    const std::vector<std::int16_t> points(image->Points().begin(), image->Points().end());
    EXPECT_EQ(points, (std::vector<std::int16_t>{2000, -7, 4095}));
}

TEST(EventFormatFile, AnEventOfAHeaderAndItsPointsGetsItsRecordedEnd) {
    EventHeader header;
    header.StationName = "Sydney";
    header.RecordedEnd = 5;  // replaced by the points' end
    const std::vector<std::int16_t> points = {2000, -7, 4095};
    const auto image = DecodeEventImage(EncodeEvent(header, points));
    ASSERT_TRUE(image);
    EXPECT_TRUE(Problems(*image).empty()) << Problems(*image).front();
    EXPECT_EQ(image->header.RecordedEnd, 103);
    EXPECT_EQ(std::vector<std::int16_t>(image->Points().begin(), image->Points().end()), points);
    // More points than a signed RecordedEnd counts: the image holds what it can.
    const std::vector<std::int16_t> many(40000, 1);
    const auto cut = DecodeEventImage(EncodeEvent(header, many));
    ASSERT_TRUE(cut);
    // 100 header words and 40000 points would need 40100, above the 32767 of a signed word. The
    // image ends at 32767 words, which leaves 32667 points, and its 65534 bytes still fit the
    // two-byte ImageLength.
    EXPECT_EQ(cut->header.RecordedEnd, 32767);
    EXPECT_TRUE(Problems(*cut).empty());
}

// One fault of a file, the problem it gives.
struct FaultCase {
    // Also the suffix of the generated test's name, so it must be unique among the cases and made
    // of letters and digits without blanks.
    const char* name;
    // A plain function pointer, so the lambdas given for it cannot capture anything.
    void (*spoil)(std::vector<std::uint8_t>&);
    const char* problem;  // a part of the one problem expected
};

// A failing case names itself, not its bytes.
void PrintTo(const FaultCase& c, std::ostream* out) {
    *out << c.name;
}

class EventFormatProblems : public ::testing::TestWithParam<FaultCase> {};

TEST_P(EventFormatProblems, NamesTheFault) {
    std::vector<std::uint8_t> bytes = SoundFile();
    GetParam().spoil(bytes);
    const auto image = DecodeEventImage(bytes);
    ASSERT_TRUE(image);
    const std::vector<std::string> problems = Problems(*image);
    // Exactly one problem is wanted: a single fault must not set off further messages. Stopping
    // here also keeps problems[0] below from reading an empty list.
    ASSERT_EQ(problems.size(), 1U)
        << (problems.empty() ? "none" : problems[0] + " | " + problems.back());
    EXPECT_NE(problems[0].find(GetParam().problem), std::string::npos) << problems[0];
}

// A reader of the head alone finds the same fault and the same points.
TEST_P(EventFormatProblems, AreTheSameFromTheHeadAndTheSize) {
    std::vector<std::uint8_t> bytes = SoundFile();
    GetParam().spoil(bytes);
    const auto whole = DecodeEventImage(bytes);
    // The second argument is the size of the whole file, which lets a reader holding just the
    // first bytes report a cut file or trailing bytes.
    const auto head = DecodeEventHead(bytes, bytes.size());
    ASSERT_TRUE(whole && head);
    EXPECT_EQ(Problems(*head), Problems(*whole));
    EXPECT_EQ(HeldPoints(*head), whole->Points().size());
    EXPECT_EQ(HeldPoints(*whole), whole->Points().size());
}

// Byte 7 + 2 * w is the low byte of word w. Clearing it in the header mark turns 0xFFFF into
// 0xFF00, which is -256. Truncated leaves 210 of 213 bytes. In NoPoints, RecordedEnd 99 also
// disagrees with ImageLength (198 against 206), but the test expects the low RecordedEnd alone to
// be reported.
INSTANTIATE_TEST_SUITE_P(
    Faults, EventFormatProblems,
    ::testing::Values(FaultCase{"Truncated", [](auto& b) { b.resize(b.size() - 3); },
                                "fewer than the 213 its ImageLength announces: cut short"},
                      FaultCase{"NoImageMark", [](auto& b) { b[0] = 'M'; },
                                "no image mark (byte 0 is 77, not 253)"},
                      FaultCase{"BadHeaderMark", [](auto& b) { b[7 + 2 * 21] = 0; },
                                "the header mark (word 21) is -256, not -1"},
                      FaultCase{"ImageLengthNotTwiceRecordedEnd",
                                [](auto& b) {
                                    b[7 + 2 * 12] =
                                        102;  // RecordedEnd 102 of an image of 103 words
                                },
                                "ImageLength is 206 bytes, not 2 x RecordedEnd (204)"},
                      FaultCase{"BytesAfterTheImage",
                                [](auto& b) {
                                    b.insert(b.end(), {1, 2, 3, 4, 5});
                                },
                                "5 bytes after the image"},
                      FaultCase{"NoPoints", [](auto& b) { b[7 + 2 * 12] = 99; },
                                "RecordedEnd (word 12) is 99, below 100"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(EventFormatFile, ShortHeaderIsAProblemAndFewerThanSevenBytesNoImage) {
    for (std::size_t size = 0; size < 7; ++size) {
        // The bytes are all the image mark, so it is the length and not a wrong mark that makes
        // decoding fail.
        const std::vector<std::uint8_t> bytes(size, 0xFD);
        EXPECT_FALSE(DecodeEventImage(bytes)) << size << " bytes";
    }
    // The prefix and 10 words only.
    std::vector<std::uint8_t> bytes = SoundFile();
    // ImageLength becomes 20, matching the 10 words kept below, so the file agrees with its own
    // prefix and is short of a header rather than cut.
    bytes[5] = 20;
    bytes[6] = 0;
    bytes.resize(7 + 20);
    const auto image = DecodeEventImage(bytes);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->words.size(), 10U);
    EXPECT_TRUE(image->Points().empty());
    const std::vector<std::string> problems = Problems(*image);
    // Searches the list instead of expecting one entry, since a header this short may give other
    // problems too.
    EXPECT_TRUE(std::any_of(problems.begin(), problems.end(), [](const std::string& p) {
        return p.find("fewer than the 100 of the header") != std::string::npos;
    }));
}

// Every length a file can be cut to, read as a whole and by its head only.
TEST(EventFormatFile, TheHeadAndTheSizeTellAFileCutAnywhere) {
    const std::vector<std::uint8_t> sound = SoundFile();
    for (std::size_t size = kImagePrefixBytes; size <= sound.size(); ++size) {
        const std::span<const std::uint8_t> cut(sound.data(), size);
        const auto whole = DecodeEventImage(cut);
        // The head decoder gets at most kHeadBytes bytes but the true size. Passing the length of
        // the shortened span instead would make a longer file look cut.
        const auto head = DecodeEventHead(cut.first(std::min(size, kHeadBytes)), size);
        ASSERT_TRUE(whole && head) << size;
        EXPECT_EQ(Problems(*head), Problems(*whole)) << size << " bytes";
        EXPECT_EQ(HeldPoints(*head), whole->Points().size()) << size << " bytes";
        // Ties soundness to the length: each cut from 7 to 212 bytes must give a problem, and the
        // full 213 none.
        EXPECT_EQ(Problems(*whole).empty(), size == sound.size()) << size << " bytes";
    }
}

TEST(EventFormatFile, LoadImageStopsAtTheWordsAndAtTheFile) {
    const std::vector<std::uint8_t> bytes = SoundFile();
    std::vector<std::int16_t> few(50, 9);
    LoadImage(bytes, few);  // a short array takes the words it has room for
    EXPECT_EQ(few[0], 3);
    // The file holds 0 in word 49, so the filler 9 is gone and the last word of the short array
    // was loaded.
    EXPECT_EQ(few[49], 0);
    std::vector<std::int16_t> many(200, 9);
    // Dropping the last byte takes the high half of the last point: 4095 is 0x0FFF, stored as FF
    // 0F, and FF alone loads as 0x00FF. Words past the end of the file keep their 9.
    LoadImage(std::span(bytes).first(bytes.size() - 1), many);  // a half word at the end
    EXPECT_EQ(many[101], -7);
    EXPECT_EQ(static_cast<std::uint16_t>(many[102]), 0x00FF);  // its low byte only
    EXPECT_EQ(many[103], 9);
}

}  // namespace
}  // namespace eventformat
