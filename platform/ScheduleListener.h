#pragma once
// Whoever times points by the conversion clock's schedule without reading the
// clock for each: told at each service of the clock the schedule's time of
// the conversions just counted, so that it can tell whether the schedule went
// on as it foresaw, and told when the machine's keys should be polled.

#include <cstdint>
#include <optional>

namespace platform {

class ScheduleListener {
  public:
    virtual ~ScheduleListener() = default;
    // `taken_ns`: the station clock's time (nanoseconds) of the conversions
    // whose taking made the service, as ConversionClock::NowNanoseconds gives it.
    virtual void ScheduleServiced(std::int64_t taken_ns) noexcept = 0;
    // The machine's keys are due to be polled (a virtual clock moved on to
    // the conversions' time, or a few milliseconds passed).
    virtual void SchedulePoll() = 0;
};

// Whoever takes the conversions on the schedule while the machine holds the
// program (a pause, a wait for a key or a typed line, a program run): the
// machine's waits wake for its next conversion and let it take what fell
// due, so that a held prompt still takes its points. On the program's thread.
class HeldSampling {
  public:
    virtual ~HeldSampling() = default;
    // The station clock's time (ns) at which the next conversion falls due;
    // nothing while none is foreseen (no schedule, or it cannot be taken).
    virtual std::optional<std::int64_t> NextDue_ns() const = 0;
    // Takes every conversion due by the machine's clock now; nothing while
    // one is being taken already.
    virtual void TakeDue() = 0;
    // The machine moved a virtual clock on by `held_ns` while it held the
    // program: time that is not the conversions' own.
    virtual void Held(std::int64_t held_ns) = 0;
};

}  // namespace platform
