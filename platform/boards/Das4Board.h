#pragma once
// A simulated DAS-4: an 8-bit converter with an 8-channel multiplexer that the
// driver selects before each conversion. It answers the registers the DAS-4
// driver uses.
//
// Registers, offsets from the base (4 ports):
//   +0  write: any value starts a conversion of the selected channel
//   +1  read: the 8-bit result, offset binary (0x80 is zero)
//   +2  read: status: bit 7 busy, bits 2-0 the selected channel;
//       write: channel select (bits 2-0)
//   +3  not used; reads 0xFF
//
// The input of the selected channel is sampled when the conversion starts
// (input -1 gives 0x00, 0 gives 0x80, +1 gives 0xFF); selecting another
// channel while it runs moves the multiplexer on without touching it, so the
// driver sets up the next channel while this one converts.

#include <cstdint>

#include "platform/PortBus.h"
#include "platform/boards/Conversion.h"

namespace platform {
class SignalSource;
}  // namespace platform

namespace platform::boards {

struct Das4BoardSettings {
    double conversion_s = 20e-6;  // start to end of conversion
};

enum class Das4Fault : std::uint8_t {
    kNone,
    kNoEndOfConversion,  // a started conversion never ends: busy stays set
    kNoStart,            // a start is ignored: busy never sets
    kChannelStuck,       // the channel select reads back 0 whatever was written
};

class Das4Board : public PortDevice {
  public:
    static constexpr std::uint16_t kPortCount = 4;

    Das4Board(Clock& clock, SignalSource& signal, Das4BoardSettings settings = {})
        : clock_(clock), signal_(signal), settings_(settings) {}

    std::uint8_t Read(std::uint16_t offset) override;
    void Write(std::uint16_t offset, std::uint8_t value) override;

    void SetFault(Das4Fault fault) { fault_ = fault; }

    int SelectedChannel() const { return channel_; }
    // Conversions started, and the channel of the last.
    long Conversions() const { return conversions_; }
    int LastConvertedChannel() const { return convertedChannel_; }

  private:
    std::uint8_t Status();
    void Settle();

    Clock& clock_;
    SignalSource& signal_;
    Das4BoardSettings settings_;
    Das4Fault fault_ = Das4Fault::kNone;

    TimedConversion timer_;
    std::uint8_t pending_ = 0x80;
    std::uint8_t result_ = 0x80;
    int channel_ = 0;
    int convertedChannel_ = 0;
    long conversions_ = 0;
};

}  // namespace platform::boards
