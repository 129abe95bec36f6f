/*
 * Table-driven checks of the text a SeedLink client sends, from raw bytes to a decision on a
 * record. CommandLines cuts the bytes into lines, ParseCommand splits a line into a verb and its
 * arguments, and ParseSequence, ParseTime and ParseSelector read single arguments. Selects and
 * CodeMatches then apply what was read to channels and station codes. Only CommandLines keeps
 * state between calls, so its tests build a new one for each independent stream.
 */
#include "talo/seedlink/Commands.h"

#include <gtest/gtest.h>

#include "talo/seedlink/Selectors.h"

namespace talo::seedlink {
namespace {

TEST(SeedLinkCommands, VerbsInAnyCaseWithTheirArguments) {
    struct Case {
        std::string line;
        Verb verb;
        std::vector<std::string> arguments;
    };
    // The verb must match as a whole word (HELLOX is unknown), and blanks or a tab around words
    // are dropped. An unknown verb still carries its arguments, while a line of blanks is kEmpty
    // and not an error.
    const std::vector<Case> cases = {
        {"HELLO", Verb::kHello, {}},
        {"hello", Verb::kHello, {}},
        {"  CaT ", Verb::kCat, {}},
        {"BYE", Verb::kBye, {}},
        {"STATION TALO XX", Verb::kStation, {"TALO", "XX"}},
        {"SELECT\t00HH?.D", Verb::kSelect, {"00HH?.D"}},
        {"DATA 00001F 2026,03,27,14,37,00", Verb::kData, {"00001F", "2026,03,27,14,37,00"}},
        {"FETCH", Verb::kFetch, {}},
        {"TIME 2026,03,27,14,37,00", Verb::kTime, {"2026,03,27,14,37,00"}},
        {"END", Verb::kEnd, {}},
        {"INFO STREAMS", Verb::kInfo, {"STREAMS"}},
        {"", Verb::kEmpty, {}},
        {"   ", Verb::kEmpty, {}},
        {"HELLOX", Verb::kUnknown, {}},
        {"GET / HTTP/1.1", Verb::kUnknown, {"/", "HTTP/1.1"}},
    };
    for (const Case& c : cases) {
        const Command command = ParseCommand(c.line);
        EXPECT_EQ(command.verb, c.verb) << c.line;
        EXPECT_EQ(command.arguments, c.arguments) << c.line;
    }
}

TEST(SeedLinkCommands, SequenceNumbersAreUpToSixHexDigits) {
    EXPECT_EQ(ParseSequence("1"), 1u);
    EXPECT_EQ(ParseSequence("00001F"), 31u);
    EXPECT_EQ(ParseSequence("0f423f"), 999'999u);
    EXPECT_EQ(ParseSequence("FFFFFF"), 0xFFFFFFu);
    // The whole text must be digits: a sign, a trailing blank or a 0x prefix refuses it, and so
    // does a seventh digit.
    for (const char* bad : {"", "1234567", "G1", "-1", "1 ", "0x10"}) {
        EXPECT_FALSE(ParseSequence(bad)) << bad;
    }
}

TEST(SeedLinkCommands, TimesAreSixCommaSeparatedNumbersInUtc) {
    EXPECT_EQ(ParseTime("1970,01,01,00,00,00"), 0);
    EXPECT_EQ(ParseTime("2026,03,27,14,37,00"), 1'774'622'220'000'000'000);
    EXPECT_EQ(ParseTime("2026,3,27,14,37,0.5"), 1'774'622'220'500'000'000);
    EXPECT_EQ(ParseTime("2024,02,29,00,00,00"), 1'709'164'800'000'000'000);
    // Fields are checked against the calendar, so 29 February passes in 2024 and fails in 2025.
    // Times before 1970 are refused, and so is the year 2999, whose nanoseconds since 1970
    // overflow a signed 64-bit integer.
    for (const char* bad : {"", "2026,03,27,14,37", "2026,03,27,14,37,00,00", "2026,13,01,00,00,00",
                            "2025,02,29,00,00,00", "2026,03,27,24,00,00", "2026,03,27,14,60,00",
                            "2026,03,27,14,37,-1", "1969,12,31,23,59,59", "2026,03,27,14,37,x",
                            "2026,,27,14,37,00", "2999,01,01,00,00,00"}) {
        EXPECT_FALSE(ParseTime(bad)) << bad;
    }
}

TEST(SeedLinkCommands, LinesEndAtCarriageReturnLineFeedOrBothAcrossReads) {
    CommandLines splitter;
    std::vector<std::string> lines;
    EXPECT_TRUE(splitter.Add("HEL", lines));
    EXPECT_TRUE(lines.empty());
    // The pair \r\n ends one line, not two, and the empty line at the end adds nothing to the
    // list.
    EXPECT_TRUE(splitter.Add("LO\r\nCAT\rBYE\n\r\n", lines));
    EXPECT_EQ(lines, (std::vector<std::string>{"HELLO", "CAT", "BYE"}));
}

TEST(SeedLinkCommands, AnOverLongLineOrBinaryBytesAreRefused) {
    {
        CommandLines splitter;
        std::vector<std::string> lines;
        // The terminator does not count towards the bound.
        EXPECT_TRUE(splitter.Add(std::string(kMaxCommandLength, 'A') + "\r", lines));
        EXPECT_FALSE(splitter.Add(std::string(kMaxCommandLength + 1, 'A'), lines));
    }
    {
        // A line never ended is refused when it passes the bound, however it comes.
        CommandLines splitter;
        std::vector<std::string> lines;
        bool sound = true;
        // One byte a call, so the length has to be carried over from call to call.
        for (std::size_t i = 0; i <= kMaxCommandLength && sound; ++i)
            sound = splitter.Add("x", lines);
        EXPECT_FALSE(sound);
    }
    // The explicit length 7 keeps the zero byte and the \r; without it the string would stop at
    // HELLO. The other two have no line end, so the bytes themselves must cause the refusal.
    for (const std::string& garbage :
         {std::string("HELLO\0\r", 7), std::string("\x01\x02\x03"), std::string("\xff\xfe")}) {
        CommandLines splitter;
        std::vector<std::string> lines;
        EXPECT_FALSE(splitter.Add(garbage, lines));
    }
}

TEST(SeedLinkSelectors, FormsAndMatches) {
    struct Case {
        std::string selector;
        std::string location;
        std::string channel;
        char type;
        bool selected;
    };
    const std::vector<Case> cases = {
        {"HHZ", "", "HHZ", 'D', true},    {"HHZ", "", "HHN", 'D', false},
        {"HH?", "", "HHN", 'D', true},    {"HH?.D", "", "HHN", 'D', true},
        {"HH?.L", "", "HHN", 'D', false}, {"D", "", "HHN", 'D', true},
        {".D", "", "HHN", 'D', true},     {"00HHZ", "00", "HHZ", 'D', true},
        {"00HHZ", "", "HHZ", 'D', false}, {"??HHZ", "", "HHZ", 'D', true},
        {"--HHZ", "", "HHZ", 'D', true},  {"--HHZ", "10", "HHZ", 'D', false},
        {"!HHZ", "", "HHZ", 'D', false},  {"!HHZ", "", "HHE", 'D', true},
        {"hhz.d", "", "HHZ", 'D', true},
    };
    for (const Case& c : cases) {
        const std::optional<Selector> selector = ParseSelector(c.selector);
        ASSERT_TRUE(selector) << c.selector;
        EXPECT_EQ(Selects({*selector}, c.location, c.channel, c.type), c.selected) << c.selector;
    }
    for (const char* bad :
         {"", "!", "H", "HZ", "HHZZ", "HH*", "HHZ.", "HHZ.X", "HHZ.DD", "0HHZ", "000HHZ", "HH-"}) {
        EXPECT_FALSE(ParseSelector(bad)) << bad;
    }
}

TEST(SeedLinkSelectors, PositiveAndNegativeTogether) {
    const std::vector<Selector> selectors = {*ParseSelector("HH?"), *ParseSelector("!HHN")};
    EXPECT_TRUE(Selects(selectors, "", "HHZ", 'D'));
    EXPECT_FALSE(Selects(selectors, "", "HHN", 'D'));
    // Once there is a positive selector, a channel must match one: EHZ is not excluded by !HHN,
    // yet HH? does not take it. An empty list selects everything.
    EXPECT_FALSE(Selects(selectors, "", "EHZ", 'D'));
    EXPECT_TRUE(Selects({}, "", "EHZ", 'D'));
}

TEST(SeedLinkSelectors, StationCodesWithWildcards) {
    EXPECT_TRUE(CodeMatches("TALO", "TALO"));
    EXPECT_TRUE(CodeMatches("talo", "TALO"));
    EXPECT_TRUE(CodeMatches("TA?O", "TALO"));
    EXPECT_TRUE(CodeMatches("T*", "TALO"));
    EXPECT_TRUE(CodeMatches("*", "TALO"));
    EXPECT_FALSE(CodeMatches("TAL", "TALO"));
    // A ? needs exactly one character, and none is left after TALO; a * also matches nothing, so
    // ten of them still fit four letters.
    EXPECT_FALSE(CodeMatches("TALO?", "TALO"));
    EXPECT_TRUE(CodeMatches("**********", "TALO"));
}

}  // namespace
}  // namespace talo::seedlink
