/*
 * Checks the settings read from the options file, derives the values that depend on them, and
 * holds start-up at the last screens before acquisition. RunStartupChecks drives it: it passes the
 * settings and slots of the Talo context to CheckAndDeriveSettings, which changes them in place
 * and returns either nothing or the first failure as message lines. A failure is printed and ends
 * the program, so the wait and the first-time note are reached only with settings that passed.
 * Order matters within the checks, because the seismometer slots and their count must be final
 * before the file names and the monitored index are judged against them.
 */
#include "talo/startup/StartupChecks.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "platform/ProgramEnd.h"
#include "talo/eventfiles/FileNames.h"
#include "talo/services/ActivityLog.h"
#include "talo/services/TextHelpers.h"
#include "talo/startup/DirectoryFinder.h"
#include "talo/state/Talo.h"

namespace talo::startup {

namespace {

constexpr std::size_t kMaxNameCharacters = 8;
constexpr std::size_t kMaxNameWithExtensionCharacters = 12;

std::string Quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// A whole number of a real setting as a 16-bit word, held at the word's limits.
std::int16_t SaturatedInt16(double value) {
    // Both limits are held as doubles so the comparisons happen before the cast; converting a
    // double outside the 16-bit range to an integer is undefined in C++.
    constexpr double kMin = std::numeric_limits<std::int16_t>::min();
    constexpr double kMax = std::numeric_limits<std::int16_t>::max();
    // Written as a negated comparison so that NaN, which fails every ordering test, also lands
    // here and gives -32768 instead of reaching the cast.
    if (!(value >= kMin)) return std::numeric_limits<std::int16_t>::min();
    if (value > kMax) return std::numeric_limits<std::int16_t>::max();
    return static_cast<std::int16_t>(value);
}

// Gathers the refused entries into one failure, a line for each and a closing line, so the user
// can correct them in one go. The failure keeps the default of no warning tone.
std::optional<CheckFailure> CheckRefusedValues(const KeywordTable& keywords) {
    if (keywords.RefusedValues.empty()) return std::nullopt;
    CheckFailure failure;
    for (const RefusedValue& refused : keywords.RefusedValues) {
        failure.lines.push_back("The value " + refused.valueText + " of " +
                                std::string(KeywordName(refused.keyword)) +
                                " is outside the range -32768 to 32767.");
    }
    failure.lines.emplace_back("Please fix the options file and try again.");
    return failure;
}

bool SavePathIsValid(const StationSettings& settings, const platform::Files& files) {
    const std::string& path = settings.SavePath;
    // A bare drive or a drive root has no directory entry to find.
    if (path.size() == 2) return true;
    if (path.size() == 3 && path[2] == '\\') return true;
    return !FindDirectory(files, settings.SavePathDir).empty();
}

// Quotes SavePathAsGiven, not the SavePath that was tested, in the message. This is the one
// failure here that asks for the warning tone.
CheckFailure SavePathFailure(const StationSettings& settings) {
    return {{"An error was found in options file " + settings.OptionsFileName + ".",
             "The error was found in the entry for SavePath.",
             "The value you specified, " + Quoted(settings.SavePathAsGiven) +
                 ", is not a valid path or directory.",
             "Please create the directory (MD cmd), or change to a valid path or directory."},
            true};
}

CheckFailure SingleLine(std::string line) {
    return {{std::move(line)}, false};
}

// Copies the configured addresses and channels into the slots and raises SeismometerCount to
// match. A second or third slot is filled when its address is above 0 or the slot is already
// active. The third is handled last, so its count of 3 replaces the 2; when neither applies, the
// count keeps the value it came with.
void SetUpSlots(StationSettings& settings, SeismometerSlots& slots) {
    slots[0].Address = settings.FirstSeismometerAddress;
    slots[0].Channel = settings.FirstSeismometerChannel;
    if (settings.SecondSeismometerAddress > 0 || slots[1].Active) {
        slots[1].Address = settings.SecondSeismometerAddress;
        slots[1].Channel = settings.SecondSeismometerChannel;
        settings.SeismometerCount = 2;
    }
    if (settings.ThirdSeismometerAddress > 0 || slots[2].Active) {
        slots[2].Address = settings.ThirdSeismometerAddress;
        slots[2].Channel = settings.ThirdSeismometerChannel;
        settings.SeismometerCount = 3;
    }
}

}  // namespace

// Turns each separator and bracket into an asterisk, then counts what is left, so an asterisk
// already in the pattern is not counted either. The limit applies to the pattern's own characters,
// not to the name it expands to: O+II.III becomes O*II.III and counts 7, the dot included, against
// 12.
bool FileNamePatternFits(std::string_view pattern) {
    std::string marked(pattern);
    for (std::string_view separator : {"+", "-", "/", "(", ")"}) {
        marked = services::ReplaceAll(marked, separator, "*");
    }
    std::size_t counted = 0;
    for (char c : marked) {
        if (c != '*') ++counted;
    }
    const bool hasExtension = marked.find('.') != std::string::npos;
    return counted <= (hasExtension ? kMaxNameWithExtensionCharacters : kMaxNameCharacters);
}

bool FileNamePatternGivesNames(const StationSettings& settings, const SeismometerSlots& slots) {
    // Only "()" and the blocks of empty station texts (O, II, III) can give
    // nothing, whatever the date, the time and the sequence number.
    const auto blockCount =
        static_cast<std::size_t>(std::clamp(settings.LastBlockIndex + 1, 0, kBuildingBlockSlots));
    const std::span<const std::string> blocks(settings.BuildingBlocks.data(), blockCount);
    eventfiles::NameInputs inputs;
    inputs.date = {"01-01-2000", 2000, 1, 1};
    inputs.stationId = settings.StationID;
    // At least one slot is tried even if the count is 0, and never more than the array holds.
    const int count = std::clamp(settings.SeismometerCount, 1, kSeismometerSlotCount);
    for (int s = 0; s < count; ++s) {
        inputs.orientation = slots[static_cast<std::size_t>(s)].Orientation;
        // A fresh naming state for each slot keeps one trial expansion from influencing the next.
        eventfiles::NamingState naming;
        const eventfiles::Expansion expansion =
            eventfiles::ExpandBuildingBlocks(blocks, inputs, 1, naming);
        // An unknown block is reported when acquisition first expands the pattern.
        if (!expansion.unrecognisedBlock && expansion.name.empty()) return false;
    }
    return true;
}

// Splits the magnitude and puts the sign back on both parts: -34.5 gives degrees -34, thousandths
// -500, the negative letter and an absolute value of 34.5. Between -1 and 0 the degrees are 0, so
// the sign survives only in the thousandths and the letter: -0.25 gives 0, -250 and the negative
// letter.
CoordinateSplit SplitCoordinate(float value, std::string_view positive, std::string_view negative) {
    const float sign = value < 0 ? -1.0F : 1.0F;
    const float absolute = std::fabs(value);
    const float whole = std::floor(absolute);
    const float fraction = absolute - whole;  // held as a single real
    CoordinateSplit split;
    split.degrees = SaturatedInt16(static_cast<double>(sign * whole));
    // Rounds to the nearest thousandth on the magnitude, before the sign is applied, so that
    // opposite coordinates give opposite numbers.
    split.thousandths =
        SaturatedInt16(static_cast<double>(sign * std::floor(fraction * 1000.0F + 0.5F)));
    split.hemisphere = std::string(value >= 0 ? positive : negative);
    split.absolute = absolute;
    return split;
}

// Values are written into settings as the checks proceed, so a failure leaves the earlier changes
// in place. The caller is expected to stop on a failure and not to use the settings further.
std::optional<CheckFailure> CheckAndDeriveSettings(StationSettings& settings,
                                                   SeismometerSlots& slots,
                                                   const KeywordTable& keywords,
                                                   const platform::Files& files) {
    // A number that did not fit its 16-bit setting was not stored.
    if (auto failure = CheckRefusedValues(keywords)) return failure;

    if (settings.DisplayCompression < kSmallestDisplayCompression) {
        settings.DisplayCompression = kSmallestDisplayCompression;
    }
    if (!SavePathIsValid(settings, files)) return SavePathFailure(settings);

    // Zero lines is a request for no graphics, not an error. The count is then set to 1, so later
    // code that divides by it does not meet a zero.
    if (settings.DisplayLines == 0) {
        settings.GraphicsEnabled = false;
        settings.DisplayLines = 1;
    }
    // The plotter divides the frame among the trace lines and keeps a history
    // slot per column of each; these settings would break it.
    if (settings.DisplayLines < 0) return SingleLine("Display lines cannot be less than 0");
    if (settings.DisplayLines > kMaxDisplayLines) {
        return SingleLine("Display lines cannot be greater than " +
                          std::to_string(kMaxDisplayLines));
    }
    if (settings.DisplayTimeCompression < 1) {
        return SingleLine("Display time compression cannot be less than 1");
    }

    if (settings.TemporaryBufferSize > kMaxTemporaryBufferSize) {
        return SingleLine("Temporary buffer size cannot be greater than 8000");
    }
    if (settings.TemporaryBufferSize < 1) {
        return SingleLine("Temporary buffer size cannot be less than 1");
    }

    if (!FileNamePatternFits(settings.FileNamePattern)) {
        return CheckFailure{{"File name pattern " + Quoted(settings.FileNamePattern) +
                                 " has too many building block characters",
                             "Filename must be <= 8 characters, extension <= 3."},
                            false};
    }
    // The search is for a capital O anywhere in the pattern. Orientation is the one name input
    // that FileNamePatternGivesNames changes from slot to slot, and the O block is what brings it
    // into the name.
    if (settings.SeismometerCount > 1 && settings.FileNamePattern.find('O') == std::string::npos) {
        return CheckFailure{{"File name pattern " + Quoted(settings.FileNamePattern) +
                                 " does not contain " + Quoted("O") + " building block.",
                             "The " + Quoted("O") +
                                 " building block is required when more than one device is "
                                 "monitored."},
                            false};
    }

    // The trace history and the plot geometry of the plotter belong here; the
    // text screen has no trace, and the plotter comes with the graphics display.

    const CoordinateSplit latitude = SplitCoordinate(settings.RecordingLatitude, "N", "S");
    settings.LatitudeDegrees = latitude.degrees;
    settings.LatitudeThousandths = latitude.thousandths;
    settings.LatitudeHemisphere = latitude.hemisphere;
    settings.LatitudeAbsolute = latitude.absolute;
    const CoordinateSplit longitude = SplitCoordinate(settings.RecordingLongitude, "E", "W");
    settings.LongitudeDegrees = longitude.degrees;
    settings.LongitudeThousandths = longitude.thousandths;
    settings.LongitudeHemisphere = longitude.hemisphere;
    settings.LongitudeAbsolute = longitude.absolute;

    // Must run before the two checks below, since both rely on the final SeismometerCount.
    SetUpSlots(settings, slots);
    // One slot with an empty result is enough to refuse the pattern: a pattern of O alone fails if
    // a monitored slot has an empty orientation text, even when the others have one.
    if (!FileNamePatternGivesNames(settings, slots)) {
        return CheckFailure{{"File name pattern " + Quoted(settings.FileNamePattern) +
                                 " does not give a file name.",
                             "Its blocks must give each monitored device a name of one "
                             "character or more."},
                            false};
    }
    // SeismometerToMonitor can name a slot that is not read (a third
    // orientation on a one-seismometer station); detection would then follow a
    // seismometer the loop never samples.
    if (settings.MonitoredIndex >= settings.SeismometerCount) {
        static constexpr const char* kOrdinals[] = {"first", "second", "third"};
        return CheckFailure{
            {"SeismometerToMonitor " + Quoted(settings.SeismometerToMonitor) + " names the " +
                 kOrdinals[settings.MonitoredIndex] + " seismometer, which is not in use.",
             "Please fix the options file and try again."},
            false};
    }
    return std::nullopt;
}

// The prompt must stay the last element, because RunStartupChecks prints that one without a line
// end and waits for a key after it.
std::vector<std::string> FirstTimeNoteLines(std::string_view versionText,
                                            std::string_view optionsFileName) {
    return {
        "Special note to first-time TALO " + std::string(versionText) + " Users:",
        "",
        "Your options file (" + std::string(optionsFileName) +
            ") currently does not contain an entry for",
        "the FileFormat parameter.  In V6.00 the format of data files changed slightly.",
        "More information about your ADC card is now automatically stored, which will",
        "allow better display and analysis of the data files.  Also, the new quake",
        "file format has room for you to insert more information about the quake (like",
        "depth) in new reserved locations in the file for improved estimates of distance.",
        "",
        "To display the new-format data files, you will need PLOTTA v6.00 or higher.",
        "If your version of PLOTTA is older than this, you can tell TALO to go back to",
        "creating old-format data files by adding this line to TALO.OPT:",
        "      FileFormat = Old",
        "However it is recommended that you allow TALO to create the new format files",
        "and use PLOTTA v6.00 or higher, or DRUMVIEW v1.6 or higher.  Either of these",
        "new display programs will still work fine on all your old format data files.",
        "",
        "If you do nothing, TALO v6.00 will create new format data files, but you will",
        "see this annoying Note screen every time you start TALO.  To eliminate this",
        "screen, please add one of the following lines to your TALO.OPT file:",
        "      FileFormat = New         (definitely recommended) or",
        "      FileFormat = Old         (until you get PLOTTA 6.00+ or DRUMVIEW 1.6+)",
        "Press any key to continue...",
    };
}

void RunStartupChecks(Talo& talo) {
    StationSettings& settings = talo.settings;
    platform::Machine& machine = talo.machine;
    platform::DisplayState& screen = machine.Screen();

    // Works directly on the settings and slots of the context, so the derived values are in place
    // for acquisition once this returns nothing.
    if (std::optional<CheckFailure> failure =
            CheckAndDeriveSettings(settings, talo.slots, talo.keywords, machine.GetFiles())) {
        if (failure->beep) services::Beep(talo);
        for (const std::string& line : failure->lines) screen.PrintLine(line);
        // The message is on the screen already; the same lines, joined by OneLine, go with the
        // error status to the program's end.
        platform::EndProgram(platform::kExitError, services::OneLine(failure->lines));
    }

    // The listing stays on the screen until a key (/W) or for a second.
    if (settings.WaitAfterListing) {
        machine.Keys().Drain();  // keys typed earlier do not count
        screen.Print("*** Press any key to continue...");
        machine.WaitForKey();
    } else {
        screen.Print("Setting up for data collection...");
        machine.PauseSeconds(1);
    }

    // The note is due only when the new format applies without a FileFormat entry having been
    // seen. An explicit entry, whether New or Old, suppresses it.
    if (settings.FileFormatCode == kFileFormatNew && !settings.FileFormatSeen) {
        screen.Clear();
        const std::vector<std::string> note =
            FirstTimeNoteLines(talo.versionText, settings.OptionsFileName);
        // Stops one short of the end to leave the prompt for Print; comparing i + 1 with the size
        // also avoids subtracting from an unsigned size.
        for (std::size_t i = 0; i + 1 < note.size(); ++i) screen.PrintLine(note[i]);
        screen.Print(note.back());
        machine.WaitForKey();
        screen.Clear();
    }
}

}  // namespace talo::startup
