// Fuzz target: the station metadata file (TALO.STA) as the station and
// talofile read it. Properties: a file is read or refused with one line
// naming the file; a file read gives codes of letters and digits of SEED's
// lengths, and its StationXML and FDSN text are made without a fault; its
// trigger settings hold together (a band low below high, an order of 1 to 8,
// sta shorter than lta, off below on, no more votes than seismometers, each
// seismometer once), and the band-pass and the averages are made from them
// at a rate, or refused with std::invalid_argument, never with a fault.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/dsp/Butterworth.h"
#include "common/dsp/StaLta.h"
#include "common/stationmeta/StationMetadata.h"
#include "common/stationmeta/StationXml.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    stationmeta::StationMetadata metadata;
    try {
        metadata = stationmeta::ReadStationMetadata(text, "TALO.STA");
    } catch (const stationmeta::MetadataError& error) {
        const std::string what = error.what();
        if (what.rfind("TALO.STA", 0) != 0 || what.find('\n') != std::string::npos) std::abort();
        return 0;
    }
    const miniseed::StreamCodes codes = stationmeta::StreamCodesOf(&metadata, std::nullopt, "ABC");
    if (codes.network.empty() || codes.network.size() > 2 || codes.station.empty() ||
        codes.station.size() > 5 || codes.location.size() > 2) {
        std::abort();
    }
    std::vector<stationmeta::RecordedChannel> channels;
    for (int s = 0; s < stationmeta::kSeismometers; ++s) {
        channels.push_back(
            {s, stationmeta::ChannelCodeOf(&metadata, s).value_or("EHZ"), 100.0, "Z"});
    }
    const stationmeta::StationDescription station =
        stationmeta::Describe(&metadata, codes, channels, {"Fuzz", 1, 2, -2048, 2047}, 0);
    if (stationmeta::StationXml({station}, stationmeta::Level::kResponse, 0).empty()) std::abort();
    if (stationmeta::StationText({station}, stationmeta::Level::kChannel).empty()) std::abort();
    const stationmeta::TriggerSettings& t = metadata.trigger;
    if (!(t.low_hz < t.high_hz) || t.order < 1 || t.order > 8 || !(t.sta_s < t.lta_s) ||
        !(t.off < t.on) || t.votes < 1 || t.votes > static_cast<int>(t.seismometers.size())) {
        std::abort();
    }
    std::array<bool, stationmeta::kSeismometers> listed{};
    for (const int s : t.seismometers) {
        if (s < 0 || s >= stationmeta::kSeismometers || listed[static_cast<std::size_t>(s)]) {
            std::abort();
        }
        listed[static_cast<std::size_t>(s)] = true;
    }
    for (const double rate_hz : {1.0, 100.0, 1000.0}) {
        try {
            dsp::SosFilter filter(dsp::ButterworthBandPass(t.order, t.low_hz, t.high_hz, rate_hz));
            for (int i = 0; i < 64; ++i) {
                if (!std::isfinite(filter.Step(i == 0 ? 1.0 : 0.0))) std::abort();
            }
        } catch (const std::invalid_argument&) {
        }
        const auto points = [&](double seconds) {
            return static_cast<int>(std::min(seconds * rate_hz, 1e5));
        };
        try {
            dsp::RecursiveStaLtaState recursive(points(t.sta_s), points(t.lta_s));
            dsp::ClassicStaLtaState classic(points(t.sta_s), points(t.lta_s));
            for (int i = 0; i < 64; ++i) {
                if (!std::isfinite(recursive.Step(i % 7)) || !std::isfinite(classic.Step(i % 5))) {
                    std::abort();
                }
            }
        } catch (const std::invalid_argument&) {
        }
    }
    return 0;
}
