#pragma once
// A simulated DAS-16: a 12-bit converter with a 16-channel multiplexer (8 when
// wired for differential inputs), a channel range the multiplexer steps
// through, and an 8254 timer. It answers the registers the DAS-16 driver uses.
//
// Registers, offsets from the base (16 ports):
//   +0  read: low byte: bits 7-4 result bits 3-0, bits 3-0 the channel
//       converted; write: any value starts a conversion
//   +1  read: high byte: result bits 11-4
//   +2  read/write: channel range: high nibble the last channel; written,
//       the low nibble is the first channel, read, the channel the
//       multiplexer is on (so a value written reads back until a conversion)
//   +8  read: status: bit 7 busy, bit 6 unipolar, bit 5 16 single-ended
//       channels, bits 3-0 the multiplexer's channel; write: clears the
//       interrupt request
//   +9  read/write: control register
//   +10 write: counter enable
//   +12, +13, +14 write: timer counters 0, 1, 2; +15 write: timer control
//   other ports read 0xFF
//
// The result is offset binary: input -1 gives 0, 0 gives 2048, +1 gives 4095;
// the board's unipolar/bipolar setting only changes the status bit the driver
// decodes by. The input is sampled when the conversion starts, from the
// channel the multiplexer is on; the multiplexer then steps on to the next
// channel of the range (after the last, back to the first; from 15 on to 0,
// so a first channel above the last wraps through 15), as the real board
// steps after each conversion.

#include <array>
#include <cstdint>

#include "platform/PortBus.h"
#include "platform/boards/Conversion.h"

namespace platform {
class SignalSource;
}  // namespace platform

namespace platform::boards {

struct Das16BoardSettings {
    bool unipolar = false;         // status bit 6
    bool sixteenChannels = false;  // status bit 5: 16 single-ended, else 8 differential
    double conversion_s = 12e-6;   // start to end of conversion
};

enum class Das16Fault : std::uint8_t {
    kNone,
    kNoEndOfConversion,   // a started conversion never ends: busy stays set
    kControlNotReadBack,  // the control register reads 0 (another board at the address)
};

class Das16Board : public PortDevice {
  public:
    static constexpr std::uint16_t kPortCount = 16;

    Das16Board(Clock& clock, SignalSource& signal, Das16BoardSettings settings = {})
        : clock_(clock), signal_(signal), settings_(settings) {}

    std::uint8_t Read(std::uint16_t offset) override;
    void Write(std::uint16_t offset, std::uint8_t value) override;

    void SetFault(Das16Fault fault) { fault_ = fault; }

    // What the driver left in the board.
    int FirstChannel() const { return first_; }
    int LastChannel() const { return last_; }
    std::uint8_t Control() const { return control_; }
    long Conversions() const { return conversions_; }
    // The divisor loaded into timer counter 0, 1 or 2, and its mode (0 to 5).
    std::uint16_t CounterDivisor(int counter) const { return counters_[counter].divisor; }
    int CounterMode(int counter) const { return counters_[counter].mode; }

  private:
    // One counter of the 8254: loaded as its control word's access mode says.
    struct Counter {
        std::uint16_t divisor = 0;
        int mode = 0;
        int access = 3;  // 1 low byte, 2 high byte, 3 low then high
        bool highNext = false;
    };
    std::uint8_t Status();
    void StartConversion();
    void Settle();
    void WriteCounter(int counter, std::uint8_t value);
    void WriteTimerControl(std::uint8_t value);

    Clock& clock_;
    SignalSource& signal_;
    Das16BoardSettings settings_;
    Das16Fault fault_ = Das16Fault::kNone;

    TimedConversion timer_;
    std::uint16_t pending_ = 0;  // the code and channel of the conversion under way
    int pendingChannel_ = 0;
    std::uint8_t low_ = 0;  // the result registers
    std::uint8_t high_ = 0;
    int first_ = 0;
    int last_ = 0;
    int channel_ = 0;
    std::uint8_t control_ = 0;
    long conversions_ = 0;
    std::array<Counter, 3> counters_{};
};

}  // namespace platform::boards
