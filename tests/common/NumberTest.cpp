/*
 * Pins down how a number is read from the start of a typed text and how a double is rounded to an
 * integer. One table drives both ReadNumber and NumberValue, so the two have to agree on each
 * text, including those without a number. A second table drives RoundHalfEven through halves, near
 * halves and values outside the integer range. Values are compared exactly, without a tolerance.
 */
#include "common/templates/Number.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace {

using common::ReadNumber;
using common::RoundHalfEven;

// The length counts from the start of the text and includes skipped blanks: " -2.5e1x" gives 7, up
// to but not including the x. When no number is found, value and length are both 0, even if blanks
// or a sign were passed on the way.
struct ReadCase {
    const char* name;
    std::string_view text;
    double value;
    std::size_t length;
    bool found;
};

// Option values and operator answers as they are typed.
const ReadCase kReadCases[] = {
    {"integer before a remark", "768 remark", 768, 3, true},
    {"hexadecimal", "&H300", 768, 5, true},
    {"hexadecimal in lower case", "&h300", 768, 5, true},
    {"octal with O", "&O17", 15, 4, true},
    {"octal with ampersand alone", "&17", 15, 3, true},
    {"hexadecimal word FFFF is -1", "&HFFFF", -1, 6, true},
    {"hexadecimal largest positive word", "&H7FFF", 32767, 6, true},
    {"hexadecimal word 8000 is the most negative", "&H8000", -32768, 6, true},
    {"octal word 177777 is -1", "&O177777", -1, 8, true},
    {"hexadecimal beyond 16 bits keeps the low word", "&H10000", 0, 7, true},
    {"hexadecimal stops at a non-digit", "&H1fz", 31, 4, true},
    {"octal stops at 8", "&O78", 7, 3, true},
    {"no number", "abc", 0, 0, false},
    {"empty text", "", 0, 0, false},
    {"blanks only", "   ", 0, 0, false},
    {"sign alone", "-", 0, 0, false},
    {"sign then blank", "- 5", 0, 0, false},
    {"point alone", ".", 0, 0, false},
    {"ampersand H without digits", "&H", 0, 0, false},
    {"ampersand H with a non-hex letter", "&HG1", 0, 0, false},
    {"ampersand with a non-octal digit", "&9", 0, 0, false},
    {"sign before a prefix", "-&H10", 0, 0, false},
    {"blank sign point and exponent", " -2.5e1x", -25, 7, true},
    {"D exponent", "1D2", 100, 3, true},
    {"lower-case d exponent", "1d2", 100, 3, true},
    {"negative exponent", "25E-1", 2.5, 5, true},
    {"exponent letter without digits is not taken", "12E", 12, 2, true},
    {"exponent sign without digits is not taken", "12E+x", 12, 2, true},
    {"tabs and line feeds skipped", "\t\n 42", 42, 5, true},
    {"plus sign", "+7", 7, 2, true},
    {"leading point", ".5", 0.5, 2, true},
    {"trailing point", "5.", 5, 2, true},
    {"second point ends the number", "1.5.3", 1.5, 3, true},
    {"leading zeros", "0012", 12, 4, true},
    {"fraction read to the nearest double", "3.14159", 3.14159, 7, true},
    {"huge exponent underflows to zero", "1E-999", 0, 6, true},
};

// Prefixed numbers are taken as signed 16-bit words: &HFFFF is 65535 - 65536 = -1, and &H10000
// keeps only its low word, 0, though all 7 characters count as read. An exponent letter is taken
// only with digits after it, so "12E+x" ends after 2 characters.
TEST(ReadNumberTest, ReadsEachFormOfNumber) {
    for (const ReadCase& c : kReadCases) {
        SCOPED_TRACE(c.name);
        const common::NumberReading reading = ReadNumber(c.text);
        EXPECT_EQ(reading.found, c.found) << "text \"" << c.text << "\"";
        EXPECT_EQ(reading.value, c.value) << "text \"" << c.text << "\"";
        EXPECT_EQ(reading.length, c.length) << "text \"" << c.text << "\"";
        EXPECT_EQ(common::NumberValue(c.text), c.value) << "text \"" << c.text << "\"";
    }
}

// Overflow still counts as a number found, with its full length and its sign kept, whereas the
// table has 1E-999 going to plain 0.
TEST(ReadNumberTest, ValueBeyondDoubleRangeReadsAsInfinity) {
    const common::NumberReading reading = ReadNumber("-1E999");
    EXPECT_TRUE(reading.found);
    EXPECT_EQ(reading.length, 6u);
    EXPECT_TRUE(std::isinf(reading.value) && reading.value < 0)
        << "got " << reading.value << "; an overflowing exponent must give -infinity";
}

struct RoundCase {
    double value;
    std::int64_t expected;
};

// Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. The value 4503599627370497 is
// 2^52 + 1, where doubles are 1 apart: adding 0.5 to it would itself round up to ...498. Values
// beyond the integer range stop at its ends and NaN gives 0, since a plain cast of these would be
// undefined.
const RoundCase kRoundCases[] = {
    {2.5, 2},
    {3.5, 4},
    {-2.5, -2},
    {-3.5, -4},
    {0.5, 0},
    {1.5, 2},
    {-0.5, 0},
    {2.4999, 2},
    {2.5001, 3},
    {-0.4, 0},
    {-1.6, -2},
    {0.49999999999999994, 0},  // floor(x + 0.5) would wrongly give 1
    {4503599627370497.0, 4503599627370497},
    {32767.5, 32768},
    {-32768.5, -32768},
    {1e300, std::numeric_limits<std::int64_t>::max()},
    {-1e300, std::numeric_limits<std::int64_t>::min()},
    {std::numeric_limits<double>::quiet_NaN(), 0},
};

TEST(RoundHalfEvenTest, HalvesGoToTheEvenNeighbour) {
    for (const RoundCase& c : kRoundCases) {
        EXPECT_EQ(RoundHalfEven(c.value), c.expected) << "RoundHalfEven(" << c.value << ")";
    }
}

}  // namespace
