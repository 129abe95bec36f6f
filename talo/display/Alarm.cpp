/*
 * Turns a saved event whose peak is above the alarm level into tones and a station event. Starting
 * the timer makes no sound: the handler, run when the timer expires, plays the tones or, with a
 * key waiting, switches the timer off. AlarmSounding and AlarmStarted carry the alarm's state
 * between calls.
 */
#include "talo/display/Alarm.h"

#include "platform/Keyboard.h"
#include "talo/events/Dispatcher.h"
#include "talo/state/Talo.h"

namespace talo::display {

namespace {

constexpr int kAlarmHighTone_hz = 1320;
constexpr int kAlarmLowTone_hz = 880;
constexpr double kAlarmToneTicks = 2;

// The one alarm event of the station, for an alarm or a beep that starts.
void AnnounceAlarm(Talo& talo) {
    events::StationEvent alarm;
    alarm.kind = events::StationEventKind::kAlarmStarted;
    events::RaiseStationEvent(talo, std::move(alarm));
}

}  // namespace

void StartAlarmTimer(Talo& talo) {
    talo.machine.StartTimer(kAlarmPeriod_s);
    AnnounceAlarm(talo);
}

void StopAlarmTimer(Talo& talo) {
    talo.machine.StopTimer();
}

void AlarmHandler(Talo& talo) {
    platform::Keyboard& keys = talo.machine.Keys();
    if (keys.TakeKey()) {
        // Only a key that reaches the buffer stops the alarm.
        talo.commands.AlarmSounding = false;
        StopAlarmTimer(talo);
        keys.Drain();
        return;
    }
    talo.machine.Tone(kAlarmHighTone_hz, kAlarmToneTicks);
    talo.machine.Tone(kAlarmLowTone_hz, kAlarmToneTicks);
    talo.commands.AlarmSounding = true;
}

void SoundAlarmForEvent(Talo& talo, const events::StationEvent& event) {
    if (event.kind != events::StationEventKind::kEventSaved) return;
    const double peak = event.peak;
    const StationSettings& settings = talo.settings;
    if (peak > settings.AlarmLevel && !talo.acquisition.AlarmStarted) {
        if (settings.BeepOnFileSave == "ALARM" && !talo.commands.AlarmSounding) {
            StartAlarmTimer(talo);
        } else if (settings.BeepOnFileSave == "YES") {
            AnnounceAlarm(talo);
            // With a key already waiting the handler stops the timer and sounds nothing.
            AlarmHandler(talo);
        }
    }
    // Cleared after an event below the level too, or an alarm started early for one event would
    // silence the next.
    talo.acquisition.AlarmStarted = false;
}

}  // namespace talo::display
