#pragma once
// The conversion clock: every conversion of the machine is taken at TALO_RATE
// per second of its clock, whoever takes it (a random step, a replayed file
// sample, or a conversion that a simulated converter board starts). One lives
// in the machine for the run; the acquisition starts its schedule.
//
// - Virtual clock: each conversion moves the clock on by 1/rate, the time a
//   simulated board takes within that period included; nothing sleeps.
// - Real clock: it sleeps until a conversion is due, in chunks of at
//   most 10 ms, with the machine's check point after each (so commands run
//   while a point of many conversions is taken); a loop held longer than a
//   moment (a prompt, a DOS command) does not make up the lost conversions.
// - "max" (real clock only): no pacing at all.
// The backend is polled for keys on the clock's schedule, every few
// milliseconds of the clock, never for every conversion of an unpaced run.

#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/Clock.h"
#include "platform/ScheduleListener.h"

namespace platform {

class Machine;

// A TALO_RATE value.
struct RateSetting {
    bool unpaced = false;  // "max"
    double rate_hz = 100;  // conversions per second when paced
};

// Reads a TALO_RATE value: a positive number of conversions per second, or
// "max"; nothing for any other text.
std::optional<RateSetting> ParseRateSetting(std::string_view text);

class ConversionClock {
  public:
    explicit ConversionClock(Machine& machine) : machine_(machine) {}

    // Starts the schedule at the clock's present moment.
    void Start(const RateSetting& setting);

    // Call before taking `conversions` conversions: returns when they are due
    // (moving a virtual clock on), polling the backend on the schedule.
    void Take(int conversions) {
        countdown_ -= conversions;
        if (countdown_ <= 0) Service();
    }

    // The time of the conversions taken so far, as nanoseconds of the station
    // clock (Clock::StationNanoseconds), without reading the host's clock:
    // paced, the schedule's time of the last conversion taken (when it was
    // due, however late the loop took it; on a virtual clock to the
    // nanosecond, a simulated board's time within the period included, the
    // time the machine held the clock added); unpaced, the time read at the
    // last service.
    std::int64_t NowNanoseconds() const {
        const std::int64_t pending = batch_ - countdown_;
        switch (mode_) {
            case Mode::kVirtual:
            case Mode::kReal:
                return serviceNs_ +
                       static_cast<std::int64_t>(static_cast<double>(pending) * periodNs_);
            case Mode::kUnpaced:
                return serviceNs_;
            case Mode::kIdle:
                break;
        }
        return IdleNanoseconds();
    }
    // Nanoseconds from one conversion to the next on the schedule (0 unpaced).
    double PeriodNanoseconds() const { return periodNs_; }

    // Told of each service and of the clock held; null for nobody. The
    // listener must outlive its setting.
    void SetListener(ScheduleListener* listener) { listener_ = listener; }
    // The machine held a virtual clock for `held_ns` (a pause, a wait for a
    // key, a program run): the schedule goes on from the time it reached.
    void Held(std::int64_t held_ns);

  private:
    enum class Mode : std::uint8_t { kIdle, kVirtual, kReal, kUnpaced };

    void Service();
    // The station clock's own time (before Start, through the machine).
    std::int64_t IdleNanoseconds() const {
        return clock_ != nullptr ? clock_->StationNanoseconds() : MachineNanoseconds();
    }
    std::int64_t MachineNanoseconds() const;
    // The real clock's schedule: the time of the conversions taken since its base.
    std::int64_t ScheduleNanoseconds() const {
        return std::llround(static_cast<double>(taken_) * 1e9 / rate_hz_);
    }

    Machine& machine_;
    const Clock* clock_ = nullptr;  // the machine's clock, from Start on
    static constexpr std::int64_t kIdleBatch = std::int64_t{1} << 40;

    Mode mode_ = Mode::kIdle;  // before Start: takes conversions unpaced and never polls
    double rate_hz_ = 100;
    std::int64_t batch_ = kIdleBatch;  // conversions between two services
    std::int64_t countdown_ = kIdleBatch;
    std::int64_t taken_ = 0;        // conversions since the schedule's base
    double base_s_ = 0;             // clock seconds at the schedule's base (real clock)
    std::int64_t advanced_ns_ = 0;  // the schedule's time since Start (virtual clock)
    double lastPoll_s_ = 0;
    std::int64_t serviceNs_ = 0;  // the station clock's time at the last service
    std::int64_t baseNs_ = 0;     // the station clock's time at the schedule's base (real clock)
    double periodNs_ = 1e7;       // nanoseconds per conversion
    ScheduleListener* listener_ = nullptr;
};

}  // namespace platform
