#pragma once
// The board drivers of the station and the words it passes them, kept for the
// whole run: the drivers keep their state (initialised, base address, scan
// limits, the DACA's device handle) between calls.

#include "platform/Machine.h"
#include "talo/drivers/DacaSupportRoutine.h"
#include "talo/drivers/Das16Driver.h"
#include "talo/drivers/Das4Driver.h"
#include "talo/drivers/DriverWords.h"

namespace talo::drivers {

struct StationDrivers {
    explicit StationDrivers(platform::Machine& machine)
        : das16(machine.GetPorts()), das4(machine.GetPorts()), daca(machine.GetDevices()) {}

    DriverWords words;  // DriverMode, DriverData, DriverFlag: the same three for every call
    Das16Driver das16;
    Das4Driver das4;
    DacaSupportRoutine daca;
};

}  // namespace talo::drivers
