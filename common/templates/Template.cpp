#include "common/templates/Template.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>

namespace common {

namespace {

// Significant digits of the two real kinds: the template expansion and the
// number text of a double, and the number text of a single.
constexpr int kDoubleDigits = 16;
constexpr int kSingleDigits = 7;

// Enough digits for the exact expansion of any double (the longest has 767).
constexpr int kExactDigits = 770;

// Beyond this many extra positions an overflowing field shows its number in
// exponent form.
constexpr int kExponentOverflow = 5;

// A non-negative decimal number: 0.d1d2d3... times 10 to the power pointPos.
// `digits` carries no leading or trailing zeros; empty digits mean zero.
struct Decimal {
    std::string digits;
    int pointPos = 0;
};

void Normalize(Decimal& number) {
    const std::size_t first = number.digits.find_first_not_of('0');
    if (first == std::string::npos) {
        number = {};
        return;
    }
    number.digits.erase(0, first);
    number.pointPos -= static_cast<int>(first);
    number.digits.erase(number.digits.find_last_not_of('0') + 1);
}

Decimal IntegerDecimal(std::uint64_t magnitude) {
    Decimal number{std::to_string(magnitude), 0};
    number.pointPos = static_cast<int>(number.digits.size());
    Normalize(number);
    return number;
}

// The exact decimal value of a finite, non-negative double.
Decimal ExactDecimal(double magnitude) {
    char buffer[kExactDigits + 16];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, magnitude,
                                       std::chars_format::scientific, kExactDigits);
    // The text reads d.ddd...e+XX (or e-XX).
    const std::string_view text(buffer, static_cast<std::size_t>(written.ptr - buffer));
    const std::size_t e = text.find('e');
    Decimal number;
    number.digits = std::string(1, text[0]) + std::string(text.substr(2, e - 2));
    std::string_view exponentText = text.substr(e + 1);
    if (!exponentText.empty() && exponentText[0] == '+') exponentText.remove_prefix(1);
    int exponent = 0;
    std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);
    number.pointPos = exponent + 1;
    Normalize(number);
    return number;
}

// Keeps the first `count` digits; a dropped first digit of 5 or more rounds the
// magnitude up (half away from zero), with carry.
void KeepDigits(Decimal& number, int count) {
    if (count >= static_cast<int>(number.digits.size())) return;
    if (count < 0) {
        number = {};
        return;
    }
    const auto kept = static_cast<std::size_t>(count);
    const bool roundUp = number.digits[kept] >= '5';
    number.digits.resize(kept);
    if (roundUp) {
        std::size_t k = kept;
        while (k > 0 && number.digits[k - 1] == '9') {
            number.digits[k - 1] = '0';
            --k;
        }
        if (k > 0) {
            ++number.digits[k - 1];
        } else {
            number.digits.insert(0, 1, '1');
            ++number.pointPos;
        }
    }
    Normalize(number);
}

void RoundSignificant(Decimal& number, int significant) {
    KeepDigits(number, significant);
}

void RoundAtDecimals(Decimal& number, int decimals) {
    if (!number.digits.empty()) KeepDigits(number, number.pointPos + decimals);
}

// The digits before the point, empty for a magnitude below 1.
std::string IntegerDigits(const Decimal& number) {
    if (number.pointPos <= 0) return {};
    const auto places = static_cast<std::size_t>(number.pointPos);
    std::string text = number.digits.substr(0, places);
    text.append(places - text.size(), '0');
    return text;
}

// The first `count` digits after the point.
std::string FractionDigits(const Decimal& number, int count) {
    std::string text;
    for (int k = 0; k < count; ++k) {
        const int index = number.pointPos + k;
        const bool inside = index >= 0 && index < static_cast<int>(number.digits.size());
        text += inside ? number.digits[static_cast<std::size_t>(index)] : '0';
    }
    return text;
}

// Exponent form of a non-zero magnitude: first digit, point, further digits,
// the letter, the exponent's sign and at least two exponent digits. With
// `keepZeros` the mantissa shows all `significant` digits, else trailing zeros
// and a bare point are dropped.
std::string ExponentText(Decimal number, int significant, char letter, bool keepZeros) {
    RoundSignificant(number, significant);
    std::string mantissa = number.digits;
    if (keepZeros) mantissa.append(static_cast<std::size_t>(significant) - mantissa.size(), '0');
    std::string text(1, mantissa[0]);
    if (mantissa.size() > 1) text += "." + mantissa.substr(1);
    const int exponent = number.pointPos - 1;
    text += letter;
    text += exponent < 0 ? '-' : '+';
    const std::string exponentDigits = std::to_string(std::abs(exponent));
    if (exponentDigits.size() < 2) text += '0';
    return text + exponentDigits;
}

// A number value split into its sign and magnitude.
struct SignedNumber {
    bool negative = false;
    bool real = false;      // a float or double
    bool isDouble = false;  // double precision: "D" in exponent form
    bool finite = true;     // false for infinity and NaN, which only reals can be
    bool isNan = false;
    Decimal magnitude;  // exact (integers) or the exact stored value (reals)
};

SignedNumber SplitNumber(const OutputValue& value) {
    SignedNumber number;
    if (const auto* integer = std::get_if<std::int64_t>(&value)) {
        number.negative = *integer < 0;
        const auto bits = static_cast<std::uint64_t>(*integer);
        number.magnitude = IntegerDecimal(number.negative ? 0 - bits : bits);
        return number;
    }
    double real = 0;
    if (const auto* single = std::get_if<float>(&value)) {
        real = static_cast<double>(*single);
    } else {
        real = std::get<double>(value);
        number.isDouble = true;
    }
    number.real = true;
    // Negative zero is not negative: it prints as 0.
    number.negative = real < 0;
    if (!std::isfinite(real)) {
        number.finite = false;
        number.isNan = std::isnan(real);
        return number;
    }
    number.magnitude = ExactDecimal(std::fabs(real));
    return number;
}

std::string NonFiniteText(const SignedNumber& number) {
    if (number.isNan) return "NAN";
    return number.negative ? "-INF" : "INF";
}

// The layout of a number field: positions before and after the point.
struct NumberLayout {
    int before = 0;
    int after = 0;
    bool point = false;
};

std::string FillNumberField(const NumberLayout& layout, const SignedNumber& number) {
    if (!number.finite) return "%" + NonFiniteText(number);

    Decimal expanded = number.magnitude;
    if (number.real) RoundSignificant(expanded, kDoubleDigits);
    Decimal rounded = expanded;
    RoundAtDecimals(rounded, layout.after);

    std::string integerDigits = IntegerDigits(rounded);
    if (integerDigits.empty() && layout.before >= 1) integerDigits = "0";
    const std::string sign = number.negative ? "-" : "";
    std::string text = sign + integerDigits;
    if (layout.point) text += "." + FractionDigits(rounded, layout.after);

    const int needed = static_cast<int>(sign.size() + integerDigits.size());
    if (needed <= layout.before) {
        const auto width =
            static_cast<std::size_t>(layout.before + layout.after) + (layout.point ? 1u : 0u);
        return std::string(width - text.size(), ' ') + text;
    }
    if (needed - layout.before < kExponentOverflow) return "%" + text;
    // Far too wide: the mantissa gets one significant digit per "#" of the field.
    const int significant = std::max(1, layout.before + layout.after);
    return "%" + sign +
           ExponentText(expanded, significant, number.isDouble ? 'D' : 'E', /*keepZeros=*/true);
}

enum class FieldKind { kWholeText, kFixedText, kNumber };

struct Field {
    FieldKind kind = FieldKind::kWholeText;
    std::size_t start = 0;
    std::size_t length = 0;  // characters of the template; also the width of a fixed text field
    NumberLayout layout;
};

std::size_t CountHashes(std::string_view text, std::size_t pos) {
    std::size_t count = 0;
    while (pos + count < text.size() && text[pos + count] == '#') ++count;
    return count;
}

// The first field at or after `from`, if any.
std::optional<Field> FindField(std::string_view outputTemplate, std::size_t from) {
    for (std::size_t pos = from; pos < outputTemplate.size(); ++pos) {
        const char c = outputTemplate[pos];
        if (c == '&') return Field{FieldKind::kWholeText, pos, 1, {}};
        if (c == '\\') {
            std::size_t end = pos + 1;
            while (end < outputTemplate.size() && outputTemplate[end] == ' ') ++end;
            if (end < outputTemplate.size() && outputTemplate[end] == '\\') {
                return Field{FieldKind::kFixedText, pos, end - pos + 1, {}};
            }
            continue;
        }
        const bool pointBeforeHash =
            c == '.' && pos + 1 < outputTemplate.size() && outputTemplate[pos + 1] == '#';
        if (c == '#' || pointBeforeHash) {
            Field field{FieldKind::kNumber, pos, 0, {}};
            std::size_t end = pos + CountHashes(outputTemplate, pos);
            field.layout.before = static_cast<int>(end - pos);
            if (end < outputTemplate.size() && outputTemplate[end] == '.') {
                field.layout.point = true;
                const std::size_t decimals = CountHashes(outputTemplate, end + 1);
                field.layout.after = static_cast<int>(decimals);
                end += 1 + decimals;
            }
            field.length = end - pos;
            return field;
        }
    }
    return std::nullopt;
}

const char* KindName(const OutputValue& value) {
    return std::holds_alternative<std::string>(value) ? "a text" : "a number";
}

std::string FillField(std::string_view outputTemplate, const Field& field, std::size_t index,
                      const OutputValue& value) {
    const auto* text = std::get_if<std::string>(&value);
    const bool wantsText = field.kind != FieldKind::kNumber;
    if (wantsText != (text != nullptr)) {
        throw std::invalid_argument("output template \"" + std::string(outputTemplate) +
                                    "\": field " + std::to_string(index + 1) + " \"" +
                                    std::string(outputTemplate.substr(field.start, field.length)) +
                                    "\" takes " + (wantsText ? "a text" : "a number") +
                                    " but was given " + KindName(value) +
                                    "; pass the value in the kind its field takes");
    }
    switch (field.kind) {
        case FieldKind::kWholeText:
            return *text;
        case FieldKind::kFixedText: {
            std::string cut = text->substr(0, field.length);
            cut.append(field.length - cut.size(), ' ');
            return cut;
        }
        case FieldKind::kNumber:
            break;
    }
    return FillNumberField(field.layout, SplitNumber(value));
}

template <typename Values>
std::string FillTemplateFrom(std::string_view outputTemplate, const Values& values) {
    std::string line;
    std::size_t pos = 0;
    std::size_t index = 0;
    for (const OutputValue& value : values) {
        const std::optional<Field> field = FindField(outputTemplate, pos);
        if (!field) {
            throw std::invalid_argument("output template \"" + std::string(outputTemplate) +
                                        "\" has " + std::to_string(index) + " field(s) but " +
                                        std::to_string(values.size()) +
                                        " values were given; give every value a field");
        }
        line.append(outputTemplate.substr(pos, field->start - pos));
        line += FillField(outputTemplate, *field, index, value);
        pos = field->start + field->length;
        ++index;
    }
    const std::optional<Field> next = FindField(outputTemplate, pos);
    const std::size_t end = next ? next->start : outputTemplate.size();
    line.append(outputTemplate.substr(pos, end - pos));
    return line;
}

}  // namespace

std::string FillTemplate(std::string_view outputTemplate,
                         std::initializer_list<OutputValue> values) {
    return FillTemplateFrom(outputTemplate, values);
}

std::string FillTemplate(std::string_view outputTemplate, std::span<const OutputValue> values) {
    return FillTemplateFrom(outputTemplate, values);
}

std::string NumberText(const OutputValue& number) {
    if (std::holds_alternative<std::string>(number)) {
        throw std::invalid_argument("NumberText takes a number but was given the text \"" +
                                    std::get<std::string>(number) +
                                    "\"; join texts to a message directly");
    }
    const SignedNumber split = SplitNumber(number);
    const std::string sign = split.negative ? "-" : " ";
    if (!split.finite) return split.isNan ? " NAN" : sign + "INF";
    if (!split.real) {
        const std::string digits = IntegerDigits(split.magnitude);
        return sign + (digits.empty() ? "0" : digits);
    }

    const int significant = split.isDouble ? kDoubleDigits : kSingleDigits;
    Decimal rounded = split.magnitude;
    RoundSignificant(rounded, significant);
    if (rounded.digits.empty()) return " 0";

    // Plain digits when the value fits in `significant` digit places, else exponent form.
    const int length = static_cast<int>(rounded.digits.size());
    const int pointPos = rounded.pointPos;
    const int places = pointPos >= length ? pointPos : (pointPos > 0 ? length : length - pointPos);
    if (places > significant) {
        return sign + ExponentText(rounded, significant, split.isDouble ? 'D' : 'E',
                                   /*keepZeros=*/false);
    }
    if (pointPos >= length) return sign + IntegerDigits(rounded);
    if (pointPos > 0) {
        const auto splitAt = static_cast<std::size_t>(pointPos);
        return sign + rounded.digits.substr(0, splitAt) + "." + rounded.digits.substr(splitAt);
    }
    return sign + "." + std::string(static_cast<std::size_t>(-pointPos), '0') + rounded.digits;
}

}  // namespace common
