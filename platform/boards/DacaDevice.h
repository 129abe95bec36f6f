#pragma once
// A simulated IBM DACA device driver, the character device DAAC: it takes the
// analog-input request packet of a device-control write, converts the
// requested input and stores the result and the error number into the
// caller's words through the addresses in the packet.
//
// The request packet, 17 little-endian words:
//   0      32, the bytes that follow        1      function code, 16
//   2, 3   offset, segment of the error word
//   10, 11 offset, segment of the result word
//   14, 15 the analog input (its address), twice
//   the other words are constants this device does not need.
//
// The result is the 12-bit offset-binary code of the input (input -1 gives
// 0, 0 gives 2048, +1 gives 4095). An input outside 0 to 15 is answered with
// adapter error kNoSuchInput and a result of 0.

#include <cstdint>
#include <span>

#include "platform/CharacterDevice.h"

namespace platform {
class Clock;
class SignalSource;
}  // namespace platform

namespace platform::boards {

class DacaDevice : public CharacterDevice {
  public:
    static constexpr std::int16_t kNoSuchInput = 1;

    DacaDevice(Clock& clock, SignalSource& signal) : clock_(clock), signal_(signal) {}

    int ControlWrite(std::span<const std::uint8_t> packet, CallerMemory& memory) override;

    // The adapter's own error number, stored in the caller's error word
    // (with a result of 0) for every request from now on; 0 to answer again.
    void SetAdapterError(std::int16_t error) { adapterError_ = error; }
    // The next `count` device-control writes fail with the DOS error number
    // (kInvalidHandle once makes the caller open the device again).
    void FailControlWrites(int dosError, int count) {
        failure_ = dosError;
        failuresLeft_ = count;
    }
    long Requests() const { return requests_; }

  private:
    Clock& clock_;
    SignalSource& signal_;
    std::int16_t adapterError_ = 0;
    int failure_ = 0;
    int failuresLeft_ = 0;
    long requests_ = 0;
};

}  // namespace platform::boards
