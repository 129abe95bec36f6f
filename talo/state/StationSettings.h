#pragma once
// The records of the station's settings: StationSettings, the one record of all
// settings, and the three SeismometerSlot records. Filled at start-up from the
// built-in defaults and the options file, then changed in place by the commands;
// never written back to the options file.
//
// Integers the station keeps as 16-bit words are int16_t; reals are float
// (single precision); counts of points are 32-bit.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace talo {

// One seismometer (slot 0 = First, 1 = Second, 2 = Third).
struct SeismometerSlot {
    std::int16_t Address = 0;                // I/O base address of its converter
    std::int16_t Channel = 0;                // converter channel
    std::string Orientation;                 // free text, e.g. a component letter ("Z")
    float MagCorr = 0;                       // magnitude correction
    std::int16_t MagCorrWhole = 0;           // floor(MagCorr)
    std::int16_t MagCorrTenThousandths = 0;  // the non-negative fraction, 0 to 10000
    bool Active = false;                     // set by the ...SeismometerActive keywords
};

inline constexpr int kSeismometerSlotCount = 3;
using SeismometerSlots = std::array<SeismometerSlot, kSeismometerSlotCount>;

// Codes of OperatingMode.
enum class OperatingModeCode : std::int16_t { kNormal = 0, kRandom = 1, kFile = 2 };

// Codes of FileFormat.
inline constexpr std::int16_t kFileFormatOld = 2;
inline constexpr std::int16_t kFileFormatNew = 3;

// Codes of FileNameDisplay (no entry leaves the code empty).
inline constexpr std::string_view kFileNameDisplayShort = "S";
inline constexpr std::string_view kFileNameDisplayLong = "L";

// The vertical scale change the operator asked for (PgUp, PgDn).
enum class ScaleRequestKind : std::uint8_t { kNone, kFiner, kCoarser };

// ---------------------------------------------------------------- fixed values

inline constexpr int kSampleArraySize = 25100;  // highest index of each sample array
inline constexpr int kSavedFileListCapacity = 200;
inline constexpr int kSavedFileListShown = 18;
inline constexpr int kFileListFirstRow = 16;
inline constexpr int kFileListLastRow = 21;
inline constexpr int kPromptRow = 23;         // the prompt line of commands and messages
inline constexpr int kPromptLineBlanks = 76;  // what blanks the prompt line
inline constexpr int kTraceLeft_px = 210;
inline constexpr int kTraceRight_px = 635;
inline constexpr int kTraceTop_px = 20;
inline constexpr int kTraceBottom_px = 109;
inline constexpr int kSmallestDisplayCompression = 1;
inline constexpr int kReplayStartPosition = 99;  // before the first replayed point
inline constexpr int kMaxTemporaryBufferSize = 8000;
inline constexpr std::string_view kQuakesBatchName = "$QUAKES.BAT";
inline constexpr std::string_view kNameAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
inline constexpr std::string_view kDataTraceOffLabel = "F2 Turn On Data Trace  ";
inline constexpr std::string_view kDefaultOptionsFileName = "TALO.OPT";
// The minute code T stands where a block of no meaning stood, so that a station
// without a FileNamePattern entry still makes valid names.
inline constexpr std::string_view kDefaultFileNamePattern = "YY-JJJ-H-T-O.III";

inline constexpr int kBuildingBlockSlots = 21;

struct StationSettings {
    // ------------------------------------------------ one field per keyword
    // The orientation, MagCorr and Active keywords are kept in the slots only.
    OperatingModeCode OperatingMode = OperatingModeCode::kNormal;
    std::string StationName;
    std::int16_t FirstSeismometerAddress = 0;
    std::int16_t SecondSeismometerAddress = 0;
    std::int16_t ThirdSeismometerAddress = 0;
    std::int16_t AnalogToDigitalConverterType = 0;
    std::int16_t AdcValueAtZeroVolts = 0;
    std::int16_t AdcValueAtMinVolts = 0;
    std::int16_t AdcValueAtMaxVolts = 0;
    std::int16_t SamplesPerDataPoint = 0;    // conversions averaged into one point
    float NoiseRangeToIgnore = 0;            // width of the null zone, per cent
    std::int16_t SampleCountToSaveFile = 0;  // trigger threshold, points
    std::int16_t DisplayLines = 0;
    std::int16_t DisplayCompression = 0;
    std::string SavePath;  // as written, with a final backslash
    std::string CopyPath;
    std::string DirectoryProgram;
    float RecordingLatitude = 0;           // degrees, north positive
    float RecordingLongitude = 0;          // degrees, east positive
    std::int16_t TemporaryBufferSize = 0;  // points per half-buffer
    std::string SeismometerToMonitor;
    std::int16_t FirstSeismometerChannel = 0;
    std::int16_t SecondSeismometerChannel = 0;
    std::int16_t ThirdSeismometerChannel = 0;
    std::string StationID;
    std::string UserCommand1;
    std::string UserCommand2;
    std::int16_t ADCProgrammableGain = 0;
    std::int16_t ADCOffset = 0;
    std::string FileNamePattern{kDefaultFileNamePattern};  // upper case
    std::string ActivityLog;                               // upper case; "YES" turns the log on
    std::string ActivityLogFile;                           // upper case; "LPT1:" is the printer
    std::string BeepOnFileSave;               // upper case: "YES", "ALARM", "IMMEDIATE"
    std::string PromptOnQuit;                 // upper case
    std::string FileNameDisplay;              // "", "S" or "L"
    std::int16_t AlarmLevel = 0;              // per cent of full scale
    std::int16_t DisplayTimeCompression = 1;  // points per plotted column

    // ------------------------------------------------ derived values
    std::string SavePathAsGiven;  // upper case, as written
    std::string SavePathDir;      // upper case, without a final backslash
    std::int16_t FileFormatCode = kFileFormatNew;
    bool FileFormatSeen = false;
    std::array<std::string, kBuildingBlockSlots> BuildingBlocks{};
    int LastBlockIndex = -1;
    std::int16_t ChannelLow = 1023;  // scan limits of converter type 2
    std::int16_t ChannelHigh = 0;
    int SeismometerCount = 1;  // provisional while reading; final after the checks
    int MonitoredIndex = 0;    // the slot that feeds detection and plotting
    bool ImmediateAlarm = false;
    std::int16_t LatitudeDegrees = 0;
    std::int16_t LatitudeThousandths = 0;
    std::string LatitudeHemisphere = "N";
    float LatitudeAbsolute = 0;
    std::int16_t LongitudeDegrees = 0;
    std::int16_t LongitudeThousandths = 0;
    std::string LongitudeHemisphere = "E";
    float LongitudeAbsolute = 0;

    // ------------------------------------------------ start-up values
    bool GraphicsEnabled = false;
    std::string OptionsFileName{kDefaultOptionsFileName};
    bool WaitAfterListing = false;
    std::string NameAlphabet{kNameAlphabet};
    int SequenceNumber = 0;  // of the file names; reset on a new day

    // ------------------------------------------------ request flags of the commands
    bool MonitorSwitchRequest = false;
    bool QuitDiscard = false;
    bool QuitAfterSave = false;
    ScaleRequestKind ScaleRequest = ScaleRequestKind::kNone;
    bool DataTraceOn = false;
    std::string DataTraceLabel{kDataTraceOffLabel};
};

}  // namespace talo
