#pragma once
// The check point of the loops and screen operations: one cheap test, and the
// pending commands when there are any.

#include "talo/Talo.h"
#include "talo/display/Commands.h"

namespace talo::display {

inline void CheckPoint(Talo& talo) {
    if (talo.machine.Keys().AnyPending() || talo.machine.TimerExpired()) RunPendingCommands(talo);
}

}  // namespace talo::display
