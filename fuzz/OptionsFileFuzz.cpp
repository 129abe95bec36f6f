// Fuzz target: a whole options file read and applied as start-up does, then
// the start-up checks, then the event file names the settings give.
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
#include "talo/Talo.h"
#include "talo/eventfiles/FileNames.h"
#include "talo/startup/OptionValues.h"
#include "talo/startup/OptionsFile.h"
#include "talo/startup/StartupChecks.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    talo_fuzz::EnterSandbox();
    // The save folder of the demo options, so that the checks can pass.
    std::filesystem::create_directory(talo_fuzz::SandboxFolder() / "QUAKES");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    talo_fuzz::WriteSandboxFile("TALO.OPT", talo_fuzz::AsText(data, size));
    auto machine = talo_fuzz::HeadlessMachine({});
    talo::Talo talo(*machine, "");
    talo::StationSettings& settings = talo.settings;
    try {
        talo::startup::SetDefaults(settings, talo.slots);
        talo.keywords.Reset();
        settings.OptionsFileName = "TALO.OPT";
        talo::startup::SetFileNamePattern(settings, talo::kDefaultFileNamePattern);
        talo::startup::ReadOptionsFile(talo);
        talo::startup::RunStartupChecks(talo);
        // The names the first event would get, for every seismometer kept.
        for (int s = 0; s < settings.SeismometerCount && s < talo::kSeismometerSlotCount; ++s) {
            talo::eventfiles::ExpandFileNamePattern(talo, s, 1);
        }
    } catch (const platform::ProgramEnd&) {
        // The station ended as it reports: an ordinary outcome.
    }
    return 0;
}
