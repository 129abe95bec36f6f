#pragma once
// The machine's word on its own clock: whether the kernel keeps it in step
// with a time source (NTP, PTP, GPS, through chrony or systemd-timesyncd) and
// how far off it may be. The kernel is asked with adjtimex(2), which only
// reads when it is given no change; TALO_CLOCK_STATE stands for the kernel in
// tests:
//
//   kernel         adjtimex (the default on the real clock)
//   synced[:US]    synchronised, the estimated error US microseconds (0)
//   unsynced       not synchronised
//   file:PATH      the file holds one of the two above, read at every look,
//                  so that a test can change the kernel's answer as it runs
//
// A virtual clock is its own time source: without the setting it counts as
// synchronised, its error 0.
//
// Thread rule: SharedClockState is written on one thread (the machine's) and
// read on any; the rest are values and functions of values.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct ClockState {
    bool synchronised = false;
    std::int64_t estimatedError_us = 0;  // the kernel's estimated error, microseconds
    bool operator==(const ClockState&) const = default;
};

// "synced", "synced:US" or "unsynced" (blanks and a line end around it
// allowed); nothing for any other text.
std::optional<ClockState> ParseClockState(std::string_view text);
// The text ParseClockState reads back.
std::string ClockStateText(const ClockState& state);

// What adjtimex(2) answered: its return value (the clock's condition, or -1),
// the status bits and the estimated error (esterror, microseconds). Not
// synchronised when the kernel says TIME_ERROR or STA_UNSYNC.
ClockState ClockStateFromKernel(int condition, int status, long estimatedError_us);

// A TALO_CLOCK_STATE value, decided before anything is read.
struct ClockStateSetting {
    enum class Source : std::uint8_t { kAutomatic, kKernel, kFixed, kFile };
    Source source = Source::kAutomatic;  // unset: the kernel, or the virtual clock's own
    ClockState fixed;                    // kFixed
    std::string file;                    // kFile
};
// Nothing for a text of another form.
std::optional<ClockStateSetting> ParseClockStateSetting(std::string_view text);

// One look at the clock's state as the setting says; `failure` is set (and
// the state is not synchronised) when it cannot be read: the kernel refused,
// the file is missing or holds something else.
struct ClockReading {
    ClockState state;
    std::string failure;
};
ClockReading ReadClockState(const ClockStateSetting& setting, bool virtualClock);

// The newest state, from the machine's thread to the others (the record
// feed, the web monitor): one word, read without a lock.
class SharedClockState {
  public:
    void Store(const ClockState& state) {
        const auto error = static_cast<std::uint64_t>(
            std::clamp<std::int64_t>(state.estimatedError_us, 0, kLargestError_us));
        word_.store((state.synchronised ? kSynchronised : 0) | error, std::memory_order_relaxed);
    }
    ClockState Load() const {
        const std::uint64_t word = word_.load(std::memory_order_relaxed);
        return {(word & kSynchronised) != 0, static_cast<std::int64_t>(word & kErrorMask)};
    }

  private:
    static constexpr std::uint64_t kSynchronised = std::uint64_t{1} << 63;
    static constexpr std::int64_t kLargestError_us = (std::int64_t{1} << 62) - 1;
    static constexpr auto kErrorMask = static_cast<std::uint64_t>(kLargestError_us);
    std::atomic<std::uint64_t> word_{0};
};

}  // namespace platform
