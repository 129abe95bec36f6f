#pragma once
// The machine's watch on its clock: a look at the clock's state
// (ClockState.h) when the machine is made and once a minute of its clock
// after, shared with the other threads, and a notice when the clock loses
// its synchronisation, gains it again or is stepped: its time moved against
// the time elapsed by more than kStepLimit_ns between two looks (someone set
// it, or the time service stepped it). A change of the local zone (summer
// time) is no step. The first look tells nothing: the state at the start is
// in every record, in /api/station and in the metrics. A state that cannot
// be read counts as not synchronised, and is told once until it reads again.
//
// Thread rule: the machine's thread only; Shared() may be read on any.

#include <cstdint>
#include <string>

#include "platform/Clock.h"
#include "platform/ClockState.h"

namespace platform {

class ClockWatch {
  public:
    static constexpr std::int64_t kPeriod_ns = 60'000'000'000;
    // As the conversion clock's: a set clock, not the slewing of a time service.
    static constexpr std::int64_t kStepLimit_ns = 100'000'000;

    // The first look, on `clock` (which the watch does not keep).
    ClockWatch(ClockStateSetting setting, const Clock& clock);

    // Whether a minute has gone since the last look: a load and a compare.
    bool Due(const Clock& clock) const { return clock.ElapsedNanoseconds() >= next_ns_; }
    // Looks now: reads the state, tells what changed, shares it.
    void Look(const Clock& clock);

    ClockState State() const { return state_; }
    const SharedClockState& Shared() const { return shared_; }

  private:
    ClockStateSetting setting_;
    ClockState state_;
    SharedClockState shared_;
    std::string failure_;            // the reason the last look could not read the state
    std::int64_t wallAhead_ns_ = 0;  // the clock's time less its elapsed time, at the last look
    std::int64_t next_ns_ = 0;       // the elapsed time of the next look
};

// An estimated error as a notice tells it: "250 us", "12.5 ms", "16 s".
std::string ClockErrorText(std::int64_t error_us);

}  // namespace platform
