#pragma once
// The IBM DACA support routine (converter type 1): the station does not touch
// the adapter's ports; it hands each analog-input request to the adapter's
// device driver, the DOS character device DAAC, as a request packet in a
// device-control write. The device writes the result and an error number
// straight into the caller's words, through their addresses in the packet.

#include <array>
#include <cstdint>

#include "platform/CharacterDevice.h"

namespace talo::drivers {

// DaacRequest: 17 little-endian words, built anew for each call.
//   0      32, the number of bytes that follow
//   1      function code 16 (analog input)
//   2, 3   offset and segment of the caller's error word
//   4, 5   the caller's first and second words
//   6..9   1, 0, 1, 0
//   10, 11 offset and segment of the caller's result word
//   12, 13 0, 4
//   14, 15 the caller's third word (the address), twice
//   16     the caller's fourth word
using DaacRequest = std::array<std::uint16_t, 17>;

inline constexpr std::uint16_t kDaacFunctionAnalogInput = 16;
inline constexpr char kDaacDeviceName[] = "DAAC";

DaacRequest BuildDaacRequest(std::int16_t first, std::int16_t second, std::int16_t third,
                             std::int16_t fourth, platform::FarAddress result,
                             platform::FarAddress error);
// The packet as the bytes of the device-control write.
std::array<std::uint8_t, 34> DaacRequestBytes(const DaacRequest& request);

class DacaSupportRoutine {
  public:
    explicit DacaSupportRoutine(platform::CharacterDevices& devices) : devices_(devices) {}

    // One request: the first four words are read; the result and error words
    // are written by the device, and the error word by the routine (the DOS
    // error number, negated) when the device cannot be reached.
    void Call(const std::int16_t& first, const std::int16_t& second, const std::int16_t& third,
              const std::int16_t& fourth, std::int16_t& result, std::int16_t& error);

    // 0 until the device has been opened; kept for the rest of the run.
    int DeviceHandle() const { return handle_; }

  private:
    platform::CharacterDevices& devices_;
    int handle_ = 0;
};

}  // namespace talo::drivers
