/*
 * Builds a headless machine from a key script, a printer target and a clock, then sets a station
 * context on top of it.
 */
#include "StationFixture.h"

#include "platform/HeadlessBackend.h"
#include "platform/KeyScript.h"

namespace talo_test {

Station::Station(const std::string& keyScript, const std::string& printerTarget,
                 std::optional<platform::Clock> clock) {
    platform::MachineSettings settings;
    settings.display = platform::DisplayKind::kHeadless;
    settings.lpt1 = printerTarget;
    auto backend =
        std::make_unique<platform::HeadlessBackend>(platform::ParseKeyScript(keyScript, "test"));
    machine = std::make_unique<platform::Machine>(
        settings, std::move(backend),
        clock.value_or(platform::Clock::Virtual({2026, 3, 27, 14, 37, 0})),
        platform::Files(platform::DriveMap(), platform::Printer(settings.lpt1)));
    // Comes last because it needs the finished machine; the empty string is passed as its second
    // argument.
    talo = std::make_unique<talo::Talo>(*machine, "");
}

}  // namespace talo_test
