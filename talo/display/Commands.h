#pragma once
// The key commands and the alarm timer. A trapped key press or a timer expiry
// is pending until the next check point, where its command runs to completion.
// While a command runs its own key is held (a further press runs it once more
// afterwards); other keys stay live. Nothing runs while the run-time error
// handler is active.

#include <bitset>

#include "platform/Keyboard.h"
#include "talo/display/Alarm.h"
#include "talo/state/CommandState.h"

namespace talo {
struct Talo;
}

namespace talo::display {

// Runs the command of every pending trapped key and the alarm handler when the
// timer has expired (the check-point handler of the machine). A key whose
// command is running stays pending; when that command ends, it runs once more.
void RunPendingCommands(Talo& talo);
// Switches every key trap on and makes RunPendingCommands the check-point handler.
void InstallKeyTraps(Talo& talo);

// The monitor switch that F7 requests, carried out by the acquisition loop:
// next slot (wrapping), device line, request cleared, F7 trap on again.
void CarryOutMonitorSwitch(Talo& talo);

// The save-path change of F6, also called by the disk-error dialog: asks for
// a path and, for an answer, logs the change and makes it SavePath (upper
// case, with a final backslash unless it is a bare drive "X:").
void ChangeSavePath(Talo& talo);

// The end a signal asks for (SIGTERM, SIGINT, SIGHUP), at a check point once
// the station monitors: while an event is recorded, as F10 answered "save"
// (QuitAfterSave: the loop saves the points so far, logs "TALO Ended" and
// ends); otherwise "TALO Ended" is logged and the program ends. The status
// tells the signal.
void EndOnSignal(Talo& talo);

// The commands of the keys, one per trapped key; each starts with a check point.
// F1: asks, deletes the marked entry's files (every seismometer's), logs,
// closes up the list and empties "$QUAKES.BAT".
void EraseMarkedFile(Talo& talo);
void ToggleDataTrace(Talo& talo);            // F2
void ChangeConversionsPerPoint(Talo& talo);  // F3: SamplesPerDataPoint
void ChangeNullRangeWidth(Talo& talo);       // F4: NoiseRangeToIgnore and the null zone
// F5: asks for a command and runs it through the host's shell (an empty
// answer: the operator's interactive shell), logs it, waits for a key and
// brings the monitoring screen back.
void RunDosCommand(Talo& talo);
// F8 and F9: UserCommand1 or UserCommand2 with the marked file's host path for
// its placeholder " / ", run as F5 runs a command (not logged).
void RunUserCommand1(Talo& talo);
void RunUserCommand2(Talo& talo);
void MoveMarkerUp(Talo& talo);          // cursor Up, no wrap
void MoveMarkerDown(Talo& talo);        // cursor Down, no wrap
void SafeQuit(Talo& talo);              // F10
void RequestMonitorSwitch(Talo& talo);  // F7: trap off, MonitorSwitchRequest
void SoundConsoleBell(Talo& talo);      // Alt+E
// PgUp and PgDn only ask; the trace plotter applies the request after its next
// plotted point (never while graphics are off), and presses before that count as one.
void RequestFinerScale(Talo& talo);    // PgUp
void RequestCoarserScale(Talo& talo);  // PgDn

}  // namespace talo::display
