#pragma once
// The analog input of the simulated converter boards: the voltage at each of
// a board's channels at a moment of the conversion clock. A source is a pure
// function of (channel, time), so that boards of any type, read in any order,
// see one signal; it is deterministic for its settings (TALO_SIGNAL).
//
// Values are in volts of the converter's input range, from -1 (the lowest a
// converter reads, its AdcValueAtMinVolts) to +1 (its highest); 0 is the null.
// A board turns them into its own coding and clips what lies outside.

namespace platform {

class SignalSource {
  public:
    virtual ~SignalSource() = default;
    // The input of `channel` (0 to 15) at `time_s` seconds of the conversion clock.
    virtual double Sample(int channel, double time_s) = 0;
};

}  // namespace platform
