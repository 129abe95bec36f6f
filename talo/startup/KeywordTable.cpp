/*
 * Pairs each option keyword with the kind of value it takes and a small action that stores that
 * value. ApplyOption finds the row through FindKeyword, converts the entry's text as the row's
 * kind says, then calls the action, which writes into the station settings or a seismometer slot.
 * The row position serves as the Keyword value, so moving a row changes what that keyword means
 * everywhere the table is read. A few actions build on what earlier entries left (the seismometer
 * count, the orientations), so for them the order of entries in the options file matters.
 */
#include "talo/startup/KeywordTable.h"

#include <iterator>

#include "talo/services/TextHelpers.h"
#include "talo/startup/OptionValues.h"

namespace talo::startup {

namespace {

// ---------------------------------------------------------------- actions

using Int16Field = std::int16_t StationSettings::*;
using TextField = std::string StationSettings::*;
using RealField = float StationSettings::*;

// The member pointer is a template argument, so each instance is an ordinary function whose
// address fits the row's `apply` pointer. The kind of the row must be kInteger, or `integer` is
// still 0 here.
template <Int16Field Field>
void StoreInteger(OptionTarget& target, const OptionValue& value) {
    target.settings.*Field = value.integer;
}

// Makes an owned copy, because value.text only views the caller's field, and ReadOptionsFile drops
// that entry at the end of each turn of its loop.
template <TextField Field>
void StoreText(OptionTarget& target, const OptionValue& value) {
    target.settings.*Field = std::string(value.text);
}

// ApplyOption fills `upper` for every kind of row, so this needs no conversion of its own.
template <TextField Field>
void StoreUpperText(OptionTarget& target, const OptionValue& value) {
    target.settings.*Field = value.upper;
}

// A number beyond single precision arrives here as an infinity and is stored as one; it is not
// refused.
template <RealField Field>
void StoreReal(OptionTarget& target, const OptionValue& value) {
    target.settings.*Field = value.real;
}

template <std::size_t Slot>
void StoreOrientation(OptionTarget& target, const OptionValue& value) {
    // Letter case is kept, since StoreSeismometerToMonitor compares orientations exactly.
    target.slots[Slot].Orientation = std::string(value.text);
}

// The whole part is kept as a word of the event file; one that does not fit is refused.
template <std::size_t Slot>
void StoreMagCorr(OptionTarget& target, const OptionValue& value) {
    // ApplyOption looks at `refused` again after the action, so a refusal made here is recorded
    // just like an integer out of range.
    if (!SetMagCorr(target.slots[Slot], value.real)) target.refused = true;
}

// "YES" makes the slot active, any other word inactive.
template <std::size_t Slot>
void StoreActive(OptionTarget& target, const OptionValue& value) {
    // "yes" and "Yes" count too, as the upper-case form is compared; an empty value makes the slot
    // inactive.
    target.slots[Slot].Active = value.upper == "YES";
}

// A further seismometer configured by its address entry: the provisional count
// grows and the slot at the new count takes the address.
template <Int16Field Field>
void StoreAddressAndCount(OptionTarget& target, const OptionValue& value) {
    StationSettings& settings = target.settings;
    settings.*Field = value.integer;
    // An address of 0 or below is kept in its setting but neither counts as a seismometer nor
    // takes a slot.
    if (value.integer <= 0) return;
    // A repeated address entry would count past the three slots there are.
    if (settings.SeismometerCount >= kSeismometerSlotCount) return;
    ++settings.SeismometerCount;
    // The count has already grown, so the new slot is the count less one: a count going from 1 to
    // 2 fills slots[1]. The slot follows the count and not the keyword, so a third address given
    // without a second one also lands there.
    target.slots[static_cast<std::size_t>(settings.SeismometerCount - 1)].Address = value.integer;
}

// The channel widens the scan limits of converter type 2: the first seismometer's
// always, a further one's only when above 0.
template <Int16Field Field, bool OnlyAboveZero>
void StoreChannel(OptionTarget& target, const OptionValue& value) {
    StationSettings& settings = target.settings;
    settings.*Field = value.integer;
    // The channel itself is stored by now; only the widening of the limits is skipped.
    if (OnlyAboveZero && value.integer <= 0) return;
    // With limits 0 and 3, channel 5 moves the upper one to 5 and leaves the lower one alone.
    if (value.integer < settings.ChannelLow) settings.ChannelLow = value.integer;
    if (value.integer > settings.ChannelHigh) settings.ChannelHigh = value.integer;
}

void StoreOperatingMode(OptionTarget& target, const OptionValue& value) {
    // Any other word leaves the mode as it was.
    if (value.upper == "NORMAL") target.settings.OperatingMode = OperatingModeCode::kNormal;
    if (value.upper == "RANDOM") target.settings.OperatingMode = OperatingModeCode::kRandom;
    if (value.upper == "FILE") target.settings.OperatingMode = OperatingModeCode::kFile;
}

// Holds the setting at 1 or more: 0 and -4 both become 1, while 8 stays 8.
void StoreSamplesPerDataPoint(OptionTarget& target, const OptionValue& value) {
    target.settings.SamplesPerDataPoint = value.integer < 1 ? std::int16_t{1} : value.integer;
}

// Goes through SetSavePath so that the three forms of the path change together.
void StoreSavePath(OptionTarget& target, const OptionValue& value) {
    SetSavePath(target.settings, value.text);
}

// The value is compared, exactly, with the orientations as they stand now; the
// last equal slot is monitored, and none leaves the monitored slot as it was.
void StoreSeismometerToMonitor(OptionTarget& target, const OptionValue& value) {
    target.settings.SeismometerToMonitor = std::string(value.text);
    for (int slot = 0; slot < kSeismometerSlotCount; ++slot) {
        // There is no break, which is what lets the last equal slot win. An orientation entry that
        // comes later in the file is not seen by this comparison.
        if (target.slots[static_cast<std::size_t>(slot)].Orientation == value.text) {
            target.settings.MonitoredIndex = slot;
        }
    }
}

void StoreFileFormat(OptionTarget& target, const OptionValue& value) {
    // Any word but "NEW" selects the old format, and FileFormatSeen is set either way, so an entry
    // can be told from the default.
    target.settings.FileFormatCode = value.upper == "NEW" ? kFileFormatNew : kFileFormatOld;
    target.settings.FileFormatSeen = true;
}

// Goes through SetFileNamePattern so that the building blocks are rebuilt along with the pattern.
void StoreFileNamePattern(OptionTarget& target, const OptionValue& value) {
    SetFileNamePattern(target.settings, value.upper);
}

// "IMMEDIATE" also starts the alarm at the trigger; no later entry stops that.
void StoreBeepOnFileSave(OptionTarget& target, const OptionValue& value) {
    target.settings.BeepOnFileSave = value.upper;
    if (value.upper == "IMMEDIATE") target.settings.ImmediateAlarm = true;
}

void StoreFileNameDisplay(OptionTarget& target, const OptionValue& value) {
    // Any word but "LONG", an empty one included, gives the short display.
    target.settings.FileNameDisplay =
        std::string(value.upper == "LONG" ? kFileNameDisplayLong : kFileNameDisplayShort);
}

// ---------------------------------------------------------------- the table

using S = StationSettings;
using enum ValueKind;

// The order must match the Keyword enumeration, because FindKeyword casts a row index to Keyword
// and RowOf indexes with it. ReportMissing demands the first 30 rows, so an optional keyword
// belongs after them. The kind must suit the action: `integer` is filled only for kInteger rows
// and `real` only for kReal rows, so a mismatched row would store 0.
const KeywordRow kKeywordRows[] = {
    {"OperatingMode", kWordTest, StoreOperatingMode},
    {"StationName", kText, StoreText<&S::StationName>},
    {"FirstSeismometerAddress", kInteger, StoreInteger<&S::FirstSeismometerAddress>},
    {"FirstSeismometerOrientation", kText, StoreOrientation<0>},
    {"SecondSeismometerAddress", kInteger, StoreAddressAndCount<&S::SecondSeismometerAddress>},
    {"SecondSeismometerOrientation", kText, StoreOrientation<1>},
    {"ThirdSeismometerAddress", kInteger, StoreAddressAndCount<&S::ThirdSeismometerAddress>},
    {"ThirdSeismometerOrientation", kText, StoreOrientation<2>},
    {"AnalogToDigitalConverterType", kInteger, StoreInteger<&S::AnalogToDigitalConverterType>},
    {"AdcValueAtZeroVolts", kInteger, StoreInteger<&S::AdcValueAtZeroVolts>},
    {"AdcValueAtMinVolts", kInteger, StoreInteger<&S::AdcValueAtMinVolts>},
    {"AdcValueAtMaxVolts", kInteger, StoreInteger<&S::AdcValueAtMaxVolts>},
    {"SamplesPerDataPoint", kInteger, StoreSamplesPerDataPoint},
    {"NoiseRangeToIgnore", kReal, StoreReal<&S::NoiseRangeToIgnore>},
    {"SampleCountToSaveFile", kInteger, StoreInteger<&S::SampleCountToSaveFile>},
    {"DisplayLines", kInteger, StoreInteger<&S::DisplayLines>},
    {"DisplayCompression", kInteger, StoreInteger<&S::DisplayCompression>},
    {"SavePath", kText, StoreSavePath},
    {"CopyPath", kText, StoreText<&S::CopyPath>},
    {"DirectoryProgram", kText, StoreText<&S::DirectoryProgram>},
    {"RecordingLatitude", kReal, StoreReal<&S::RecordingLatitude>},
    {"RecordingLongitude", kReal, StoreReal<&S::RecordingLongitude>},
    {"TemporaryBufferSize", kInteger, StoreInteger<&S::TemporaryBufferSize>},
    {"SeismometerToMonitor", kText, StoreSeismometerToMonitor},
    {"FirstSeismometerChannel", kInteger, StoreChannel<&S::FirstSeismometerChannel, false>},
    {"SecondSeismometerChannel", kInteger, StoreChannel<&S::SecondSeismometerChannel, true>},
    {"ThirdSeismometerChannel", kInteger, StoreChannel<&S::ThirdSeismometerChannel, true>},
    {"StationID", kText, StoreText<&S::StationID>},
    {"UserCommand1", kText, StoreText<&S::UserCommand1>},
    {"UserCommand2", kText, StoreText<&S::UserCommand2>},
    // The optional keywords.
    {"ADCProgrammableGain", kInteger, StoreInteger<&S::ADCProgrammableGain>},
    {"ADCOffset", kInteger, StoreInteger<&S::ADCOffset>},
    {"FileFormat", kWordTest, StoreFileFormat},
    {"FileNamePattern", kUpperText, StoreFileNamePattern},
    {"FirstSeismometerMagCorr", kReal, StoreMagCorr<0>},
    {"SecondSeismometerMagCorr", kReal, StoreMagCorr<1>},
    {"ThirdSeismometerMagCorr", kReal, StoreMagCorr<2>},
    {"ActivityLog", kUpperText, StoreUpperText<&S::ActivityLog>},
    {"ActivityLogFile", kUpperText, StoreUpperText<&S::ActivityLogFile>},
    {"BeepOnFileSave", kUpperText, StoreBeepOnFileSave},
    {"PromptOnQuit", kUpperText, StoreUpperText<&S::PromptOnQuit>},
    {"FileNameDisplay", kWordTest, StoreFileNameDisplay},
    {"AlarmLevel", kInteger, StoreInteger<&S::AlarmLevel>},
    {"FirstSeismometerActive", kWordTest, StoreActive<0>},
    {"SecondSeismometerActive", kWordTest, StoreActive<1>},
    {"ThirdSeismometerActive", kWordTest, StoreActive<2>},
    {"DisplayTimeCompression", kInteger, StoreInteger<&S::DisplayTimeCompression>},
};
// Catches a row added or dropped without a matching change of kKeywordCount; two rows in swapped
// places would still pass.
static_assert(std::size(kKeywordRows) == kKeywordCount, "the table has 47 rows");

}  // namespace

std::span<const KeywordRow, kKeywordCount> KeywordRows() {
    return std::span<const KeywordRow, kKeywordCount>(kKeywordRows);
}

// Compares whole names, so "savepath" finds SavePath but "Save" finds nothing. An empty field
// matches no row, and the caller then treats it as unrecognised.
std::optional<Keyword> FindKeyword(std::string_view keywordField) {
    const std::string wanted = services::UpperCase(keywordField);
    for (int row = 0; row < kKeywordCount; ++row) {
        if (services::UpperCase(kKeywordRows[static_cast<std::size_t>(row)].name) == wanted) {
            return static_cast<Keyword>(row);
        }
    }
    return std::nullopt;
}

}  // namespace talo::startup
