#pragma once
// The converter types the station reads through its own port protocol: type
// 0 (8-bit, one port), 3 (the printer-port converter, through COLLECT), 4
// (12-bit sign-magnitude), 5 and 7 (the multiplexed converters), 8 (12-bit
// left-justified with a calibrated delay) and 9 (the AD110 card). Types 1, 2
// and 6 go through their drivers (talo/drivers).
//
// Two layers. The conversion routines below take the ports, the board's base
// address and the few settings they need, and do exactly the port writes and
// reads of the converter, in order. The station's layer (the end of this
// file) takes the context: the set-up with its messages, the average of a
// data point, type 5's echo and type 3's error line.
//
// The waits on status bits have no time limit, as the converters' own
// routines had none: a converter that never signals holds the point. Between
// two reads of a wait that goes on, `waitStep` runs: the station's check
// point, so its commands (F10 among them) still run. Against the simulated
// boards every such read moves the clock on, so the wait never spins.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform {
class Ports;
}
namespace talo {
struct Talo;
}

namespace talo::acquisition {

// Runs between two status reads of a wait that goes on; may be empty.
using WaitStep = std::function<void()>;

// ---------------------------------------------------------------- one conversion

// Type 0: the byte read at base, 0..255.
std::int32_t ConvertType0(platform::Ports& ports, std::uint16_t base);
// Type 4: start (write 0 to base) until base+1 shows bit 7 busy, wait for bit
// 7 to clear, read low (base) and high (base+1); -4095..4095, bit 6 of high
// the sign (1 positive).
std::int32_t ConvertType4(platform::Ports& ports, std::uint16_t base, const WaitStep& waitStep);
// Type 5: channel to base+10, start at base+11, base+5 until below 0x40 (the
// high byte), then base+4 (low); 0..16383.
std::int32_t ConvertType5(platform::Ports& ports, std::uint16_t base, int channel,
                          const WaitStep& waitStep);
// Type 5's output registers: PointValue's low byte to base+4, then its high
// byte (floor of PointValue / 256) to base+5.
void EchoToType5Outputs(platform::Ports& ports, std::uint16_t base, std::int16_t pointValue);
// Type 7: channel to base+10, start at base+12, base+5 until at most 0x0F
// (the high byte), then base+4 (low); 0..4095.
std::int32_t ConvertType7(platform::Ports& ports, std::uint16_t base, int channel,
                          const WaitStep& waitStep);
// Type 8: channel to base+2, start at base, the idle loop of delayCount + 1
// counts, base+3 until bit 7 clears, high (base+1), low (base);
// high x 16 + low / 16, 0..4095.
std::int32_t ConvertType8(platform::Ports& ports, std::uint16_t base, int channel,
                          std::uint16_t delayCount, const WaitStep& waitStep);
// Type 9: PC2 set (0x05 to base+3), base+4 until bit 0 is 1 and then 0, PC3
// cleared (0x06) for the high byte and set (0x07) for the low byte at base;
// -4095..4095 (bit 7 of high set: negative) plus adcOffset.
std::int32_t ConvertType9(platform::Ports& ports, std::uint16_t base, std::int16_t adcOffset,
                          const WaitStep& waitStep);

// ---------------------------------------------------------------- set-up

// Type 7: 0x00 to base+11, then 0x00 to base+9.
void SetUpType7(platform::Ports& ports, std::uint16_t base);
// Type 8, before the calibration: 0x00 to base+3, 0x34 to base+15, then 0x36
// and 0x00 to base+12.
void SetUpType8Ports(platform::Ports& ports, std::uint16_t base);
// Type 8's ConversionDelayCount, by successive approximation from 2048 in
// eleven conversions: the shortest count of the idle loop (to within one)
// after which the converter reports its conversion finished; 1 to 4095.
std::uint16_t CalibrateConversionDelay(platform::Ports& ports, std::uint16_t base);
// Type 9: the 8255's mode word 0x90 (port A input, B and C output) to base+3.
void WriteAd110Mode(platform::Ports& ports, std::uint16_t base);
// Type 9: sets PC2 (0x05 to base+3), the converter's run line.
void SetAd110Run(platform::Ports& ports, std::uint16_t base);
// Type 9: the gain code of ADCProgrammableGain 1, 10 or 100 (PC1..PC0:
// 0x00, 0x02, 0x01); nothing for any other gain.
std::optional<std::uint8_t> Ad110GainCode(int gain);
// Type 9: the gain code to port C (base+2).
void WriteAd110Gain(platform::Ports& ports, std::uint16_t base, std::uint8_t code);

// ---------------------------------------------------------------- the station's layer

// What the station keeps of its converter between data points.
struct ConverterState {
    // Type 8: the idle-loop count after a start, calibrated by the set-up.
    std::uint16_t ConversionDelayCount = 2048;
    // Type 3: COLLECT's value word (DriverData(4)), kept when a call fails.
    std::int16_t collectValue = 0;
    double lastPoll_s = 0;  // when a wait last let the machine poll its keys
};

// The converter types served here: 0, 3, 4, 5, 7, 8 and 9.
bool IsPortConverterType(int type);

// The converter set-up of NORMAL mode for these types (nothing for 0, 4 and
// 5): type 3's printer port numbers checked, type 7's writes, type 8's port
// set-up and delay calibration, type 9's 8255 and gain with their lines and
// pauses. Ends the program on a gain the AD110 does not have, or a type-3
// seismometer address that is not a printer port number.
void SetUpPortConverter(Talo& talo, platform::Ports& ports, ConverterState& state);

// The NORMAL data point of the current seismometer (CurrentAddress,
// CurrentChannel) for these types: the floor of the mean of
// SamplesPerDataPoint conversions (type 4: one conversion), bounded to 16
// bits; type 5 echoes it to the board when MonitorMatch holds; type 3 shows a
// failing COLLECT on row 23 and goes on with the value word. Waits run the
// machine's check point.
std::int16_t PortConverterPoint(Talo& talo, platform::Ports& ports, ConverterState& state);

// The line of a failing COLLECT call: "Return code -2  from call to COLLECT rtn".
std::string CollectFailureText(int returnCode);

// A converter type outside 0..9: "<type> is not a valid value for ADCTYPE -
// check options file" at the cursor, and the end of the program.
[[noreturn]] void ReportInvalidConverterType(Talo& talo);

}  // namespace talo::acquisition
