/*
 * Brings the station from its settings to running acquisition. StartInputSetup drives the
 * sequence: it checks the rate, loads a replay file if one is wanted, validates the calibration,
 * prepares buffers and plotter, sets up the converter in NORMAL mode, chooses the point source and
 * starts acquisition. The order matters because a new-format replay file replaces the calibration
 * values that the later steps read. Settings that cannot be used end the program before
 * acquisition starts.
 */
#include "talo/acquisition/InputSetup.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "common/templates/Number.h"
#include "platform/ConversionClock.h"
#include "platform/Files.h"
#include "platform/LineInput.h"
#include "platform/Machine.h"
#include "platform/ProgramEnd.h"
#include "talo/acquisition/Acquisition.h"
#include "talo/acquisition/Converters.h"
#include "talo/acquisition/DriverCalls.h"
#include "talo/acquisition/SimulatedHardware.h"
#include "talo/display/Plotter.h"
#include "talo/eventfiles/EventFile.h"
#include "talo/services/ActivityLog.h"
#include "talo/services/ErrorSeam.h"
#include "talo/startup/CommandLine.h"
#include "talo/state/Talo.h"

namespace talo::acquisition {

namespace {

// One word more than kSampleArraySize, so that kSampleArraySize itself is a valid index.
constexpr std::size_t kSampleArrayWords = static_cast<std::size_t>(kSampleArraySize) + 1;
constexpr std::size_t kNewFormatNullWord = 41;
constexpr std::size_t kNewFormatMinWord = 42;
constexpr std::size_t kNewFormatMaxWord = 43;
constexpr int kFirstEntryRow = kFileListFirstRow;

// EndProgram does not return, so the setting is known to hold a value once the first test is
// passed.
platform::RateSetting CheckRateSetting(Talo& talo) {
    const std::string& text = talo.machine.Settings().rate;
    const auto setting = platform::ParseRateSetting(text);
    if (!setting) {
        platform::EndProgram(platform::kExitBadSetting,
                             "TALO_RATE is \"" + text +
                                 "\"; use a number of conversions per second from 0.01 to "
                                 "1000000000, or max.");
    }
    if (setting->unpaced && talo.machine.GetClock().IsVirtual()) {
        platform::EndProgram(platform::kExitBadSetting,
                             "TALO_RATE=max needs the real clock: a virtual clock (TALO_CLOCK=" +
                                 talo.machine.Settings().clock +
                                 ") moves only with paced conversions. Give a rate such as 100.");
    }
    return *setting;
}

// The replay file's name, from "/I" or from the operator.
void ChooseInputFile(Talo& talo) {
    StationSettings& settings = talo.settings;
    std::string name;
    // The option overrides the configured operating mode. If it yields no name, the operator is
    // asked below, just as when FILE mode comes from the settings.
    if (startup::HasOption(talo.commandLine, "/I")) {
        settings.OperatingMode = OperatingModeCode::kFile;
        name = startup::GetCommandLineValue(talo, "/I");
    }
    if (settings.OperatingMode != OperatingModeCode::kFile) return;
    if (name.empty()) {
        platform::DisplayState& screen = talo.machine.Screen();
        screen.NewLine();
        screen.NewLine();
        screen.PrintLine("Input data from file has been selected.");
        services::Beep(talo);
        name = platform::InputText(talo.console,
                                   "Enter name of existing quake data file for input: ", false);
        // An empty answer is a way out for the operator, not an error, hence the ordinary exit
        // code.
        if (name.empty()) platform::EndProgram(platform::kExitOrdinary);
    }
    talo.inputFileName = std::move(name);
}

[[noreturn]] void RefuseInputFile(Talo& talo, const std::string& message) {
    talo.machine.Screen().PrintLine(message);
    platform::EndProgram(platform::kExitError, message);
}

// The replay image, and the calibration that a new-format file brings.
void LoadInputFile(Talo& talo) {
    StationSettings& settings = talo.settings;
    AcquisitionState& acquisition = talo.acquisition;
    platform::DisplayState& screen = talo.machine.Screen();
    // Filled with zeros at full size before the read, so no words of an earlier image remain.
    acquisition.replayArray.assign(kSampleArrayWords, 0);
    screen.NewLine();
    screen.PrintLine("Loading input data from " + talo.inputFileName);
    // A missing file makes the handler ask for another name in inputFileName.
    services::WithErrorHandler(talo, services::ErrorPlace::kReplayFileRead, [&] {
        try {
            eventfiles::ReadEventFile(talo, talo.inputFileName, acquisition.replayArray);
        } catch (const platform::NotAFileError& error) {
            // A folder, a named pipe or a device: no retry can read it.
            RefuseInputFile(talo, "Input file " + talo.inputFileName + " is " + error.Kind() +
                                      ", not a quake data file.");
        }
    });
    // Copied only after the read, because the error handler may have put another name in
    // talo.inputFileName.
    acquisition.inputFileName = talo.inputFileName;
    const SampleArray& image = acquisition.replayArray;
    // Only the new format supplies these words; for other files the calibration of the options
    // stays in force.
    if (image[eventfiles::kFileFormatCodeWord] == kFileFormatNew) {
        settings.AdcValueAtZeroVolts = image[kNewFormatNullWord];
        settings.AdcValueAtMinVolts = image[kNewFormatMinWord];
        settings.AdcValueAtMaxVolts = image[kNewFormatMaxWord];
    }
    PrepareReplay(talo);
}

[[noreturn]] void RefuseCalibration(Talo& talo, const char* message) {
    platform::DisplayState& screen = talo.machine.Screen();
    screen.Clear();
    screen.PrintLine(message);
    platform::EndProgram(platform::kExitError,
                         std::string(message) +
                             " (AdcValueAtMinVolts, AdcValueAtZeroVolts and AdcValueAtMaxVolts "
                             "of the options file or the replayed file)");
}

// The buffers (created once, reused for every event) and the loop's state.
void InitialiseAcquisitionState(Talo& talo) {
    // Needs the final calibration: the null read here becomes the first point value and the start
    // of the random walk, so a replay file must already be loaded.
    StationSettings& settings = talo.settings;
    AcquisitionState& acquisition = talo.acquisition;
    acquisition.FirstHalfSinceSave = true;
    settings.QuitDiscard = false;
    acquisition.AboveCount = 0;
    acquisition.BelowCount = 0;
    acquisition.PointValue = settings.AdcValueAtZeroVolts;
    talo.sampling.walkValue = settings.AdcValueAtZeroVolts;  // the random walk starts at the null
    // Clamped to the slots that exist: a count of 0 still prepares one sample array, and a count
    // above kSeismometerSlotCount cannot index past the arrays.
    const int count = std::clamp(settings.SeismometerCount, 1, kSeismometerSlotCount);
    for (int s = 0; s < count; ++s) {
        acquisition.sampleArrays[static_cast<std::size_t>(s)].assign(kSampleArrayWords, 0);
    }
    // A negative buffer size from the settings is taken as 0.
    acquisition.temporaryBuffers.Allocate(std::max<int>(settings.TemporaryBufferSize, 0), count);
    acquisition.CurrentHalf = 0;
    talo.savedFiles.NextEntryColumnOffset = 0;
    talo.savedFiles.NextEntryRow = kFirstEntryRow;
}

}  // namespace

// Writes to the activity log only if something was removed, so an ordinary start leaves no entry.
void RemoveUnfinishedFiles(Talo& talo) {
    const std::string& savePath = talo.settings.SavePath;
    const int removed = talo.machine.GetFiles().RemoveTemporaryFiles(savePath);
    if (removed == 0) return;
    services::LogActivity(talo, "Removed " + std::to_string(removed) + " unfinished temporary " +
                                    (removed == 1 ? "file" : "files") + " from " + savePath);
}

// Always gives 1 to 32767, so a point never has zero conversions. "0" gives 1, "0.4" rounds to 0
// and is raised to 1, and "40000" gives 32767. The upper limit is tested before the cast, which
// could not hold a larger number.
std::int16_t ConversionsFromCommandLine(const std::string& value) {
    const double number = common::NumberValue(value);
    // Written as a negated test so that a value that is not a number also ends up as 1.
    if (!(number > 0)) return 1;
    constexpr auto kHighest = std::numeric_limits<std::int16_t>::max();
    if (number >= kHighest) return kHighest;
    return static_cast<std::int16_t>(std::max<std::int64_t>(1, common::RoundHalfEven(number)));
}

// Sets the replay bounds from the loaded image, so the image must be in place first. The sampler
// and the loop each step their own position through the same samples; both must start at the same
// word for the loop's sample numbers and passes to match the points.
void PrepareReplay(Talo& talo) {
    AcquisitionState& acquisition = talo.acquisition;
    const SampleArray& image = acquisition.replayArray;
    const int recordedEnd = image.size() > static_cast<std::size_t>(eventfiles::kRecordedEndWord)
                                ? image[eventfiles::kRecordedEndWord]
                                : 0;
    // The end is exclusive, as StepReplay goes back on reaching it. The smaller value wins: a
    // recorded end of 5000 in an image of 4000 words gives 4000, which keeps reads inside the
    // image.
    acquisition.replayEnd = std::min(recordedEnd, static_cast<int>(image.size()));
    acquisition.ReplayPosition = kReplayStartPosition;
    talo.sampling.ReplayPosition = kReplayStartPosition;
}

void SetUpConverter(Talo& talo) {
    switch (talo.settings.AnalogToDigitalConverterType) {
        case 2:
            SetUpDas4(talo);
            break;
        case 6:
            SetUpDas16(talo);
            break;
        default:
            // Types 3, 7, 8 and 9 (0, 4 and 5 need none); any other type is
            // reported at its first data point.
            if (IsPortConverterType(talo.settings.AnalogToDigitalConverterType)) {
                SetUpPortConverter(talo, talo.machine.GetPorts(), talo.sampling.converter);
            }
            break;
    }
}

void StartInputSetup(Talo& talo) {
    StationSettings& settings = talo.settings;
    // Checked first, so an unusable rate ends the program before the operator is asked for a file
    // or anything is written.
    talo.acquisition.rateSetting = CheckRateSetting(talo);

    ChooseInputFile(talo);
    if (settings.OperatingMode == OperatingModeCode::kFile) {
        LoadInputFile(talo);
        // FILE mode drops the configured sample count: each point is one file sample unless
        // /NUMCONV asks for more.
        settings.SamplesPerDataPoint = 1;
        if (startup::HasOption(talo.commandLine, "/NUMCONV")) {
            settings.SamplesPerDataPoint =
                ConversionsFromCommandLine(startup::GetCommandLineValue(talo, "/NUMCONV"));
        }
    }

    // Tested after loading, so that values from a replay file are checked too. Equal values are
    // refused as well.
    if (settings.AdcValueAtMinVolts >= settings.AdcValueAtZeroVolts) {
        RefuseCalibration(talo, "ADCMIN must be < ADCNULL");
    }
    // The peak of a saved event is measured against ADCMAX - ADCNULL; equal
    // values would make that range zero.
    if (settings.AdcValueAtMaxVolts == settings.AdcValueAtZeroVolts) {
        RefuseCalibration(talo, "ADCMAX must be > ADCNULL");
    }

    // Copies of the calibration, taken once it is final; a later change to the settings would not
    // reach them.
    AcquisitionState& acquisition = talo.acquisition;
    acquisition.adcMin = settings.AdcValueAtMinVolts;
    acquisition.adcMax = settings.AdcValueAtMaxVolts;
    acquisition.adcNull = settings.AdcValueAtZeroVolts;

    InitialiseAcquisitionState(talo);
    // The trace history and the plot geometry, once, with the null that the
    // points will have (in FILE mode the replay file's).
    display::SetUpPlotter(talo);

    // File operations from here on run under the run-time error handler.
    services::WithErrorHandler(talo, services::ErrorPlace::kQuakesBatchWrite, [&] {
        // Writes the batch file with empty contents. The path and the name are joined as they
        // stand, so SavePath must bring its own separator at the end.
        talo.machine.GetFiles().WriteWhole(settings.SavePath + std::string(kQuakesBatchName), {});
    });
    RemoveUnfinishedFiles(talo);

    if (settings.OperatingMode == OperatingModeCode::kNormal) {
        // Comes before SetUpConverter, which makes the first driver and port accesses.
        InstallConverterHardware(talo);
        SetUpConverter(talo);
    }
    // The choice is made once, from the operating mode and converter type as they stand now;
    // changing either later would not change the source.
    talo.sampling.pointSource = ChoosePointSource(settings);

    // Comes last, when the buffers, replay positions, converter and point source are all in place.
    StartAcquisition(talo);
}

}  // namespace talo::acquisition
