// F5, F8 and F9: programs the operator runs from the station. Acquisition
// stops while one runs, and the monitoring screen comes back afterwards.

#include <string>

#include "platform/ChildProgram.h"
#include "platform/LineInput.h"
#include "talo/display/Commands.h"
#include "talo/display/Plotter.h"
#include "talo/display/Screen.h"
#include "talo/services/ActivityLog.h"
#include "talo/services/ErrorSeam.h"
#include "talo/services/TextHelpers.h"
#include "talo/state/Talo.h"

namespace talo::display {

namespace {

constexpr std::string_view kCommandQuestion =
    "Type a command or just hit Enter (type EXIT to return): ";
constexpr std::string_view kPressAnyKey = "Press any key to continue";

// The screen before a program: the graphics screen kept, the text screen cleared.
void ClearForProgram(Talo& talo) {
    platform::DisplayState& screen = talo.machine.Screen();
    screen.ResetWindow();
    screen.SetMode(platform::DisplayMode::kText);
}

// Runs the program under the run-time error handler: one that cannot be
// started is an error of the place.
void RunProgram(Talo& talo, const platform::ChildCommand& command, services::ErrorPlace place) {
    services::WithErrorHandler(talo, place, [&] { return talo.machine.RunChild(command); });
}

// An empty line, the request for a key, and the key (taken, not used).
void WaitForAnyKey(Talo& talo) {
    platform::DisplayState& screen = talo.machine.Screen();
    screen.NewLine();
    screen.Print(kPressAnyKey);
    talo.machine.WaitForKey();
}

// The monitoring screen back: the graphics screen as it was, or the text
// screen drawn anew with the list and its marker; then the clock and date.
void RestoreMonitoringScreen(Talo& talo) {
    talo.machine.GiveScreenBack();
    platform::DisplayState& screen = talo.machine.Screen();
    if (talo.settings.GraphicsEnabled) {
        screen.SetMode(platform::DisplayMode::kGraphics);
        RestoreScreenImage(talo);
    } else {
        DrawMonitoringScreen(talo);
        if (talo.savedFiles.ShownCount > 0) {
            DrawFileList(talo);
            DrawMarker(talo);
        }
    }
    DrawClock(talo);
    DrawDateLine(talo);
}

// The marked entry's files as words of a shell command: the host path of
// every file the name matches (its "*" stands for every seismometer's file),
// each quoted, so that no character of a name changes the command.
std::string MarkedFileWords(Talo& talo) {
    const SavedFileList& list = talo.savedFiles;
    const SavedFileEntry& marked = list.entries[static_cast<std::size_t>(list.MarkedEntry)];
    std::string words;
    for (const auto& path :
         talo.machine.GetFiles().HostPathsMatching(talo.settings.SavePath + marked.FullName)) {
        if (!words.empty()) words += ' ';
        words += platform::ShellWord(path.string());
    }
    return words;
}

void RunUserCommand(Talo& talo, const std::string& command) {
    talo.machine.CheckPointIfDue();
    if (talo.savedFiles.ShownCount == 0 || command.empty()) return;
    // Every " / " stands for the marked file, and so does a final " /".
    const std::string line =
        services::ReplaceAll(command + " ", " / ", " " + MarkedFileWords(talo) + " ");
    SaveScreenImage(talo);
    ClearForProgram(talo);
    talo.machine.Screen().PrintLine(line);
    RunProgram(talo, platform::ShellCommand(line), services::ErrorPlace::kUserCommand);
    WaitForAnyKey(talo);
    RestoreMonitoringScreen(talo);
}

}  // namespace

void RunDosCommand(Talo& talo) {
    talo.machine.CheckPointIfDue();
    SaveScreenImage(talo);
    talo.machine.Screen().Locate(kPromptRow, 1);
    talo.machine.Keys().Drain();
    const std::string answer = platform::InputText(talo.console, kCommandQuestion, false);
    ClearForProgram(talo);
    if (answer.empty()) {
        // The operator's own shell, until EXIT.
        RunProgram(talo, platform::InteractiveShell(), services::ErrorPlace::kDosCommand);
    } else {
        RunProgram(talo, platform::ShellCommand(answer), services::ErrorPlace::kDosCommand);
        services::LogActivity(talo, "Executed DOS Command \"" + answer + "\"");
        WaitForAnyKey(talo);
    }
    RestoreMonitoringScreen(talo);
}

void RunUserCommand1(Talo& talo) {
    RunUserCommand(talo, talo.settings.UserCommand1);
}

void RunUserCommand2(Talo& talo) {
    RunUserCommand(talo, talo.settings.UserCommand2);
}

}  // namespace talo::display
