// The key commands, their dispatch at the check points with the holding
// rules, and the alarm timer.

#include "talo/display/Commands.h"

#include <array>
#include <string>

#include "common/templates/Template.h"
#include "platform/DosError.h"
#include "platform/Keyboard.h"
#include "platform/LineInput.h"
#include "platform/ProgramEnd.h"
#include "talo/display/Alarm.h"
#include "talo/display/Plotter.h"
#include "talo/display/Screen.h"
#include "talo/events/Dispatcher.h"
#include "talo/services/ActivityLog.h"
#include "talo/services/ErrorSeam.h"
#include "talo/services/NullZone.h"
#include "talo/services/TextHelpers.h"
#include "talo/startup/OptionValues.h"
#include "talo/state/Talo.h"

namespace talo::display {

namespace {

using platform::TrapKey;

constexpr std::size_t kTrapKeyCount = static_cast<std::size_t>(TrapKey::kCount);
constexpr int kEraseLegend = 1;
constexpr int kConversionsLegend = 3;
constexpr int kNullRangeLegend = 4;
constexpr int kDataTraceLabelRow = 6;
constexpr int kDataTraceFirstRow = 2;
constexpr int kDataTraceLastRow = 4;
constexpr std::string_view kDataTraceBlanks = "                         ";  // 25
constexpr std::string_view kDataTraceOnLabel = "F2 Turn Off Data Trace ";

constexpr std::string_view kQuitQuestion =
    "OK to QUIT?  Enter Y to quit, or just press Enter to return to TALO ";
constexpr std::string_view kDiscardQuestion =
    "Ending while quake in progress - OK to throw away current data? (Y/N) ";
constexpr std::string_view kSavePathQuestion = "Enter new file save path: ";
constexpr std::string_view kConversionsQuestion =
    "Enter number of A/D conversions to average for each data point: ";
constexpr std::string_view kNullRangeQuestion = "Enter new width of null range (pct): ";

constexpr std::size_t Index(TrapKey key) {
    return static_cast<std::size_t>(key);
}

using Command = void (*)(Talo&);

// One command per trapped key.
constexpr std::array<Command, kTrapKeyCount> MakeCommandTable() {
    std::array<Command, kTrapKeyCount> table{};
    table[Index(TrapKey::kF1)] = EraseMarkedFile;
    table[Index(TrapKey::kF2)] = ToggleDataTrace;
    table[Index(TrapKey::kF3)] = ChangeConversionsPerPoint;
    table[Index(TrapKey::kF4)] = ChangeNullRangeWidth;
    table[Index(TrapKey::kF5)] = RunDosCommand;
    table[Index(TrapKey::kF6)] = ChangeSavePath;
    table[Index(TrapKey::kF7)] = RequestMonitorSwitch;
    table[Index(TrapKey::kF8)] = RunUserCommand1;
    table[Index(TrapKey::kF9)] = RunUserCommand2;
    table[Index(TrapKey::kF10)] = SafeQuit;
    table[Index(TrapKey::kUp)] = MoveMarkerUp;
    table[Index(TrapKey::kDown)] = MoveMarkerDown;
    table[Index(TrapKey::kPageUp)] = RequestFinerScale;
    table[Index(TrapKey::kPageDown)] = RequestCoarserScale;
    table[Index(TrapKey::kAltE)] = SoundConsoleBell;
    return table;
}

constexpr std::array<Command, kTrapKeyCount> kCommands = MakeCommandTable();

// Holds a key while its command runs, also when the command ends the
// program; the first command running is the one that holds the loop.
class RunningMark {
  public:
    RunningMark(CommandState& commands, std::size_t index)
        : commands_(commands), index_(index), holds_(!commands.holding) {
        commands_.running.set(index_);
        if (holds_) commands_.holding = static_cast<TrapKey>(index_);
    }
    ~RunningMark() {
        commands_.running.reset(index_);
        if (holds_) commands_.holding.reset();
    }
    RunningMark(const RunningMark&) = delete;
    RunningMark& operator=(const RunningMark&) = delete;

  private:
    CommandState& commands_;
    std::size_t index_;
    bool holds_;
};

// Runs the alarm handler when the timer has expired; true when it ran.
// Expiries missed while a command held the program count as one.
bool RunAlarmIfDue(Talo& talo) {
    if (!talo.machine.TakeTimerExpiry()) return false;
    AlarmHandler(talo);
    return true;
}

// Runs every pending key whose command is not running, in key order; true
// when one ran.
bool RunPendingKeys(Talo& talo) {
    platform::Keyboard& keys = talo.machine.Keys();
    CommandState& commands = talo.commands;
    bool ranOne = false;
    for (std::size_t index = 0; index < kTrapKeyCount; ++index) {
        const auto key = static_cast<TrapKey>(index);
        if (!keys.Pending(key) || commands.running.test(index)) continue;
        keys.ClearPending(key);
        RunningMark mark(commands, index);
        try {
            kCommands[index](talo);
        } catch (const platform::WaitBroken&) {
            // A signal broke off the command's question: the command is
            // abandoned, and the end the signal asks for follows.
        }
        ranOne = true;
    }
    return ranOne;
}

}  // namespace

void RunPendingCommands(Talo& talo) {
    if (talo.errorHandlerActive) return;
    // A key pressed again while its own command ran is pending again now.
    for (bool ranOne = true; ranOne;) {
        ranOne = RunAlarmIfDue(talo);
        ranOne = RunPendingKeys(talo) || ranOne;
    }
    if (talo.machine.EndSignal() != 0) EndOnSignal(talo);
}

void EndOnSignal(Talo& talo) {
    StationSettings& settings = talo.settings;
    if (talo.acquisition.BufferIndicator == 'Q') {
        // As F10 answered "save": the loop saves the points so far, logs the
        // end and ends. An answer to throw them away stands.
        if (!settings.QuitDiscard) settings.QuitAfterSave = true;
        return;
    }
    services::LogActivity(talo, "TALO Ended");
    platform::EndProgram(platform::kExitOrdinary);
}

void InstallKeyTraps(Talo& talo) {
    platform::Keyboard& keys = talo.machine.Keys();
    for (std::size_t index = 0; index < kTrapKeyCount; ++index) {
        keys.SetTrap(static_cast<TrapKey>(index), true);
    }
    platform::Machine& machine = talo.machine;
    machine.SetCheckPointTask(platform::Machine::CheckPointStage::kHandler, [&talo, &machine] {
        if (machine.Keys().AnyPending() || machine.TimerExpired() || machine.EndSignal() != 0) {
            RunPendingCommands(talo);
        }
    });
}

void CarryOutMonitorSwitch(Talo& talo) {
    StationSettings& settings = talo.settings;
    ++settings.MonitoredIndex;
    if (settings.MonitoredIndex > settings.SeismometerCount - 1) settings.MonitoredIndex = 0;
    DrawDeviceLine(talo);
    settings.MonitorSwitchRequest = false;
    talo.machine.Keys().SetTrap(TrapKey::kF7, true);
}

void ChangeSavePath(Talo& talo) {
    talo.machine.CheckPointIfDue();
    StationSettings& settings = talo.settings;
    // Inside the disk-error dialog's window the prompt goes where its cursor is.
    const bool inWindow = talo.commands.MessageWindowOpen;
    if (!inWindow) talo.machine.Screen().Locate(kPromptRow, 1);
    const std::string answer = platform::InputText(talo.console, kSavePathQuestion, false);
    if (!answer.empty()) {
        const std::string path = services::UpperCase(answer);
        settings.SavePathAsGiven = path;
        // The log names the new path as typed, without the backslash added.
        services::LogActivity(talo,
                              "File save path changed from " + settings.SavePath + " to " + path);
        startup::SetSavePath(settings, path);
        events::StationEvent changed;
        changed.kind = events::StationEventKind::kSavePathChanged;
        changed.text = settings.SavePath;
        // The panel shows the new path (outside the dialog's window).
        events::RaiseStationEvent(talo, std::move(changed));
        if (!inWindow) ClearPromptLine(talo);
    }
    if (!inWindow) ClearPromptLine(talo);
}

void SafeQuit(Talo& talo) {
    talo.machine.CheckPointIfDue();
    StationSettings& settings = talo.settings;
    platform::DisplayState& screen = talo.machine.Screen();
    if (settings.PromptOnQuit == "YES") {
        screen.Locate(kPromptRow, 1);
        const std::string answer = platform::InputText(talo.console, kQuitQuestion, false);
        ClearPromptLine(talo);
        if (services::UpperCase(answer) != "Y") return;
    }
    screen.Locate(kPromptRow, 1);
    const char buffer = talo.acquisition.BufferIndicator;
    if (buffer == 'A' || buffer == 'B') {
        services::LogActivity(talo, "TALO Ended");
        platform::EndProgram(platform::kExitOrdinary);
    }
    // An event is being recorded: the loop ends it, with or without saving.
    const std::string answer = platform::InputText(talo.console, kDiscardQuestion, false);
    if (answer.empty()) return;  // recording goes on; the question stays on the line
    if (answer.front() == 'Y' || answer.front() == 'y') {
        settings.QuitDiscard = true;
    } else {
        settings.QuitAfterSave = true;
    }
    ClearPromptLine(talo);
}

void RequestMonitorSwitch(Talo& talo) {
    talo.machine.CheckPointIfDue();
    // Until the loop has switched, F7 is an ordinary key.
    talo.machine.Keys().SetTrap(TrapKey::kF7, false);
    talo.settings.MonitorSwitchRequest = true;
}

void RequestFinerScale(Talo& talo) {
    talo.machine.CheckPointIfDue();
    talo.settings.ScaleRequest = ScaleRequestKind::kFiner;
}

void RequestCoarserScale(Talo& talo) {
    talo.machine.CheckPointIfDue();
    talo.settings.ScaleRequest = ScaleRequestKind::kCoarser;
}

void SoundConsoleBell(Talo& talo) {
    talo.machine.CheckPointIfDue();
    talo.machine.Bell();
}

void EraseMarkedFile(Talo& talo) {
    talo.machine.CheckPointIfDue();
    StationSettings& settings = talo.settings;
    SavedFileList& list = talo.savedFiles;
    talo.machine.Screen().Locate(kPromptRow, 1);
    if (list.ShownCount == 0) return;
    const SavedFileEntry& marked = list.entries[static_cast<std::size_t>(list.MarkedEntry)];
    const std::string answer =
        platform::InputText(talo.console, "Erase file " + marked.DisplayName + " (Y or N) ", true);
    if (services::UpperCase(answer) != "Y") {
        ClearPromptLine(talo);
        return;
    }
    // Short names are listed without extension; the file has the station's.
    std::string target = settings.SavePath + marked.DisplayName;
    if (settings.FileNameDisplay == kFileNameDisplayShort) target += "." + settings.StationID;
    try {
        talo.machine.GetFiles().DeleteMatching(target);
    } catch (const platform::DosError&) {
        // No matching file (the save path may have changed since) or one that
        // cannot be deleted: the entry goes all the same.
    }
    services::LogActivity(talo, "Erased file(s) " + target);

    if (list.ShownCount == 1) {
        list.ShownCount = 0;
        list.MarkedEntry = 0;
        list.RecordedCount = 0;
    } else {
        for (int entry = list.MarkedEntry; entry < list.RecordedCount; ++entry) {
            list.entries[static_cast<std::size_t>(entry)] =
                list.entries[static_cast<std::size_t>(entry) + 1];
        }
        list.entries[static_cast<std::size_t>(list.RecordedCount)] = SavedFileEntry{};
        --list.RecordedCount;
        // With 18 or more left the first hidden entry comes into view.
        if (list.RecordedCount < kSavedFileListShown) {
            --list.ShownCount;
            if (list.MarkedEntry > list.ShownCount) list.MarkedEntry = list.ShownCount;
        }
    }
    ClearFileList(talo);
    DrawFileList(talo);
    if (list.ShownCount > 0) DrawMarker(talo);

    // The batch of saved events no longer matches the list: it starts empty.
    services::WithErrorHandler(talo, services::ErrorPlace::kQuakesBatchAfterErase, [&] {
        talo.machine.GetFiles().WriteWhole(settings.SavePath + std::string(kQuakesBatchName), {});
    });
    ClearPromptLine(talo);
}

void ToggleDataTrace(Talo& talo) {
    talo.machine.CheckPointIfDue();
    StationSettings& settings = talo.settings;
    platform::DisplayState& screen = talo.machine.Screen();
    settings.DataTraceLabel =
        std::string(settings.DataTraceOn ? kDataTraceOffLabel : kDataTraceOnLabel);
    screen.Locate(kDataTraceLabelRow, 1);
    screen.Print(settings.DataTraceLabel);
    if (!settings.DataTraceOn) {
        settings.DataTraceOn = true;
        return;
    }
    for (int row = kDataTraceFirstRow; row <= kDataTraceLastRow; ++row) {
        screen.Locate(row, 1);
        screen.Print(kDataTraceBlanks);
    }
    // The blanks cut into the F1 legend line and the location line.
    DrawLegendLine(talo, kEraseLegend);
    DrawHeader(talo);
    settings.DataTraceOn = false;
}

void ChangeConversionsPerPoint(Talo& talo) {
    talo.machine.CheckPointIfDue();
    StationSettings& settings = talo.settings;
    talo.machine.Screen().Locate(kPromptRow, 1);
    const int answer = platform::InputInteger(talo.console, kConversionsQuestion, false);
    if (answer != 0) {
        // A negative answer is logged as typed and stored as 1.
        services::LogActivity(
            talo, "Number of conversions per sample changed from " +
                      common::NumberText(std::int64_t{settings.SamplesPerDataPoint}) + " to " +
                      common::NumberText(std::int64_t{answer}));
        settings.SamplesPerDataPoint = static_cast<std::int16_t>(answer < 1 ? 1 : answer);
        DrawLegendLine(talo, kConversionsLegend);
        // The archive's streams go on at the new rate.
        events::StationEvent changed;
        changed.kind = events::StationEventKind::kConversionsChanged;
        events::RaiseStationEvent(talo, std::move(changed));
    }
    ClearPromptLine(talo);
}

void ChangeNullRangeWidth(Talo& talo) {
    talo.machine.CheckPointIfDue();
    StationSettings& settings = talo.settings;
    talo.machine.Screen().Locate(kPromptRow, 1);
    // Single precision, as the width is held; no range check.
    const auto answer =
        static_cast<float>(platform::InputNumber(talo.console, kNullRangeQuestion, false));
    if (answer != 0) {
        services::LogActivity(talo, "Null range width changed from " +
                                        common::NumberText(settings.NoiseRangeToIgnore) + "% to " +
                                        common::NumberText(answer) + "%");
        settings.NoiseRangeToIgnore = answer;
        // The detection uses the new zone from the next data point on.
        services::ComputeNullZone(talo.settings, talo.acquisition);
        if (settings.GraphicsEnabled) {
            EraseNullMarks(talo);
            DrawNullMarks(talo);
        }
        DrawLegendLine(talo, kNullRangeLegend);
    }
    ClearPromptLine(talo);
}

void MoveMarkerUp(Talo& talo) {
    talo.machine.CheckPointIfDue();
    SavedFileList& list = talo.savedFiles;
    if (list.ShownCount < 2 || list.MarkedEntry == 1) return;
    EraseMarker(talo);
    --list.MarkedEntry;
    DrawMarker(talo);
}

void MoveMarkerDown(Talo& talo) {
    talo.machine.CheckPointIfDue();
    SavedFileList& list = talo.savedFiles;
    if (list.ShownCount < 2 || list.MarkedEntry == list.ShownCount) return;
    EraseMarker(talo);
    ++list.MarkedEntry;
    DrawMarker(talo);
}

}  // namespace talo::display
