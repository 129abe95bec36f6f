#pragma once
// What the simulated converter boards share: a conversion that starts at one
// moment of the clock and ends a conversion time later, and the coding of an
// analog input (-1 to +1 of the input range) as an offset-binary code.
//
// A status read while the conversion is under way answers busy and moves the
// clock on to its end (Clock::WaitUntil: a virtual clock jumps, a real one
// sleeps), so a driver that polls never spins; the next read sees it done.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/Clock.h"

namespace platform::boards {

// The offset-binary code of `input` for a converter of `bits` bits: -1 gives
// 0, 0 gives the middle code, +1 and above the highest code.
inline std::uint16_t OffsetBinaryCode(double input, int bits) {
    const double steps = static_cast<double>(1 << bits);
    const double code = std::floor((input + 1.0) * steps / 2.0);
    return static_cast<std::uint16_t>(std::clamp(code, 0.0, steps - 1.0));
}

class TimedConversion {
  public:
    // A conversion of `conversion_s` seconds starts now. A conversion of no
    // time (for runs that measure the station, not the board) still reads
    // busy once, as the drivers expect of a conversion just started, and
    // never looks at the clock.
    void Start(Clock& clock, double conversion_s) {
        running_ = true;
        waited_ = false;
        instant_ = conversion_s <= 0;
        end_s_ = instant_ ? 0 : clock.ElapsedSeconds() + conversion_s;
    }
    // True when a running conversion has reached its end; it is then over.
    bool Finish(const Clock& clock) {
        if (!running_) return false;
        if (!waited_ && (instant_ || clock.ElapsedSeconds() < end_s_)) return false;
        running_ = false;
        return true;
    }
    bool Running() const { return running_; }
    // A status read while busy: the time of the read passes, up to the end.
    // The clock keeps whole nanoseconds and may stop a hair short of the end
    // in seconds: the wait itself marks the conversion ended.
    void WaitForEnd(Clock& clock) {
        if (!instant_) clock.WaitUntil(end_s_);
        waited_ = true;
    }

  private:
    bool running_ = false;
    bool waited_ = false;
    bool instant_ = false;
    double end_s_ = 0;
};

}  // namespace platform::boards
