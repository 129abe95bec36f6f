#pragma once
// A station context on a headless machine with a virtual clock, for tests of
// the routines that use the screen, the keyboard, files or tones.

#include <memory>
#include <optional>
#include <string>

#include "TemporaryFolder.h"
#include "platform/Machine.h"
#include "talo/state/Talo.h"

namespace talo_test {

using test_support::TemporaryFolder;

// A machine whose keyboard plays `keyScript` (key script text), whose clock
// is `clock` (by default a virtual one at 2026-03-27 14:37:00) and whose
// printer writes to `printerTarget`, with a station context over it.
struct Station {
    explicit Station(const std::string& keyScript = {},
                     const std::string& printerTarget = "/dev/null",
                     std::optional<platform::Clock> clock = std::nullopt);

    std::unique_ptr<platform::Machine> machine;
    std::unique_ptr<talo::Talo> talo;
};

}  // namespace talo_test
