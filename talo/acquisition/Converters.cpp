#include "talo/acquisition/Converters.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "common/templates/Template.h"
#include "platform/Machine.h"
#include "platform/PortBus.h"
#include "platform/ProgramEnd.h"
#include "talo/Talo.h"
#include "talo/acquisition/Collect.h"
#include "talo/display/Screen.h"
#include "talo/startup/ActivityLog.h"

namespace talo::acquisition {

namespace {

// Converter types of AnalogToDigitalConverterType.
constexpr int kByteConverter = 0;
constexpr int kPrinterPortConverter = 3;
constexpr int kSignMagnitudeConverter = 4;
constexpr int kMultiplexed14Bit = 5;
constexpr int kMultiplexed12Bit = 7;
constexpr int kLeftJustified = 8;
constexpr int kAd110 = 9;

// The 8255 of the AD110: its control port and the words the station writes.
constexpr std::uint16_t kAd110Control = 3;
constexpr std::uint16_t kAd110PortC = 2;
constexpr std::uint16_t kAd110Status = 4;
constexpr std::uint8_t kAd110ModeWord = 0x90;  // mode 0: port A input, B and C output
constexpr std::uint8_t kSetPc2 = 0x05;
constexpr std::uint8_t kClearPc3 = 0x06;
constexpr std::uint8_t kSetPc3 = 0x07;

constexpr std::uint16_t kInitialDelayCount = 2048;
constexpr int kCalibrationSteps = 11;  // 2^10 down to 2^0

constexpr double kPollPeriod_s = 0.005;  // a wait lets the machine poll its keys this often
constexpr int kAd110ModePause_s = 1;
constexpr int kAd110GainPause_s = 2;
constexpr int kAd110MessageRow = 24;

inline void Step(const WaitStep& waitStep) {
    if (waitStep) waitStep();
}

inline std::uint16_t Port(std::uint16_t base, int offset) {
    return static_cast<std::uint16_t>(base + offset);
}

inline std::uint8_t LowByte(int value) {
    return static_cast<std::uint8_t>(value & 0xFF);
}

// The floor of sum / count (count > 0): the mean rounded towards minus infinity.
std::int64_t FloorMean(std::int64_t sum, std::int64_t count) {
    std::int64_t quotient = sum / count;
    if (sum % count != 0 && sum < 0) --quotient;
    return quotient;
}

// A point is a 16-bit word; an average beyond it (type 9 with a large
// ADCOffset) stays at the nearer end.
std::int16_t Bounded(std::int64_t value) {
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()));
}

std::string FreeNumber(std::int64_t value) {
    return common::FreeNumber(value);
}

}  // namespace

// ---------------------------------------------------------------- one conversion

std::int32_t ConvertType0(platform::Ports& ports, std::uint16_t base) {
    return ports.In(base);
}

// Register map used (base + offset):
//   +0  write: start; read: magnitude bits 7..0
//   +1  read:  bit 7 busy, bit 6 sign (1 positive), bits 3..0 magnitude bits 11..8
std::int32_t ConvertType4(platform::Ports& ports, std::uint16_t base, const WaitStep& waitStep) {
    const std::uint16_t status = Port(base, 1);
    for (;;) {
        ports.Out(base, 0x00);
        if ((ports.In(status) & 0x80) != 0) break;
        Step(waitStep);
    }
    while ((ports.In(status) & 0x80) != 0) Step(waitStep);
    const std::uint8_t low = ports.In(base);
    const std::uint8_t high = ports.In(status);
    const std::int32_t magnitude = (high & 0x0F) * 256 + low;
    return (high & 0x40) != 0 ? magnitude : -magnitude;
}

// Register map used (base + offset):
//   +4   read: low byte; write: output low     +10  write: channel
//   +5   read: high byte, 0x40 and up while converting; write: output high
//   +11  write: start
std::int32_t ConvertType5(platform::Ports& ports, std::uint16_t base, int channel,
                          const WaitStep& waitStep) {
    ports.Out(Port(base, 10), LowByte(channel));
    ports.Out(Port(base, 11), 0x01);
    std::uint8_t high = ports.In(Port(base, 5));
    while (high >= 0x40) {
        Step(waitStep);
        high = ports.In(Port(base, 5));
    }
    const std::uint8_t low = ports.In(Port(base, 4));
    return high * 256 + low;
}

void EchoToType5Outputs(platform::Ports& ports, std::uint16_t base, std::int16_t pointValue) {
    const auto high = static_cast<int>(FloorMean(pointValue, 256));
    const int low = pointValue - 256 * high;
    ports.Out(Port(base, 4), LowByte(low));
    ports.Out(Port(base, 5), LowByte(high));
}

// Register map used (base + offset):
//   +4   read: low byte                          +10  write: channel
//   +5   read: high byte, above 0x0F while converting
//   +12  write: start
std::int32_t ConvertType7(platform::Ports& ports, std::uint16_t base, int channel,
                          const WaitStep& waitStep) {
    ports.Out(Port(base, 10), LowByte(channel));
    ports.Out(Port(base, 12), 0x01);
    std::uint8_t high = ports.In(Port(base, 5));
    while (high > 0x0F) {
        Step(waitStep);
        high = ports.In(Port(base, 5));
    }
    const std::uint8_t low = ports.In(Port(base, 4));
    return high * 256 + low;
}

// Register map used (base + offset):
//   +0  write: start; read: data bits 3..0 in bits 7..4    +2  write: channel
//   +1  read: data bits 11..4                              +3  read: bit 7 busy
std::int32_t ConvertType8(platform::Ports& ports, std::uint16_t base, int channel,
                          std::uint16_t delayCount, const WaitStep& waitStep) {
    ports.Out(Port(base, 2), LowByte(channel));
    ports.Out(base, 0x00);
    ports.IdleLoop(std::uint32_t{delayCount} + 1);
    while ((ports.In(Port(base, 3)) & 0x80) != 0) Step(waitStep);
    const std::uint8_t high = ports.In(Port(base, 1));
    const std::uint8_t low = ports.In(base);
    return high * 16 + low / 16;
}

// Register map used (base + offset):
//   +0  8255 port A: read the high byte (PC3 clear) or the low byte (PC3 set)
//   +3  8255 control: 0x05 sets PC2, 0x06 clears PC3, 0x07 sets PC3
//   +4  status: bit 0 1 while converting
std::int32_t ConvertType9(platform::Ports& ports, std::uint16_t base, std::int16_t adcOffset,
                          const WaitStep& waitStep) {
    const std::uint16_t control = Port(base, kAd110Control);
    const std::uint16_t status = Port(base, kAd110Status);
    ports.Out(control, kSetPc2);
    // A conversion that begins, then its end: the value read is a whole one.
    while ((ports.In(status) & 0x01) == 0) Step(waitStep);
    while ((ports.In(status) & 0x01) != 0) Step(waitStep);
    ports.Out(control, kClearPc3);
    const std::uint8_t high = ports.In(base);
    ports.Out(control, kSetPc3);
    const std::uint8_t low = ports.In(base);
    const std::int32_t magnitude = (high & 0x0F) * 256 + low;
    return ((high & 0x80) != 0 ? -magnitude : magnitude) + adcOffset;
}

// ---------------------------------------------------------------- set-up

void SetUpType7(platform::Ports& ports, std::uint16_t base) {
    ports.Out(Port(base, 11), 0x00);
    ports.Out(Port(base, 9), 0x00);
}

// +3 control (0: software start), +15 the pacer timer's control word, +12 its counter 0.
void SetUpType8Ports(platform::Ports& ports, std::uint16_t base) {
    ports.Out(Port(base, 3), 0x00);
    ports.Out(Port(base, 15), 0x34);
    ports.Out(Port(base, 12), 0x36);
    ports.Out(Port(base, 12), 0x00);
}

std::uint16_t CalibrateConversionDelay(platform::Ports& ports, std::uint16_t base) {
    std::uint16_t count = kInitialDelayCount;
    for (int v = kCalibrationSteps - 1; v >= 0; --v) {
        ports.Out(base, 0x00);
        ports.IdleLoop(std::uint32_t{count} + 1);
        const bool busy = (ports.In(Port(base, 3)) & 0x80) != 0;
        // Still busy: the conversion gets as long again to finish before the next start.
        if (busy) ports.IdleLoop(std::uint32_t{count} + 1);
        const auto step = static_cast<std::uint16_t>(1U << v);
        count = static_cast<std::uint16_t>(busy ? count + step : count - step);
    }
    return count;
}

void WriteAd110Mode(platform::Ports& ports, std::uint16_t base) {
    ports.Out(Port(base, kAd110Control), kAd110ModeWord);
}

void SetAd110Run(platform::Ports& ports, std::uint16_t base) {
    ports.Out(Port(base, kAd110Control), kSetPc2);
}

std::optional<std::uint8_t> Ad110GainCode(int gain) {
    switch (gain) {
        case 1:
            return 0x00;
        case 10:
            return 0x02;
        case 100:
            return 0x01;
        default:
            return std::nullopt;
    }
}

void WriteAd110Gain(platform::Ports& ports, std::uint16_t base, std::uint8_t code) {
    ports.Out(Port(base, kAd110PortC), code);
}

// ---------------------------------------------------------------- the station's layer

namespace {

// The seismometer just read has the monitored slot's address and channel.
bool MonitorMatch(const Talo& talo) {
    const SeismometerSlot& monitored =
        talo.slots[static_cast<std::size_t>(talo.settings.MonitoredIndex)];
    return monitored.Address == talo.acquisition.CurrentAddress &&
           monitored.Channel == talo.acquisition.CurrentChannel;
}

// Between two reads of a wait: the machine polls its keys every few
// milliseconds of the clock, and the check point runs what is pending.
void WaitGoesOn(Talo& talo, ConverterState& state) {
    platform::Machine& machine = talo.machine;
    const double now_s = machine.GetClock().ElapsedSeconds();
    if (now_s - state.lastPoll_s >= kPollPeriod_s || now_s < state.lastPoll_s) {
        state.lastPoll_s = now_s;
        machine.Poll();
    }
    machine.CheckPoint();
}

// Type 3's failing call: the line on row 23, the beep, the line blanked again.
void ReportCollectFailure(Talo& talo, int returnCode) {
    platform::DisplayState& screen = talo.machine.Screen();
    screen.Locate(display::kPromptRow, 1);
    screen.Print(CollectFailureText(returnCode));
    startup::Beep(talo);
    display::ClearPromptLine(talo);
}

// For type 3 every seismometer address in use is a printer port number.
void CheckPrinterPorts(Talo& talo) {
    const int count = std::clamp(talo.settings.SeismometerCount, 1, kSeismometerSlotCount);
    for (int s = 0; s < count; ++s) {
        const std::int16_t address = talo.slots[static_cast<std::size_t>(s)].Address;
        if (PrinterPortOf(address)) continue;
        const std::string message =
            common::NumberText(std::int64_t{address}) +
            " is not a valid printer port for ADCTYPE 3 (1 for LPT1, 2 for LPT2) - check "
            "options file";
        talo.machine.Screen().PrintLine(message);
        platform::EndProgram(platform::kExitError, message);
    }
}

void SetUpAd110(Talo& talo, platform::Ports& ports) {
    platform::DisplayState& screen = talo.machine.Screen();
    const StationSettings& settings = talo.settings;
    const auto first = static_cast<std::uint16_t>(settings.FirstSeismometerAddress);
    screen.Locate(kAd110MessageRow, 1);
    screen.PrintLine("Initializing the AD110 PPI at address " +
                     FreeNumber(settings.FirstSeismometerAddress));
    WriteAd110Mode(ports, first);
    talo.machine.PauseSeconds(kAd110ModePause_s);
    SetAd110Run(ports, first);
    const int gain = settings.ADCProgrammableGain;
    if (gain <= 0) return;
    screen.PrintLine("Initializing the AD110 programmable gain");
    const std::optional<std::uint8_t> code = Ad110GainCode(gain);
    if (!code) {
        screen.PrintLine("You specified an ADC programmable gain of " + FreeNumber(gain) + ".");
        screen.PrintLine("The only allowable values for this card are 1, 10 and 100.");
        screen.PrintLine("Please fix the options file and try again.");
        platform::EndProgram(platform::kExitError,
                             "ADCProgrammableGain is " + std::to_string(gain) +
                                 ", a gain the AD110 does not have: set 1, 10 or 100 (or 0 to "
                                 "leave the gain as it is) in the options file");
    }
    WriteAd110Gain(ports, first, *code);
    screen.PrintLine("AD110 programmable gain has been set to " + FreeNumber(gain));
    talo.machine.PauseSeconds(kAd110GainPause_s);
}

}  // namespace

bool IsPortConverterType(int type) {
    switch (type) {
        case kByteConverter:
        case kPrinterPortConverter:
        case kSignMagnitudeConverter:
        case kMultiplexed14Bit:
        case kMultiplexed12Bit:
        case kLeftJustified:
        case kAd110:
            return true;
        default:
            return false;
    }
}

void SetUpPortConverter(Talo& talo, platform::Ports& ports, ConverterState& state) {
    const auto first = static_cast<std::uint16_t>(talo.settings.FirstSeismometerAddress);
    switch (talo.settings.AnalogToDigitalConverterType) {
        case kPrinterPortConverter:
            CheckPrinterPorts(talo);
            break;
        case kMultiplexed12Bit:
            SetUpType7(ports, first);
            break;
        case kLeftJustified:
            SetUpType8Ports(ports, first);
            state.ConversionDelayCount = CalibrateConversionDelay(ports, first);
            break;
        case kAd110:
            SetUpAd110(talo, ports);
            break;
        default:
            break;
    }
}

std::int16_t PortConverterPoint(Talo& talo, platform::Ports& ports, ConverterState& state) {
    const StationSettings& settings = talo.settings;
    const AcquisitionState& acquisition = talo.acquisition;
    const auto base = static_cast<std::uint16_t>(acquisition.CurrentAddress);
    const int channel = acquisition.CurrentChannel;
    const int type = settings.AnalogToDigitalConverterType;
    const WaitStep waitStep = [&talo, &state] { WaitGoesOn(talo, state); };

    // Type 4 takes one conversion, whatever SamplesPerDataPoint says.
    if (type == kSignMagnitudeConverter) return Bounded(ConvertType4(ports, base, waitStep));

    const int count = std::max<int>(1, settings.SamplesPerDataPoint);
    std::int64_t sum = 0;
    for (int n = 0; n < count; ++n) {
        switch (type) {
            case kByteConverter:
                sum += ConvertType0(ports, base);
                break;
            case kPrinterPortConverter: {
                const int code =
                    Collect(ports, acquisition.CurrentAddress, channel, state.collectValue);
                if (code != kCollectDone) ReportCollectFailure(talo, code);
                sum += state.collectValue;
                break;
            }
            case kMultiplexed14Bit:
                sum += ConvertType5(ports, base, channel, waitStep);
                break;
            case kMultiplexed12Bit:
                sum += ConvertType7(ports, base, channel, waitStep);
                break;
            case kLeftJustified:
                sum += ConvertType8(ports, base, channel, state.ConversionDelayCount, waitStep);
                break;
            case kAd110:
                sum += ConvertType9(ports, base, settings.ADCOffset, waitStep);
                break;
            default:
                ReportInvalidConverterType(talo);
        }
    }
    const std::int16_t point = Bounded(FloorMean(sum, count));
    if (type == kMultiplexed14Bit && MonitorMatch(talo)) EchoToType5Outputs(ports, base, point);
    return point;
}

std::string CollectFailureText(int returnCode) {
    return "Return code " + FreeNumber(returnCode) + " from call to COLLECT rtn";
}

void ReportInvalidConverterType(Talo& talo) {
    talo.machine.Screen().PrintLine(FreeNumber(talo.settings.AnalogToDigitalConverterType) +
                                    " is not a valid value for ADCTYPE - check options file");
    platform::EndProgram(platform::kExitError,
                         "AnalogToDigitalConverterType is " +
                             std::to_string(talo.settings.AnalogToDigitalConverterType) +
                             ", which is no converter type: set one of 0 to 9 in the options file");
}

}  // namespace talo::acquisition
