#pragma once
// Option values: the built-in defaults, and ApplyOption, which turns one
// options-file entry into settings (keyword match, conversion, derived values).

#include <optional>
#include <string_view>

#include "talo/startup/KeywordTable.h"
#include "talo/state/StationSettings.h"

namespace talo::startup {

// Gives every keyword setting and derived value its start-up value. Keeps the
// values start-up set before (GraphicsEnabled, NameAlphabet, SequenceNumber,
// OptionsFileName, WaitAfterListing).
void SetDefaults(StationSettings& settings, SeismometerSlots& slots);

// FileNamePattern := the pattern in upper case; rebuilds BuildingBlocks and
// LastBlockIndex ("*" marks the place of the extension dot).
void SetFileNamePattern(StationSettings& settings, std::string_view pattern);

// SavePath, SavePathAsGiven and SavePathDir from a SavePath value.
void SetSavePath(StationSettings& settings, std::string_view value);

// MagCorr and its split into MagCorrWhole and MagCorrTenThousandths; false
// (slot unchanged) when the whole part does not fit a 16-bit word.
bool SetMagCorr(SeismometerSlot& slot, float value);

// An integer option value: the number rounded half to even, or nothing when it
// lies outside -32768 to 32767.
std::optional<std::int16_t> IntegerValue(std::string_view valueText);

// Applies one entry: marks its keyword found (or records it as unrecognised and
// stops), reads the value as the keyword's row says and applies the row's
// action. A number that does not fit its setting (an integer outside the
// 16-bit range, a MagCorr whose whole part does not fit) is not stored; it is
// recorded in keywords.RefusedValues.
void ApplyOption(StationSettings& settings, SeismometerSlots& slots, KeywordTable& keywords,
                 std::string_view keywordField, std::string_view valueField);

}  // namespace talo::startup
