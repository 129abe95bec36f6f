#include "talo/acquisition/SimulatedHardware.h"

#include <algorithm>
#include <stdexcept>

#include "platform/ProgramEnd.h"
#include "platform/RealPorts.h"
#include "platform/boards/DacaDevice.h"
#include "platform/boards/Das16Board.h"
#include "platform/boards/Das4Board.h"
#include "platform/signals/SignalSetting.h"
#include "talo/Talo.h"

namespace talo::acquisition {

namespace {

constexpr int kExitBadMachineSetting = 2;

// The base addresses of the boards of a converter type: the first
// seismometer's for the driver boards, every seismometer's in use for the
// boards the station reads port by port.
std::vector<std::uint16_t> BoardAddresses(const Talo& talo) {
    const StationSettings& settings = talo.settings;
    std::vector<std::uint16_t> addresses;
    const auto add = [&](std::int16_t address) {
        const auto port = static_cast<std::uint16_t>(address);
        if (std::find(addresses.begin(), addresses.end(), port) == addresses.end()) {
            addresses.push_back(port);
        }
    };
    switch (settings.AnalogToDigitalConverterType) {
        case 2:
        case 6:
            add(settings.FirstSeismometerAddress);
            break;
        default:
            for (int s = 0; s < settings.SeismometerCount; ++s) {
                add(talo.slots[static_cast<std::size_t>(s)].Address);
            }
            break;
    }
    return addresses;
}

// The ports a board of the type answers from its base address.
std::uint16_t BoardPortCount(int converterType) {
    switch (converterType) {
        case 2:
            return platform::boards::Das4Board::kPortCount;
        case 6:
            return platform::boards::Das16Board::kPortCount;
        default:
            return 0;
    }
}

std::unique_ptr<platform::PortDevice> MakeBoard(Talo& talo, int converterType,
                                                platform::SignalSource& signal) {
    platform::Clock& clock = talo.machine.GetClock();
    switch (converterType) {
        case 2:
            return std::make_unique<platform::boards::Das4Board>(clock, signal);
        case 6:
            return std::make_unique<platform::boards::Das16Board>(clock, signal);
        default:
            return nullptr;
    }
}

void InstallSimulated(Talo& talo, ConverterHardware& hardware) {
    const int type = talo.settings.AnalogToDigitalConverterType;
    hardware.signal = platform::MakeSignalSource(talo.machine.Settings().signal);
    if (type == 1) {
        hardware.device = std::make_unique<platform::boards::DacaDevice>(talo.machine.GetClock(),
                                                                         *hardware.signal);
        hardware.deviceName = talo.machine.GetDevices().Register("DAAC", *hardware.device);
        return;
    }
    for (const std::uint16_t address : BoardAddresses(talo)) {
        std::unique_ptr<platform::PortDevice> board = MakeBoard(talo, type, *hardware.signal);
        if (!board) continue;  // a type whose board is not simulated reads an empty slot
        hardware.ports.push_back(
            talo.machine.GetPortBus().Register(address, BoardPortCount(type), *board));
        hardware.boards.push_back(std::move(board));
    }
}

void InstallRealPorts(Talo& talo) {
    std::vector<platform::PortRange> ranges;
    const std::uint16_t count =
        std::max<std::uint16_t>(BoardPortCount(talo.settings.AnalogToDigitalConverterType), 16);
    for (const std::uint16_t address : BoardAddresses(talo)) ranges.push_back({address, count});
    try {
        talo.machine.GetPortBus().AttachHostPorts(platform::RealPorts::Open(ranges));
    } catch (const std::runtime_error& refused) {
        platform::EndProgram(kExitBadMachineSetting, refused.what());
    }
}

}  // namespace

void InstallConverterHardware(Talo& talo) {
    if (talo.machine.Settings().hardware == platform::HardwareKind::kPorts) {
        InstallRealPorts(talo);
        return;
    }
    InstallSimulated(talo, talo.hardware);
}

}  // namespace talo::acquisition
