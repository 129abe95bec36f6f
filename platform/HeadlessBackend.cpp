#include "platform/HeadlessBackend.h"

#include <algorithm>

#include "platform/Clock.h"
#include "platform/Keyboard.h"
#include "platform/ProgramEnd.h"

namespace platform {

bool HeadlessBackend::DeliverDue(Keyboard& keyboard, double now) {
    bool delivered = false;
    while (next_ < script_.size()) {
        const KeyScriptItem& item = script_[next_];
        if (item.keys.empty()) {
            // A wait counts from the moment the previous key went.
            due_ = std::max(due_, 0.0) + item.waitSeconds;
            ++next_;
            continue;
        }
        if (now < due_) break;
        // The operator types no faster than the program reads: keys wait for
        // room in the type-ahead buffer instead of being lost.
        while (nextKey_ < item.keys.size() && !keyboard.BufferFull()) {
            keyboard.Press(item.keys[nextKey_++]);
            delivered = true;
        }
        if (nextKey_ < item.keys.size()) break;
        nextKey_ = 0;
        due_ = now;
        ++next_;
    }
    return delivered;
}

void HeadlessBackend::Pump(Keyboard& keyboard, Clock& clock, bool wait) {
    if (DeliverDue(keyboard, clock.ElapsedSeconds()) || !wait) return;
    if (next_ >= script_.size()) {
        EndProgram(kExitNoInput,
                   "The program waits for a key, but the key script (TALO_KEYS) has nothing "
                   "left. Add the keys it needs to the script.");
    }
    // The operator waits until the script's next key is due.
    clock.WaitUntil(due_);
    DeliverDue(keyboard, std::max(clock.ElapsedSeconds(), due_));
}

}  // namespace platform
