#include "platform/ConversionClock.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace platform {

namespace {

constexpr double kServicePeriod_s = 0.002;  // paced: a service of the schedule this often
constexpr double kPollPeriod_s = 0.005;     // the keys are polled this often but virtually
constexpr std::int64_t kClockSetLimit_ns = 100'000'000;  // the station clock was set
constexpr std::int64_t kUnpacedBatch = 4096;             // conversions between clock readings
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
    rate_hz_ = setting.rate_hz;
    taken_ = 0;
    advanced_ns_ = 0;
    heldNs_ = 0;
    base_s_ = clock_.ElapsedSeconds();
    lastPoll_s_ = base_s_;
    if (setting.unpaced) {
        mode_ = Mode::kUnpaced;
        batch_ = kUnpacedBatch;
    } else {
        mode_ = clock_.IsVirtual() ? Mode::kVirtual : Mode::kReal;
        batch_ = std::max<std::int64_t>(1, static_cast<std::int64_t>(rate_hz_ * kServicePeriod_s));
    }
    countdown_ = batch_;
    periodNs_ = setting.unpaced ? 0 : 1e9 / rate_hz_;
    serviceNs_ = clock_.StationNanoseconds();
    baseNs_ = serviceNs_;
}

std::int64_t ConversionClock::VirtualServiceNanoseconds(std::int64_t pending) const {
    const auto offset_ns = std::llround(static_cast<double>(taken_ + pending) * 1e9 / rate_hz_);
    const std::int64_t step_ns = offset_ns - advanced_ns_;
    // What moved the clock since the last service, but for the machine's
    // holds, is the conversions' own time (a simulated board's status polls).
    const std::int64_t own_ns = clock_.StationNanoseconds() - serviceNs_ - heldNs_;
    return own_ns >= 0 && own_ns < step_ns ? serviceNs_ + step_ns : serviceNs_ + own_ns + step_ns;
}

std::optional<std::int64_t> ConversionClock::DueNanoseconds(int conversions) const {
    const std::int64_t pending = batch_ - countdown_;
    const bool serviced = countdown_ - conversions <= 0;
    switch (mode_) {
        case Mode::kVirtual:
            if (serviced) return VirtualServiceNanoseconds(pending + conversions);
            break;
        case Mode::kReal:
            if (serviced) return baseNs_ + ScheduleNanoseconds(taken_ + pending + conversions);
            break;
        case Mode::kIdle:
        case Mode::kUnpaced:
            return std::nullopt;
    }
    return serviceNs_ +
           static_cast<std::int64_t>(static_cast<double>(pending + conversions) * periodNs_);
}

void ConversionClock::PollWhenDue() {
    const double now = clock_.ElapsedSeconds();
    if (now - lastPoll_s_ >= kPollPeriod_s || now < lastPoll_s_) {
        lastPoll_s_ = now;
        if (listener_ != nullptr) listener_->SchedulePoll();
    }
}

void ConversionClock::Service() {
    const std::int64_t pending = batch_ - countdown_;  // conversions counted since the last service
    countdown_ = batch_;
    switch (mode_) {
        case Mode::kIdle:
            return;
        case Mode::kUnpaced:
            PollWhenDue();
            serviceNs_ = clock_.StationNanoseconds();
            break;
        case Mode::kVirtual: {
            // The clock is moved on by the conversions' period, to the exact
            // time of the conversions taken, so rounding never accumulates.
            // What moved the clock meanwhile within that period (a simulated
            // board's status polls) is part of it, as on the real clock, so
            // that points keep their rate; conversions that took longer than
            // their period take their whole period from their end. A hold of
            // the machine that brought the clock to their time (or past it)
            // leaves it there.
            const std::int64_t due_ns = VirtualServiceNanoseconds(pending);
            taken_ += pending;
            advanced_ns_ = std::llround(static_cast<double>(taken_) * 1e9 / rate_hz_);
            const std::int64_t now_ns = clock_.StationNanoseconds();
            if (due_ns > now_ns) clock_.Advance(std::chrono::nanoseconds(due_ns - now_ns));
            serviceNs_ = due_ns;
            // A hold that took the clock past the conversions' time is still
            // held time for those after them.
            heldNs_ = now_ns > due_ns ? std::min(heldNs_, now_ns - due_ns) : 0;
            // A wait for a key script's key holds the clock (Held).
            if (listener_ != nullptr) listener_->SchedulePoll();
            break;
        }
        case Mode::kReal: {
            // The conversions are timed by the schedule, not by the moment
            // they were taken, so that the points keep their rate exactly
            // however late (or a moment early) they are taken; a station
            // clock set meanwhile (by more than the limit) moves the schedule
            // with it.
            taken_ += pending;
            const double late_s =
                clock_.ElapsedSeconds() - (base_s_ + static_cast<double>(taken_) / rate_hz_);
            serviceNs_ = baseNs_ + ScheduleNanoseconds(taken_);
            const std::int64_t set_ns =
                clock_.StationNanoseconds() - serviceNs_ - std::llround(late_s * 1e9);
            if (std::llabs(set_ns) > kClockSetLimit_ns) {
                baseNs_ += set_ns;
                serviceNs_ += set_ns;
            }
            PollWhenDue();
            break;
        }
    }
    if (listener_ != nullptr) listener_->ScheduleServiced(NowNanoseconds());
}

void ConversionClock::StartAnewFromNow() {
    if (mode_ != Mode::kReal) return;
    taken_ += batch_ - countdown_;
    countdown_ = batch_;
    base_s_ = clock_.ElapsedSeconds() - static_cast<double>(taken_) / rate_hz_;
    baseNs_ = clock_.StationNanoseconds() - ScheduleNanoseconds(taken_);
    serviceNs_ = baseNs_ + ScheduleNanoseconds(taken_);
}

}  // namespace platform
