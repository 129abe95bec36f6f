#include "talo/acquisition/SimulatedHardware.h"

#include <algorithm>
#include <stdexcept>

#include "platform/ProgramEnd.h"
#include "platform/RealPorts.h"
#include "platform/boards/Ad110Board.h"
#include "platform/boards/DacaDevice.h"
#include "platform/boards/Das16Board.h"
#include "platform/boards/Das4Board.h"
#include "platform/boards/Type0Board.h"
#include "platform/boards/Type3Board.h"
#include "platform/boards/Type4Board.h"
#include "platform/boards/Type5Board.h"
#include "platform/boards/Type7Board.h"
#include "platform/boards/Type8Board.h"
#include "platform/signals/SignalSetting.h"
#include "talo/acquisition/Sampler.h"
#include "talo/drivers/PrinterPortConverter.h"
#include "talo/state/Talo.h"

namespace talo::acquisition {

namespace {

// A board's first port and the seismometer slot of the first seismometer
// on it (the input a single-input converter is wired to).
struct BoardPlace {
    std::uint16_t base = 0;
    int slot = 0;
};

// The boards of a converter type: the first seismometer's for the driver
// boards, one at every address the seismometers use for the boards the
// station reads port by port (for type 3 the printer port the address
// numbers). A type-3 address that numbers no printer port has no board.
std::vector<BoardPlace> BoardPlaces(const Talo& talo) {
    const StationSettings& settings = talo.settings;
    const int type = settings.AnalogToDigitalConverterType;
    std::vector<BoardPlace> places;
    const auto add = [&](std::int16_t address, int slot) {
        std::uint16_t base = static_cast<std::uint16_t>(address);
        if (type == 3) {
            const auto group = drivers::PrinterPortOf(address);
            if (!group) return;
            base = group->data;
        }
        const bool known = std::any_of(places.begin(), places.end(),
                                       [&](const BoardPlace& place) { return place.base == base; });
        if (!known) places.push_back({base, slot});
    };
    if (type == 2 || type == 6) {
        add(settings.FirstSeismometerAddress, 0);
    } else {
        for (int s = 0; s < settings.SeismometerCount; ++s) {
            add(talo.slots[static_cast<std::size_t>(s)].Address, s);
        }
    }
    return places;
}

// The ports a board of the type answers from its base address.
std::uint16_t BoardPortCount(int converterType) {
    namespace boards = platform::boards;
    switch (converterType) {
        case 0:
            return boards::Type0Board::kPortCount;
        case 2:
            return boards::Das4Board::kPortCount;
        case 3:
            return boards::Type3Board::kPortCount;
        case 4:
            return boards::Type4Board::kPortCount;
        case 5:
            return boards::Type5Board::kPortCount;
        case 6:
            return boards::Das16Board::kPortCount;
        case 7:
            return boards::Type7Board::kPortCount;
        case 8:
            return boards::Type8Board::kPortCount;
        case 9:
            return boards::Ad110Board::kPortCount;
        default:
            return 0;
    }
}

// The simulated board of the type; nothing for a type without one. A
// single-input converter is wired to the channel of its seismometer's slot
// (Z, N, E of the signal for the first, second and third).
std::unique_ptr<platform::PortDevice> MakeBoard(Talo& talo, int converterType, int slot,
                                                platform::SignalSource& signal) {
    namespace boards = platform::boards;
    platform::Clock& clock = talo.sampler.ConverterClock();
    switch (converterType) {
        case 0:
            return std::make_unique<boards::Type0Board>(clock, signal, slot);
        case 2:
            return std::make_unique<boards::Das4Board>(clock, signal);
        case 3:
            return std::make_unique<boards::Type3Board>(clock, signal);
        case 4:
            return std::make_unique<boards::Type4Board>(clock, signal, slot);
        case 5:
            return std::make_unique<boards::Type5Board>(clock, signal);
        case 6:
            return std::make_unique<boards::Das16Board>(clock, signal);
        case 7:
            return std::make_unique<boards::Type7Board>(clock, signal);
        case 8:
            return std::make_unique<boards::Type8Board>(clock, signal);
        case 9:
            return std::make_unique<boards::Ad110Board>(clock, signal, slot);
        default:
            return nullptr;
    }
}

void InstallSimulated(Talo& talo, ConverterHardware& hardware) {
    const int type = talo.settings.AnalogToDigitalConverterType;
    hardware.signal = platform::MakeSignalSource(talo.machine.Settings().signal);
    if (type == 1) {
        hardware.device = std::make_unique<platform::boards::DacaDevice>(
            talo.sampler.ConverterClock(), *hardware.signal);
        hardware.deviceName = talo.machine.GetDevices().Register("DAAC", *hardware.device);
        return;
    }
    for (const BoardPlace& place : BoardPlaces(talo)) {
        std::unique_ptr<platform::PortDevice> board =
            MakeBoard(talo, type, place.slot, *hardware.signal);
        if (!board) continue;  // an invalid type, reported at its first point
        hardware.ports.push_back(
            talo.machine.GetPortBus().Register(place.base, BoardPortCount(type), *board));
        hardware.boards.push_back(std::move(board));
    }
}

// The ports of the boards of a converter type that has any: the DACA is
// reached through its device and an invalid type through none, so neither
// asks for ports (a DACA's address numbers an analog input, not a port).
void InstallRealPorts(Talo& talo) {
    std::vector<platform::PortRange> ranges;
    const std::uint16_t boardPorts = BoardPortCount(talo.settings.AnalogToDigitalConverterType);
    const std::uint16_t count = std::max<std::uint16_t>(boardPorts, 16);
    if (boardPorts != 0) {
        for (const BoardPlace& place : BoardPlaces(talo)) ranges.push_back({place.base, count});
    }
    try {
        talo.machine.GetPortBus().AttachHostPorts(platform::RealPorts::Open(ranges));
    } catch (const std::runtime_error& refused) {
        platform::EndProgram(platform::kExitBadSetting, refused.what());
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
