// JSON as the station and talofile write it: texts of the station in UTF-8
// with Boost.JSON's escapes, numbers rounded per field in decimals, members
// in the order they were put in; what is written reads back with Boost.JSON.

#include "common/json/Json.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include "common/codepage/CodePage437.h"

namespace {

TEST(JsonTest, StationTextsAreUtf8WithEveryControlCodeEscaped) {
    struct Case {
        const char* what;
        std::string text;
        std::string json;
    };
    const Case cases[] = {
        {"a name as it is", "Demo Station", "\"Demo Station\""},
        {"a letter of the PC", "J\x84rvi", "\"J\u00e4rvi\""},
        {"quotes and a path", "QUAKES\\ \"a\"", "\"QUAKES\\\\ \\\"a\\\"\""},
        {"line ends and a tab", "a\r\n\tb", "\"a\\r\\n\\tb\""},
        {"control codes", std::string("\x00\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\""},
        {"DEL, which JSON need not escape", "\x7f", "\"\x7f\""},
        {"a byte that is no UTF-8 alone", "\xe9\xff", "\"\u0398\u00a0\""},
    };
    for (const Case& c : cases) {
        const std::string json = common::JsonText(common::StationText(c.text));
        EXPECT_EQ(json, c.json) << c.what;
        EXPECT_EQ(boost::json::parse(json).as_string(), common::Utf8FromCodePage437(c.text))
            << c.what;
    }
}

// The web monitor tells measured values to 10 significant digits and
// talofile its degrees to 3 decimals: the numbers read as printf's %.10g
// and %.3f write them, but for the zeros at the end of a fraction.
TEST(JsonTest, NumbersAreRoundedPerFieldAndWrittenInDecimals) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    struct Case {
        boost::json::value number;
        const char* json;
    };
    const Case cases[] = {
        {common::SignificantNumber(100.0 * 100 / 2047, 10), "4.885197851"},
        {common::SignificantNumber(100.0, 10), "100"},
        {common::SignificantNumber(99.5, 10), "99.5"},
        {common::SignificantNumber(-35.25, 10), "-35.25"},
        {common::SignificantNumber(52.123f, 10), "52.1230011"},
        {common::SignificantNumber(0.0001234, 10), "0.0001234"},
        {common::SignificantNumber(0.00001234, 10), "1.234e-05"},
        {common::SignificantNumber(1234567.25, 10), "1234567.25"},
        {common::SignificantNumber(86400.123456789, 10), "86400.12346"},
        {common::SignificantNumber(kNaN, 10), "null"},
        {common::SignificantNumber(-kInfinity, 10), "null"},
        {common::FixedNumber(-35.25, 3), "-35.25"},
        {common::FixedNumber(8.542, 3), "8.542"},
        {common::FixedNumber(-1 + 7000 / 10000.0, 4), "-0.3"},
        {common::FixedNumber(52.0, 3), "52"},
        {common::FixedNumber(2.0004, 3), "2"},
        {common::FixedNumber(0.0001, 4), "0.0001"},
        {common::FixedNumber(-0.0005, 4), "-0.0005"},
        {common::FixedNumber(kInfinity, 3), "null"},
        // A double put in as it is: in decimals, all the digits it needs.
        {100.0, "100"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e21, "1e+21"},
        {-kInfinity, "null"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(common::JsonText(c.number), c.json) << boost::json::serialize(c.number);
    }
    EXPECT_TRUE(common::SignificantNumber(100.0, 10).is_int64()) << "a whole number is an integer";
    EXPECT_TRUE(common::FixedNumber(-35.0, 3).is_int64());
}

TEST(JsonTest, ADocumentKeepsItsOrderAndReadsBack) {
    boost::json::object document;
    document["b"] = 1;
    document["a"] = boost::json::array{nullptr, true, common::StationText("x"), -7};
    document["c"] = boost::json::object{{"d", common::SignificantNumber(0.5, 10)}};
    document["e"] = boost::json::object{};
    document["f"] = std::numeric_limits<std::uint64_t>::max();
    document["g"] = std::nan("");  // a double put in as it is
    const std::string json = common::JsonText(document);
    EXPECT_EQ(json,
              "{\"b\":1,\"a\":[null,true,\"x\",-7],\"c\":{\"d\":0.5},\"e\":{},"
              "\"f\":18446744073709551615,\"g\":null}");
    document["g"] = nullptr;
    EXPECT_EQ(boost::json::parse(json), boost::json::value(document));
}

}  // namespace
