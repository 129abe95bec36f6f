#pragma once
// The station's clock read as a time of day.

#include "talo/state/AcquisitionState.h"

namespace talo {
struct Talo;
}

namespace talo::services {

// The system time as "HH:MM:SS" and its hour, minute and second.
TimeOfDay ReadTimeOfDay(Talo& talo);

}  // namespace talo::services
