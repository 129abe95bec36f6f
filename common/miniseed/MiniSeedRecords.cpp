#include "common/miniseed/MiniSeedRecords.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <vector>

namespace miniseed {

namespace {

// libmseed tells its errors through its log; while a LogCapture lives on
// the thread its first message is kept there, else they go to standard error
// as libmseed would write them.
thread_local std::string* capturedLog = nullptr;

void LogToCapture(char* message) {
    if (capturedLog) {
        if (!capturedLog->empty()) return;
        std::string text(message);
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        capturedLog->append(text);
    } else {
        std::cerr << message;
    }
}

constexpr int kFixedHeaderBytes = 48;
constexpr int kMostBlockettes = 64;

// Whether the blockette chain of the record header at `bytes` stays within
// its first `length` bytes, each blockette after the one before: libmseed
// follows the chain without checking it against the buffer, so a chain that
// points out of the record (or back into itself) is refused before it looks.
bool BlocketteChainInside(const char* bytes, int length) {
    if (length < kFixedHeaderBytes) return false;
    const auto* header = reinterpret_cast<const unsigned char*>(bytes);
    // The header's byte order, as libmseed tells it: by a plausible year.
    const int yearBigEndian = header[20] << 8 | header[21];
    const bool bigEndian = yearBigEndian >= 1900 && yearBigEndian <= 2100;
    const auto word = [&](int at) {
        return bigEndian ? header[at] << 8 | header[at + 1] : header[at + 1] << 8 | header[at];
    };
    int previous = kFixedHeaderBytes - 1;
    int offset = word(46);
    for (int count = 0; offset != 0; ++count) {
        if (count == kMostBlockettes || offset <= previous || offset + 4 > length) return false;
        previous = offset;
        offset = word(offset + 2);
    }
    return true;
}

// The length of the record at the start of `bytes`: from its blockette 1000,
// else the distance to the next record (or to the end of the file, for the
// last one); 0 when there is no record there.
int RecordLength(const char* bytes, std::size_t size) {
    const int available = static_cast<int>(std::min<std::size_t>(size, MAXRECLEN));
    if (!BlocketteChainInside(bytes, available)) return 0;
    const int detected = ms_detect(bytes, available);
    if (detected > 0) return detected <= available ? detected : 0;
    if (detected < 0) return 0;
    for (int length = MINRECLEN; length <= MAXRECLEN; length *= 2) {
        if (static_cast<std::size_t>(length) == size) return length;
        if (static_cast<std::size_t>(length) > size) return 0;
        const std::size_t rest = size - static_cast<std::size_t>(length);
        const int next = static_cast<int>(std::min<std::size_t>(rest, MAXRECLEN));
        if (BlocketteChainInside(bytes + length, next) && ms_detect(bytes + length, next) >= 0) {
            return length;
        }
    }
    return 0;
}

// Whether the samples a record's header claims fit in its data: libmseed
// unpacks samples of a fixed size without asking.
bool SamplesFit(const MSRecord& record) {
    const int dataOffset = record.fsdh ? record.fsdh->data_offset : 0;
    if (record.samplecnt <= 0) return true;
    if (dataOffset < 48 || dataOffset >= record.reclen) return false;
    const std::int64_t bytes = record.reclen - dataOffset;
    std::int64_t capacity = 0;
    switch (record.encoding) {
        case DE_ASCII:
            capacity = bytes;
            break;
        case DE_INT16:
        case DE_GEOSCOPE163:
        case DE_GEOSCOPE164:
        case DE_CDSN:
        case DE_SRO:
        case DE_DWWSSN:
            capacity = bytes / 2;
            break;
        case DE_GEOSCOPE24:
            capacity = bytes / 3;
            break;
        case DE_INT32:
        case DE_FLOAT32:
            capacity = bytes / 4;
            break;
        case DE_FLOAT64:
            capacity = bytes / 8;
            break;
        case DE_STEIM1:
            capacity = bytes / 4 * 4;
            break;
        case DE_STEIM2:
            capacity = bytes / 4 * 7;
            break;
        default:
            break;
    }
    return record.samplecnt <= capacity;
}

}  // namespace

void RouteLog() {
    static const bool logSet = [] {
        ms_loginit(LogToCapture, "", LogToCapture, "");
        return true;
    }();
    (void)logSet;
}

LogCapture::LogCapture() : outer_(capturedLog) {
    RouteLog();
    capturedLog = &first_;
}

LogCapture::~LogCapture() {
    capturedLog = outer_;
}

TraceGroup ReadRecords(std::span<const char> file) {
    const LogCapture capture;
    const std::string& log = capture.First();

    auto refuse = [&](int status, std::size_t at) {
        return RecordError("is not miniSEED that libmseed reads (" +
                           std::string(ms_errorstr(status)) +
                           (at > 0 ? " at byte " + std::to_string(at) : std::string()) +
                           (log.empty() ? "" : ": " + log) + ")");
    };
    // libmseed parses a writable buffer, and may swap bytes in it.
    std::vector<char> bytes(file.begin(), file.end());
    TraceGroup group(mst_initgroup(nullptr));
    MSRecord* record = nullptr;
    struct RecordEnd {
        MSRecord*& record;
        ~RecordEnd() { msr_free(&record); }
    } recordEnd{record};
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t rest = bytes.size() - at;
        // A record header (a data quality code after the sequence number)
        // whose blockettes lead out of the file is said as such.
        if (rest >= kFixedHeaderBytes && std::strchr("DRQM", bytes[at + 6]) != nullptr &&
            bytes[at + 6] != 0 &&
            !BlocketteChainInside(bytes.data() + at,
                                  static_cast<int>(std::min<std::size_t>(rest, MAXRECLEN)))) {
            throw RecordError("is not miniSEED that libmseed reads (the record at byte " +
                              std::to_string(at) + " has a blockette outside it)");
        }
        const int length = RecordLength(bytes.data() + at, rest);
        if (length <= 0) throw refuse(MS_NOTSEED, at);
        char* start = bytes.data() + at;
        if (!BlocketteChainInside(start, length)) {  // not reached for a chain out of the file
            throw RecordError("is not miniSEED that libmseed reads (the record at byte " +
                              std::to_string(at) + " has a blockette outside it)");
        }
        // The header first: its samples are unpacked only when they fit.
        int status = msr_parse(start, length, &record, length, 0, 0);
        if (status == MS_NOERROR && !SamplesFit(*record)) {
            throw RecordError("is not miniSEED that libmseed reads (the record at byte " +
                              std::to_string(at) + " claims more samples than it holds)");
        }
        if (status == MS_NOERROR) status = msr_parse(start, length, &record, length, 1, 0);
        if (status != MS_NOERROR) throw refuse(status, at);
        if (record->numsamples > 0) mst_addmsrtogroup(group.get(), record, 0, -1.0, -1.0);
        at += static_cast<std::size_t>(length);
    }
    return group;
}

std::string NameOf(const MSTrace& trace) {
    return std::string(trace.network) + "." + trace.station + "." + trace.location + "." +
           trace.channel;
}

double SampleAt(const MSTrace& trace, std::int64_t i) {
    switch (trace.sampletype) {
        case 'i':
            return static_cast<const std::int32_t*>(trace.datasamples)[i];
        case 'f':
            return static_cast<const float*>(trace.datasamples)[i];
        default:
            return static_cast<const double*>(trace.datasamples)[i];
    }
}

hptime_t EndOf(const MSTrace& trace) {
    return std::max(trace.starttime, trace.endtime);
}

bool HasSamples(const MSTrace& trace) {
    return trace.numsamples > 0 && trace.datasamples && trace.samprate > 0 &&
           std::isfinite(trace.samprate) &&
           (trace.sampletype == 'i' || trace.sampletype == 'f' || trace.sampletype == 'd');
}

}  // namespace miniseed
