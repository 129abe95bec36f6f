#pragma once
// The state of the key commands and the alarm: which commands run now (their
// keys are held), whether the alarm sounds, whether a message window is open.

#include <bitset>
#include <cstddef>

#include "platform/Keyboard.h"

namespace talo::display {

struct CommandState {
    // Commands running now: their keys are held.
    std::bitset<static_cast<std::size_t>(platform::TrapKey::kCount)> running;
    bool AlarmSounding = false;  // the alarm tones are sounding
    bool MessageWindowOpen = false;
};

}  // namespace talo::display
