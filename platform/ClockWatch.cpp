#include "platform/ClockWatch.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/Notices.h"

namespace platform {

namespace {

std::int64_t WallAhead_ns(const Clock& clock) {
    return clock.WallNanoseconds() - clock.ElapsedNanoseconds();
}

// A number with up to three decimals, without the zeros at its end.
std::string Decimals(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    std::string told = text;
    while (told.back() == '0') told.pop_back();
    if (told.back() == '.') told.pop_back();
    return told;
}

}  // namespace

std::string ClockErrorText(std::int64_t error_us) {
    if (error_us < 1000) return std::to_string(error_us) + " us";
    if (error_us < 1'000'000) return Decimals(static_cast<double>(error_us) / 1e3) + " ms";
    return Decimals(static_cast<double>(error_us) / 1e6) + " s";
}

ClockWatch::ClockWatch(ClockStateSetting setting, const Clock& clock)
    : setting_(std::move(setting)) {
    const ClockReading reading = ReadClockState(setting_, clock.IsVirtual());
    state_ = reading.state;
    failure_ = reading.failure;
    if (!failure_.empty()) {
        Notice("clock: its state cannot be read (" + failure_ +
                   "); the records count it as not synchronised",
               Priority::kWarning);
    }
    shared_.Store(state_);
    wallAhead_ns_ = WallAhead_ns(clock);
    next_ns_ = clock.ElapsedNanoseconds() + kPeriod_ns;
}

void ClockWatch::Look(const Clock& clock) {
    next_ns_ = clock.ElapsedNanoseconds() + kPeriod_ns;
    const ClockReading reading = ReadClockState(setting_, clock.IsVirtual());
    if (reading.failure != failure_ && !reading.failure.empty()) {
        Notice("clock: its state cannot be read (" + reading.failure +
                   "); the records count it as not synchronised",
               Priority::kWarning);
    }
    failure_ = reading.failure;
    if (state_.synchronised && !reading.state.synchronised) {
        const std::int64_t error_us = reading.state.estimatedError_us;
        Notice("clock: lost its synchronisation" +
                   (error_us > 0 ? " (estimated error " + ClockErrorText(error_us) + ")" : "") +
                   ": the records from now on say the clock is not locked, timing quality 0, "
                   "until it is synchronised again; look at the machine's time service "
                   "(timedatectl timesync-status, chronyc tracking)",
               Priority::kWarning);
    } else if (!state_.synchronised && reading.state.synchronised) {
        Notice("clock: synchronised (estimated error " +
                   ClockErrorText(reading.state.estimatedError_us) +
                   "): the records say the clock is locked again",
               Priority::kNotice);
    }
    state_ = reading.state;
    shared_.Store(state_);

    const std::int64_t ahead_ns = WallAhead_ns(clock);
    const std::int64_t step_ns = ahead_ns - wallAhead_ns_;
    wallAhead_ns_ = ahead_ns;
    if (std::llabs(step_ns) > kStepLimit_ns) {
        Notice(std::string("clock: stepped by ") + (step_ns > 0 ? "+" : "-") +
                   Decimals(static_cast<double>(std::llabs(step_ns)) / 1e9) +
                   " s against the time elapsed since the last look: the times of the records "
                   "and events before and after the step do not join",
               Priority::kWarning);
    }
}

}  // namespace platform
