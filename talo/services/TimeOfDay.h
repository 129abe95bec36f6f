#pragma once
// The station's clock read as a time of day.

#include "talo/state/AcquisitionState.h"

namespace platform {
class Clock;
}

namespace talo::services {

// The system time as "HH:MM:SS" and its hour, minute and second.
TimeOfDay ReadTimeOfDay(const platform::Clock& clock);

}  // namespace talo::services
