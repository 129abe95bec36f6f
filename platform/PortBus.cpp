/*
 * Routes each port access to the device whose registered range contains the port, handing it the
 * offset within that range. Ports that no device claims go to the host ports if there are any;
 * otherwise reads give 0xFF and writes vanish. Counted idle loops become clock time unless a host
 * runs them.
 */
#include "platform/PortBus.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>

#include "platform/Clock.h"

namespace platform {

// Digits are prepended from the lowest up: 768 gives 0, 0, 3 and so "0x300". The do loop makes
// zero "0x0".
std::string PortText(unsigned port) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    do {
        text.insert(text.begin(), kDigits[port % 16]);
        port /= 16;
    } while (port != 0);
    return "0x" + text;
}

PortBus::Registration PortBus::Register(std::uint16_t first, std::uint16_t count,
                                        PortDevice& device) {
    // Inclusive end: first 0x300 with count 16 ends at 0x30F, so a range starting at 0x310 is
    // accepted. A count of 0 has no valid end, hence the count test below.
    const unsigned last = unsigned{first} + count - 1;
    for (const Range& range : ranges_) {
        const unsigned rangeLast = unsigned{range.first} + range.count - 1;
        if (count > 0 && first <= rangeLast && range.first <= last) {
            throw std::invalid_argument("the ports " + PortText(first) + " to " + PortText(last) +
                                        " overlap the ports " + PortText(range.first) + " to " +
                                        PortText(rangeLast) + " of another device");
        }
    }
    const std::uint64_t id = nextId_++;
    ranges_.push_back({id, first, count, &device});
    return Registration(this, id);
}

const PortBus::Range* PortBus::Find(std::uint16_t port) const {
    for (const Range& range : ranges_) {
        // The end is computed wider than 16 bits: 0xFFF0 plus 16 is 0x10000 and does not wrap to
        // 0.
        if (port >= range.first && unsigned{port} < unsigned{range.first} + range.count) {
            return &range;
        }
    }
    return nullptr;
}

void Ports::IdleLoop(std::uint32_t iterations) {
    // The counter is volatile so that the loop is not optimised away.
    volatile std::uint32_t count = 0;
    while (count < iterations) count = count + 1;
}

void PortBus::IdleLoop(std::uint32_t iterations) {
    if (host_) {
        host_->IdleLoop(iterations);  // real boards: the machine's own counted loop
        return;
    }
    if (clock_ == nullptr || iterations == 0) return;
    const auto idle = std::chrono::nanoseconds(kIdleCount_ns * iterations);
    // A virtual clock is simply moved on; a real one has to be waited for.
    if (clock_->IsVirtual()) {
        clock_->Advance(idle);
    } else {
        clock_->WaitUntil(clock_->ElapsedSeconds() + std::chrono::duration<double>(idle).count());
    }
}

std::uint8_t PortBus::In(std::uint16_t port) {
    const Range* range = Find(port);
    if (range == nullptr) {
        if (host_) return host_->In(port);
        if (clock_ != nullptr) clock_->Advance(std::chrono::nanoseconds(kEmptyRead_ns));
        return 0xFF;  // an empty slot: the data lines float high
    }
    return range->device->Read(static_cast<std::uint16_t>(port - range->first));
}

void PortBus::Out(std::uint16_t port, std::uint8_t value) {
    // With neither a device nor a host, the value is dropped silently.
    if (const Range* range = Find(port)) {
        range->device->Write(static_cast<std::uint16_t>(port - range->first), value);
    } else if (host_) {
        host_->Out(port, value);
    }
}

void PortBus::Unregister(std::uint64_t id) {
    // Matches by id, so an id no longer listed removes nothing.
    std::erase_if(ranges_, [id](const Range& range) { return range.id == id; });
}

}  // namespace platform
