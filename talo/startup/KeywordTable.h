#pragma once
// The table of the 47 option keywords, in their fixed order. A row's index is
// the keyword's identity; rows 0 to 29 are required in every options file.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talo::startup {

enum class Keyword : int {
    kOperatingMode,
    kStationName,
    kFirstSeismometerAddress,
    kFirstSeismometerOrientation,
    kSecondSeismometerAddress,
    kSecondSeismometerOrientation,
    kThirdSeismometerAddress,
    kThirdSeismometerOrientation,
    kAnalogToDigitalConverterType,
    kAdcValueAtZeroVolts,
    kAdcValueAtMinVolts,
    kAdcValueAtMaxVolts,
    kSamplesPerDataPoint,
    kNoiseRangeToIgnore,
    kSampleCountToSaveFile,
    kDisplayLines,
    kDisplayCompression,
    kSavePath,
    kCopyPath,
    kDirectoryProgram,
    kRecordingLatitude,
    kRecordingLongitude,
    kTemporaryBufferSize,
    kSeismometerToMonitor,
    kFirstSeismometerChannel,
    kSecondSeismometerChannel,
    kThirdSeismometerChannel,
    kStationID,
    kUserCommand1,
    kUserCommand2,
    kADCProgrammableGain,
    kADCOffset,
    kFileFormat,
    kFileNamePattern,
    kFirstSeismometerMagCorr,
    kSecondSeismometerMagCorr,
    kThirdSeismometerMagCorr,
    kActivityLog,
    kActivityLogFile,
    kBeepOnFileSave,
    kPromptOnQuit,
    kFileNameDisplay,
    kAlarmLevel,
    kFirstSeismometerActive,
    kSecondSeismometerActive,
    kThirdSeismometerActive,
    kDisplayTimeCompression,
};

inline constexpr int kKeywordCount = 47;
inline constexpr int kRequiredKeywordCount = 30;  // rows 0 to 29

// The keywords as they are written (and as the skeleton file writes them).
inline constexpr std::array<std::string_view, kKeywordCount> kKeywordNames = {
    "OperatingMode",
    "StationName",
    "FirstSeismometerAddress",
    "FirstSeismometerOrientation",
    "SecondSeismometerAddress",
    "SecondSeismometerOrientation",
    "ThirdSeismometerAddress",
    "ThirdSeismometerOrientation",
    "AnalogToDigitalConverterType",
    "AdcValueAtZeroVolts",
    "AdcValueAtMinVolts",
    "AdcValueAtMaxVolts",
    "SamplesPerDataPoint",
    "NoiseRangeToIgnore",
    "SampleCountToSaveFile",
    "DisplayLines",
    "DisplayCompression",
    "SavePath",
    "CopyPath",
    "DirectoryProgram",
    "RecordingLatitude",
    "RecordingLongitude",
    "TemporaryBufferSize",
    "SeismometerToMonitor",
    "FirstSeismometerChannel",
    "SecondSeismometerChannel",
    "ThirdSeismometerChannel",
    "StationID",
    "UserCommand1",
    "UserCommand2",
    "ADCProgrammableGain",
    "ADCOffset",
    "FileFormat",
    "FileNamePattern",
    "FirstSeismometerMagCorr",
    "SecondSeismometerMagCorr",
    "ThirdSeismometerMagCorr",
    "ActivityLog",
    "ActivityLogFile",
    "BeepOnFileSave",
    "PromptOnQuit",
    "FileNameDisplay",
    "AlarmLevel",
    "FirstSeismometerActive",
    "SecondSeismometerActive",
    "ThirdSeismometerActive",
    "DisplayTimeCompression",
};

inline constexpr std::string_view KeywordName(Keyword keyword) {
    return kKeywordNames[static_cast<std::size_t>(keyword)];
}

// An entry whose integer value does not fit a 16-bit word; the start-up checks
// refuse it.
struct RefusedValue {
    Keyword keyword{};
    std::string valueText;  // the number as written
};

// What reading the options file found; not used after start-up.
struct KeywordTable {
    std::array<bool, kKeywordCount> Found{};
    std::vector<std::string> UnrecognizedOptions;  // keyword fields as written, in file order
    std::vector<RefusedValue> RefusedValues;

    // Marks every keyword not found and forgets what an earlier reading found.
    void Reset();
    bool IsFound(Keyword keyword) const { return Found[static_cast<std::size_t>(keyword)]; }
};

// The row whose keyword equals the field without regard to letter case.
std::optional<Keyword> FindKeyword(std::string_view keywordField);

}  // namespace talo::startup
