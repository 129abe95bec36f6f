#include "common/json/Json.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

#include <boost/json/serializer.hpp>

#include "common/codepage/CodePage437.h"

namespace common {

namespace {

// A double as an integer when it is a whole number an int64 holds exactly.
boost::json::value Number(double value) {
    if (!std::isfinite(value)) return nullptr;
    constexpr double kExactInteger = 9007199254740992.0;  // 2^53
    if (std::trunc(value) == value && std::fabs(value) <= kExactInteger) {
        return static_cast<std::int64_t>(value);
    }
    return value;
}

// `value` written by `format` to `precision`, and read back.
double Rounded(double value, std::chars_format format, int precision) {
    char text[400];  // the longest fixed text of a double with a few decimals
    const std::to_chars_result written =
        std::to_chars(text, text + sizeof text, value, format, precision);
    if (written.ec != std::errc()) return value;
    double rounded = value;
    std::from_chars(text, written.ptr, rounded, format);
    return rounded;
}

// A double as printf's %.10g writes it, so that a whole number of up to ten
// digits reads plainly and an exponent shows only below 0.0001 or from
// 10^10. A double that ten digits do not tell takes the few more it needs.
std::string DecimalText(double number) {
    if (!std::isfinite(number)) return "null";
    constexpr int kLeastDigits = 10, kMostDigits = 17;  // 17 read back as any double
    char text[32];
    for (int digits = kLeastDigits;; ++digits) {
        const char* end =
            std::to_chars(text, text + sizeof text, number, std::chars_format::general, digits).ptr;
        double back = 0;
        std::from_chars(text, end, back);
        if (back == number || digits == kMostDigits) return std::string(text, end - text);
    }
}

// Writes a document into `out`: the objects and arrays here, their keys and
// every value but a double by Boost.JSON's serializer.
class Writer {
  public:
    explicit Writer(std::string& out) : out_(out) {}

    void Write(const boost::json::value& value) {
        switch (value.kind()) {
            case boost::json::kind::object: {
                out_ += '{';
                const char* comma = "";
                for (const boost::json::key_value_pair& member : value.get_object()) {
                    out_ += comma;
                    comma = ",";
                    serializer_.reset(member.key());
                    Serialized();
                    out_ += ':';
                    Write(member.value());
                }
                out_ += '}';
                return;
            }
            case boost::json::kind::array: {
                out_ += '[';
                const char* comma = "";
                for (const boost::json::value& element : value.get_array()) {
                    out_ += comma;
                    comma = ",";
                    Write(element);
                }
                out_ += ']';
                return;
            }
            case boost::json::kind::double_:
                out_ += DecimalText(value.get_double());
                return;
            default:
                serializer_.reset(&value);
                Serialized();
        }
    }

  private:
    void Serialized() {
        while (!serializer_.done()) out_ += serializer_.read(buffer_, sizeof buffer_);
    }

    std::string& out_;
    boost::json::serializer serializer_;
    char buffer_[256];
};

}  // namespace

boost::json::string StationText(std::string_view text) {
    return boost::json::string(Utf8FromCodePage437(text));
}

boost::json::value SignificantNumber(double value, int digits) {
    if (!std::isfinite(value)) return nullptr;
    return Number(Rounded(value, std::chars_format::general, digits));
}

boost::json::value FixedNumber(double value, int decimals) {
    if (!std::isfinite(value)) return nullptr;
    return Number(Rounded(value, std::chars_format::fixed, decimals));
}

std::string JsonText(const boost::json::value& document) {
    std::string text;
    Writer(text).Write(document);
    return text;
}

}  // namespace common
