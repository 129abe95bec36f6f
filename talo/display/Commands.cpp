// The key commands, their dispatch at the check points with the holding
// rules, and the alarm timer.

#include "talo/display/Commands.h"

#include <array>
#include <string>

#include "platform/Keyboard.h"
#include "platform/LineInput.h"
#include "platform/ProgramEnd.h"
#include "talo/Talo.h"
#include "talo/display/CheckPoint.h"
#include "talo/display/Screen.h"
#include "talo/startup/ActivityLog.h"
#include "talo/startup/OptionValues.h"
#include "talo/startup/TextHelpers.h"

namespace talo::display {

namespace {

using platform::TrapKey;

constexpr std::size_t kTrapKeyCount = static_cast<std::size_t>(TrapKey::kCount);
constexpr int kSavePathLegend = 6;
constexpr int kAlarmHighTone_hz = 1320;
constexpr int kAlarmLowTone_hz = 880;
constexpr double kAlarmToneTicks = 2;

constexpr std::string_view kQuitQuestion =
    "OK to QUIT?  Enter Y to quit, or just press Enter to return to TALO ";
constexpr std::string_view kDiscardQuestion =
    "Ending while quake in progress - OK to throw away current data? (Y/N) ";
constexpr std::string_view kSavePathQuestion = "Enter new file save path: ";

constexpr std::size_t Index(TrapKey key) {
    return static_cast<std::size_t>(key);
}

// A trapped key (it never reaches the key buffer) whose command this station
// does not have yet: a press does nothing.
void KeyWithoutCommand(Talo&) {}

using Command = void (*)(Talo&);

// One command per trapped key.
constexpr std::array<Command, kTrapKeyCount> MakeCommandTable() {
    std::array<Command, kTrapKeyCount> table{};
    table[Index(TrapKey::kF1)] = KeyWithoutCommand;  // erase the marked saved file
    table[Index(TrapKey::kF2)] = KeyWithoutCommand;  // data trace on or off
    table[Index(TrapKey::kF3)] = KeyWithoutCommand;  // conversions per data point
    table[Index(TrapKey::kF4)] = KeyWithoutCommand;  // null range width
    table[Index(TrapKey::kF5)] = KeyWithoutCommand;  // DOS command
    table[Index(TrapKey::kF6)] = ChangeSavePath;
    table[Index(TrapKey::kF7)] = RequestMonitorSwitch;
    table[Index(TrapKey::kF8)] = KeyWithoutCommand;  // UserCommand1 on the marked file
    table[Index(TrapKey::kF9)] = KeyWithoutCommand;  // UserCommand2 on the marked file
    table[Index(TrapKey::kF10)] = SafeQuit;
    table[Index(TrapKey::kUp)] = KeyWithoutCommand;    // marker up
    table[Index(TrapKey::kDown)] = KeyWithoutCommand;  // marker down
    table[Index(TrapKey::kPageUp)] = RequestFinerScale;
    table[Index(TrapKey::kPageDown)] = RequestCoarserScale;
    table[Index(TrapKey::kAltE)] = SoundConsoleBell;
    return table;
}

constexpr std::array<Command, kTrapKeyCount> kCommands = MakeCommandTable();

// Holds a key while its command runs, also when the command ends the program.
class RunningMark {
  public:
    RunningMark(CommandState& commands, std::size_t index) : commands_(commands), index_(index) {
        commands_.running.set(index_);
    }
    ~RunningMark() { commands_.running.reset(index_); }
    RunningMark(const RunningMark&) = delete;
    RunningMark& operator=(const RunningMark&) = delete;

  private:
    CommandState& commands_;
    std::size_t index_;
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
    startup::LogActivity(talo, "TALO Ended");
    platform::EndProgram(platform::kExitOrdinary);
}

void InstallKeyTraps(Talo& talo) {
    platform::Keyboard& keys = talo.machine.Keys();
    for (std::size_t index = 0; index < kTrapKeyCount; ++index) {
        keys.SetTrap(static_cast<TrapKey>(index), true);
    }
    talo.machine.SetCheckPointHandler([&talo] { CheckPoint(talo); });
}

void StartAlarmTimer(Talo& talo) {
    talo.machine.StartTimer(kAlarmPeriod_s);
}

void StopAlarmTimer(Talo& talo) {
    talo.machine.StopTimer();
}

void AlarmHandler(Talo& talo) {
    platform::Keyboard& keys = talo.machine.Keys();
    if (keys.TakeKey()) {
        // Only a key that reaches the buffer stops the alarm.
        talo.commands.AlarmSounding = false;
        StopAlarmTimer(talo);
        keys.Drain();
        return;
    }
    talo.machine.Tone(kAlarmHighTone_hz, kAlarmToneTicks);
    talo.machine.Tone(kAlarmLowTone_hz, kAlarmToneTicks);
    talo.commands.AlarmSounding = true;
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
    CheckPoint(talo);
    StationSettings& settings = talo.settings;
    // Inside the disk-error dialog's window the prompt goes where its cursor is.
    const bool inWindow = talo.commands.MessageWindowOpen;
    if (!inWindow) talo.machine.Screen().Locate(kPromptRow, 1);
    const std::string answer = platform::InputText(talo.console, kSavePathQuestion, false);
    if (!answer.empty()) {
        const std::string path = startup::UpperCase(answer);
        settings.SavePathAsGiven = path;
        // The log names the new path as typed, without the backslash added.
        startup::LogActivity(talo,
                             "File save path changed from " + settings.SavePath + " to " + path);
        startup::SetSavePath(settings, path);
        if (!inWindow) {
            DrawLegendLine(talo, kSavePathLegend);
            ClearPromptLine(talo);
        }
    }
    if (!inWindow) ClearPromptLine(talo);
}

void SafeQuit(Talo& talo) {
    CheckPoint(talo);
    StationSettings& settings = talo.settings;
    platform::DisplayState& screen = talo.machine.Screen();
    if (settings.PromptOnQuit == "YES") {
        screen.Locate(kPromptRow, 1);
        const std::string answer = platform::InputText(talo.console, kQuitQuestion, false);
        ClearPromptLine(talo);
        if (startup::UpperCase(answer) != "Y") return;
    }
    screen.Locate(kPromptRow, 1);
    const char buffer = talo.acquisition.BufferIndicator;
    if (buffer == 'A' || buffer == 'B') {
        startup::LogActivity(talo, "TALO Ended");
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
    CheckPoint(talo);
    // Until the loop has switched, F7 is an ordinary key.
    talo.machine.Keys().SetTrap(TrapKey::kF7, false);
    talo.settings.MonitorSwitchRequest = true;
}

void RequestFinerScale(Talo& talo) {
    CheckPoint(talo);
    talo.settings.ScaleRequest = ScaleRequestKind::kFiner;
}

void RequestCoarserScale(Talo& talo) {
    CheckPoint(talo);
    talo.settings.ScaleRequest = ScaleRequestKind::kCoarser;
}

void SoundConsoleBell(Talo& talo) {
    CheckPoint(talo);
    talo.machine.Bell();
}

}  // namespace talo::display
