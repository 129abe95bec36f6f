#pragma once
// The PC's I/O ports: byte input and output at 16-bit port addresses. The bus
// dispatches each access to the device registered on the address range that
// holds it; an address no device holds reads 0xFF and ignores writes, as an
// empty ISA slot does. A registration is a token: the device leaves the bus
// when the token goes. Simulated boards and the real ports of the machine
// both sit behind this one interface.
//
// Call order: register the devices, then In/Out as the drivers run. Devices
// see offsets from the first address of their range.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/RegistrationToken.h"

namespace platform {

// A port address as messages write it: "0x378".
std::string PortText(unsigned port);

class Clock;

// A device on the bus: tiny handlers of its registers, no host I/O.
class PortDevice {
  public:
    virtual ~PortDevice() = default;
    virtual std::uint8_t Read(std::uint16_t offset) = 0;
    virtual void Write(std::uint16_t offset, std::uint8_t value) = 0;
};

// The bytes of the ports, as the drivers and converter routines read and write them.
class Ports {
  public:
    virtual ~Ports() = default;
    virtual std::uint8_t In(std::uint16_t port) = 0;
    virtual void Out(std::uint16_t port, std::uint8_t value) = 0;
    // Brackets the few instructions a driver runs with interrupts disabled.
    // Nothing interrupts a simulated board; real ports cannot stop the
    // machine's interrupts from user space either, so both only mark the span.
    virtual void DisableInterrupts() {}
    virtual void EnableInterrupts() {}
    // The idle counting loop that DOS-era code timed its short delays with
    // (FOR I = 1 TO N: NEXT): on the machine's own ports a counted loop of the
    // processor; on the bus of simulated boards a fixed time per count of the
    // clock the boards convert on, so that a delay the station calibrates
    // against a board converges on that board's conversion time.
    virtual void IdleLoop(std::uint32_t iterations);
};

class PortBus : public Ports {
  public:
    // Unregisters its device when destroyed.
    using Registration = RegistrationToken<PortBus>;

    // `device` answers the ports first .. first + count - 1; it must outlive
    // the token. A range that overlaps one already registered raises
    // std::invalid_argument naming both.
    [[nodiscard]] Registration Register(std::uint16_t first, std::uint16_t count,
                                        PortDevice& device);

    std::uint8_t In(std::uint16_t port) override;
    void Out(std::uint16_t port, std::uint8_t value) override;

    // The machine's own ports answer every address no device holds (instead
    // of 0xFF): a station on real boards.
    void AttachHostPorts(std::unique_ptr<Ports> host) { host_ = std::move(host); }

    // The time one count of the idle loop takes: a microsecond, about what a
    // compiled counting loop took on the AT the station was written for.
    static constexpr std::int64_t kIdleCount_ns = 1000;
    // A read of an empty slot takes one bus cycle of a virtual clock, so a
    // driver that polls a board that is not there still lets time go on.
    static constexpr std::int64_t kEmptyRead_ns = 1000;

    // The clock the boards convert on (nullptr: none). With one, the idle loop
    // moves a virtual clock on, or sleeps on a real one, kIdleCount_ns a
    // count; without one it takes no time. `clock` must outlive the bus.
    void SetClock(Clock* clock) { clock_ = clock; }
    void IdleLoop(std::uint32_t iterations) override;

  private:
    struct Range {
        std::uint64_t id;
        std::uint16_t first;
        std::uint16_t count;
        PortDevice* device;
    };
    const Range* Find(std::uint16_t port) const;
    friend Registration;
    void Unregister(std::uint64_t id);

    std::vector<Range> ranges_;
    std::unique_ptr<Ports> host_;
    std::uint64_t nextId_ = 1;
    Clock* clock_ = nullptr;
};

}  // namespace platform
