#pragma once
// Converter type 9: the AD110 card. An 8255 PPI at base..base+3 carries the
// converter: port A reads its data (the high byte or the low byte, chosen by
// PC3), PC0 and PC1 set the programmable gain (x1, x10, x100), and PC2 lets
// the converter run. Running, it converts on its own, one conversion after
// another, each taking three quarters of its cycle; its busy line is bit 0 of
// the status port at base+4. Sign-magnitude, 12 bits (-4095..4095), sign in
// bit 7 of the high byte (1 negative). No multiplexer: the card's one input
// is wired to one signal channel.

#include <cstdint>

#include "platform/PortBus.h"
#include "platform/boards/Converter.h"
#include "platform/signals/SignalSource.h"

namespace platform::boards {

namespace ad110 {
inline constexpr std::uint16_t kPortA = 0;
inline constexpr std::uint16_t kPortB = 1;
inline constexpr std::uint16_t kPortC = 2;
inline constexpr std::uint16_t kControl = 3;
inline constexpr std::uint16_t kStatus = 4;
inline constexpr std::uint8_t kBusy = 0x01;      // status bit 0: converting
inline constexpr std::uint8_t kGainBits = 0x03;  // PC1..PC0: 00 x1, 10 x10, 01 x100
inline constexpr std::uint8_t kRun = 0x04;       // PC2: the converter runs
inline constexpr std::uint8_t kLowByte = 0x08;   // PC3: port A shows the low byte
inline constexpr std::uint8_t kNegative = 0x80;  // high byte bit 7: the sign
inline constexpr std::uint8_t kHighBits = 0x0F;  // high byte bits 3..0: magnitude 11..8

// 8255 control word. Bit 7 set: a mode word (bit 4 port A input, bit 3 port C
// upper input, bit 1 port B input, bit 0 port C lower input; mode 0 only).
// Bit 7 clear: bit set/reset of port C, bits 3..1 the bit, bit 0 the level.
constexpr bool IsModeWord(std::uint8_t control) {
    return (control & 0x80) != 0;
}
constexpr bool PortAInput(std::uint8_t mode) {
    return (mode & 0x10) != 0;
}
constexpr std::uint8_t PortCOutputMask(std::uint8_t mode) {
    return static_cast<std::uint8_t>(((mode & 0x08) ? 0 : 0xF0) | ((mode & 0x01) ? 0 : 0x0F));
}
constexpr int SetResetBit(std::uint8_t control) {
    return (control >> 1) & 7;
}
constexpr bool SetResetLevel(std::uint8_t control) {
    return (control & 1) != 0;
}
// The amplifier's gain for the PC1..PC0 code; the code 11 is not a setting of
// the card and leaves the input as it is.
constexpr double Gain(std::uint8_t portC) {
    switch (portC & kGainBits) {
        case 0x02:
            return 10;
        case 0x01:
            return 100;
        default:
            return 1;
    }
}
constexpr std::uint8_t High(SignMagnitude value) {
    return static_cast<std::uint8_t>((value.negative ? kNegative : 0) |
                                     ((value.magnitude >> 8) & kHighBits));
}
}  // namespace ad110

class Ad110Board : public PortDevice {
  public:
    static constexpr std::uint16_t kPortCount = 5;
    static constexpr int kBits = 12;

    // `cycle_ns` is the time from one conversion's start to the next.
    Ad110Board(Clock& clock, SignalSource& signal, int channel = 0,
               std::int64_t cycle_ns = kDefaultConversion_ns * 4 / 3,
               BoardFault fault = BoardFault::kNone);

    std::uint8_t Read(std::uint16_t offset) override;
    void Write(std::uint16_t offset, std::uint8_t value) override;

    std::uint8_t Mode() const { return mode_; }  // the last mode word; 0x9B at power-on
    // The port C bits the card sees: the output latch where port C is output.
    std::uint8_t PortCOutputs() const {
        return static_cast<std::uint8_t>(portC_ & ad110::PortCOutputMask(mode_));
    }

  private:
    bool Running() const { return (PortCOutputs() & ad110::kRun) != 0; }
    void SetPortC(std::uint8_t value);
    // The time since the start of the cycle that holds `now_ns` (running).
    std::int64_t Phase_ns(std::int64_t now_ns);
    // The conversion finished last (at this moment of the clock).
    SignMagnitude LastConversion();

    Clock& clock_;
    SignalSource& signal_;
    int channel_;
    std::int64_t cycle_ns_;
    std::int64_t busy_ns_;
    BoardFault fault_;
    std::uint8_t mode_ = 0x9B;  // after reset every port is an input
    std::uint8_t portA_ = 0, portB_ = 0, portC_ = 0;
    std::int64_t runSince_ns_ = 0;    // the first conversion's start
    std::int64_t cycleStart_ns_ = 0;  // the start of the cycle a read found last
    // The conversion port A holds, coded once for both its bytes: its start
    // and the gain it was coded at (kNoConversion_ns: none yet).
    static constexpr std::int64_t kNoConversion_ns = INT64_MIN;
    std::int64_t heldStart_ns_ = kNoConversion_ns;
    std::uint8_t heldGain_ = 0;
    SignMagnitude held_;
};

}  // namespace platform::boards
