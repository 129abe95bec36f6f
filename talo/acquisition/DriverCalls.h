#pragma once
// The converter types the station reaches through a routine rather than its
// own port reads: the DAS-4 board (type 2) and the DAS-16 board (type 6)
// through their drivers, the IBM DACA (type 1) through its support routine.
// Each call uses the station's one set of driver words; a failure ends the
// program through its report.

#include <cstdint>

namespace talo {
struct Talo;
}

namespace talo::acquisition {

// Converter set-up at FirstSeismometerAddress: DAS-4 mode 0 then mode 1 (the
// scan limits ChannelLow to ChannelHigh); DAS-16 mode 0.
void SetUpDas4(Talo& talo);
void SetUpDas16(Talo& talo);

// One conversion of the DACA at the sampler's CurrentAddress; a non-zero
// error word stops the sampling (StopSampling), whose report ends the program.
std::int16_t DacaConversion(Talo& talo);
// The report of a DACA's error word: "IBM Adapter error number " and the
// number at row 23, "Press any key", a key, the end of the program.
[[noreturn]] void ReportDacaError(Talo& talo, std::int16_t error);
// One DAS-4 conversion of the channel the driver's scan has reached; the flag
// is not examined, as the station always did: a failure gives 32767.
std::int16_t Das4Conversion(Talo& talo);
// DAS-16: the scan limits set to the sampler's CurrentChannel (once a point),
// then one conversion; every non-zero flag stops the sampling, whose report
// ends the program.
void SelectDas16Channel(Talo& talo);
std::int16_t Das16Conversion(Talo& talo);

}  // namespace talo::acquisition
