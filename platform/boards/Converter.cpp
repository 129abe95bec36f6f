/*
 * Turns an input given as a fraction of the range into converter codes, and times conversions on a
 * clock that is either virtual or real. The coding functions pass their input through Bounded
 * first, so what they round is finite and within -1 to 1. ConversionTimer works from one end time:
 * Start sets it, UnderWay compares the clock with it, and ReadBusy also moves the clock on.
 */
#include "platform/boards/Converter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "platform/Clock.h"

namespace platform::boards {

namespace {

constexpr std::int64_t kNeverEnds_ns = std::numeric_limits<std::int64_t>::max();

// A fraction of the range that a board can use: NaN reads as the null.
double Bounded(double volts) {
    if (std::isnan(volts)) return 0;
    return std::clamp(volts, -1.0, 1.0);
}

}  // namespace

std::uint16_t UnipolarCode(double volts, int bits) {
    // With 12 bits top is 4095, so an input of 0 comes to 2047.5, which lround takes away from
    // zero to 2048.
    const double top = std::ldexp(1.0, bits) - 1;
    return static_cast<std::uint16_t>(std::lround((Bounded(volts) + 1) / 2 * top));
}

std::int16_t TwosComplementCode(double volts, int bits) {
    const double half = std::ldexp(1.0, bits - 1);
    const double code = std::round(Bounded(volts) * half);
    // At 12 bits an input of +1 rounds to 2048, one above the highest code, and is cut to 2047; -1
    // gives -2048, which fits.
    return static_cast<std::int16_t>(std::min(code, half - 1));
}

SignMagnitude SignMagnitudeCode(double volts, int bits) {
    const double value = Bounded(volts);
    const double top = std::ldexp(1.0, bits) - 1;
    return {value < 0, static_cast<std::uint16_t>(std::lround(std::abs(value) * top))};
}

std::int64_t ClockNow_ns(const Clock& clock) {
    // Up to 2^50 ns (13 days) a virtual clock's seconds give its nanoseconds
    // back exactly, so they are taken as they are, without the division and
    // the rounding that every status read would pay.
    constexpr std::int64_t kExact_ns = std::int64_t{1} << 50;
    if (clock.IsVirtual()) {
        const std::int64_t elapsed_ns = clock.ElapsedNanoseconds();
        if (elapsed_ns <= kExact_ns && elapsed_ns >= -kExact_ns) return elapsed_ns;
    }
    return std::llround(clock.ElapsedSeconds() * 1e9);
}

void WaitUntil_ns(Clock& clock, std::int64_t target_ns) {
    WaitUntil_ns(clock, ClockNow_ns(clock), target_ns);
}

void WaitUntil_ns(Clock& clock, std::int64_t now_ns, std::int64_t target_ns) {
    if (target_ns <= now_ns) return;
    if (clock.IsVirtual()) {
        clock.Advance(std::chrono::nanoseconds(target_ns - now_ns));
    } else {
        clock.WaitUntil(static_cast<double>(target_ns) * 1e-9);
    }
}

ConversionTimer::ConversionTimer(Clock& clock, std::int64_t conversion_ns, BoardFault fault)
    : clock_(&clock),
      conversion_ns_(std::max(conversion_ns, kShortestConversion_ns)),
      fault_(fault) {}

std::int64_t ConversionTimer::Start() {
    const std::int64_t now_ns = ClockNow_ns(*clock_);
    started_ = true;
    end_ns_ = fault_ == BoardFault::kNeverFinishes ? kNeverEnds_ns : now_ns + conversion_ns_;
    return now_ns;
}

bool ConversionTimer::UnderWay() const {
    return started_ && ClockNow_ns(*clock_) < end_ns_;
}

bool ConversionTimer::ReadBusy() {
    const std::int64_t now_ns = ClockNow_ns(*clock_);
    // Settled before the clock moves, so the read that reaches the end still returns true and the
    // next one finds the conversion finished.
    const bool busy = started_ && now_ns < end_ns_;
    if (IsStuck(fault_)) {
        WaitUntil_ns(*clock_, now_ns, now_ns + kStuckRead_ns);
    } else if (busy) {
        // A 25,000 ns conversion is waited out in one read; one that never ends moves the clock by
        // 1 ms a read.
        WaitUntil_ns(*clock_, now_ns, now_ns + std::min(end_ns_ - now_ns, kLongestBusyRead_ns));
    }
    return busy;
}

}  // namespace platform::boards
