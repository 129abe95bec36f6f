#pragma once
// Converter type 9: the AD110 card, a 12-bit sign-magnitude converter behind
// an 8255 (port A the data, port C the gain and the run and byte lines).

#include <cstdint>
#include <optional>

#include "talo/drivers/PortConverter.h"

namespace platform {
class Ports;
}

namespace talo::drivers {

// The 8255's mode word 0x90 (port A input, B and C output) to base+3.
void WriteAd110Mode(platform::Ports& ports, std::uint16_t base);
// Sets PC2 (0x05 to base+3), the converter's run line.
void SetAd110Run(platform::Ports& ports, std::uint16_t base);
// The gain code of ADCProgrammableGain 1, 10 or 100 (PC1..PC0: 0x00, 0x02,
// 0x01); nothing for any other gain.
std::optional<std::uint8_t> Ad110GainCode(int gain);
// The gain code to port C (base+2).
void WriteAd110Gain(platform::Ports& ports, std::uint16_t base, std::uint8_t code);
// PC2 set (0x05 to base+3), base+4 until bit 0 is 1 and then 0, PC3 cleared
// (0x06) for the high byte and set (0x07) for the low byte at base;
// -4095..4095 (bit 7 of high set: negative) plus adcOffset.
std::int32_t ConvertType9(platform::Ports& ports, std::uint16_t base, std::int16_t adcOffset,
                          const WaitStep& waitStep);

}  // namespace talo::drivers
