#pragma once
// The clock of the machine: real (local time of the host), or virtual, which
// starts at a given date and time and moves only when the program pauses or a
// conversion is paced (TALO_CLOCK=YYYY-MM-DDTHH:MM:SS).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct LocalTime {
    int year = 0, month = 0, day = 0;      // 1-based month and day
    int hour = 0, minute = 0, second = 0;  // 0-based
};

// A TALO_UTC_OFFSET value: hours from UTC of the station's clock, from -14
// to 14 (fractions allowed, a leading + too); nothing for any other text.
std::optional<double> ParseUtcOffset(std::string_view text);

class Clock {
  public:
    static Clock Real();
    static Clock Virtual(LocalTime start);
    // A virtual clock standing at `stationNs` (StationNanoseconds), which
    // moves only when told to.
    static Clock At(std::int64_t stationNs);
    // A virtual clock that reads what `clock` reads now (its station time
    // and its elapsed time), and then moves only when told to.
    static Clock Following(const Clock& clock);
    // From a TALO_CLOCK value: "real" (or empty) or "YYYY-MM-DDTHH:MM:SS";
    // nothing for any other text.
    static std::optional<Clock> FromSetting(const std::string& setting);

    bool IsVirtual() const { return virtual_; }
    LocalTime Now() const;
    std::string DateText() const;  // "MM-DD-YYYY"
    std::string TimeText() const;  // "HH:MM:SS"
    // Nanoseconds since 1970-01-01 00:00:00 of the clock's own time (local
    // time, read as if it were UTC), with the resolution of the host's clock.
    std::int64_t StationNanoseconds() const {
        if (virtual_) {
            return std::chrono::duration_cast<std::chrono::nanoseconds>(
                       virtualStart_.time_since_epoch())
                       .count() +
                   virtualElapsed_.count();
        }
        return RealStationNanoseconds();
    }
    // The clock's time as setting it moves it, nanoseconds since 1970: the
    // host's UTC on a real clock (a change of the local zone is no setting),
    // the station time on a virtual one.
    std::int64_t WallNanoseconds() const {
        if (virtual_) return StationNanoseconds();
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
    // Seconds since the clock was made, with sub-second resolution.
    double ElapsedSeconds() const;
    // The same in whole nanoseconds (exact on a virtual clock).
    std::int64_t ElapsedNanoseconds() const;

    // Pauses whole seconds: a virtual clock moves on, a real one sleeps.
    void PauseSeconds(int seconds);
    // Moves a virtual clock on by the given time (no effect on a real clock).
    void Advance(std::chrono::nanoseconds step);
    // Sets a virtual clock's station time on by `by_ns` (back when negative)
    // without moving its elapsed time, as when someone sets the time of day
    // (no effect on a real clock).
    void SetStationTimeOn(std::int64_t by_ns);
    // Waits until ElapsedSeconds() reaches `elapsed`: sleeps (real; a wait of
    // less than 100 us spins) or jumps (virtual).
    void WaitUntil(double elapsed);
    // The same to the nanosecond: a virtual clock lands on `elapsed_ns` exactly.
    void WaitUntilNanoseconds(std::int64_t elapsed_ns);

  private:
    Clock() = default;
    std::int64_t RealStationNanoseconds() const;

    bool virtual_ = false;
    std::chrono::system_clock::time_point virtualStart_{};  // as if UTC, no zone applied
    std::chrono::nanoseconds virtualElapsed_{0};
    std::chrono::steady_clock::time_point realStart_{};
    // The local zone's offset, read again when the second changes.
    mutable std::int64_t offsetSecond_ = INT64_MIN;
    mutable std::int64_t offset_s_ = 0;
};

}  // namespace platform
