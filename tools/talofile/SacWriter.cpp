// SAC binary, little-endian, header version 6: 70 floats, 40 integers and
// logicals, 192 bytes of text fields (632 bytes), then the samples as floats.

#include <algorithm>
#include <bit>
#include <cstring>

#include "tools/talofile/TraceFormats.h"

namespace talofile {

namespace {

constexpr int kFloatWords = 70;
constexpr int kIntegerWords = 40;
// 4 * 70 bytes of floats and 4 * 40 of integers put the text fields at byte 440; their 192 bytes
// end the header at 632.
constexpr std::size_t kHeaderBytes = 632;
constexpr float kUndefinedFloat = -12345.0F;
constexpr std::int32_t kUndefinedInteger = -12345;

// Float words.
constexpr int kDelta = 0, kDepMin = 1, kDepMax = 2, kBegin = 5, kEnd = 6, kStla = 31, kStlo = 32,
              kStel = 33, kDepMen = 56, kCmpAz = 57, kCmpInc = 58;
// Integer words, from word 70.
constexpr int kNzYear = 0, kNzJDay = 1, kNzHour = 2, kNzMin = 3, kNzSec = 4, kNzMSec = 5,
              kNvHdr = 6, kNpts = 9, kIfType = 15, kIDep = 16, kIzType = 17, kLeven = 35,
              kLpsPol = 36, kLovrok = 37, kLcalda = 38;
constexpr std::int32_t kITime = 1, kIUnknown = 5, kIBegin = 9;
// Text fields: byte offsets in the header and lengths.
struct TextField {
    // The offset counts from the start of the header, not from the start of the text part.
    std::size_t offset, length;
};
constexpr TextField kStationName{440, 8}, kEventName{448, 16}, kHole{464, 8},
    kComponentName{600, 8}, kNetwork{608, 8};

// Shifting the value makes the byte order independent of the host: 1000 (0x3E8) is stored as E8 03
// 00 00.
void PutLittle32(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8U);
    at[2] = static_cast<std::uint8_t>(value >> 16U);
    at[3] = static_cast<std::uint8_t>(value >> 24U);
}

void PutFloat(std::uint8_t* at, float value) {
    PutLittle32(at, std::bit_cast<std::uint32_t>(value));
}

// Pads with blanks and cuts what is too long, without a terminator: "BHZ" in an 8-byte field is
// followed by five blanks.
void PutText(std::uint8_t* header, TextField field, const std::string& text) {
    std::memset(header + field.offset, ' ', field.length);
    std::memcpy(header + field.offset, text.data(), std::min(text.size(), field.length));
}

}  // namespace

std::vector<std::uint8_t> EncodeSac(const eventexport::Trace& trace) {
    std::vector<std::uint8_t> bytes(kHeaderBytes + 4 * trace.samples.size());
    std::uint8_t* header = bytes.data();
    float floats[kFloatWords];
    std::fill(std::begin(floats), std::end(floats), kUndefinedFloat);
    std::int32_t integers[kIntegerWords];
    std::fill(std::begin(integers), std::end(integers), kUndefinedInteger);

    const auto count = trace.samples.size();
    floats[kDelta] = static_cast<float>(trace.Interval());
    // The reference time holds milliseconds; the first point lies the rest after it.
    const double begin = static_cast<double>(trace.startMicroseconds % 1000) * 1e-6;
    floats[kBegin] = static_cast<float>(begin);
    floats[kEnd] = static_cast<float>(
        begin + (count > 0 ? static_cast<double>(count - 1) * trace.Interval() : 0.0));
    floats[kStla] = static_cast<float>(trace.latitude);
    floats[kStlo] = static_cast<float>(trace.longitude);
    if (trace.elevation_m) floats[kStel] = static_cast<float>(*trace.elevation_m);
    if (count > 0) {
        const auto [low, high] = std::minmax_element(trace.samples.begin(), trace.samples.end());
        double sum = 0;
        for (const std::int32_t sample : trace.samples) sum += sample;
        floats[kDepMin] = static_cast<float>(*low);
        floats[kDepMax] = static_cast<float>(*high);
        floats[kDepMen] = static_cast<float>(sum / static_cast<double>(count));
    }
    // The direction of the component: azimuth from north, incidence from up.
    if (trace.component == 'Z') {
        floats[kCmpAz] = 0;
        floats[kCmpInc] = 0;
    } else if (trace.component == 'N') {
        floats[kCmpAz] = 0;
        floats[kCmpInc] = 90;
    } else if (trace.component == 'E') {
        floats[kCmpAz] = 90;
        floats[kCmpInc] = 90;
    }

    const eventexport::CivilTime start =
        eventexport::CivilFromSeconds(trace.startSeconds + trace.startMicroseconds / 1000000);
    integers[kNzYear] = start.year;
    integers[kNzJDay] = start.dayOfYear;
    integers[kNzHour] = start.hour;
    integers[kNzMin] = start.minute;
    integers[kNzSec] = start.second;
    integers[kNzMSec] = static_cast<std::int32_t>(trace.startMicroseconds % 1000000 / 1000);
    integers[kNvHdr] = 6;
    integers[kNpts] = static_cast<std::int32_t>(count);
    integers[kIfType] = kITime;
    integers[kIDep] = kIUnknown;
    integers[kIzType] = kIBegin;
    integers[kLeven] = 1;
    integers[kLpsPol] = 0;
    integers[kLovrok] = 1;
    integers[kLcalda] = 0;

    for (int i = 0; i < kFloatWords; ++i) PutFloat(header + 4 * i, floats[i]);
    for (int i = 0; i < kIntegerWords; ++i) {
        PutLittle32(header + 4 * (kFloatWords + i), static_cast<std::uint32_t>(integers[i]));
    }
    // Every text field undefined, then the ones known.
    for (std::size_t offset = kStationName.offset; offset < kHeaderBytes; offset += 8) {
        std::memcpy(header + offset, "-12345  ", 8);
    }
    PutText(header, kEventName, "-12345");
    PutText(header, kStationName, trace.station);
    PutText(header, kComponentName, trace.channel);
    PutText(header, kNetwork, trace.network);
    if (!trace.location.empty()) PutText(header, kHole, trace.location);

    std::uint8_t* data = bytes.data() + kHeaderBytes;
    if constexpr (std::endian::native == std::endian::little) {
        // The host's own floats are the file's: copied as they are, which the
        // compiler turns into vector stores.
        for (std::size_t i = 0; i < count; ++i) {
            const auto value = static_cast<float>(trace.samples[i]);
            std::memcpy(data + 4 * i, &value, 4);
        }
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            PutFloat(data + 4 * i, static_cast<float>(trace.samples[i]));
        }
    }
    return bytes;
}

}  // namespace talofile
