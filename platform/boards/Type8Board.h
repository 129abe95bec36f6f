#pragma once
// Converter type 8: a multiplexed 12-bit converter, offset binary
// (0..4095), left-justified in its two data bytes, with a pacer timer (an
// 8254) that the station's set-up loads but does not run from. The station
// waits a calibrated count of its idle loop after each start before it polls
// the busy bit, so the conversion time matters: the calibration converges on
// it (see PortBus::IdleLoop for the time a count takes).

#include <array>
#include <cstdint>

#include "platform/PortBus.h"
#include "platform/boards/Converter.h"
#include "platform/signals/SignalSource.h"

namespace platform::boards {

namespace type8 {
inline constexpr std::uint16_t kStartLow = 0;   // write: start; read: data bits 3..0 in 7..4
inline constexpr std::uint16_t kHigh = 1;       // read: data bits 11..4
inline constexpr std::uint16_t kChannel = 2;    // write: multiplexer channel (bits 3..0)
inline constexpr std::uint16_t kStatus = 3;     // read: bit 7 busy; write: control
inline constexpr std::uint16_t kCounter0 = 12;  // the pacer timer's counters 0..2 (+12..+14)
inline constexpr std::uint16_t kTimerControl = 15;
inline constexpr std::uint8_t kBusy = 0x80;

constexpr std::uint8_t High(std::uint16_t code) {
    return static_cast<std::uint8_t>(code >> 4);
}
constexpr std::uint8_t Low(std::uint16_t code) {
    return static_cast<std::uint8_t>((code & 0x0F) << 4);
}
// 8254 control word: bits 7..6 counter, 5..4 read/load (3: low byte, then high).
constexpr int TimerCounter(std::uint8_t control) {
    return control >> 6;
}
constexpr int TimerLoad(std::uint8_t control) {
    return (control >> 4) & 3;
}
}  // namespace type8

class Type8Board : public PortDevice {
  public:
    static constexpr std::uint16_t kPortCount = 16;
    static constexpr int kBits = 12;

    Type8Board(Clock& clock, SignalSource& signal,
               std::int64_t conversion_ns = kDefaultConversion_ns,
               BoardFault fault = BoardFault::kNone);

    std::uint8_t Read(std::uint16_t offset) override;
    void Write(std::uint16_t offset, std::uint8_t value) override;

    // The registers the set-up writes, as last written; 0xFF at power-on.
    std::uint8_t Control() const { return control_; }
    std::uint8_t TimerControl() const { return timerControl_; }
    // The count loaded into a pacer timer counter (0..2).
    std::uint16_t TimerCount(int counter) const { return counters_[counter & 3].count; }
    int Channel() const { return channel_; }

  private:
    struct Counter {
        int load = 0;  // 1 low byte, 2 high byte, 3 low then high
        bool highNext = false;
        std::uint16_t count = 0;
    };
    void Latch();
    void LoadCounter(int counter, std::uint8_t value);

    SignalSource& signal_;
    ConversionTimer timer_;
    int channel_ = 0;
    std::uint16_t pending_ = 0;
    std::uint16_t code_ = 0;
    std::uint8_t control_ = 0xFF;
    std::uint8_t timerControl_ = 0xFF;
    std::array<Counter, 4> counters_{};  // 3 is the 8254's read-back slot, unused
};

}  // namespace platform::boards
