#pragma once
// The headless backend: no screen but the dump, keys from the key script, tones
// only recorded. It offers the graphics mode (the picture goes to the dump). A run that waits for a
// key with nothing left in its script ends with a message and status 3, so that no test can hang.

#include <deque>
#include <string>
#include <vector>

#include "platform/Backend.h"
#include "platform/KeyScript.h"

namespace platform {

class HeadlessBackend : public Backend {
  public:
    // The waits of a script add up to at most this: the clock of a run (and a
    // virtual clock's count of nanoseconds) has room for it many times over.
    static constexpr double kLongestScript_s = 10.0 * 365 * 24 * 60 * 60;

    // What a wait with nothing left in the script says: the script ran out,
    // there was none, or the run is headless because it has no terminal and
    // no desktop (the display was left to the machine).
    enum class KeysEnd { kScriptUsedUp, kNoScript, kNoTerminalOrDesktop };

    // Raises std::invalid_argument when the waits add up to more than
    // kLongestScript_s, which no run can last, or when the script has a
    // screen item and there is no `screenDump` path.
    explicit HeadlessBackend(std::vector<KeyScriptItem> script, std::string screenDump = {},
                             KeysEnd keysEnd = KeysEnd::kScriptUsedUp);

    void Present(const DisplayState& screen) override { shown_ = &screen; }
    using Backend::Pump;
    void Pump(Keyboard& keyboard, Clock& clock, bool wait, std::int64_t wakeAt_ns) override;
    void Tone(int, double) override {}
    void Bell() override {}
    // A scripted run draws the graphics screen, so that the dump shows its picture.
    bool GraphicsAvailable() const override { return true; }
    bool KeysLeft() const override { return !ScriptUsedUp(); }

  private:
    // Delivers every key item that is due; true when one was delivered.
    bool DeliverDue(Keyboard& keyboard, double now);

    std::vector<KeyScriptItem> script_;
    bool ScriptUsedUp() const;

    std::size_t next_ = 0;       // the next item of the script
    std::deque<KeyPress> held_;  // typed keys waiting for room in the key buffer
    double due_ = 0;             // clock seconds at which the next key item may go
    std::string screenDump_;     // the dump's path, for screen items
    KeysEnd keysEnd_;
    const DisplayState* shown_ = nullptr;  // the screen presented last
};

}  // namespace platform
