#pragma once
// The state of the key commands and the alarm: which commands run now (their
// keys are held) and which of them holds the loop, the run-time error
// handler's dialog while it is open, whether the alarm sounds, whether a
// message window is open.

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/Keyboard.h"

namespace talo::display {

struct CommandState {
    // Commands running now: their keys are held.
    std::bitset<static_cast<std::size_t>(platform::TrapKey::kCount)> running;
    // The key of the command that holds the loop: the first of those running
    // (another may run within it); nothing while none runs.
    std::optional<platform::TrapKey> holding;
    // What the run-time error handler shows while it is active ("disk-error
    // dialog"); null while it is not.
    const char* dialog = nullptr;
    std::int64_t dialogSince_ns = 0;  // the station clock when it opened
    bool AlarmSounding = false;       // the alarm tones are sounding
    bool MessageWindowOpen = false;
};

}  // namespace talo::display
