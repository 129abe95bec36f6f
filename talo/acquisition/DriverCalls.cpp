/*
 * Carries out set-up and single conversions for the converters reached through a driver or support
 * routine. The DAS-4 and DAS-16 calls pass everything through the one shared set of driver words:
 * mode and data go in, flag and data come back, so a result must be read before the next call
 * overwrites it. Set-up failures are reported on the spot, while failures during a DAS-16 or DACA
 * point are handed to the sampler as a SamplingStop. Set-up has to come before the first
 * conversion.
 */
#include "talo/acquisition/DriverCalls.h"

#include "common/templates/Template.h"
#include "platform/Machine.h"
#include "platform/ProgramEnd.h"
#include "talo/acquisition/DriverReports.h"
#include "talo/acquisition/Sampler.h"
#include "talo/display/Screen.h"
#include "talo/drivers/StationDrivers.h"
#include "talo/state/Talo.h"

namespace talo::acquisition {

namespace {

constexpr std::int16_t kInterruptLevel = 2;
constexpr std::int16_t kDmaLevel = 3;
// A non-zero start value: if a mode 0 call left the flag untouched, it would be taken as a failure
// and not as success.
constexpr std::int16_t kFlagBeforeModeZero = 99;

drivers::DriverWords& Words(Talo& talo) {
    return talo.drivers.words;
}

// A call of the set-up, whose failure is reported at once.
void CallDas16(Talo& talo) {
    drivers::DriverWords& words = Words(talo);
    talo.drivers.das16.Call(words);
    if (words.DriverFlag != 0) ReportDas16Error(talo, words.DriverFlag, words.DriverMode);
}

// A call of a point's, whose failure stops the sampling.
void CallDas16ForPoint(Talo& talo) {
    drivers::DriverWords& words = Words(talo);
    talo.drivers.das16.Call(words);
    if (words.DriverFlag == 0) return;
    SamplingStop stop;
    stop.kind = SamplingStop::Kind::kDas16Error;
    stop.code = words.DriverFlag;
    // The mode travels with the flag because the words are shared, and the DAS-16 line for flag 2
    // names the mode.
    stop.mode = words.DriverMode;
    SamplerOf(talo).StopSampling(talo, stop);
}

}  // namespace

void SetUpDas4(Talo& talo) {
    drivers::DriverWords& words = Words(talo);
    words.DriverMode = 0;
    words.DriverData[0] = talo.settings.FirstSeismometerAddress;
    words.DriverData[1] = kInterruptLevel;
    words.DriverFlag = kFlagBeforeModeZero;
    talo.drivers.das4.Call(words);
    if (words.DriverFlag != 0) ReportDas4Error(talo, words.DriverFlag);
    // Reached only when mode 0 succeeded, since the error report does not return.
    words.DriverMode = 1;
    words.DriverData[0] = talo.settings.ChannelLow;
    words.DriverData[1] = talo.settings.ChannelHigh;
    talo.drivers.das4.Call(words);
    if (words.DriverFlag != 0) ReportDas4Error(talo, words.DriverFlag);
}

void SetUpDas16(Talo& talo) {
    drivers::DriverWords& words = Words(talo);
    words.DriverMode = 0;
    words.DriverData[0] = talo.settings.FirstSeismometerAddress;
    words.DriverData[1] = kInterruptLevel;
    words.DriverData[2] = kDmaLevel;
    words.DriverFlag = kFlagBeforeModeZero;
    CallDas16(talo);
}

std::int16_t DacaConversion(Talo& talo) {
    std::int16_t result = 0;
    std::int16_t error = 0;
    const std::int16_t first = 0;
    const std::int16_t second = 9;
    const std::int16_t fourth = 0;
    talo.drivers.daca.Call(first, second, talo.sampling.CurrentAddress, fourth, result, error);
    if (error != 0) {
        SamplingStop stop;
        stop.kind = SamplingStop::Kind::kDacaError;
        stop.code = error;
        SamplerOf(talo).StopSampling(talo, stop);
    }
    return result;
}

// The number is shown for every error; only -2 changes the closing message, to say that the device
// driver is not installed.
void ReportDacaError(Talo& talo, std::int16_t error) {
    platform::DisplayState& screen = talo.machine.Screen();
    screen.Locate(kPromptRow, 1);
    screen.PrintLine("IBM Adapter error number " + common::FreeNumber(std::int64_t{error}));
    screen.Print("Press any key");
    talo.machine.WaitForKey();
    platform::EndProgram(platform::kExitError,
                         "the IBM DACA answered error " + std::to_string(error) +
                             (error == -2 ? ": its device driver DAAC is not installed"
                                          : ": check the adapter and its device driver"));
}

std::int16_t Das4Conversion(Talo& talo) {
    drivers::DriverWords& words = Words(talo);
    words.DriverMode = 2;
    talo.drivers.das4.Call(words);
    return words.DriverData[0];
}

// Low and high limit are the same channel, so the conversions that follow all read the current
// seismometer. Das16Point calls this once before its conversions; skipping it would leave the
// limits of the previous point in force.
void SelectDas16Channel(Talo& talo) {
    drivers::DriverWords& words = Words(talo);
    words.DriverMode = 1;
    words.DriverData[0] = talo.sampling.CurrentChannel;
    words.DriverData[1] = talo.sampling.CurrentChannel;
    CallDas16ForPoint(talo);
}

std::int16_t Das16Conversion(Talo& talo) {
    drivers::DriverWords& words = Words(talo);
    words.DriverMode = 3;
    CallDas16ForPoint(talo);
    // The result comes back in the word that held the low scan limit, so DriverData[0] no longer
    // holds the channel after a conversion.
    return words.DriverData[0];
}

}  // namespace talo::acquisition
