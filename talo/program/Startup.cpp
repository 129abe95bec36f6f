#include "talo/program/Startup.h"

#include <string>

#include "talo/acquisition/InputSetup.h"
#include "talo/display/Commands.h"
#include "talo/display/Screen.h"
#include "talo/services/ActivityLog.h"
#include "talo/startup/CommandLine.h"
#include "talo/startup/OptionValues.h"
#include "talo/startup/OptionsFile.h"
#include "talo/startup/StartupChecks.h"
#include "talo/startup/StationMetadataFile.h"
#include "talo/state/Talo.h"

namespace talo::program {

namespace {

constexpr int kFirstTrustedYear = 1988;  // a PC date before it was never set
constexpr int kDateWarningPause_s = 3;
constexpr int kTitlePause_s = 1;

void CheckSystemDate(Talo& talo) {
    services::ReadSystemDate(talo);
    if (talo.date.Year >= kFirstTrustedYear) return;
    platform::DisplayState& screen = talo.machine.Screen();
    services::Beep(talo);
    screen.Locate(kPromptRow, 1);
    screen.Print("***  WARNING: PC date is not set correctly.  Execution continues...");
    talo.machine.PauseSeconds(kDateWarningPause_s);
    display::ClearPromptLine(talo);
}

void ChooseOptionsFile(Talo& talo) {
    StationSettings& settings = talo.settings;
    std::string name = startup::GetCommandLineValue(talo, "/O");
    if (name.empty()) name = startup::GetCommandLineValue(talo, "/P");
    settings.OptionsFileName = name.empty() ? std::string(kDefaultOptionsFileName) : name;
    settings.WaitAfterListing = startup::HasOption(talo.commandLine, "/W");
}

void ShowTitle(Talo& talo) {
    platform::DisplayState& screen = talo.machine.Screen();
    screen.Locate(1, 1);
    screen.Print("TALOSCOPE Seismic Data Acquisition System " + std::string(talo.versionText));
    screen.Locate(2, 1);
    screen.Print("Reading startup options from " + talo.settings.OptionsFileName + "...");
    talo.machine.PauseSeconds(kTitlePause_s);
    screen.Clear();
}

}  // namespace

void RunStartup(Talo& talo) {
    platform::Machine& machine = talo.machine;
    StationSettings& settings = talo.settings;

    // The saved-file list is reserved by the event saving; the keyword table
    // has its 47 rows and the version text is fixed in the context.
    machine.Screen().Clear();

    if (startup::AsksForHelp(talo.commandLine)) startup::ShowHelpScreen(talo);

    // Key traps and the check point that runs their commands. The alarm
    // timer is defined, but switched on only by the alarm logic.
    display::InstallKeyTraps(talo);
    settings.NameAlphabet = std::string(kNameAlphabet);

    settings.GraphicsEnabled = machine.GetBackend().GraphicsAvailable();

    CheckSystemDate(talo);

    startup::SetDefaults(settings, talo.slots);
    talo.keywords.Reset();

    if (startup::HasOption(talo.commandLine, "/SKEL")) startup::WriteSkeletonFile(talo);

    ChooseOptionsFile(talo);
    startup::SetFileNamePattern(settings, kDefaultFileNamePattern);
    ShowTitle(talo);

    startup::ReadOptionsFile(talo);
    // A bad metadata file keeps the station from starting, before it logs a start.
    startup::ReadStationMetadata(talo);
    services::LogActivity(talo, "TALO Started");
    // From here a signal ends the station at its check points, as F10 does,
    // with "TALO Ended" logged.
    machine.LeaveEndSignalsToProgram();
    startup::RunStartupChecks(talo);

    acquisition::StartInputSetup(talo);
}

}  // namespace talo::program
