/*
 * Packs integer samples into miniSEED 2 records through libmseed's mst_pack, plain or with the
 * clock's state in them. MakePackedTrace gives an empty trace, the caller adds samples, and
 * PackRecords turns them into records. For timed records, MakeTimedHeader builds a reusable header
 * from the trace, PackTimedRecords sets the timing in it before packing, and TimedHandler stands
 * between libmseed and the caller's handler to fill in the frame count, which is known only once a
 * record is packed.
 */
#include "common/miniseed/RecordPacking.h"

#include <cstdlib>
#include <cstring>

namespace miniseed {

namespace {

constexpr flag kBigEndian = 1;
constexpr flag kQuiet = 0;

constexpr int kFrameBytes = 64;
constexpr std::int64_t kBestError_us = 100;
constexpr int kQualityStep = 10;
constexpr std::uint16_t kTimingBlockette = 1001;
constexpr int kFrameCountAt = 7;  // in blockette 1001, from its type
constexpr int kMostBlockettes = 8;

// strncpy writes no terminator when the code fills the room, so the last byte is set by hand: a
// code of 12 characters keeps 10.
void CopyCode(char (&field)[11], const std::string& code) {
    std::strncpy(field, code.c_str(), sizeof field - 1);
    field[sizeof field - 1] = '\0';
}

std::uint16_t BigEndianWord(const char* bytes, int at) {
    // Without the unsigned casts a byte of 0x80 or more would be sign-extended: 0x03 0xE9 must
    // give 1001.
    return static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[at]) << 8) |
                                      static_cast<unsigned char>(bytes[at + 1]));
}

// The handler of PackTimedRecords: the frames used go into blockette 1001
// (libmseed leaves them 0), then the record goes on to the caller's handler.
struct TimedHandler {
    RecordHandler handler;
    void* handlerData;

    static void Pass(char* record, int length, void* self) {
        const auto* timed = static_cast<const TimedHandler*>(self);
        int at = length >= 48 ? BigEndianWord(record, 46) : 0;
        // The 8 bytes checked are the whole of blockette 1001, so the write at byte 7 stays inside
        // the record; the count ends a chain that loops.
        for (int count = 0; at != 0 && at + 8 <= length && count < kMostBlockettes; ++count) {
            if (BigEndianWord(record, at) == kTimingBlockette) {
                record[at + kFrameCountAt] = static_cast<char>(FramesUsed(record, length));
                break;
            }
            at = BigEndianWord(record, at + 2);
        }
        timed->handler(record, length, timed->handlerData);
    }
};

}  // namespace

std::uint8_t TimingQuality(bool synchronised, std::int64_t estimatedError_us) {
    if (!synchronised) return 0;
    int quality = 100;
    // An error of 5000 us passes the bounds 100 and 1000 and stops at 10000, giving 80. The stop
    // at 10 also keeps the bound far from overflow.
    for (std::int64_t bound = kBestError_us; estimatedError_us > bound && quality > kQualityStep;
         bound *= 10) {
        quality -= kQualityStep;
    }
    return static_cast<std::uint8_t>(quality);
}

RecordHeader MakeTimedHeader(const MSTrace& trace) {
    RecordHeader header(msr_init(nullptr));
    if (!header) return header;
    std::memcpy(header->network, trace.network, sizeof header->network);
    std::memcpy(header->station, trace.station, sizeof header->station);
    std::memcpy(header->location, trace.location, sizeof header->location);
    std::memcpy(header->channel, trace.channel, sizeof header->channel);
    header->dataquality = trace.dataquality;
    // Blockette 1000 first, as libmseed would add it; libmseed fills it in.
    blkt_1000_s format{};
    blkt_1001_s timing{};
    // From calloc because msr_free releases it with the header; zeroed, so the flags start clear.
    header->fsdh = static_cast<fsdh_s*>(std::calloc(1, sizeof(fsdh_s)));
    if (header->fsdh == nullptr ||
        msr_addblockette(header.get(), reinterpret_cast<char*>(&format), sizeof format, 1000, 0) ==
            nullptr ||
        msr_addblockette(header.get(), reinterpret_cast<char*>(&timing), sizeof timing,
                         kTimingBlockette, 0) == nullptr) {
        // Frees the header with whatever was added to it, so the caller gets a complete header or
        // an empty pointer.
        header.reset();
    }
    return header;
}

int PackTimedRecords(MSTrace& trace, MSRecord& header, const RecordTiming& timing, bool flush,
                     RecordHandler handler, void* handlerData, std::int64_t& packed) {
    packed = 0;
    // Blkt1001 is set by msr_addblockette, so the header must come from MakeTimedHeader.
    header.Blkt1001->timing_qual = timing.quality;
    if (timing.clockLocked) {
        header.fsdh->io_flags |= kClockLockedFlag;
    } else {
        // The header is reused between calls and would otherwise keep an earlier call's flag.
        header.fsdh->io_flags &= static_cast<std::uint8_t>(~kClockLockedFlag);
    }
    TimedHandler timed{handler, handlerData};
    return mst_pack(&trace, TimedHandler::Pass, &timed, kRecordBytes, DE_STEIM2, kBigEndian,
                    &packed, flush ? 1 : 0, kQuiet, &header);
}

int FramesUsed(const char* record, int length) {
    if (length < 48) return 0;
    const int dataOffset = BigEndianWord(record, 44);
    int used = 0;
    for (int frame = 0; dataOffset + (frame + 1) * kFrameBytes <= length; ++frame) {
        const char* bytes = record + dataOffset + frame * kFrameBytes;
        for (int i = 0; i < kFrameBytes; ++i) {
            if (bytes[i] != 0) {
                // Takes the last frame with data, so a zero frame between two others still counts.
                // With data at byte 64 of 512, the most is 7.
                used = frame + 1;
                break;
            }
        }
    }
    return used;
}

PackedTrace MakePackedTrace(const StreamCodes& codes, const std::string& channel, double rate_hz) {
    PackedTrace trace(mst_init(nullptr));
    if (!trace) return trace;
    CopyCode(trace->network, codes.network);
    CopyCode(trace->station, codes.station);
    CopyCode(trace->location, codes.location);
    CopyCode(trace->channel, channel);
    trace->dataquality = 'D';
    trace->samprate = rate_hz;
    trace->sampletype = 'i';
    return trace;
}

int PackRecords(MSTrace& trace, bool flush, RecordHandler handler, void* handlerData,
                std::int64_t& packed) {
    packed = 0;
    return mst_pack(&trace, handler, handlerData, kRecordBytes, DE_STEIM2, kBigEndian, &packed,
                    flush ? 1 : 0, kQuiet, nullptr);
}

}  // namespace miniseed
