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

// One conversion of the DACA at CurrentAddress; a non-zero error word ends
// the program with "IBM Adapter error number ".
std::int16_t DacaConversion(Talo& talo);
// One DAS-4 conversion of the channel the driver's scan has reached; the flag
// is not examined, as the station always did: a failure gives 32767.
std::int16_t Das4Conversion(Talo& talo);
// DAS-16: the scan limits set to CurrentChannel (once a point), then one
// conversion; every non-zero flag ends the program through the report.
void SelectDas16Channel(Talo& talo);
std::int16_t Das16Conversion(Talo& talo);

}  // namespace talo::acquisition
