#include "platform/ConversionClock.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include "platform/Machine.h"

namespace platform {

namespace {

constexpr double kServicePeriod_s = 0.002;    // paced: schedule and poll this often
constexpr double kLongestSleep_s = 0.010;     // one sleep, so keys are seen meanwhile
constexpr double kPollPeriod_s = 0.005;       // unpaced, or paced but running late
constexpr double kCatchUpLimit_s = 0.100;     // later than this: start the schedule anew
constexpr std::int64_t kUnpacedBatch = 4096;  // conversions between clock readings
constexpr double kSlowestRate_hz = 0.01;
constexpr double kFastestRate_hz = 1e9;

}  // namespace

std::optional<RateSetting> ParseRateSetting(std::string_view text) {
    if (text == "max" || text == "MAX") return RateSetting{true, 0};
    double rate = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, rate);
    // Beyond these the clock's nanoseconds would overflow or round to nothing.
    if (error != std::errc() || stop != end ||
        !(rate >= kSlowestRate_hz && rate <= kFastestRate_hz)) {
        return std::nullopt;
    }
    return RateSetting{false, rate};
}

void ConversionClock::Start(const RateSetting& setting) {
    Clock& clock = machine_.GetClock();
    clock_ = &clock;
    rate_hz_ = setting.rate_hz;
    taken_ = 0;
    advanced_ns_ = 0;
    base_s_ = clock.ElapsedSeconds();
    lastPoll_s_ = base_s_;
    if (setting.unpaced) {
        mode_ = Mode::kUnpaced;
        batch_ = kUnpacedBatch;
    } else {
        mode_ = clock.IsVirtual() ? Mode::kVirtual : Mode::kReal;
        batch_ = std::max<std::int64_t>(1, static_cast<std::int64_t>(rate_hz_ * kServicePeriod_s));
    }
    countdown_ = batch_;
    periodNs_ = setting.unpaced ? 0 : 1e9 / rate_hz_;
    serviceNs_ = clock.StationNanoseconds();
    baseNs_ = serviceNs_;
}

std::int64_t ConversionClock::MachineNanoseconds() const {
    return machine_.GetClock().StationNanoseconds();
}

void ConversionClock::Service() {
    Machine& machine = machine_;
    const std::int64_t pending = batch_ - countdown_;  // conversions counted since the last service
    countdown_ = batch_;
    Clock& clock = machine.GetClock();
    switch (mode_) {
        case Mode::kIdle:
            return;
        case Mode::kUnpaced: {
            const double now = clock.ElapsedSeconds();
            if (now - lastPoll_s_ >= kPollPeriod_s) {
                lastPoll_s_ = now;
                machine.Poll();
            }
            serviceNs_ = clock.StationNanoseconds();
            break;
        }
        case Mode::kVirtual: {
            // The clock is moved on by the conversions' period, to the exact
            // time of the conversions taken, so rounding never accumulates.
            // What moved the clock meanwhile within that period (a simulated
            // board's status polls) is part of it, as on the real clock, so
            // that points keep their rate; after a pause, a program run or a
            // wait longer than the period the conversions take their whole
            // period from then on.
            taken_ += pending;
            const auto offset_ns = std::llround(static_cast<double>(taken_) * 1e9 / rate_hz_);
            const std::int64_t step_ns = offset_ns - advanced_ns_;
            advanced_ns_ = offset_ns;
            const std::int64_t moved_ns = clock.StationNanoseconds() - serviceNs_;
            clock.Advance(std::chrono::nanoseconds(
                moved_ns >= 0 && moved_ns < step_ns ? step_ns - moved_ns : step_ns));
            serviceNs_ = clock.StationNanoseconds();
            machine.Poll();  // a wait for a key script's key holds the clock (Held)
            break;
        }
        case Mode::kReal: {
            taken_ += pending;
            double due = base_s_ + static_cast<double>(taken_) / rate_hz_;
            double now = clock.ElapsedSeconds();
            if (now - due > kCatchUpLimit_s) {
                // The loop was held (a command, a prompt): go on from now.
                base_s_ = now - static_cast<double>(taken_) / rate_hz_;
                due = now;
                baseNs_ = clock.StationNanoseconds() - ScheduleNanoseconds();
            }
            bool polled = false;
            while (now < due) {
                clock.WaitUntil(std::min(due, now + kLongestSleep_s));
                machine.Poll();
                // A point of many conversions takes long: commands run meanwhile.
                machine.CheckPoint();
                polled = true;
                now = clock.ElapsedSeconds();
            }
            if (polled) {
                lastPoll_s_ = now;
            } else if (now - lastPoll_s_ >= kPollPeriod_s) {
                lastPoll_s_ = now;
                machine.Poll();
            }
            // The conversions are timed by the schedule, not by the moment a
            // sleep ended or a late loop caught up, so that the points keep
            // their rate exactly; a station clock set meanwhile (by more
            // than the catch-up limit) moves the schedule with it.
            const std::int64_t read_ns = clock.StationNanoseconds();
            serviceNs_ = baseNs_ + ScheduleNanoseconds();
            if (std::llabs(read_ns - serviceNs_) >
                static_cast<std::int64_t>(kCatchUpLimit_s * 1e9)) {
                baseNs_ = read_ns - ScheduleNanoseconds();
                serviceNs_ = read_ns;
            }
            break;
        }
    }
    if (listener_ != nullptr) listener_->ScheduleServiced(NowNanoseconds());
}

void ConversionClock::Held(std::int64_t held_ns) {
    if (mode_ != Mode::kVirtual || held_ns <= 0) return;
    serviceNs_ += held_ns;
    if (listener_ != nullptr) listener_->ScheduleHeld();
}

}  // namespace platform
