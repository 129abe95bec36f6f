#pragma once
// What the DAS-4 and DAS-16 drivers share: the ports of the board at its base
// address, the state every call checks (initialised, base, interrupt level),
// and the frame of a call: a mode outside the driver's range answers 2, any
// mode but 0 before the initialisation answers 1.

#include <cstdint>

namespace platform {
class Ports;
}

namespace talo::drivers {

// The error codes (DriverFlag) both drivers give alike.
namespace driver_error {
inline constexpr std::int16_t kNone = 0;
inline constexpr std::int16_t kNotInitialised = 1;
inline constexpr std::int16_t kModeOutOfRange = 2;
}  // namespace driver_error

class BoardDriver {
  public:
    bool DriverInitialised() const { return initialised_; }
    std::uint16_t BoardBase() const { return base_; }
    std::int16_t InterruptLevel() const { return interruptLevel_; }

  protected:
    explicit BoardDriver(platform::Ports& ports) : ports_(ports) {}

    // The flag of a call of `mode`: the frame's errors, or what `run(mode)`
    // gives (a mode the driver does not serve gives 2 too).
    template <typename Run>
    std::int16_t CallMode(std::int16_t mode, int lastMode, Run run) const {
        if (mode < 0 || mode > lastMode) return driver_error::kModeOutOfRange;
        if (!initialised_ && mode != 0) return driver_error::kNotInitialised;
        return run(mode);
    }

    // The board's register at `offset` from its base.
    std::uint8_t In(int offset);
    void Out(int offset, std::uint8_t value);

    platform::Ports& ports_;
    bool initialised_ = false;
    std::uint16_t base_ = 0;
    std::int16_t interruptLevel_ = 0;
};

}  // namespace talo::drivers
