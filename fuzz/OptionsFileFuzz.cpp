// Fuzz target: a whole options file read and applied as start-up does, then
// the start-up checks, the event file names the settings give, and a second
// of acquisition with them (ended by F10).
//
// The input is the options file's text. It goes through the stable entry
// points of start-up (SetDefaults, ReadOptionsFile, RunStartupChecks), so that
// a change inside the keyword table does not touch this target. Every end the
// station reports (syntax error, missing keyword, failed check) is an ordinary
// outcome; only a crash, a sanitizer report or a hang is a finding.

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "FuzzSupport.h"
#include "platform/ProgramEnd.h"
#include "talo/acquisition/InputSetup.h"
#include "talo/display/Commands.h"
#include "talo/eventfiles/FileNames.h"
#include "talo/startup/OptionValues.h"
#include "talo/startup/OptionsFile.h"
#include "talo/startup/StartupChecks.h"
#include "talo/state/Talo.h"

namespace {

// What the start-up checks promise the acquisition loop and the plotter once
// they pass.
void CheckSettingsAcquisitionNeeds(const talo::StationSettings& settings) {
    const bool holds =
        settings.DisplayLines >= 1 && settings.DisplayLines <= talo::startup::kMaxDisplayLines &&
        settings.DisplayCompression >= talo::kSmallestDisplayCompression &&
        settings.DisplayTimeCompression >= 1 && settings.TemporaryBufferSize >= 1 &&
        settings.TemporaryBufferSize <= talo::kMaxTemporaryBufferSize &&
        settings.SeismometerCount >= 1 &&
        settings.SeismometerCount <= talo::kSeismometerSlotCount && settings.MonitoredIndex >= 0 &&
        settings.MonitoredIndex < settings.SeismometerCount;
    if (!holds)
        talo_fuzz::PropertyFailed("the start-up checks passed settings the loop cannot use");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    talo_fuzz::EnterSandbox();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Every input starts from the same folder: what the last one saved goes,
    // and the save folder of the demo options is there, so the checks can pass.
    talo_fuzz::ClearSandbox();
    std::filesystem::create_directory(talo_fuzz::SandboxFolder() / "QUAKES");
    talo_fuzz::WriteSandboxFile("TALO.OPT", talo_fuzz::AsText(data, size));
    // F10 some seconds into monitoring; its question finds the script used up.
    auto machine =
        talo_fuzz::HeadlessMachine(platform::ParseKeyScript("wait 10\nkey F10\n", "fuzz"));
    talo::Talo talo(*machine, "");
    talo::StationSettings& settings = talo.settings;
    try {
        talo::display::InstallKeyTraps(talo);
        talo::startup::SetDefaults(settings, talo.slots);
        talo.keywords.Reset();
        settings.OptionsFileName = "TALO.OPT";
        talo::startup::SetFileNamePattern(settings, talo::kDefaultFileNamePattern);
        talo::startup::ReadOptionsFile(talo);
        talo::startup::RunStartupChecks(talo);
        CheckSettingsAcquisitionNeeds(settings);
        // The names the first event would get, for every seismometer kept.
        for (int s = 0; s < settings.SeismometerCount && s < talo::kSeismometerSlotCount; ++s) {
            talo::eventfiles::ExpandFileNamePattern(talo, s, 1);
        }
        // Some seconds of acquisition with these settings, then F10.
        talo::acquisition::StartInputSetup(talo);
    } catch (const platform::ProgramEnd&) {
        // The station ended as it reports: an ordinary outcome.
    }
    return 0;
}
