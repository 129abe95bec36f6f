#pragma once
// The converter hardware of NORMAL mode as the station holds it for the run:
// the signal of the simulated boards, the boards on the port bus (or the
// machine's own ports), the DACA's device. acquisition/SimulatedHardware.h
// installs it.

#include <memory>
#include <vector>

#include "platform/CharacterDevice.h"
#include "platform/PortBus.h"
#include "platform/signals/SignalSource.h"

namespace talo::acquisition {

struct ConverterHardware {
    std::unique_ptr<platform::SignalSource> signal;
    std::vector<std::unique_ptr<platform::PortDevice>> boards;
    std::vector<platform::PortBus::Registration> ports;
    std::unique_ptr<platform::CharacterDevice> device;
    platform::CharacterDevices::Registration deviceName;
};

}  // namespace talo::acquisition
