/*
 * Checks the filling of output templates, in which # marks a number field and backslashes or &
 * mark a text field, and the writing of numbers without a template. Tables hold the template, the
 * values and the exact text expected, blanks included. FillTemplate is tried on single fields, on
 * whole lines and on a computed distance line, then on values it must refuse. The kind of a value
 * matters throughout, because integers, floats and doubles differ in the digits kept and in the
 * exponent letter.
 */
#include "common/templates/Template.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

namespace {

using common::FillTemplate;
using common::FreeNumber;
using common::NumberText;
using common::OutputValue;

struct FieldCase {
    const char* name;
    const char* outputTemplate;
    OutputValue value;
    const char* expected;
};

// Gives the kind as well as the value for failure messages, because 0.35f and 0.35 can print alike
// here and yet fill a field differently. The last branch takes what is left over, the double.
std::string Describe(const OutputValue& value) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return "text \"" + v + "\"";
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return "integer " + std::to_string(v);
            } else if constexpr (std::is_same_v<T, float>) {
                return "float " + std::to_string(v);
            } else {
                return "double " + std::to_string(v);
            }
        },
        value);
}

// A failure is reported at this line for all the tables, so the message has to carry the case's
// name, value and template.
void ExpectFilled(const FieldCase& c) {
    EXPECT_EQ(FillTemplate(c.outputTemplate, {c.value}), c.expected)
        << c.name << ": " << Describe(c.value) << " in \"" << c.outputTemplate << "\"";
}

// A bare 5 is an int, which is none of the kinds that Describe tells apart. Going through this
// function settles that the value is held as an std::int64_t.
constexpr std::int64_t I(std::int64_t v) {
    return v;
}

// The sign takes up a position of the field, so -123 overflows "###". An overflowing number is
// written in full after a %, up to four positions too many: 1234567 needs 7 where 3 are given.
// From five on it takes exponent form, with E for integers and floats and D for doubles. Rounding
// comes before the width is judged: 99.96 in "##.#" becomes 100.0 and no longer fits.
const FieldCase kNumberFieldCases[] = {
    {"integer right-aligned", "###", I(5), "  5"},
    {"negative integer, sign before the digit", "###", I(-5), " -5"},
    {"zero", "###", I(0), "  0"},
    {"sign fills the field", "###", I(-12), "-12"},
    {"one digit too many", "###", I(1234), "%1234"},
    {"sign makes it overflow", "###", I(-123), "%-123"},
    {"four positions beyond stays plain", "###", I(1234567), "%1234567"},
    {"five positions beyond takes exponent form", "###", I(12345678), "%1.23E+07"},
    {"negative far beyond", "###", I(-12345678), "%-1.23E+07"},
    {"most negative integer", "###", I(std::numeric_limits<std::int64_t>::min()), "%-9.22E+18"},
    {"integer kept exact beyond double precision", "####################", I(9007199254740993),
     "    9007199254740993"},
    {"integer in a field with decimals", "##.##", I(3), " 3.00"},
    {"float exact half rounds up", "##.#", 0.25f, " 0.3"},
    {"double 7.25 rounds up", "##.#", 7.25, " 7.3"},
    {"float 7.25 rounds up", "##.#", 7.25f, " 7.3"},
    {"float stored just below a half rounds down", "##.#", 0.35f, " 0.3"},
    {"float stored just above a half rounds up", "##.#", 0.15f, " 0.2"},
    {"trailing zero kept", "####.###", 35.6895, "  35.690"},
    {"float 35.6895 is stored below the half", "####.###", 35.6895f, "  35.689"},
    {"rounding before the overflow test", "##.#", 99.96, "%100.0"},
    {"float rounding before the overflow test", "##.#", 99.96f, "%100.0"},
    {"carry adds a digit that still fits", "###.#", 9.96, " 10.0"},
    {"half away from zero for a negative", "##.#", -2.25f, "-2.3"},
    {"integer field rounds half away from zero", "###", 2.5, "  3"},
    {"negative half to integer", "###", -2.5, " -3"},
    {"negative fraction keeps its zero", "###.##", -0.5, " -0.50"},
    {"negative zero prints as zero", "##.#", -0.0, " 0.0"},
    {"negative value rounding to zero keeps its sign", "##.#", -0.04, "-0.0"},
    {"small value rounds up to the last decimal", "#.#", 0.06, "0.1"},
    {"small value rounds down to zero", "#.#", 0.04, "0.0"},
    {"point after the digits", "#.", I(5), "5."},
    {"no position before the point: no zero", ".##", 0.5, ".50"},
    {"no position before the point overflows on an integer digit", ".##", 1.5, "%1.50"},
    {"double expanded to 16 digits first", "#.#################", 0.1, "0.10000000000000000"},
    {"double far beyond the field", "##.#", 1.5e20, "%1.50D+20"},
    {"float far beyond the field", "###", 1.5e10f, "%1.50E+10"},
    {"infinity overflows", "###", std::numeric_limits<float>::infinity(), "%INF"},
};

// Halves round away from zero, judged on the stored value for a float: 0.25f is an exact half and
// gives 0.3, while 0.35f is stored slightly low and also gives 0.3. A double is first taken to 16
// digits, which makes 35.6895 a half and gives 35.690, where the float gives 35.689.
TEST(FillTemplateTest, NumberFields) {
    for (const FieldCase& c : kNumberFieldCases) ExpectFilled(c);
}

// Each doubled backslash is one character in the template. A fixed field is as wide as its two
// backslashes and the blanks between them, so 8 blanks make 10 positions. Longer text is cut and
// shorter text padded on the right, while & takes the text at its own length. A backslash with no
// partner after blanks stays a literal.
const FieldCase kTextFieldCases[] = {
    {"fixed field cuts a longer text", "\\        \\", std::string("ABCDEFGHIJKL"), "ABCDEFGHIJ"},
    {"fixed field pads a shorter text", "\\ \\", std::string("N"), "N  "},
    {"fixed field of two backslashes", "\\\\", std::string("XYZ"), "XY"},
    {"fixed field with an empty text", "\\ \\", std::string(), "   "},
    {"whole text however long", "[&]", std::string("a rather long station name"),
     "[a rather long station name]"},
    {"whole text empty", "[&]", std::string(), "[]"},
    {"lone backslash is a literal", "a\\b &", std::string("x"), "a\\b x"},
};

TEST(FillTemplateTest, TextFields) {
    for (const FieldCase& c : kTextFieldCases) ExpectFilled(c);
}

struct LineCase {
    const char* name;
    const char* outputTemplate;
    std::vector<OutputValue> values;
    const char* expected;
};

// A point belongs to a field only where it touches a #, so those in "PCT.CHANGE" and "no. #####"
// are copied. With too few values the text ends just before the first field left without one, and
// the literals after that field are dropped too.
const LineCase kLineCases[] = {
    {"point inside a word is a literal",
     "PCT.CHANGE: ##   TRIGGER THRESHOLD: #####  CONV/SAMPLE: ####",
     {I(5), I(200), I(10)},
     "PCT.CHANGE:  5   TRIGGER THRESHOLD:   200  CONV/SAMPLE:   10"},
    {"point after a word is a literal",
     "Quake detected at sample no. ##### (sample value is #####)",
     {I(1234), I(-310)},
     "Quake detected at sample no.  1234 (sample value is  -310)"},
    {"percent after a field is a literal",
     "F4 Null Range Width ##.#%",
     {12.5f},
     "F4 Null Range Width 12.5%"},
    {"arrow between fields and the trailing blank",
     "Noise Zone:##### ->##### ",
     {I(2000), I(2100)},
     "Noise Zone: 2000 -> 2100 "},
    {"location line",
     "Loc: \\             \\ (\\ \\)  Lat: ####.###\\ \\ Long: ####.###\\ \\",
     {std::string("VARNHOLT"), std::string("VH"), 35.6895, std::string("N"), 81.25f,
      std::string("W")},
     "Loc: VARNHOLT        (VH )  Lat:   35.690N   Long:   81.250W  "},
    {"overflow makes the line longer",
     "Addr ### Chan ### Orient &",
     {I(1000), I(2), std::string("Z")},
     "Addr %1000 Chan   2 Orient Z"},
    {"no values: literals up to the first field", "Rate: ###.# /sec", {}, "Rate: "},
    {"fewer values than fields stops at the next field", "A ## B ## C", {I(1)}, "A  1 B "},
};

TEST(FillTemplateTest, WholeLines) {
    for (const LineCase& c : kLineCases) {
        EXPECT_EQ(FillTemplate(c.outputTemplate, c.values), c.expected) << c.name;
    }
}

// The distance utility's result line, with the values computed as the utility
// stores them: angles, arc and degrees in single precision, the rest double.
struct Distance {
    // Kept as a float because FillTemplate rounds floats and doubles by different rules; the field
    // types here are part of what is tested.
    float degrees = 0;
    double miles = 0;
    double km = 0;
};

Distance GreatCircle(double lat1, double long1, double lat2, double long2) {
    constexpr double kPi = 3.141592654;
    constexpr double kHalfPi = 1.570796327;
    constexpr double kKmPerDegree = 111.19492665907778;
    // The f suffix is deliberate: the factor is rounded to single precision before it is widened,
    // so it differs slightly from the double 0.621371.
    const double milesPerKm = static_cast<double>(0.621371f);
    if (lat1 == 0 && long1 == 0 && lat2 == 0 && long2 == 0) return {};
    auto radians = [](double degrees) {
        // Narrowing to float and widening again drops the extra digits, so the sines and cosines
        // work on single-precision angles although they compute in double.
        return static_cast<double>(static_cast<float>(degrees * kPi / 180));
    };
    const double a1 = radians(lat1), o1 = radians(long1), a2 = radians(lat2), o2 = radians(long2);
    double cosArc = std::sin(a1) * std::sin(a2) + std::cos(a1) * std::cos(a2) * std::cos(o2 - o1);
    // Rounding can carry the sum just past 1 or -1, and the square root below would then be taken
    // of a negative number.
    cosArc = std::clamp(cosArc, -1.0, 1.0);
    float arc = 0;
    // The ends are handled apart because 1 - cosArc * cosArc is 0 there and the division would
    // fail. Opposite points get half a turn, and a cosine of 1 leaves the arc at 0.
    if (cosArc <= -1) {
        arc = static_cast<float>(kPi);
    } else if (cosArc < 1) {
        // The arc cosine, expressed through the arc tangent: acos(x) = pi/2 - atan(x / sqrt(1 - x
        // * x)).
        arc = static_cast<float>(kHalfPi - std::atan(cosArc / std::sqrt(1 - cosArc * cosArc)));
    }
    Distance d;
    d.degrees = static_cast<float>(static_cast<double>(arc) * 180 / kPi);
    d.km = kKmPerDegree * static_cast<double>(d.degrees);
    d.miles = d.km * milesPerKm;
    return d;
}

struct DistanceCase {
    const char* name;
    double lat1, long1, lat2, long2;
    const char* expected;
};

const DistanceCase kDistanceCases[] = {
    {"quarter of the equator", 0, 0, 0, 90,
     "Great Circle distance is  90.00 degrees    6218 miles   10008 km"},
    {"London to New York", 51.5, 0, 40.7, -74,
     "Great Circle distance is  50.18 degrees    3467 miles    5579 km"},
    {"all zero", 0, 0, 0, 0, "Great Circle distance is   0.00 degrees       0 miles       0 km"},
};

TEST(FillTemplateTest, DistanceResultLine) {
    for (const DistanceCase& c : kDistanceCases) {
        const Distance d = GreatCircle(c.lat1, c.long1, c.lat2, c.long2);
        EXPECT_EQ(FillTemplate("Great Circle distance is ###.## degrees  ###### miles  ###### km",
                               {d.degrees, d.miles, d.km}),
                  c.expected)
            << c.name << ": degrees " << d.degrees << ", miles " << d.miles << ", km " << d.km;
    }
}

// Numbers are not turned into text or text into numbers: a text is refused by a # field, and a
// number by both kinds of text field.
TEST(FillTemplateTest, ValueOfTheWrongKindIsRejected) {
    EXPECT_THROW(FillTemplate("Rate ###.#", {std::string("fast")}), std::invalid_argument);
    EXPECT_THROW(FillTemplate("Name \\ \\", {I(3)}), std::invalid_argument);
    EXPECT_THROW(FillTemplate("Name &", {2.5}), std::invalid_argument);
    try {
        // The first value fits and the second does not, so the message has to say field 2, which
        // shows that fields are counted from 1. It also has to quote the template.
        FillTemplate("A ## B ##", {I(1), std::string("x")});
        FAIL() << "a text in a number field must throw";
    } catch (const std::invalid_argument& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("field 2"), std::string::npos) << message;
        EXPECT_NE(message.find("A ## B ##"), std::string::npos) << message;
    }
}

// Too many values throw, whereas too few merely end the line early, as the whole-line cases show.
TEST(FillTemplateTest, MoreValuesThanFieldsIsRejected) {
    EXPECT_THROW(FillTemplate("Only ## here", {I(1), I(2)}), std::invalid_argument);
    EXPECT_THROW(FillTemplate("no fields", {I(1)}), std::invalid_argument);
}

struct TextCase {
    OutputValue value;
    const char* expected;
};

// The first position is the sign or a blank, and a fraction has no zero before its point. A float
// is kept to 7 digits and a double to 16; a number that needs more positions takes an exponent. So
// 1234567 stays plain while 10000000 becomes 1E+07, and 1e15 with its 16 digits stays plain while
// 1e16 becomes 1D+16. On the small side .0000001 just fits in 7 decimals, but 1.5e-7 would need 8.
const TextCase kNumberTextCases[] = {
    {I(5), " 5"},
    {I(-12), "-12"},
    {I(0), " 0"},
    {I(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
    {7.5f, " 7.5"},
    {10.0f, " 10"},
    {0.5f, " .5"},
    {-0.5f, "-.5"},
    {0.1f, " .1"},
    {0.0f, " 0"},
    {-0.0f, " 0"},
    {-0.0, " 0"},
    {123.456f, " 123.456"},
    {1234567.0f, " 1234567"},
    {12345678.0f, " 1.234568E+07"},  // 8 digits do not fit in 7
    {16777215.0f, " 1.677722E+07"},
    {12345675.0f, " 1.234568E+07"},  // an exact half rounds up
    {10000000.0f, " 1E+07"},
    {1.5e10f, " 1.5E+10"},
    {0.001f, " .001"},
    {1e-7f, " .0000001"},
    {1.5e-7f, " 1.5E-07"},
    {-2.5e-20f, "-2.5E-20"},
    {2.0f / 3.0f, " .6666667"},
    {0.1, " .1"},
    {1.0 / 3.0, " .3333333333333333"},
    {2.0 / 3.0, " .6666666666666666"},  // stored as .66666666666666663 ...
    {1e15, " 1000000000000000"},
    {1e16, " 1D+16"},
    {-1.5e300, "-1.5D+300"},
    {10007.54, " 10007.54"},
    {std::numeric_limits<float>::infinity(), " INF"},
    {-std::numeric_limits<double>::infinity(), "-INF"},
};

TEST(NumberTextTest, SignPositionThenDigits) {
    for (const TextCase& c : kNumberTextCases) {
        EXPECT_EQ(NumberText(c.value), c.expected) << Describe(c.value);
    }
}

// The blank in front is the sign position from NumberText; only the one behind is added, so -12
// has a blank on one side only.
TEST(NumberTextTest, FreeNumberAddsOneBlank) {
    EXPECT_EQ(FreeNumber(I(7)), " 7 ");
    EXPECT_EQ(FreeNumber(I(-12)), "-12 ");
    EXPECT_EQ(FreeNumber(0.5f), " .5 ");
}

// Refused by its kind, not its content: even a text made up of digits throws.
TEST(NumberTextTest, TextIsRejected) {
    EXPECT_THROW(NumberText(std::string("12")), std::invalid_argument);
}

}  // namespace
