#pragma once
// The check point of the loops and screen operations: cheap tests, and the
// pending commands (or the end a signal asks for) when there are any, and the
// station's state when the web monitor asks for it.

#include "talo/display/Commands.h"
#include "talo/state/Talo.h"
#include "talo/web/WebMonitor.h"

namespace talo::display {

inline void CheckPoint(Talo& talo) {
    // The web monitor asks for the station's state a few times a second.
    if (talo.webMonitor && talo.webMonitor->State().SnapshotWanted()) [[unlikely]] {
        web::PublishStationState(talo);
    }
    if (talo.machine.Keys().AnyPending() || talo.machine.TimerExpired() ||
        talo.machine.EndSignal() != 0) {
        RunPendingCommands(talo);
    }
}

}  // namespace talo::display
