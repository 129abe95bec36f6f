#pragma once
// The conversion clock: the schedule of every conversion of the station, at
// TALO_RATE per second of the clock it runs on, whoever takes it (a random
// step, a replayed file sample, or a conversion that a converter starts).
// The sampler owns one for the run and starts it when acquisition starts;
// whoever takes conversions waits until they are due (DueNanoseconds), then
// counts them here (Take) and takes them.
//
// - Virtual clock: taking conversions moves the clock on to their time (1/rate
//   each), the time a simulated board takes within that period included; the
//   time the machine held the clock (Held) is not the conversions' own, and a
//   conversion that a hold brought to its time is taken there.
// - Real clock: taking counts; the points keep their scheduled times however
//   late they are taken, and a station clock set meanwhile moves the schedule
//   with it.
// - "max" (real clock only): no pacing at all: nothing is ever due later.
// The listener hears when the machine's keys should be polled (every service
// of a virtual clock, every few milliseconds otherwise) and of every service.
//
// Thread rule: one thread takes conversions (the station's, or the sampler's
// own), and only it calls the members after Start.

#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/Clock.h"
#include "platform/ScheduleListener.h"

namespace platform {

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
    // The conversions are taken on `clock`, which must outlive this.
    explicit ConversionClock(Clock& clock) : clock_(clock) {}

    // Starts the schedule at the clock's present moment.
    void Start(const RateSetting& setting);
    bool Started() const { return mode_ != Mode::kIdle; }
    bool Paced() const { return mode_ == Mode::kVirtual || mode_ == Mode::kReal; }
    double Rate_hz() const { return rate_hz_; }

    // Counts `conversions` conversions taken; a virtual clock moves on to
    // their time.
    void Take(int conversions) {
        countdown_ -= conversions;
        if (countdown_ <= 0) Service();
    }

    // The station clock's time (ns) at which the next `conversions`
    // conversions are due: when taking them will have moved a virtual clock,
    // or their place on a real clock's schedule; nothing unpaced or before
    // Start (every conversion is due at once).
    std::optional<std::int64_t> DueNanoseconds(int conversions) const;
    // Whether taking the next `conversions` makes a service (moving a
    // virtual clock, polling the keys).
    bool ServicedBy(int conversions) const { return countdown_ - conversions <= 0; }

    // The time of the conversions taken so far, as nanoseconds of the station
    // clock (Clock::StationNanoseconds), without reading the host's clock:
    // paced, the schedule's time of the last conversion taken (when it was
    // due, however late it was taken; on a virtual clock to the nanosecond,
    // a simulated board's time within the period included); unpaced, the
    // time read at the last service.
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
        return clock_.StationNanoseconds();
    }
    // Nanoseconds from one conversion to the next on the schedule (0 unpaced).
    double PeriodNanoseconds() const { return periodNs_; }

    // Told of each service and of the polls due; null for nobody. The
    // listener must outlive its setting.
    void SetListener(ScheduleListener* listener) { listener_ = listener; }
    // The machine held a virtual clock for `held_ns` (a pause, a wait for a
    // key, a program run): not the conversions' own time.
    void Held(std::int64_t held_ns) {
        if (mode_ == Mode::kVirtual && held_ns > 0) heldNs_ += held_ns;
    }
    // A real clock's schedule goes on from now: the conversions it missed
    // (whoever should have taken them could not) are not taken.
    void StartAnewFromNow();
    // Someone set the clock's station time on by `by_ns` (back when
    // negative): the schedule goes on from the same place in the new time.
    void StationTimeSet(std::int64_t by_ns) {
        serviceNs_ += by_ns;
        baseNs_ += by_ns;
    }

  private:
    enum class Mode : std::uint8_t { kIdle, kVirtual, kReal, kUnpaced };

    void Service();
    // The virtual clock's time of the service that `pending` more counted
    // conversions make: the schedule's, or a whole period after the
    // conversions before them ended when they took longer than it.
    std::int64_t VirtualServiceNanoseconds(std::int64_t pending) const;
    // The real clock's schedule: the time of `conversions` since its base.
    std::int64_t ScheduleNanoseconds(std::int64_t conversions) const {
        return std::llround(static_cast<double>(conversions) * 1e9 / rate_hz_);
    }
    void PollWhenDue();

    Clock& clock_;
    static constexpr std::int64_t kIdleBatch = std::int64_t{1} << 40;

    Mode mode_ = Mode::kIdle;  // before Start: takes conversions unpaced and never polls
    double rate_hz_ = 100;
    std::int64_t batch_ = kIdleBatch;  // conversions between two services
    std::int64_t countdown_ = kIdleBatch;
    std::int64_t taken_ = 0;        // conversions since the schedule's base
    double base_s_ = 0;             // clock seconds at the schedule's base (real clock)
    std::int64_t advanced_ns_ = 0;  // the schedule's time since Start (virtual clock)
    std::int64_t heldNs_ = 0;       // held since the last service (virtual clock)
    double lastPoll_s_ = 0;
    std::int64_t serviceNs_ = 0;  // the station clock's time at the last service
    std::int64_t baseNs_ = 0;     // the station clock's time at the schedule's base (real clock)
    double periodNs_ = 1e7;       // nanoseconds per conversion
    ScheduleListener* listener_ = nullptr;
};

}  // namespace platform
