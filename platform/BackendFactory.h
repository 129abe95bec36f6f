#pragma once
// The one place that chooses the machine's backend from its settings:
//   TALO_DISPLAY=window    a window, or the terminal when none can be opened;
//   TALO_DISPLAY=terminal  the terminal;
//   TALO_DISPLAY=headless  no screen, keys from the key script (TALO_KEYS);
//   unset                  a window when a graphical display answers, else the
//                          terminal when standard input and output are
//                          terminals, else headless.
// With TALO_GRAPHICS=no the backend answers the graphics probe no whatever it
// could show, as a machine without the graphics adapter does.

#include <memory>

#include "platform/Backend.h"

namespace platform {

struct MachineSettings;

// The backend the settings ask for; raises std::invalid_argument for a key
// script that cannot be read or is malformed.
std::unique_ptr<Backend> MakeBackend(const MachineSettings& settings);

// The window backend, or nullptr when no window can be opened (no graphical
// display answers).
std::unique_ptr<Backend> OpenWindowBackend(const MachineSettings& settings);

}  // namespace platform
