/*
 * Takes the byte the port holds, without starting or awaiting a conversion.
 */
#include "talo/drivers/EightBitConverter.h"

#include "platform/PortBus.h"

namespace talo::drivers {

std::int32_t ConvertType0(platform::Ports& ports, std::uint16_t base) {
    return ports.In(base);
}

}  // namespace talo::drivers
