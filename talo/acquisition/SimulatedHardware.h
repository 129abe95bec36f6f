#pragma once
// The converter hardware of a station in NORMAL mode. With simulated boards
// (TALO_HARDWARE=sim, the default) the machine gets the board of
// AnalogToDigitalConverterType at every base address the seismometers use,
// its channels fed by the TALO_SIGNAL source, or for the IBM DACA its device
// driver DAAC. With TALO_HARDWARE=ports the same addresses are asked of the
// machine's own I/O ports instead. Set up once, before the converter set-up;
// it lives for the run.

#include "talo/state/ConverterHardware.h"

namespace talo {
struct Talo;
}

namespace talo::acquisition {

// Installs the hardware of the station's converter type on its machine; a
// machine whose real ports are refused ends the program with the reason
// (status 2, as for any machine setting the station cannot run with).
void InstallConverterHardware(Talo& talo);

}  // namespace talo::acquisition
