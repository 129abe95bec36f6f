#pragma once
// The miniSEED records the station writes, set up once for libmseed 2's
// packer: the archive's day files and live feed, talofile's exports and the
// web monitor's downloads all hold these records.
//
// A record is miniSEED 2, kRecordBytes long, big-endian, its integer samples
// in Steim-2, its data quality D. The caller owns the trace's samples as
// libmseed does: `datasamples` is malloc'ed room of int32 samples,
// `numsamples` and `samplecnt` the samples held, `starttime` the first one's
// time; PackRecords drops the samples it packs from the front.

#include <libmseed.h>

#include <cstdint>
#include <memory>
#include <string>

#include "common/miniseed/SeedCodes.h"

namespace miniseed {

inline constexpr int kRecordBytes = 512;

struct TraceDeleter {
    void operator()(MSTrace* trace) const { mst_free(&trace); }
};
using PackedTrace = std::unique_ptr<MSTrace, TraceDeleter>;

// A trace for the records of one stream: its codes (each cut to libmseed's
// 10 characters), data quality D, `rate_hz`, integer samples, none held yet.
// Empty when libmseed has no memory for it.
PackedTrace MakePackedTrace(const StreamCodes& codes, const std::string& channel, double rate_hz);

// Where each record goes: libmseed's record handler, `length` bytes at `record`.
using RecordHandler = void (*)(char* record, int length, void* handlerData);

// Packs the samples held into records handed to `handler`: while more are
// held than a record can take, or all of them when `flush` (the last record
// partial). `packed` gets the samples packed. Returns the records made, or -1
// when libmseed refuses the samples.
int PackRecords(MSTrace& trace, bool flush, RecordHandler handler, void* handlerData,
                std::int64_t& packed);

}  // namespace miniseed
