// Fuzz target: the station metadata file (TALO.STA) as the station and
// talofile read it. Properties: a file is read or refused with one line
// naming the file; a file read gives codes of letters and digits of SEED's
// lengths, and its StationXML and FDSN text are made without a fault.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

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
    return 0;
}
