// Fuzz target: output templates filled with values, number text, and reading
// back what number text writes.
//
// Input: the template, a NUL, then the values, each a kind byte and its bytes:
//   kind % 4 == 0  a text, up to the next NUL
//   kind % 4 == 1  an integer, 8 bytes little-endian
//   kind % 4 == 2  a single-precision real, 4 bytes
//   kind % 4 == 3  a double-precision real, 8 bytes
// A value that does not suit its field is refused (std::invalid_argument), an
// ordinary outcome. Number text of a finite value must read back as a number
// near it: the station prints numbers that it and its operators read again.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "common/templates/Number.h"
#include "common/templates/Template.h"

namespace {

constexpr std::size_t kMostValues = 16;

template <typename T>
bool TakeBytes(std::string_view& rest, T& value) {
    if (rest.size() < sizeof(T)) return false;
    std::memcpy(&value, rest.data(), sizeof(T));
    rest.remove_prefix(sizeof(T));
    return true;
}

std::vector<common::OutputValue> ValuesFrom(std::string_view rest) {
    std::vector<common::OutputValue> values;
    while (!rest.empty() && values.size() < kMostValues) {
        const auto kind = static_cast<unsigned char>(rest.front()) % 4U;
        rest.remove_prefix(1);
        if (kind == 0) {
            const std::size_t end = std::min(rest.find('\0'), rest.size());
            values.emplace_back(std::string(rest.substr(0, end)));
            rest.remove_prefix(std::min(end + 1, rest.size()));
        } else if (kind == 1) {
            std::int64_t integer = 0;
            if (!TakeBytes(rest, integer)) break;
            values.emplace_back(integer);
        } else if (kind == 2) {
            float single = 0;
            if (!TakeBytes(rest, single)) break;
            values.emplace_back(single);
        } else {
            double real = 0;
            if (!TakeBytes(rest, real)) break;
            values.emplace_back(real);
        }
    }
    return values;
}

// The number text of a finite real reads back within its printed precision.
void CheckReadBack(const common::OutputValue& value) {
    double number = 0;
    double precision = 0;
    if (const float* single = std::get_if<float>(&value)) {
        number = *single;
        precision = 1e-6;
    } else if (const double* real = std::get_if<double>(&value)) {
        number = *real;
        precision = 1e-15;
    } else if (const std::int64_t* integer = std::get_if<std::int64_t>(&value)) {
        number = static_cast<double>(*integer);
        precision = 1e-15;
    } else {
        return;
    }
    if (!std::isfinite(number)) return;
    const std::string text = common::NumberText(value);
    const common::NumberReading reading = common::ReadNumber(text);
    if (!reading.found) talo_fuzz::PropertyFailed("number text \"" + text + "\" is not a number");
    if (std::isinf(reading.value)) return;  // the largest doubles round up past the range
    const double error = std::fabs(reading.value - number);
    if (error > precision * std::fabs(number) + 1e-300) {
        talo_fuzz::PropertyFailed("number text \"" + text + "\" reads back as another number");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = talo_fuzz::AsText(data, size);
    const std::size_t end = std::min(input.find('\0'), input.size());
    const std::string_view outputTemplate = input.substr(0, end);
    const std::vector<common::OutputValue> values =
        ValuesFrom(end < input.size() ? input.substr(end + 1) : std::string_view{});
    try {
        const std::string filled = common::FillTemplate(outputTemplate, values);
        if (filled.size() > outputTemplate.size() * 2 + 4096 * (values.size() + 1)) {
            talo_fuzz::PropertyFailed("a filled template grew out of all proportion");
        }
    } catch (const std::invalid_argument&) {
        // A value that does not suit its field: refused, as the caller is told.
    }
    for (const common::OutputValue& value : values) {
        if (std::holds_alternative<std::string>(value)) continue;
        CheckReadBack(value);
        (void)common::FreeNumber(value);
    }
    // The template's text read as a number, as an answer or an option value is.
    const common::NumberReading reading = common::ReadNumber(outputTemplate);
    if (reading.length > outputTemplate.size()) {
        talo_fuzz::PropertyFailed("a number reading took more characters than the text has");
    }
    return 0;
}
