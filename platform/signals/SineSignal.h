#pragma once
// A test tone (TALO_SIGNAL=sine:HZ): a sine of HZ hertz at half the
// converter's range on every channel, channel c a third of a cycle ahead of
// channel c - 1 (so Z, N and E are told apart).

#include "platform/signals/SignalSource.h"

namespace platform::signals {

class SineSignal : public SignalSource {
  public:
    static constexpr double kAmplitude = 0.5;  // of full scale

    explicit SineSignal(double frequency_hz) : frequency_hz_(frequency_hz) {}
    double Sample(int channel, double time_s) override;
    double Frequency_hz() const { return frequency_hz_; }

  private:
    double frequency_hz_;
};

}  // namespace platform::signals
