/*
 * Converts option text into settings and keeps derived values in step with the values they come
 * from. ApplyOption finds the keyword's row, reads the value as the row's kind says and runs the
 * row's action; some of those actions call back into SetFileNamePattern, SetSavePath and
 * SetMagCorr here. A value that does not fit is signalled through OptionTarget's `refused` and
 * ends up in the keyword table's list. SetDefaults replaces the settings and slots wholesale, so
 * it has to run before any entry is applied.
 */
#include "talo/startup/OptionValues.h"

#include <cmath>
#include <limits>
#include <string>

#include "common/templates/Number.h"
#include "talo/services/TextHelpers.h"

namespace talo::startup {

namespace {

constexpr double kInt16Min = std::numeric_limits<std::int16_t>::min();
constexpr double kInt16Max = std::numeric_limits<std::int16_t>::max();

// False for NaN and for both infinities, so SetMagCorr refuses them without a test of its own.
bool FitsInt16(double value) {
    return value >= kInt16Min && value <= kInt16Max;
}

// A real held in single precision; beyond its range it becomes infinite.
float ToSingle(double value) {
    // The limits are tested before the cast because converting a double outside float's range is
    // undefined. NaN fails both tests and passes through the cast.
    constexpr double kMax = std::numeric_limits<float>::max();
    if (value > kMax) return std::numeric_limits<float>::infinity();
    if (value < -kMax) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

// The number at the start of the value as it was written, for messages.
std::string NumberAsWritten(std::string_view valueText) {
    const common::NumberReading reading = common::ReadNumber(valueText);
    std::string_view written = valueText.substr(0, reading.length);
    const std::size_t start = written.find_first_not_of(" \t\n");
    // When the reading covers nothing but blanks, the whole value is quoted, so the message still
    // shows what was written.
    return start == std::string_view::npos ? std::string(valueText)
                                           : std::string(written.substr(start));
}

}  // namespace

void SetDefaults(StationSettings& settings, SeismometerSlots& slots) {
    // Starts from a new object and carries over just the five kept values, so a setting added
    // later is reset unless it is copied here as well.
    StationSettings fresh;
    fresh.GraphicsEnabled = settings.GraphicsEnabled;
    fresh.NameAlphabet = settings.NameAlphabet;
    fresh.SequenceNumber = settings.SequenceNumber;
    fresh.OptionsFileName = settings.OptionsFileName;
    fresh.WaitAfterListing = settings.WaitAfterListing;
    settings = std::move(fresh);
    // Must follow the assignment above, which would otherwise overwrite the pattern and its
    // blocks.
    SetFileNamePattern(settings, kDefaultFileNamePattern);

    slots = SeismometerSlots{};
    slots[0].Active = true;
}

void SetFileNamePattern(StationSettings& settings, std::string_view pattern) {
    settings.FileNamePattern = services::UpperCase(pattern);
    // The dot is itself a separator for the split, so a "*" is put in to keep its place: "A-B.C"
    // becomes "A-B.*.C".
    const std::string marked = services::ReplaceAll(settings.FileNamePattern, ".", ".*.");
    settings.LastBlockIndex = services::SplitWords(marked, "/-+.", settings.BuildingBlocks);
}

void SetSavePath(StationSettings& settings, std::string_view value) {
    settings.SavePathAsGiven = services::UpperCase(value);
    settings.SavePathDir = settings.SavePathAsGiven;
    // More than three characters, so that a root such as "C:\" keeps its backslash while
    // "C:\DATA\" becomes "C:\DATA".
    if (settings.SavePathDir.size() > 3 && settings.SavePathDir.back() == '\\') {
        settings.SavePathDir.pop_back();
    }
    settings.SavePath = std::string(value);
    // "C:\DATA" gains a backslash, but "C:" does not, since "C:\" would mean the root and not the
    // drive's current folder. An empty value stays empty.
    if (settings.SavePath.size() > 2 && settings.SavePath.back() != '\\') {
        settings.SavePath += '\\';
    }
}

bool SetMagCorr(SeismometerSlot& slot, float value) {
    // Rounds down, not towards zero, so the fraction is never negative: -1.25 gives whole -2,
    // fraction 0.75 and 7500 ten-thousandths.
    const double whole = std::floor(static_cast<double>(value));
    if (!FitsInt16(whole)) return false;
    slot.MagCorr = value;
    slot.MagCorrWhole = static_cast<std::int16_t>(whole);
    const float fraction = value - static_cast<float>(whole);
    slot.MagCorrTenThousandths = static_cast<std::int16_t>(std::floor(fraction * 10000.0F + 0.5F));
    return true;
}

std::optional<std::int16_t> IntegerValue(std::string_view valueText) {
    const double value = common::NumberValue(valueText);
    // Checked before rounding, so that huge values never reach the conversion.
    if (!(value >= kInt16Min - 0.5 && value <= kInt16Max + 0.5)) return std::nullopt;
    // A tie goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4. So 32767.5 passes the test
    // above, rounds to 32768 and is refused below, while -32768.5 rounds to -32768 and is
    // accepted.
    const std::int64_t rounded = common::RoundHalfEven(value);
    if (!FitsInt16(static_cast<double>(rounded))) return std::nullopt;
    return static_cast<std::int16_t>(rounded);
}

void ApplyOption(StationSettings& settings, SeismometerSlots& slots, KeywordTable& keywords,
                 std::string_view keywordField, std::string_view valueField) {
    const std::optional<Keyword> keyword = FindKeyword(keywordField);
    if (!keyword) {
        keywords.UnrecognizedOptions.emplace_back(keywordField);
        return;
    }
    // Marked before the value is read, so a required keyword with a refused number is not also
    // reported as missing.
    keywords.Found[static_cast<std::size_t>(*keyword)] = true;

    const KeywordRow& row = RowOf(*keyword);
    OptionValue value{valueField, services::UpperCase(valueField)};
    OptionTarget target{settings, slots};
    switch (row.kind) {
        case ValueKind::kInteger:
            if (const std::optional<std::int16_t> number = IntegerValue(valueField)) {
                value.integer = *number;
            } else {
                target.refused = true;
            }
            break;
        case ValueKind::kReal:
            value.real = ToSingle(common::NumberValue(valueField));
            break;
        case ValueKind::kText:
        case ValueKind::kUpperText:
        case ValueKind::kWordTest:
            break;
    }
    // Skipping the action leaves the earlier value in force. The action may set `refused` itself,
    // which is why it is tested once more afterwards.
    if (!target.refused) row.apply(target, value);
    // A refused number is not stored; the start-up checks report it.
    if (target.refused) keywords.RefusedValues.push_back({*keyword, NumberAsWritten(valueField)});
}

}  // namespace talo::startup
