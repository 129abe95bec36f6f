/*
 * Turns a station file's sensor and digitiser values into a channel's response. CountsPerVolt runs
 * first; ResponseOf takes its result, asks SensorStageOf for the sensor's part and multiplies the
 * two gains. The divisions need a frequency, damping and constants above zero.
 */
#include "common/stationmeta/Response.h"

#include <cmath>
#include <numbers>

namespace stationmeta {

namespace {

constexpr double kFlatAbove = 5;  // times the natural frequency: where a geophone is flat
constexpr double kSensitivityFrequency_hz = 1;

// The size of the poles and zeros' transfer function at `frequency_hz`.
double TransferSize(const SensorStage& stage, double frequency_hz) {
    // The poles and zeros are in radians a second, hence s = i 2 pi f. A pole with a negative real
    // part never equals this s, so the division below stays finite.
    const std::complex<double> s(0, 2 * std::numbers::pi * frequency_hz);
    std::complex<double> value = 1;
    for (const auto& zero : stage.zeros) value *= s - zero;
    for (const auto& pole : stage.poles) value /= s - pole;
    return std::abs(value);
}

}  // namespace

std::optional<double> CountsPerVolt(const Digitiser& digitiser, int adcMinCounts,
                                    int adcMaxCounts) {
    if (digitiser.countsPerVolt) return digitiser.countsPerVolt;
    // An empty or reversed span of counts would give a zero or negative gain. With 0 to 4000
    // counts over -10 to 10 volts the result is 4000 / 20 = 200.
    if (!digitiser.lowVolts || !digitiser.highVolts || adcMaxCounts <= adcMinCounts) {
        return std::nullopt;
    }
    return static_cast<double>(adcMaxCounts - adcMinCounts) /
           (*digitiser.highVolts - *digitiser.lowVolts);
}

std::optional<SensorStage> SensorStageOf(const Sensor& sensor) {
    SensorStage stage;
    if (sensor.sensitivity_VperMps) {
        stage.frequency_hz = sensor.frequency_hz.value_or(kSensitivityFrequency_hz);
        stage.gain_VperMps = *sensor.sensitivity_VperMps;
        return stage;
    }
    if (!sensor.naturalFrequency_hz || !sensor.damping || !sensor.generatorConstant_VperMps) {
        return std::nullopt;
    }
    const double w0 = 2 * std::numbers::pi * *sensor.naturalFrequency_hz;
    const double h = *sensor.damping;
    stage.zeros = {{0, 0}, {0, 0}};
    // Each branch keeps its square root real; h = 1 takes the second and gives -w0 twice.
    if (h < 1) {
        const double imaginary = w0 * std::sqrt(1 - h * h);
        stage.poles = {{-h * w0, imaginary}, {-h * w0, -imaginary}};
    } else {
        const double root = std::sqrt(h * h - 1);
        stage.poles = {{-w0 * (h - root), 0}, {-w0 * (h + root), 0}};
    }
    stage.frequency_hz = sensor.frequency_hz.value_or(kFlatAbove * *sensor.naturalFrequency_hz);
    // One size serves both values below, so their product stays the generator constant. With
    // damping 0.7 at 5 f0 it is 25 / sqrt(24^2 + 7^2) = 1; at f0 it is 1 / 1.4.
    const double size = TransferSize(stage, stage.frequency_hz);
    stage.normalization = 1 / size;
    stage.gain_VperMps = *sensor.generatorConstant_VperMps * size;
    return stage;
}

std::optional<ChannelResponse> ResponseOf(const SeismometerMetadata& seismometer,
                                          std::optional<double> countsPerVolt) {
    if (!countsPerVolt) return std::nullopt;
    ChannelResponse response;
    response.countsPerVolt = *countsPerVolt;
    response.sensor = SensorStageOf(seismometer.sensor);
    if (response.sensor) {
        response.frequency_hz = response.sensor->frequency_hz;
        response.sensitivity = response.sensor->gain_VperMps * *countsPerVolt;
    } else {
        response.frequency_hz = kSensitivityFrequency_hz;
        response.sensitivity = *countsPerVolt;
    }
    return response;
}

}  // namespace stationmeta
