#pragma once
// Whoever times points by the conversion clock's schedule without reading the
// clock for each: told at each service of the clock the schedule's time of
// the conversions just counted, and told when the machine held the clock (a
// pause, a wait for a key, a program run), so that it can tell whether the
// schedule went on as it foresaw.

#include <cstdint>

namespace platform {

class ScheduleListener {
  public:
    virtual ~ScheduleListener() = default;
    // `taken_ns`: the station clock's time (nanoseconds) of the conversions
    // whose taking made the service, as ConversionClock::NowNanoseconds gives it.
    virtual void ScheduleServiced(std::int64_t taken_ns) noexcept = 0;
    // The clock moved on while the machine held it: the conversions from now
    // on are due later than the schedule foresaw.
    virtual void ScheduleHeld() noexcept = 0;
};

}  // namespace platform
