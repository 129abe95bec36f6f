#pragma once
// The headless backend: no screen but the dump, keys from the key script, tones
// only recorded. A run that waits for a key with nothing left in its script
// ends with a message and status 3, so that no test can hang.

#include <deque>
#include <vector>

#include "platform/Backend.h"
#include "platform/KeyScript.h"

namespace platform {

class HeadlessBackend : public Backend {
  public:
    explicit HeadlessBackend(std::vector<KeyScriptItem> script) : script_(std::move(script)) {}

    void Present(const TextScreen&) override {}
    void Pump(Keyboard& keyboard, Clock& clock, bool wait) override;
    void Tone(int, double) override {}
    void Bell() override {}
    bool GraphicsAvailable() const override { return false; }

  private:
    // Delivers every key item that is due; true when one was delivered.
    bool DeliverDue(Keyboard& keyboard, double now);

    std::vector<KeyScriptItem> script_;
    bool ScriptUsedUp() const;

    std::size_t next_ = 0;       // the next item of the script
    std::deque<KeyPress> held_;  // typed keys waiting for room in the key buffer
    double due_ = 0;             // clock seconds at which the next key item may go
};

}  // namespace platform
