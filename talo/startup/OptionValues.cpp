#include "talo/startup/OptionValues.h"

#include <cmath>
#include <limits>
#include <string>

#include "common/templates/Number.h"
#include "talo/startup/TextHelpers.h"

namespace talo::startup {

namespace {

constexpr double kInt16Min = std::numeric_limits<std::int16_t>::min();
constexpr double kInt16Max = std::numeric_limits<std::int16_t>::max();

bool FitsInt16(double value) {
    return value >= kInt16Min && value <= kInt16Max;
}

// A real held in single precision; beyond its range it becomes infinite.
float ToSingle(double value) {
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
    return start == std::string_view::npos ? std::string(valueText)
                                           : std::string(written.substr(start));
}

bool IsYes(std::string_view value) {
    return UpperCase(value) == "YES";
}

void WidenChannelLimits(StationSettings& settings, std::int16_t channel) {
    if (channel < settings.ChannelLow) settings.ChannelLow = channel;
    if (channel > settings.ChannelHigh) settings.ChannelHigh = channel;
}

// A further seismometer configured by its address entry: the provisional count
// grows and the slot at the new count takes the address.
void CountSeismometer(StationSettings& settings, SeismometerSlots& slots, std::int16_t address) {
    if (address <= 0) return;
    // A repeated address entry would count past the three slots there are.
    if (settings.SeismometerCount >= kSeismometerSlotCount) return;
    ++settings.SeismometerCount;
    slots[static_cast<std::size_t>(settings.SeismometerCount - 1)].Address = address;
}

}  // namespace

void SetDefaults(StationSettings& settings, SeismometerSlots& slots) {
    StationSettings fresh;
    fresh.GraphicsEnabled = settings.GraphicsEnabled;
    fresh.NameAlphabet = settings.NameAlphabet;
    fresh.SequenceNumber = settings.SequenceNumber;
    fresh.OptionsFileName = settings.OptionsFileName;
    fresh.WaitAfterListing = settings.WaitAfterListing;
    settings = std::move(fresh);
    SetFileNamePattern(settings, kDefaultFileNamePattern);

    slots = SeismometerSlots{};
    slots[0].Active = true;
}

void SetFileNamePattern(StationSettings& settings, std::string_view pattern) {
    settings.FileNamePattern = UpperCase(pattern);
    const std::string marked = ReplaceAll(settings.FileNamePattern, ".", ".*.");
    settings.LastBlockIndex = SplitWords(marked, "/-+.", settings.BuildingBlocks);
}

void SetSavePath(StationSettings& settings, std::string_view value) {
    settings.SavePathAsGiven = UpperCase(value);
    settings.SavePathDir = settings.SavePathAsGiven;
    if (settings.SavePathDir.size() > 3 && settings.SavePathDir.back() == '\\') {
        settings.SavePathDir.pop_back();
    }
    settings.SavePath = std::string(value);
    if (settings.SavePath.size() > 2 && settings.SavePath.back() != '\\') {
        settings.SavePath += '\\';
    }
}

bool SetMagCorr(SeismometerSlot& slot, float value) {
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
    keywords.Found[static_cast<std::size_t>(*keyword)] = true;

    const std::string_view value = valueField;
    const std::string upper = UpperCase(value);
    // Stores an integer value, or records its refusal; true when stored.
    auto integer = [&](std::int16_t& field) {
        if (const std::optional<std::int16_t> number = IntegerValue(value)) {
            field = *number;
            return true;
        }
        keywords.RefusedValues.push_back({*keyword, NumberAsWritten(value)});
        return false;
    };
    auto real = [&](float& field) { field = ToSingle(common::NumberValue(value)); };
    auto magCorr = [&](SeismometerSlot& slot) {
        if (!SetMagCorr(slot, ToSingle(common::NumberValue(value)))) {
            keywords.RefusedValues.push_back({*keyword, NumberAsWritten(value)});
        }
    };

    switch (*keyword) {
        case Keyword::kOperatingMode:
            if (upper == "NORMAL") settings.OperatingMode = OperatingModeCode::kNormal;
            if (upper == "RANDOM") settings.OperatingMode = OperatingModeCode::kRandom;
            if (upper == "FILE") settings.OperatingMode = OperatingModeCode::kFile;
            break;
        case Keyword::kStationName:
            settings.StationName = value;
            break;
        case Keyword::kFirstSeismometerAddress:
            integer(settings.FirstSeismometerAddress);
            break;
        case Keyword::kFirstSeismometerOrientation:
            slots[0].Orientation = value;
            break;
        case Keyword::kSecondSeismometerAddress:
            if (integer(settings.SecondSeismometerAddress)) {
                CountSeismometer(settings, slots, settings.SecondSeismometerAddress);
            }
            break;
        case Keyword::kSecondSeismometerOrientation:
            slots[1].Orientation = value;
            break;
        case Keyword::kThirdSeismometerAddress:
            if (integer(settings.ThirdSeismometerAddress)) {
                CountSeismometer(settings, slots, settings.ThirdSeismometerAddress);
            }
            break;
        case Keyword::kThirdSeismometerOrientation:
            slots[2].Orientation = value;
            break;
        case Keyword::kAnalogToDigitalConverterType:
            integer(settings.AnalogToDigitalConverterType);
            break;
        case Keyword::kAdcValueAtZeroVolts:
            integer(settings.AdcValueAtZeroVolts);
            break;
        case Keyword::kAdcValueAtMinVolts:
            integer(settings.AdcValueAtMinVolts);
            break;
        case Keyword::kAdcValueAtMaxVolts:
            integer(settings.AdcValueAtMaxVolts);
            break;
        case Keyword::kSamplesPerDataPoint:
            if (integer(settings.SamplesPerDataPoint) && settings.SamplesPerDataPoint < 1) {
                settings.SamplesPerDataPoint = 1;
            }
            break;
        case Keyword::kNoiseRangeToIgnore:
            real(settings.NoiseRangeToIgnore);
            break;
        case Keyword::kSampleCountToSaveFile:
            integer(settings.SampleCountToSaveFile);
            break;
        case Keyword::kDisplayLines:
            integer(settings.DisplayLines);
            break;
        case Keyword::kDisplayCompression:
            integer(settings.DisplayCompression);
            break;
        case Keyword::kSavePath:
            SetSavePath(settings, value);
            break;
        case Keyword::kCopyPath:
            settings.CopyPath = value;
            break;
        case Keyword::kDirectoryProgram:
            settings.DirectoryProgram = value;
            break;
        case Keyword::kRecordingLatitude:
            real(settings.RecordingLatitude);
            break;
        case Keyword::kRecordingLongitude:
            real(settings.RecordingLongitude);
            break;
        case Keyword::kTemporaryBufferSize:
            integer(settings.TemporaryBufferSize);
            break;
        case Keyword::kSeismometerToMonitor:
            settings.SeismometerToMonitor = value;
            for (int slot = 0; slot < kSeismometerSlotCount; ++slot) {
                if (slots[static_cast<std::size_t>(slot)].Orientation == value) {
                    settings.MonitoredIndex = slot;
                }
            }
            break;
        case Keyword::kFirstSeismometerChannel:
            if (integer(settings.FirstSeismometerChannel)) {
                WidenChannelLimits(settings, settings.FirstSeismometerChannel);
            }
            break;
        case Keyword::kSecondSeismometerChannel:
            if (integer(settings.SecondSeismometerChannel) &&
                settings.SecondSeismometerChannel > 0) {
                WidenChannelLimits(settings, settings.SecondSeismometerChannel);
            }
            break;
        case Keyword::kThirdSeismometerChannel:
            if (integer(settings.ThirdSeismometerChannel) && settings.ThirdSeismometerChannel > 0) {
                WidenChannelLimits(settings, settings.ThirdSeismometerChannel);
            }
            break;
        case Keyword::kStationID:
            settings.StationID = value;
            break;
        case Keyword::kUserCommand1:
            settings.UserCommand1 = value;
            break;
        case Keyword::kUserCommand2:
            settings.UserCommand2 = value;
            break;
        case Keyword::kADCProgrammableGain:
            integer(settings.ADCProgrammableGain);
            break;
        case Keyword::kADCOffset:
            integer(settings.ADCOffset);
            break;
        case Keyword::kFileFormat:
            settings.FileFormatCode = upper == "NEW" ? kFileFormatNew : kFileFormatOld;
            settings.FileFormatSeen = true;
            break;
        case Keyword::kFileNamePattern:
            SetFileNamePattern(settings, value);
            break;
        case Keyword::kFirstSeismometerMagCorr:
            magCorr(slots[0]);
            break;
        case Keyword::kSecondSeismometerMagCorr:
            magCorr(slots[1]);
            break;
        case Keyword::kThirdSeismometerMagCorr:
            magCorr(slots[2]);
            break;
        case Keyword::kActivityLog:
            settings.ActivityLog = upper;
            break;
        case Keyword::kActivityLogFile:
            settings.ActivityLogFile = upper;
            break;
        case Keyword::kBeepOnFileSave:
            settings.BeepOnFileSave = upper;
            if (upper == "IMMEDIATE") settings.ImmediateAlarm = true;
            break;
        case Keyword::kPromptOnQuit:
            settings.PromptOnQuit = upper;
            break;
        case Keyword::kFileNameDisplay:
            settings.FileNameDisplay =
                std::string(upper == "LONG" ? kFileNameDisplayLong : kFileNameDisplayShort);
            break;
        case Keyword::kAlarmLevel:
            integer(settings.AlarmLevel);
            break;
        case Keyword::kFirstSeismometerActive:
            slots[0].Active = IsYes(value);
            break;
        case Keyword::kSecondSeismometerActive:
            slots[1].Active = IsYes(value);
            break;
        case Keyword::kThirdSeismometerActive:
            slots[2].Active = IsYes(value);
            break;
        case Keyword::kDisplayTimeCompression:
            integer(settings.DisplayTimeCompression);
            break;
    }
}

}  // namespace talo::startup
