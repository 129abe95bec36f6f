#pragma once
// The alarm: the timer that repeats its tones every 15 seconds until a key is
// pressed (started after a large event, or at once by the immediate alarm),
// the single beep that BeepOnFileSave YES asks for, and the alarm's station
// event. The one place of the alarm's rules.

#include "talo/events/StationEvent.h"

namespace talo {
struct Talo;
}

namespace talo::display {

inline constexpr int kAlarmPeriod_s = 15;

// The alarm timer (the machine's periodic timer): fires 15 seconds after it is
// switched on and every 15 seconds after that; starting it raises the alarm
// event.
void StartAlarmTimer(Talo& talo);
void StopAlarmTimer(Talo& talo);
// A key waiting stops the alarm (timer off, keys discarded); otherwise the
// tones 1320 Hz and 880 Hz for 2 ticks each and AlarmSounding.
void AlarmHandler(Talo& talo);

// The listener of saved events: above AlarmLevel (and unless the immediate
// alarm already started), BeepOnFileSave ALARM starts the alarm timer (unless
// it sounds already) and YES raises the alarm event and sounds the tones once.
// Clears AlarmStarted for the next event.
void SoundAlarmForEvent(Talo& talo, const events::StationEvent& event);

}  // namespace talo::display
