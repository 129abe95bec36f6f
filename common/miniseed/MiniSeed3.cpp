/*
 * Rewrites one miniSEED 2 record of Steim-2 data as a miniSEED 3 record without decoding its
 * samples. libmseed parses the old header, its fields are laid out anew at fixed little-endian
 * offsets, and the compressed frames are copied byte for byte behind them, less the zero frames at
 * the end. The checksum covers the finished record, so it goes in last. SourceIdentifier gives the
 * stream's name in the form that the new header carries.
 */
#include "common/miniseed/MiniSeed3.h"

#include <libmseed.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include <boost/crc.hpp>

#include "common/miniseed/RecordPacking.h"

namespace miniseed {

namespace {

constexpr std::uint8_t kFormatVersion = 3;
constexpr std::uint8_t kSteim2 = 11;
constexpr std::uint8_t kRawData = 1;
constexpr std::size_t kFrameBytes = 64;
constexpr std::size_t kCrcAt = 28;
constexpr std::int64_t kNanosecondsPerMicrosecond = 1000;

// miniSEED 2's flags that miniSEED 3 keeps, and where it keeps them.
constexpr std::uint8_t kCalibration2 = 0x01;   // activity flags, bit 0
constexpr std::uint8_t kQuestionable2 = 0x80;  // data quality flags, bit 7
constexpr std::uint8_t kCalibration3 = 0x01;
constexpr std::uint8_t kQuestionable3 = 0x02;
constexpr std::uint8_t kClockLocked3 = 0x04;

struct RecordDeleter {
    // msr_free takes the pointer's address and clears it; here that is only the parameter's own
    // copy.
    void operator()(MSRecord* record) const { msr_free(&record); }
};

// Checks no bounds: `out` must already be long enough for `at + size`.
void Put(std::string& out, std::size_t at, const void* value, std::size_t size) {
    std::memcpy(out.data() + at, value, size);
}

// The little-endian bytes of an integer or a double at `at`.
template <typename T>
void PutLittle(std::string& out, std::size_t at, T value) {
    // The value's bytes are copied as they lie in memory, so the layout is right only on a
    // little-endian machine.
    static_assert(std::endian::native == std::endian::little, "the station runs little-endian");
    Put(out, at, &value, sizeof value);
}

// The frames that hold samples: those after the last are all zero, as
// libmseed leaves the room a partial record does not fill.
std::size_t UsedFrames(std::span<const std::uint8_t> frames) {
    std::size_t used = frames.size() / kFrameBytes;
    // Stops at one frame, even an all-zero one, as Steim's first frame also holds the integration
    // constants. With 448 bytes, 7 frames, of which the last 4 are zero, 3 are left.
    while (used > 1) {
        const auto frame = frames.subspan((used - 1) * kFrameBytes, kFrameBytes);
        if (std::any_of(frame.begin(), frame.end(), [](std::uint8_t b) { return b != 0; })) break;
        --used;
    }
    return used;
}

// The clock's quality as the record's blockette 1001 tells it.
std::string ExtraHeaders(const MSRecord& header) {
    // Without the blockette the extra headers are empty, and their length is written as 0.
    if (header.Blkt1001 == nullptr) return {};
    const int quality = std::clamp<int>(header.Blkt1001->timing_qual, 0, 100);
    return "{\"FDSN\":{\"Time\":{\"Quality\":" + std::to_string(quality) + "}}}";
}

}  // namespace

std::string SourceIdentifier(const StreamCodes& codes, std::string_view channel) {
    std::string id = "FDSN:" + codes.network + "_" + codes.station + "_" + codes.location + "_";
    // "EHZ" becomes "E_H_Z". A code of another length stands whole in the first place with the
    // other two empty, "HH" as "HH__", so the number of underscores stays the same.
    if (channel.size() == 3) {
        id += std::string(1, channel[0]) + "_" + channel[1] + "_" + channel[2];
    } else {
        id += std::string(channel) + "__";
    }
    return id;
}

std::uint32_t Crc32c(std::span<const std::uint8_t> bytes) {
    boost::crc_optimal<32, 0x1EDC6F41, 0xFFFFFFFF, 0xFFFFFFFF, true, true> crc;
    crc.process_bytes(bytes.data(), bytes.size());
    return crc.checksum();
}

std::optional<std::string> MiniSeed3FromRecord(std::span<const std::uint8_t> record,
                                               std::string_view sourceId) {
    // libmseed unpacks in place: it reads a copy.
    std::vector<char> copy(record.begin(), record.end());
    MSRecord* unpacked = nullptr;
    // The first 0 leaves the samples packed: only the header is wanted. A failure frees by hand,
    // as the unique_ptr takes over only after success.
    if (msr_unpack(copy.data(), static_cast<int>(copy.size()), &unpacked, 0, 0) != MS_NOERROR) {
        msr_free(&unpacked);
        return std::nullopt;
    }
    const std::unique_ptr<MSRecord, RecordDeleter> header(unpacked);
    // The frames are copied as they are and the encoding is written as a constant, so any other
    // encoding must be turned away. The offset check keeps the subspan within the record, and 255
    // is the most that the one-byte length of the identifier can tell.
    if (header->encoding != DE_STEIM2 || header->fsdh == nullptr ||
        header->fsdh->data_offset >= record.size() || sourceId.size() > 255) {
        return std::nullopt;
    }
    const std::span<const std::uint8_t> frames = record.subspan(header->fsdh->data_offset);
    const std::size_t payload = UsedFrames(frames) * kFrameBytes;
    const std::string extra = ExtraHeaders(*header);

    using namespace std::chrono;
    const auto start = sys_time<nanoseconds>(
        nanoseconds(static_cast<std::int64_t>(header->starttime) * kNanosecondsPerMicrosecond));
    // floor, unlike a cast, rounds down before 1970 too, so the time of day is never negative.
    const auto day = floor<days>(start);
    const year_month_day date(day);
    // Days count from 1: 1 February is 31 days after 1 January, so day 32.
    const auto dayOfYear = (day - sys_days(date.year() / January / 1)).count() + 1;
    const hh_mm_ss clockTime(start - day);

    // The bits move: questionable data goes from 0x80 to 0x02. A calibration with a locked clock
    // gives 0x01 | 0x04 = 0x05.
    std::uint8_t flags = 0;
    if ((header->fsdh->act_flags & kCalibration2) != 0) flags |= kCalibration3;
    if ((header->fsdh->dq_flags & kQuestionable2) != 0) flags |= kQuestionable3;
    if ((header->fsdh->io_flags & kClockLockedFlag) != 0) flags |= kClockLocked3;

    // Sized for all four parts at once. The zero fill matters, as the checksum is taken while its
    // own field is still 0.
    std::string out(kFixedHeader3Bytes + sourceId.size() + extra.size() + payload, '\0');
    out[0] = 'M';
    out[1] = 'S';
    PutLittle<std::uint8_t>(out, 2, kFormatVersion);
    PutLittle<std::uint8_t>(out, 3, flags);
    // Nanoseconds within the second, below 10^9, so they fit 32 bits: a quarter second is
    // 250000000.
    PutLittle<std::uint32_t>(out, 4, static_cast<std::uint32_t>(clockTime.subseconds().count()));
    PutLittle<std::uint16_t>(out, 8, static_cast<std::uint16_t>(static_cast<int>(date.year())));
    PutLittle<std::uint16_t>(out, 10, static_cast<std::uint16_t>(dayOfYear));
    PutLittle<std::uint8_t>(out, 12, static_cast<std::uint8_t>(clockTime.hours().count()));
    PutLittle<std::uint8_t>(out, 13, static_cast<std::uint8_t>(clockTime.minutes().count()));
    PutLittle<std::uint8_t>(out, 14, static_cast<std::uint8_t>(clockTime.seconds().count()));
    PutLittle<std::uint8_t>(out, 15, kSteim2);
    PutLittle<double>(out, 16, header->samprate);
    PutLittle<std::uint32_t>(out, 24, static_cast<std::uint32_t>(header->samplecnt));
    PutLittle<std::uint8_t>(out, 32, kRawData);
    PutLittle<std::uint8_t>(out, 33, static_cast<std::uint8_t>(sourceId.size()));
    PutLittle<std::uint16_t>(out, 34, static_cast<std::uint16_t>(extra.size()));
    PutLittle<std::uint32_t>(out, 36, static_cast<std::uint32_t>(payload));
    std::size_t at = kFixedHeader3Bytes;
    Put(out, at, sourceId.data(), sourceId.size());
    at += sourceId.size();
    Put(out, at, extra.data(), extra.size());
    at += extra.size();
    Put(out, at, frames.data(), payload);
    // Any byte changed after this makes the checksum wrong.
    const std::uint32_t crc =
        Crc32c({reinterpret_cast<const std::uint8_t*>(out.data()), out.size()});
    PutLittle<std::uint32_t>(out, kCrcAt, crc);
    return out;
}

}  // namespace miniseed
