#pragma once
// A backend brings the machine to a person (a terminal, a window) or to a test
// (headless). It draws the screen state, delivers key presses and sounds tones.
// Backend types never leak out of their own files.

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class Clock;
class Keyboard;
class DisplayState;

class Backend {
  public:
    virtual ~Backend() = default;

    // Draws the screen when it changed since the last call.
    virtual void Present(const DisplayState& screen) = 0;
    // A wake-up time of Pump: none.
    static constexpr std::int64_t kNoWake = INT64_MAX;

    // Delivers the key presses that have arrived. With `wait`, blocks until at
    // least one press arrived (a headless backend whose key script has nothing
    // left ends the program instead), or until the clock's elapsed time
    // reaches `wakeAt_ns` (a virtual clock is moved there), so that the
    // machine can take what falls due meanwhile.
    virtual void Pump(Keyboard& keyboard, Clock& clock, bool wait, std::int64_t wakeAt_ns) = 0;
    void Pump(Keyboard& keyboard, Clock& clock, bool wait) { Pump(keyboard, clock, wait, kNoWake); }
    // A tone of `frequency_hz` for `ticks` clock ticks (18.2 per second).
    virtual void Tone(int frequency_hz, double ticks) = 0;
    // The console beep (the character 7 written to the console).
    virtual void Bell() = 0;
    // The 640 by 200 graphics mode can be used.
    virtual bool GraphicsAvailable() const = 0;
    // Called once when the program ends, before the screen dump is written.
    virtual void Shutdown() {}

    // A child program (a command the operator runs) gets the person's screen
    // and keyboard. A backend on a terminal hands the terminal itself over
    // (HandsOverTerminal): at StepAside it gives the terminal back to the
    // shell's modes, while aside it shows what the program prints as plain
    // lines after the child's output and reads keys raw, and at StepBack it
    // takes the terminal again and redraws. The other backends show the
    // child's pseudo-terminal in the text grid; while aside, Ctrl with a
    // letter types its control character (Ctrl+C is the child's, not the
    // station's).
    virtual bool HandsOverTerminal() const { return false; }
    virtual void StepAside() {}
    virtual void StepBack() {}
    // Whether keys may still come: false once a key script is used up.
    virtual bool KeysLeft() const { return true; }
};

}  // namespace platform
