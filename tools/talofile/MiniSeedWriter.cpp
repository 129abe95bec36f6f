// miniSEED through libmseed: integer samples, Steim-2, 512-byte records.

#include <libmseed.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "tools/talofile/ExportTrace.h"

namespace talofile {

namespace {

constexpr int kRecordBytes = 512;
constexpr flag kBigEndian = 1;

// mst_pack calls this once for each finished record. handlerData is the byte vector that
// EncodeMiniSeed passes in, so the records of all traces follow one another there in trace order.
void KeepRecord(char* record, int length, void* handlerData) {
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(handlerData);
    bytes->insert(bytes->end(), record, record + length);
}

// A field holds ten characters and a terminator. A longer code is cut to its first ten, and
// strncpy fills a shorter one with zeros; the last byte is set by hand because strncpy adds no
// terminator when the code fills the field.
void CopyCode(char (&field)[11], const std::string& code) {
    std::strncpy(field, code.c_str(), sizeof field - 1);
    field[sizeof field - 1] = '\0';
}

}  // namespace

std::vector<std::uint8_t> EncodeMiniSeed(const std::vector<Trace>& traces) {
    std::vector<std::uint8_t> bytes;
    for (const Trace& trace : traces) {
        MSTrace* mst = mst_init(nullptr);
        if (mst == nullptr) throw std::runtime_error("out of memory for a miniSEED trace");
        CopyCode(mst->network, trace.network);
        CopyCode(mst->station, trace.station);
        CopyCode(mst->location, trace.location);
        CopyCode(mst->channel, trace.channel);
        mst->dataquality = 'D';
        mst->starttime = MS_EPOCH2HPTIME(trace.startSeconds);
        mst->samprate = trace.rate;
        const auto count = static_cast<std::int64_t>(trace.samples.size());
        // libmseed owns the samples and frees them with the trace.
        mst->datasamples = std::malloc(trace.samples.size() * sizeof(std::int32_t) + 1);
        // The extra byte in the request keeps it above zero for an empty trace, where malloc may
        // return null, so a null here means that memory ran out.
        if (mst->datasamples == nullptr) {
            mst_free(&mst);
            throw std::runtime_error("out of memory for a miniSEED trace");
        }
        if (count > 0) {
            std::memcpy(mst->datasamples, trace.samples.data(),
                        trace.samples.size() * sizeof(std::int32_t));
        }
        mst->numsamples = count;
        mst->samplecnt = count;
        mst->sampletype = 'i';
        std::int64_t packed = 0;
        // The 1 after &packed asks for a flush: the last record is packed even when it is not
        // full. Without it the samples at the end could stay behind, and the count check below
        // would throw.
        const int records = mst_pack(mst, KeepRecord, &bytes, kRecordBytes, DE_STEIM2, kBigEndian,
                                     &packed, 1, 0, nullptr);
        mst_free(&mst);
        if (records < 0 || packed != count) {
            throw std::runtime_error("libmseed could not pack the samples of " + trace.station +
                                     " " + trace.channel + " into miniSEED records");
        }
    }
    return bytes;
}

}  // namespace talofile
