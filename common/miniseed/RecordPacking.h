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
//
// The archive's records (the day files and the live feed) also tell how well
// the station's clock was known when each was made: blockette 1001 after
// blockette 1000 (its timing quality, the microseconds of the start time
// that the header's 100 us cannot hold, the Steim frames used) and bit 5 of
// the fixed header's I/O and clock flags, "clock locked". The two blockettes
// fill the 64 bytes before the data as blockette 1000 alone did, so a record
// holds the same samples.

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

// How well the clock was known: blockette 1001's timing quality, per cent,
// and the "clock locked" flag.
struct RecordTiming {
    std::uint8_t quality = 0;
    bool clockLocked = false;
};
inline constexpr std::uint8_t kClockLockedFlag = 0x20;  // of the I/O and clock flags

// The timing quality of a clock: 0 when it is not synchronised; else 100 for
// an estimated error of 100 us or less, 10 less for each decade of error
// above that (90 to 1 ms, 80 to 10 ms, 70 to 100 ms), and never below 10.
std::uint8_t TimingQuality(bool synchronised, std::int64_t estimatedError_us);

struct HeaderDeleter {
    void operator()(MSRecord* header) const { msr_free(&header); }
};
using RecordHeader = std::unique_ptr<MSRecord, HeaderDeleter>;

// The header of the archive's records of `trace`'s stream: its codes and
// quality, blockettes 1000 and 1001. Empty when libmseed has no memory for it.
RecordHeader MakeTimedHeader(const MSTrace& trace);

// PackRecords with `header` (MakeTimedHeader) as the records' header, each
// record telling `timing`.
int PackTimedRecords(MSTrace& trace, MSRecord& header, const RecordTiming& timing, bool flush,
                     RecordHandler handler, void* handlerData, std::int64_t& packed);

// The Steim frames of a packed record that hold data: those from its data
// offset up to the last one not all zero.
int FramesUsed(const char* record, int length);

}  // namespace miniseed
