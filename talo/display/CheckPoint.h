#pragma once
// The check point of the loops and screen operations: one cheap test, and the
// pending commands (or the end a signal asks for) when there are any.

#include "talo/Talo.h"
#include "talo/display/Commands.h"

namespace talo::display {

inline void CheckPoint(Talo& talo) {
    if (talo.machine.Keys().AnyPending() || talo.machine.TimerExpired() ||
        talo.machine.EndSignal() != 0) {
        RunPendingCommands(talo);
    }
}

}  // namespace talo::display
