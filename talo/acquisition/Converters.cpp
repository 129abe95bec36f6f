/*
 * Turns conversions of the port-driven converter types into data points, through a table with one
 * entry for each type. SetUpPortConverter picks the station's entry and runs its set-up, leaving
 * in ConverterState what later conversions need; PortConverterPoint then converts, averages and
 * bounds one point with the same state. The type comes from the settings, but the seismometer's
 * address and channel and the number of samples come from talo.sampling, which has to describe the
 * wanted seismometer before a point is read. A type outside the table ends the program when a
 * point is asked for, not at set-up.
 */
#include "talo/acquisition/Converters.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "common/templates/Template.h"
#include "platform/Machine.h"
#include "platform/PortBus.h"
#include "platform/ProgramEnd.h"
#include "talo/acquisition/Sampler.h"
#include "talo/display/Screen.h"
#include "talo/drivers/Ad110Converter.h"
#include "talo/drivers/EightBitConverter.h"
#include "talo/drivers/LeftJustifiedConverter.h"
#include "talo/drivers/Multiplexed12BitConverter.h"
#include "talo/drivers/Multiplexed14BitConverter.h"
#include "talo/drivers/PortConverter.h"
#include "talo/drivers/PrinterPortConverter.h"
#include "talo/drivers/SignMagnitudeConverter.h"
#include "talo/services/ActivityLog.h"
#include "talo/state/Talo.h"

namespace talo::acquisition {

using drivers::WaitStep;

// A converter type served here: its set-up (none for some), one conversion of
// the current seismometer, whether a point takes one conversion whatever
// SamplesPerDataPoint says, and what a point does once it is read.
struct PortConverterType {
    int type;
    void (*setUp)(Talo& talo, platform::Ports& ports, ConverterState& state);
    std::int32_t (*convert)(Talo& talo, platform::Ports& ports, ConverterState& state,
                            const WaitStep& waitStep);
    bool oneConversion;
    // Called once a point with the bounded mean, not at each conversion; null where nothing
    // follows.
    void (*afterPoint)(Talo& talo, platform::Ports& ports, std::int16_t point);
};

namespace {

constexpr int kAd110ModePause_s = 1;
constexpr int kAd110GainPause_s = 2;
constexpr int kAd110MessageRow = 24;

// A point is a 16-bit word; an average beyond it (type 9 with a large
// ADCOffset) stays at the nearer end.
std::int16_t Bounded(std::int64_t value) {
    // The clamp comes before the narrowing, which would otherwise wrap: 40000 gives 32767, where a
    // bare cast would give -25536.
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()));
}

std::string FreeNumber(std::int64_t value) {
    return common::FreeNumber(value);
}

// The cast wraps modulo 65536, so an address held as a negative number still names a port in the
// upper half: -256 gives 65280.
std::uint16_t CurrentBase(const Talo& talo) {
    return static_cast<std::uint16_t>(talo.sampling.CurrentAddress);
}

// Set-up works on the first seismometer's address, whichever seismometer is current; conversions
// use CurrentBase.
std::uint16_t FirstBase(const Talo& talo) {
    return static_cast<std::uint16_t>(talo.settings.FirstSeismometerAddress);
}

// The seismometer being converted has the monitored slot's address and
// channel (the sampler's copy of the monitored slot).
bool MonitorMatch(const Talo& talo) {
    // Compared by address and channel rather than by index, so two slots set to the same pair both
    // count as monitored.
    const SeismometerSlot& monitored =
        talo.slots[static_cast<std::size_t>(talo.sampling.MonitoredIndex)];
    return monitored.Address == talo.sampling.CurrentAddress &&
           monitored.Channel == talo.sampling.CurrentChannel;
}

// For type 3 every seismometer address in use is a printer port number.
void CheckPrinterPorts(Talo& talo, platform::Ports& /*ports*/, ConverterState& /*state*/) {
    // A count of 0 still checks the first slot, and one that is too large stops at the last slot
    // there is.
    const int count = std::clamp(talo.settings.SeismometerCount, 1, kSeismometerSlotCount);
    for (int s = 0; s < count; ++s) {
        const std::int16_t address = talo.slots[static_cast<std::size_t>(s)].Address;
        if (drivers::PrinterPortOf(address)) continue;
        const std::string message =
            common::NumberText(std::int64_t{address}) +
            " is not a valid printer port for ADCTYPE 3 (1 for LPT1, 2 for LPT2) - check "
            "options file";
        talo.machine.Screen().PrintLine(message);
        platform::EndProgram(platform::kExitError, message);
    }
}

// Sets the mode, pauses, starts the card and only then, if a gain is asked for, writes the gain
// and pauses again. All of it goes to the first seismometer's address.
void SetUpAd110(Talo& talo, platform::Ports& ports, ConverterState& /*state*/) {
    platform::DisplayState& screen = talo.machine.Screen();
    const StationSettings& settings = talo.settings;
    const std::uint16_t first = FirstBase(talo);
    screen.Locate(kAd110MessageRow, 1);
    screen.PrintLine("Initializing the AD110 PPI at address " +
                     FreeNumber(settings.FirstSeismometerAddress));
    drivers::WriteAd110Mode(ports, first);
    talo.machine.PauseSeconds(kAd110ModePause_s);
    drivers::SetAd110Run(ports, first);
    const int gain = settings.ADCProgrammableGain;
    // Zero or less leaves the card's gain as it is; the mode and run steps above are done either
    // way.
    if (gain <= 0) return;
    screen.PrintLine("Initializing the AD110 programmable gain");
    const std::optional<std::uint8_t> code = drivers::Ad110GainCode(gain);
    if (!code) {
        screen.PrintLine("You specified an ADC programmable gain of " + FreeNumber(gain) + ".");
        screen.PrintLine("The only allowable values for this card are 1, 10 and 100.");
        screen.PrintLine("Please fix the options file and try again.");
        platform::EndProgram(platform::kExitError,
                             "ADCProgrammableGain is " + std::to_string(gain) +
                                 ", a gain the AD110 does not have: set 1, 10 or 100 (or 0 to "
                                 "leave the gain as it is) in the options file");
    }
    // Dereferencing code relies on EndProgram not returning for a gain that has no code.
    drivers::WriteAd110Gain(ports, first, *code);
    screen.PrintLine("AD110 programmable gain has been set to " + FreeNumber(gain));
    talo.machine.PauseSeconds(kAd110GainPause_s);
}

// The converter types of AnalogToDigitalConverterType served here.
const std::array<PortConverterType, 7> kPortConverterTypes = {{
    {0, nullptr,
     [](Talo& talo, platform::Ports& ports, ConverterState&, const WaitStep&) {
         return drivers::ConvertType0(ports, CurrentBase(talo));
     },
     false, nullptr},
    {3, CheckPrinterPorts,
     [](Talo& talo, platform::Ports& ports, ConverterState& state, const WaitStep&) {
         const SamplingState& sampling = talo.sampling;
         const int code = drivers::Collect(ports, sampling.CurrentAddress, sampling.CurrentChannel,
                                           state.collectValue);
         // The failure goes to the sampler rather than straight to the screen, so that it can be
         // reported with the point it belongs to. If the call returns, the conversion gives what
         // collectValue holds.
         if (code != drivers::kCollectDone) SamplerOf(talo).ReportCollectFailure(talo, code);
         return std::int32_t{state.collectValue};
     },
     false, nullptr},
    {4, nullptr,
     [](Talo& talo, platform::Ports& ports, ConverterState&, const WaitStep& waitStep) {
         return drivers::ConvertType4(ports, CurrentBase(talo), waitStep);
     },
     true, nullptr},
    {5, nullptr,
     [](Talo& talo, platform::Ports& ports, ConverterState&, const WaitStep& waitStep) {
         return drivers::ConvertType5(ports, CurrentBase(talo), talo.sampling.CurrentChannel,
                                      waitStep);
     },
     false,
     [](Talo& talo, platform::Ports& ports, std::int16_t point) {
         // The echo goes out at the current seismometer's own address, and carries the averaged
         // point.
         if (MonitorMatch(talo)) drivers::EchoToType5Outputs(ports, CurrentBase(talo), point);
     }},
    {7,
     [](Talo& talo, platform::Ports& ports, ConverterState&) {
         drivers::SetUpType7(ports, FirstBase(talo));
     },
     [](Talo& talo, platform::Ports& ports, ConverterState&, const WaitStep& waitStep) {
         return drivers::ConvertType7(ports, CurrentBase(talo), talo.sampling.CurrentChannel,
                                      waitStep);
     },
     false, nullptr},
    {8,
     [](Talo& talo, platform::Ports& ports, ConverterState& state) {
         drivers::SetUpType8Ports(ports, FirstBase(talo));
         // Measured once, after the ports are set up, and kept in the state: each later type 8
         // conversion is given this count, including those at other addresses than the first.
         state.ConversionDelayCount = drivers::CalibrateConversionDelay(ports, FirstBase(talo));
     },
     [](Talo& talo, platform::Ports& ports, ConverterState& state, const WaitStep& waitStep) {
         return drivers::ConvertType8(ports, CurrentBase(talo), talo.sampling.CurrentChannel,
                                      state.ConversionDelayCount, waitStep);
     },
     false, nullptr},
    {9, SetUpAd110,
     [](Talo& talo, platform::Ports& ports, ConverterState&, const WaitStep& waitStep) {
         return drivers::ConvertType9(ports, CurrentBase(talo), talo.settings.ADCOffset, waitStep);
     },
     false, nullptr},
}};

// Null for a type outside the table; callers test for it, as the table does not cover the numbers
// 1, 2 and 6.
const PortConverterType* FindPortConverterType(int type) {
    const auto found =
        std::find_if(kPortConverterTypes.begin(), kPortConverterTypes.end(),
                     [type](const PortConverterType& entry) { return entry.type == type; });
    return found == kPortConverterTypes.end() ? nullptr : &*found;
}

// The entry of the station's converter type, chosen once; a type outside the
// table ends the program with its report.
const PortConverterType& Chosen(Talo& talo, ConverterState& state) {
    const int type = talo.settings.AnalogToDigitalConverterType;
    // The search runs only when nothing is chosen yet or the type differs from the chosen entry's,
    // so an ordinary point costs one comparison. Only the entry is looked up here; its set-up is
    // not run.
    if (state.chosen == nullptr || state.chosen->type != type) {
        state.chosen = FindPortConverterType(type);
    }
    // The return below relies on this report ending the program, since chosen is still null here.
    if (state.chosen == nullptr) ReportInvalidConverterType(talo);
    return *state.chosen;
}

}  // namespace

bool IsPortConverterType(int type) {
    return FindPortConverterType(type) != nullptr;
}

int PortConversionsPerPoint(const StationSettings& settings) {
    return PortConversionsPerPoint(settings.AnalogToDigitalConverterType,
                                   settings.SamplesPerDataPoint);
}

// Also answers for a type outside the table, by the sample count alone. With 8 samples type 4
// gives 1 and type 0 gives 8; a count of 0 or less gives 1, so the averaging never divides by
// zero.
int PortConversionsPerPoint(int type, std::int16_t samplesPerDataPoint) {
    const PortConverterType* converter = FindPortConverterType(type);
    if (converter != nullptr && converter->oneConversion) return 1;
    return std::max<int>(1, samplesPerDataPoint);
}

// The text stands on the prompt line only until the beep returns, then the line is cleared for the
// next prompt.
void ShowCollectFailure(Talo& talo, int returnCode) {
    platform::DisplayState& screen = talo.machine.Screen();
    screen.Locate(kPromptRow, 1);
    screen.Print(CollectFailureText(returnCode));
    services::Beep(talo);
    display::ClearPromptLine(talo);
}

// Must run before the first point with the same state, or type 8 would convert without its
// measured delay. An unknown type passes through quietly here, leaving chosen null for
// PortConverterPoint to report.
void SetUpPortConverter(Talo& talo, platform::Ports& ports, ConverterState& state) {
    state.chosen = FindPortConverterType(talo.settings.AnalogToDigitalConverterType);
    if (state.chosen != nullptr && state.chosen->setUp != nullptr) {
        state.chosen->setUp(talo, ports, state);
    }
}

std::int16_t PortConverterPoint(Talo& talo, platform::Ports& ports, ConverterState& state) {
    const PortConverterType& converter = Chosen(talo, state);
    Sampler& sampler = SamplerOf(talo);
    // Handed to the drivers that wait for a conversion, so that the sampler is told while the wait
    // lasts. It holds the sampler by reference and is not kept beyond this call.
    const WaitStep waitStep = [&sampler] { sampler.WaitGoesOn(); };
    // Takes the sample count from talo.sampling, not from the settings as the one-argument form
    // does, so the point follows the sampler's own copy.
    const int count = PortConversionsPerPoint(talo.settings.AnalogToDigitalConverterType,
                                              talo.sampling.SamplesPerDataPoint);
    // 64 bits wide because 32767 conversions of 32 bits each can pass the 32-bit range.
    std::int64_t sum = 0;
    for (int n = 0; n < count; ++n) sum += converter.convert(talo, ports, state, waitStep);
    const std::int16_t point = Bounded(drivers::port_converter::FloorMean(sum, count));
    // Comes last, so that what is echoed is exactly the value returned.
    if (converter.afterPoint != nullptr) converter.afterPoint(talo, ports, point);
    return point;
}

std::string CollectFailureText(int returnCode) {
    return "Return code " + FreeNumber(returnCode) + " from call to COLLECT rtn";
}

// Prints a short line on the screen and gives EndProgram a fuller one that names the setting.
// Chosen counts on this not returning.
void ReportInvalidConverterType(Talo& talo) {
    talo.machine.Screen().PrintLine(FreeNumber(talo.settings.AnalogToDigitalConverterType) +
                                    " is not a valid value for ADCTYPE - check options file");
    platform::EndProgram(platform::kExitError,
                         "AnalogToDigitalConverterType is " +
                             std::to_string(talo.settings.AnalogToDigitalConverterType) +
                             ", which is no converter type: set one of 0 to 9 in the options file");
}

}  // namespace talo::acquisition
