#pragma once
// The status panel and the file list as a listener of the station's events:
// a saved event redraws the F5 legend line and the date line and takes its
// entry in the saved-file list (drawn while the screen has room for it); a
// new save path redraws the F6 legend line, unless a dialog's window is open.

#include "talo/events/StationEvent.h"

namespace talo {
struct Talo;
}

namespace talo::display {

void ShowStationEvent(Talo& talo, const events::StationEvent& event);

}  // namespace talo::display
