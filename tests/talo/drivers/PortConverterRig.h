#pragma once
// What the tests of the port-level converters share: the bytes of each
// converter's coding as volts for the simulated boards, and a bus on the
// station's clock.

#include "acquisition/AcquisitionFixture.h"
#include "drivers/RecordingPorts.h"
#include "platform/PortBus.h"
#include "platform/boards/Converter.h"
#include "platform/boards/FixedSignal.h"

namespace talo_test {

using platform::boards::BoardFault;
using platform::boards::ConstantSignal;
using platform::boards::TableSignal;

// The bytes as volts: a unipolar code of `bits`, a sign-magnitude value of 12
// bits, a 16-bit two's complement word.
inline double Unipolar(int code, int bits) {
    return 2.0 * code / ((1 << bits) - 1) - 1.0;
}
inline double SignMagnitude(int value) {
    return value / 4095.0;
}
inline double Word(int value) {
    return value / 32768.0;
}

// A bus on the station's clock.
struct Bus {
    explicit Bus(AcquisitionStation& station) { bus.SetClock(&station.talo.machine.GetClock()); }
    platform::PortBus bus;
};

}  // namespace talo_test
