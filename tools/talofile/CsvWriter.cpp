// CSV: a header line, then one line a sample, its time to the microsecond.

#include <cstdio>

#include "tools/talofile/TraceFormats.h"

namespace talofile {

std::string EncodeCsv(const eventexport::Trace& trace) {
    std::string text = "seconds,time,counts\n";
    text.reserve(text.size() + trace.samples.size() * 44);
    const double interval = trace.Interval();
    char line[96];
    for (std::size_t i = 0; i < trace.samples.size(); ++i) {
        const double offset = static_cast<double>(i) * interval;
        // The time to the microsecond, from whole seconds and the rest.
        auto micro = static_cast<std::int64_t>(offset * 1e6 + 0.5) + trace.startMicroseconds;
        const eventexport::CivilTime t =
            eventexport::CivilFromSeconds(trace.startSeconds + micro / 1000000);
        micro %= 1000000;
        const int length = std::snprintf(
            line, sizeof line, "%.6f,%04d-%02d-%02dT%02d:%02d:%02d.%06dZ,%d\n", offset, t.year,
            t.month, t.day, t.hour, t.minute, t.second, static_cast<int>(micro), trace.samples[i]);
        text.append(line, static_cast<std::size_t>(length));
    }
    return text;
}

}  // namespace talofile
