#include "common/miniseed/RecordPacking.h"

#include <cstring>

namespace miniseed {

namespace {

constexpr flag kBigEndian = 1;
constexpr flag kQuiet = 0;

void CopyCode(char (&field)[11], const std::string& code) {
    std::strncpy(field, code.c_str(), sizeof field - 1);
    field[sizeof field - 1] = '\0';
}

}  // namespace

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
