#include "platform/HeadlessBackend.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "platform/Clock.h"
#include "platform/Keyboard.h"
#include "platform/ProgramEnd.h"
#include "platform/ScreenDump.h"

namespace platform {

namespace {
constexpr double kSignalCheck_s = 0.05;  // longest real sleep before a signal is noticed

// The one line that ends a wait for a key that can never come, saying what to do.
std::string NoKeyMessage(HeadlessBackend::KeysEnd keysEnd) {
    switch (keysEnd) {
        case HeadlessBackend::KeysEnd::kNoTerminalOrDesktop:
            return "The program waits for a key, but there is no terminal to read one from "
                   "(standard input or output is not one) and no desktop answers: run talo in a "
                   "terminal, or headless with a key script (TALO_DISPLAY=headless "
                   "TALO_KEYS=FILE; see talo(1)).";
        case HeadlessBackend::KeysEnd::kNoScript:
            return "The program waits for a key, but a headless run takes its keys from a key "
                   "script and TALO_KEYS names none. Set TALO_KEYS to a key script (see "
                   "talo(1)).";
        case HeadlessBackend::KeysEnd::kScriptUsedUp:
            break;
    }
    return "The program waits for a key, but the key script (TALO_KEYS) has nothing left. Add "
           "the keys it needs to the script.";
}
}  // namespace

HeadlessBackend::HeadlessBackend(std::vector<KeyScriptItem> script, std::string screenDump,
                                 KeysEnd keysEnd)
    : script_(std::move(script)), screenDump_(std::move(screenDump)), keysEnd_(keysEnd) {
    // Checked as a whole: waits that each look harmless can add up past what
    // the clock can count, and the clock would overflow moving to them.
    double total_s = 0;
    for (const KeyScriptItem& item : script_) {
        if (!item.screenName.empty() && screenDump_.empty()) {
            throw std::invalid_argument("TALO_KEYS: the key script dumps the screen (screen " +
                                        item.screenName +
                                        "), but TALO_SCREEN_DUMP names no dump; set it.");
        }
        if (item.keys.empty()) total_s += item.waitSeconds;
        if (!(total_s <= kLongestScript_s)) {
            throw std::invalid_argument(
                "TALO_KEYS: the waits of the key script add up to more than " +
                std::to_string(static_cast<long long>(kLongestScript_s)) +
                " seconds (ten years), longer than any run can last; shorten them.");
        }
    }
}

bool HeadlessBackend::DeliverDue(Keyboard& keyboard, double now) {
    bool delivered = false;
    // Typed keys the buffer had no room for go in first, in their order.
    while (!held_.empty() && !keyboard.BufferFull()) {
        keyboard.Press(held_.front());
        held_.pop_front();
        delivered = true;
    }
    while (next_ < script_.size()) {
        const KeyScriptItem& item = script_[next_];
        if (!item.screenName.empty()) {
            if (now < due_) break;
            // The screen as it is now, after the keys before it went; a
            // graphics screen with its picture.
            if (shown_) {
                WriteScreenDump(*shown_, screenDump_ + "." + item.screenName, shown_->Graphics());
            }
            ++next_;
            continue;
        }
        if (item.keys.empty()) {
            // A wait counts from the moment the previous key went.
            due_ = std::max(due_, 0.0) + item.waitSeconds;
            ++next_;
            continue;
        }
        if (now < due_) break;
        for (const KeyPress& press : item.keys) {
            // The operator types no faster than the program reads: a key that
            // would go to a full buffer waits for room instead of being lost.
            // A trapped key needs no room and goes on time.
            const auto trap = TrapKeyOf(press.key);
            if ((trap && keyboard.TrapOn(*trap)) || (held_.empty() && !keyboard.BufferFull())) {
                keyboard.Press(press);
                delivered = true;
            } else {
                held_.push_back(press);
            }
        }
        due_ = now;
        ++next_;
    }
    return delivered;
}

bool HeadlessBackend::ScriptUsedUp() const {
    return next_ >= script_.size() && held_.empty();
}

void HeadlessBackend::Pump(Keyboard& keyboard, Clock& clock, bool wait, std::int64_t wakeAt_ns) {
    if (DeliverDue(keyboard, clock.ElapsedSeconds()) || !wait) return;
    if (ScriptUsedUp()) EndProgram(kExitNoInput, NoKeyMessage(keysEnd_));
    // The operator waits until the script's next key is due, or the machine
    // wakes before it; on a real clock a signal that asks the program to end
    // cuts the wait short.
    if (next_ < script_.size()) {
        const bool wakesFirst = wakeAt_ns != kNoWake && static_cast<double>(wakeAt_ns) < due_ * 1e9;
        if (clock.IsVirtual()) {
            if (wakesFirst) {
                clock.WaitUntilNanoseconds(wakeAt_ns);
                return;
            }
            clock.WaitUntil(due_);
        } else {
            const double until = wakesFirst ? static_cast<double>(wakeAt_ns) * 1e-9 : due_;
            for (double now = clock.ElapsedSeconds(); now < until && ArrivedEndSignal() == 0;
                 now = clock.ElapsedSeconds()) {
                clock.WaitUntil(std::min(until, now + kSignalCheck_s));
            }
            if (ArrivedEndSignal() != 0 || wakesFirst) return;
        }
    }
    DeliverDue(keyboard, std::max(clock.ElapsedSeconds(), due_));
}

}  // namespace platform
