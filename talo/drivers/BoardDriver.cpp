/*
 * Reaches board registers as 16-bit ports relative to base_, which must be set before either
 * access.
 */
#include "talo/drivers/BoardDriver.h"

#include "platform/PortBus.h"

namespace talo::drivers {

std::uint8_t BoardDriver::In(int offset) {
    return ports_.In(static_cast<std::uint16_t>(base_ + offset));
}

void BoardDriver::Out(int offset, std::uint8_t value) {
    ports_.Out(static_cast<std::uint16_t>(base_ + offset), value);
}

}  // namespace talo::drivers
