#pragma once
// What the simulated converter boards share: the coding of the analog input
// in each converter's number format (clipped at its range), the time a
// conversion takes on the conversion clock, and the faults a board can be
// told to have.
//
// Time. A conversion started at t is under way until t + its conversion time,
// and its value is the input at t (the converter's sample and hold). A status
// read that finds the conversion under way moves the clock on towards its end,
// by at most kLongestBusyRead_ns a read: a virtual clock jumps, a real one
// sleeps. So a driver polling the status never spins, and one waiting on a
// conversion that never ends still lets the clock (and the operator's
// commands between its reads) go on. A stuck status bit reads the same
// whatever the converter does; each read of it takes a bus cycle
// (kStuckRead_ns) of the clock.
//
// A board that is not there is simply not registered on the bus: its ports
// read 0xFF.

#include <cstdint>

namespace platform {
class Clock;
}

namespace platform::boards {

enum class BoardFault : std::uint8_t {
    kNone,
    kNeverFinishes,    // a started conversion stays under way for ever
    kStatusStuckLow,   // the status bit the driver waits on reads 0 whatever happens
    kStatusStuckHigh,  // ... reads 1 whatever happens
};

// A 12-bit successive-approximation converter of the 1980s took about 25 us.
inline constexpr std::int64_t kDefaultConversion_ns = 25'000;
// No conversion is shorter: the status read right after a start must find it
// under way, even on the real clock.
inline constexpr std::int64_t kShortestConversion_ns = 1'000;
inline constexpr std::int64_t kLongestBusyRead_ns = 1'000'000;
inline constexpr std::int64_t kStuckRead_ns = 1'000;

// ---------------------------------------------------------------- codings
// `volts` is the input as a fraction of the converter's range: -1 is the
// lowest value it reads, +1 the highest; beyond them it clips.

// Offset binary, 0 .. 2^bits - 1: -1 gives 0, +1 the top code.
std::uint16_t UnipolarCode(double volts, int bits);
// Two's complement, -2^(bits-1) .. 2^(bits-1) - 1.
std::int16_t TwosComplementCode(double volts, int bits);
// Sign and magnitude; the magnitude 0 .. 2^bits - 1 (bits of the magnitude alone).
struct SignMagnitude {
    bool negative = false;
    std::uint16_t magnitude = 0;
};
SignMagnitude SignMagnitudeCode(double volts, int bits);

// ---------------------------------------------------------------- the clock

// The clock's elapsed time in whole nanoseconds.
std::int64_t ClockNow_ns(const Clock& clock);
// Moves the clock to `target_ns` (a virtual clock jumps there exactly, a real
// one sleeps until it); nothing when the clock is already there.
void WaitUntil_ns(Clock& clock, std::int64_t target_ns);
// The same from `now_ns`, the clock's ClockNow_ns read just before.
void WaitUntil_ns(Clock& clock, std::int64_t now_ns, std::int64_t target_ns);

// The bit `mask` of a status byte as the fault leaves it.
constexpr std::uint8_t WithFault(std::uint8_t status, std::uint8_t mask, BoardFault fault) {
    if (fault == BoardFault::kStatusStuckLow) return static_cast<std::uint8_t>(status & ~mask);
    if (fault == BoardFault::kStatusStuckHigh) return static_cast<std::uint8_t>(status | mask);
    return status;
}
constexpr bool IsStuck(BoardFault fault) {
    return fault == BoardFault::kStatusStuckLow || fault == BoardFault::kStatusStuckHigh;
}

// One conversion at a time: started, under way, finished.
class ConversionTimer {
  public:
    // `conversion_ns` is raised to kShortestConversion_ns.
    ConversionTimer(Clock& clock, std::int64_t conversion_ns, BoardFault fault);

    // Starts a conversion now; a start while one is under way begins it anew.
    // Returns the start time (ns), the moment the input is sampled.
    std::int64_t Start();
    bool Started() const { return started_; }
    // The conversion is under way at this moment of the clock.
    bool UnderWay() const;
    // A status read of the board: true when it shows the conversion under way.
    // It moves the clock as such a read does (see above); the status bit the
    // board shows for it is the board's own, WithFault applied.
    bool ReadBusy();

    Clock& GetClock() const { return *clock_; }
    BoardFault Fault() const { return fault_; }

  private:
    Clock* clock_;
    std::int64_t conversion_ns_;
    BoardFault fault_;
    bool started_ = false;
    std::int64_t end_ns_ = 0;
};

}  // namespace platform::boards
