#pragma once
// The machine's own I/O ports (TALO_HARDWARE=ports), for a station with real
// converter boards on an x86 Linux machine. Access is asked of the kernel for
// the ranges the station uses (ioperm); it needs root or the CAP_SYS_RAWIO
// capability. A station started through sudo gives up root as soon as the
// ports are granted: the rest of the run is the operator's own user.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/PortBus.h"

namespace platform {

struct PortRange {
    std::uint16_t first = 0;
    std::uint16_t count = 0;
};

class RealPorts : public Ports {
  public:
    // Asks for the ranges; raises std::runtime_error with what went wrong and
    // how to allow it when the kernel refuses (or the machine has no I/O ports).
    static std::unique_ptr<RealPorts> Open(std::span<const PortRange> ranges);

    std::uint8_t In(std::uint16_t port) override;
    void Out(std::uint16_t port, std::uint8_t value) override;

  private:
    RealPorts() = default;
};

// The message for ports the kernel refused: the ranges, the host's reason and
// how to allow them.
std::string PortRefusal(std::span<const PortRange> ranges, const std::string& reason);

// Gives up root when the program was started through sudo (SUDO_UID and
// SUDO_GID set): the group, then the user. Does nothing otherwise.
void GiveUpRootAfterSudo();

}  // namespace platform
