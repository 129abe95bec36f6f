// miniSEED through libmseed: the station's records (RecordPacking.h), one
// trace after the other; with the archive's clock state, as the archive
// packs them (blockette 1001: the microseconds and the timing quality).

#include <libmseed.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "common/eventexport/ExportTrace.h"
#include "common/miniseed/RecordPacking.h"

namespace eventexport {

namespace {

// The handler given to both packing calls, with `bytes` of EncodeMiniSeed as its data. It copies
// each record because the buffer belongs to the packer, and appending keeps the records in packing
// order.
void KeepRecord(char* record, int length, void* handlerData) {
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(handlerData);
    bytes->insert(bytes->end(), record, record + length);
}

}  // namespace

// One failing trace fails the whole call, and the records gathered before it are dropped with the
// exception. No traces give no bytes.
std::vector<std::uint8_t> EncodeMiniSeed(const std::vector<Trace>& traces) {
    std::vector<std::uint8_t> bytes;
    for (const Trace& trace : traces) {
        const miniseed::PackedTrace mst = miniseed::MakePackedTrace(
            {trace.network, trace.station, trace.location}, trace.channel, trace.rate);
        if (!mst) throw std::runtime_error("out of memory for a miniSEED trace");
        // libmseed counts time in microseconds, so the macro scales the seconds and the rest can
        // be added as it is: 10 s and 250 us become 10000250.
        mst->starttime = MS_EPOCH2HPTIME(trace.startSeconds) + trace.startMicroseconds;
        const auto count = static_cast<std::int64_t>(trace.samples.size());
        // libmseed owns the samples and frees them with the trace.
        mst->datasamples = std::malloc(trace.samples.size() * sizeof(std::int32_t) + 1);
        // The extra byte in the size keeps a trace without samples from asking for 0 bytes, where
        // malloc may return null without having failed.
        if (mst->datasamples == nullptr)
            throw std::runtime_error("out of memory for a miniSEED trace");
        // An empty vector's data() may be null, which memcpy must not be given even for a length
        // of 0.
        if (count > 0) {
            std::memcpy(mst->datasamples, trace.samples.data(),
                        trace.samples.size() * sizeof(std::int32_t));
        }
        mst->numsamples = count;
        mst->samplecnt = count;
        std::int64_t packed = 0;
        int records = 0;
        if (trace.clock) {
            const miniseed::RecordHeader header = miniseed::MakeTimedHeader(*mst);
            if (!header) throw std::runtime_error("out of memory for a miniSEED header");
            records = miniseed::PackTimedRecords(*mst, *header, *trace.clock, true, KeepRecord,
                                                 &bytes, packed);
        } else {
            records = miniseed::PackRecords(*mst, true, KeepRecord, &bytes, packed);
        }
        // A trace packed only in part counts as a failure too: 990 of 1000 samples must not pass
        // for the whole.
        if (records < 0 || packed != count) {
            throw std::runtime_error("libmseed could not pack the samples of " + trace.station +
                                     " " + trace.channel + " into miniSEED records");
        }
    }
    return bytes;
}

}  // namespace eventexport
