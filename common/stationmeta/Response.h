#pragma once
// What turns a channel's counts into ground velocity: the sensor's stage
// (metres a second to volts) and the digitiser's (volts to counts), and the
// whole channel's sensitivity, counts per metre a second.
//
// A geophone given by its natural frequency f0, damping h and generator
// constant G has the velocity response G * s^2 / (s^2 + 2 h w0 s + w0^2),
// w0 = 2 pi f0: two zeros at 0, and poles at -h w0 +- i w0 sqrt(1 - h^2)
// (both real, -w0 (h +- sqrt(h^2 - 1)), when h is 1 or more). Its stage is
// normalised at the frequency f the file gives (else 5 f0, where the
// response is flat): the normalisation factor A0 makes the poles and zeros 1
// there, and the stage's gain is G times their size there, so that the
// stage says the geophone's true output at f.

#include <complex>
#include <optional>
#include <vector>

#include "common/stationmeta/StationMetadata.h"

namespace stationmeta {

struct SensorStage {
    std::vector<std::complex<double>> zeros, poles;  // radians a second; none: a flat gain
    double normalization = 1;                        // A0
    double frequency_hz = 1;                         // of A0 and of the gain
    double gain_VperMps = 0;
};

struct ChannelResponse {
    std::optional<SensorStage> sensor;  // none: the data are volts counted
    double countsPerVolt = 0;
    double frequency_hz = 1;  // of the sensitivity
    // Counts per m/s with a sensor, else counts per volt.
    double sensitivity = 0;
};

// The digitiser's counts per volt: the file's, else the span of counts
// (AdcValueAtMinVolts to AdcValueAtMaxVolts) over the file's span of volts;
// nothing when neither is known.
std::optional<double> CountsPerVolt(const Digitiser& digitiser, int adcMinCounts, int adcMaxCounts);

// The sensor's stage; nothing when the seismometer has no sensor in the file.
std::optional<SensorStage> SensorStageOf(const Sensor& sensor);

// The channel's response; nothing without the digitiser's counts per volt.
std::optional<ChannelResponse> ResponseOf(const SeismometerMetadata& seismometer,
                                          std::optional<double> countsPerVolt);

}  // namespace stationmeta
