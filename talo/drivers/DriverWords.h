#pragma once
// The words the station passes to the DAS-4 and DAS-16 drivers, by reference,
// the same three for every call: the mode number, the parameters D(0) to D(4)
// (the drivers read them and write their results back into them) and the flag
// (0 success, any other value the driver's error code).

#include <array>
#include <cstdint>

namespace talo::drivers {

using DriverDataWords = std::array<std::int16_t, 5>;

struct DriverWords {
    std::int16_t DriverMode = 0;
    DriverDataWords DriverData{};  // D(0) to D(4); the DAS-4 driver uses D(0) to D(3)
    std::int16_t DriverFlag = 0;   // set to 99 by the caller before each mode-0 call
};

}  // namespace talo::drivers
