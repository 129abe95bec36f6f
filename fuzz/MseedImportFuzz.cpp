// Fuzz target: talofile import of arbitrary bytes as a miniSEED file. The
// bytes are imported with the default converter (-2048 to 2047, null 0) and
// with a narrow one (10 to 20, null 11), choosing no channel and then the
// channel BHZ. An ImportError is a refusal, as talofile reports it.
// Properties: every point lies within the converter's range, the header's
// minimum and maximum are those of the points, RecordedEnd lies from 101 to
// 25100 and is the length of the image, and the event file written of it is
// judged sound by the event format. The rate is one an event file holds, the
// points no more than it holds at that rate, and the header's start and end
// (whole seconds of a day) lie within a second of the points over the rate:
// a recording never wraps past its start.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "FuzzSupport.h"
#include "common/eventexport/EventFiles.h"
#include "common/eventformat/EventFormat.h"
#include "tools/talofile/MiniSeedImport.h"

namespace {

void Check(const talofile::ImportResult& result, const talofile::ImportOptions& options) {
    const int recordedEnd = result.header.RecordedEnd;
    if (recordedEnd <= eventformat::kFirstDataWord ||
        recordedEnd > eventformat::kFirstDataWord + talofile::kLargestImportPoints) {
        talo_fuzz::PropertyFailed("RecordedEnd lies outside the event array");
    }
    if (result.words.size() != static_cast<std::size_t>(recordedEnd)) {
        talo_fuzz::PropertyFailed("the image is not RecordedEnd words long");
    }
    std::int16_t smallest = options.max;
    std::int16_t greatest = options.min;
    for (std::size_t i = eventformat::kFirstDataWord; i < result.words.size(); ++i) {
        const std::int16_t point = result.words[i];
        if (point < options.min || point > options.max) {
            talo_fuzz::PropertyFailed("a point lies outside the converter's range");
        }
        smallest = std::min(smallest, point);
        greatest = std::max(greatest, point);
    }
    if (result.header.SeismometerMinimum != smallest ||
        result.header.SeismometerMaximum != greatest) {
        talo_fuzz::PropertyFailed("the header's minimum or maximum is not that of the points");
    }
    const int held = talofile::HeldPoints(result.rate_hz);
    if (held == 0 || result.header.PointCount() > held) {
        talo_fuzz::PropertyFailed("the rate or the points are more than an event file holds");
    }
    const double seconds = result.header.PointCount() / result.rate_hz;
    if (std::fabs(eventexport::RecordingSeconds(result.header) - seconds) >= 1) {
        talo_fuzz::PropertyFailed("the header's start and end are not the points over the rate");
    }
    const auto image =
        eventformat::DecodeEventImage(eventformat::EncodeEventFile(result.words, recordedEnd));
    if (!image || !eventformat::Problems(*image).empty()) {
        talo_fuzz::PropertyFailed("the imported event file is not sound");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const char> bytes(reinterpret_cast<const char*>(data), size);
    talofile::ImportOptions wide;
    talofile::ImportOptions narrow;
    narrow.min = 10;
    narrow.null = 11;
    narrow.max = 20;
    narrow.channel = "BHZ";
    for (const talofile::ImportOptions* options : {&wide, &narrow}) {
        try {
            Check(talofile::ImportMiniSeed(bytes, *options), *options);
        } catch (const talofile::ImportError&) {
        }
    }
    return 0;
}
