#pragma once
// Small miniSEED files for the tests, written with libmseed's own writer.

#include <libmseed.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform::signals::test {

// One trace of a file: integer counts at `rate_hz` from `start_s` seconds
// after a fixed moment (2023-11-14T22:13:20 UTC); with `reals`, 64-bit
// floating-point samples in their place.
struct TraceSpec {
    std::string channel;
    double rate_hz = 10;
    double start_s = 0;
    std::vector<std::int32_t> samples;
    std::string station = "TEST";
    std::vector<double> reals = {};
};

// Writes the traces one after another into `path` (replacing it).
inline void WriteMiniSeed(const std::filesystem::path& path, const std::vector<TraceSpec>& traces) {
    bool first = true;
    for (const TraceSpec& wanted : traces) {
        MSTrace* trace = mst_init(nullptr);
        std::strcpy(trace->network, "XX");
        std::strncpy(trace->station, wanted.station.c_str(), 10);
        std::strncpy(trace->channel, wanted.channel.c_str(), 10);
        trace->starttime =
            MS_EPOCH2HPTIME(1700000000) + static_cast<hptime_t>(wanted.start_s * HPTMODULUS);
        trace->samprate = wanted.rate_hz;
        const bool reals = !wanted.reals.empty();
        const void* data = reals ? static_cast<const void*>(wanted.reals.data())
                                 : static_cast<const void*>(wanted.samples.data());
        const std::size_t count = reals ? wanted.reals.size() : wanted.samples.size();
        const std::size_t bytes = count * (reals ? sizeof(double) : sizeof(std::int32_t));
        trace->numsamples = static_cast<std::int64_t>(count);
        trace->samplecnt = trace->numsamples;
        trace->sampletype = reals ? 'd' : 'i';
        trace->datasamples = std::malloc(bytes);
        std::memcpy(trace->datasamples, data, bytes);
        const int records = mst_writemseed(trace, path.c_str(), first ? 1 : 0, 512,
                                           reals ? DE_FLOAT64 : DE_STEIM2, 1, 0);
        mst_free(&trace);
        if (records <= 0) throw std::runtime_error("cannot write the test file " + path.string());
        first = false;
    }
}

// A miniSEED file of one log record: text, no samples.
inline void WriteLogRecord(const std::filesystem::path& path) {
    MSTrace* trace = mst_init(nullptr);
    std::strcpy(trace->network, "XX");
    std::strcpy(trace->station, "TEST");
    std::strcpy(trace->channel, "LOG");
    trace->starttime = MS_EPOCH2HPTIME(1700000000);
    const std::string text = "station log: nothing but text";
    trace->numsamples = static_cast<std::int64_t>(text.size());
    trace->samplecnt = trace->numsamples;
    trace->sampletype = 'a';
    trace->datasamples = std::malloc(text.size());
    std::memcpy(trace->datasamples, text.data(), text.size());
    const int records = mst_writemseed(trace, path.c_str(), 1, 512, DE_ASCII, 1, 0);
    mst_free(&trace);
    if (records <= 0) throw std::runtime_error("cannot write the test file " + path.string());
}

}  // namespace platform::signals::test
