#include "platform/signals/MiniSeedSignal.h"

#include <libmseed.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <vector>

namespace platform::signals {

namespace {

// The most samples one component may span (gaps included): a day at 1000 Hz.
constexpr double kLongestSpan = 86400.0 * 1000;

// libmseed tells its errors through its log; while a file is read the first
// one is kept for the message (those after it are details of the same fault),
// else they go to standard error as libmseed would.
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

struct GroupDeleter {
    void operator()(MSTraceGroup* group) const { mst_freegroup(&group); }
};

std::string NameOf(const MSTrace& trace) {
    return std::string(trace.network) + "." + trace.station + "." + trace.location + "." +
           trace.channel;
}

// The stream of a trace: everything but the component letter.
std::string StreamOf(const MSTrace& trace) {
    std::string channel = trace.channel;
    if (!channel.empty()) channel.pop_back();
    return std::string(trace.network) + "." + trace.station + "." + trace.location + "." + channel;
}

// Z, N, E (0, 1, 2) from the channel code's last letter; -1 for any other.
int ComponentLetter(const char* channel) {
    const std::size_t length = std::strlen(channel);
    if (length == 0) return -1;
    switch (channel[length - 1]) {
        case 'Z':
            return 0;
        case 'N':
        case '1':
            return 1;
        case 'E':
        case '2':
            return 2;
        default:
            return -1;
    }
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

// The end of a trace: a record can claim one before its start.
hptime_t EndOf(const MSTrace& trace) {
    return std::max(trace.starttime, trace.endtime);
}

bool HasSamples(const MSTrace& trace) {
    return trace.numsamples > 0 && trace.datasamples && trace.samprate > 0 &&
           std::isfinite(trace.samprate) &&
           (trace.sampletype == 'i' || trace.sampletype == 'f' || trace.sampletype == 'd');
}

// The length of the record at the start of `bytes`: from its blockette 1000,
// else the distance to the next record (or to the end of the file, for the
// last one); 0 when there is no record there.
int RecordLength(const char* bytes, std::size_t size) {
    const int available = static_cast<int>(std::min<std::size_t>(size, MAXRECLEN));
    const int detected = ms_detect(bytes, available);
    if (detected > 0) return detected <= available ? detected : 0;
    if (detected < 0) return 0;
    for (int length = MINRECLEN; length <= MAXRECLEN; length *= 2) {
        if (static_cast<std::size_t>(length) == size) return length;
        if (static_cast<std::size_t>(length) > size) return 0;
        const std::size_t rest = size - static_cast<std::size_t>(length);
        if (ms_detect(bytes + length, static_cast<int>(std::min<std::size_t>(rest, MAXRECLEN))) >=
            0) {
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

// Reads every record of the file into traces of one group (default time and
// rate tolerances, data of every quality in one trace). Each record is found
// and checked by ms_detect (its header and the order of its blockettes), and
// its header's count of samples against its size, before libmseed unpacks
// it: a record that does not pass is refused here, never handed to the rest
// of libmseed.
MSTraceGroup* ReadRecords(const std::string& path, const std::string& log) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        throw std::invalid_argument("the file " + path +
                                    " cannot be read: " + std::strerror(errno));
    }
    auto refuse = [&](int status, std::size_t at) {
        return std::invalid_argument("the file " + path + " is not miniSEED that libmseed reads (" +
                                     ms_errorstr(status) +
                                     (at > 0 ? " at byte " + std::to_string(at) : std::string()) +
                                     (log.empty() ? "" : ": " + log) + ")");
    };
    std::unique_ptr<MSTraceGroup, GroupDeleter> group(mst_initgroup(nullptr));
    MSRecord* record = nullptr;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const int length = RecordLength(bytes.data() + at, bytes.size() - at);
        if (length <= 0) {
            msr_free(&record);
            throw refuse(MS_NOTSEED, at);
        }
        // The header first: its samples are unpacked only when they fit.
        int status = msr_parse(bytes.data() + at, length, &record, length, 0, 0);
        if (status == MS_NOERROR && !SamplesFit(*record)) {
            msr_free(&record);
            throw std::invalid_argument("the file " + path + " is not miniSEED that libmseed " +
                                        "reads (the record at byte " + std::to_string(at) +
                                        " claims more samples than it holds)");
        }
        if (status == MS_NOERROR) {
            status = msr_parse(bytes.data() + at, length, &record, length, 1, 0);
        }
        if (status != MS_NOERROR) {
            msr_free(&record);
            throw refuse(status, at);
        }
        if (record->numsamples > 0) mst_addmsrtogroup(group.get(), record, 0, -1.0, -1.0);
        at += static_cast<std::size_t>(length);
    }
    msr_free(&record);
    return group.release();
}

}  // namespace

MiniSeedSignal::MiniSeedSignal(const std::string& path) {
    {
        std::error_code ignored;
        if (std::filesystem::is_directory(path, ignored)) {
            throw std::invalid_argument("the file " + path + " is a folder");
        }
        std::ifstream probe(path, std::ios::binary);
        if (!probe) {
            throw std::invalid_argument("the file " + path +
                                        " cannot be read: " + std::strerror(errno));
        }
        if (probe.peek() == std::ifstream::traits_type::eof()) {
            throw std::invalid_argument("the file " + path + " is empty: it holds no samples");
        }
    }
    static const bool logSet = [] {
        ms_loginit(LogToCapture, "", LogToCapture, "");
        return true;
    }();
    (void)logSet;
    std::string log;
    capturedLog = &log;
    struct LogCaptureEnd {
        ~LogCaptureEnd() { capturedLog = nullptr; }
    } logCaptureEnd;
    const std::unique_ptr<MSTraceGroup, GroupDeleter> group(ReadRecords(path, log));

    // The first stream with samples, and its traces by component.
    std::vector<const MSTrace*> traces;
    for (const MSTrace* t = group ? group->traces : nullptr; t; t = t->next) {
        if (HasSamples(*t)) traces.push_back(t);
    }
    if (traces.empty()) {
        throw std::invalid_argument("the file " + path + " holds no samples");
    }
    const std::string stream = StreamOf(*traces.front());
    std::array<std::vector<const MSTrace*>, 3> byComponent;
    for (const MSTrace* t : traces) {
        const int component = ComponentLetter(t->channel);
        if (StreamOf(*t) == stream && component >= 0) byComponent[component].push_back(t);
    }
    // Each component keeps the traces of its first channel code (one rate).
    for (auto& list : byComponent) {
        std::erase_if(list, [&](const MSTrace* t) {
            return std::strcmp(t->channel, list.front()->channel) != 0 ||
                   t->samprate != list.front()->samprate;
        });
    }
    std::vector<std::vector<const MSTrace*>> chosen;
    const bool threeComponents = std::all_of(byComponent.begin(), byComponent.end(),
                                             [](const auto& list) { return !list.empty(); });
    if (threeComponents) {
        for (auto& list : byComponent) chosen.push_back(list);
        for (int c = 0; c < 16; ++c) channelMap_[c] = c % 3;
    } else {
        std::vector<const MSTrace*> one = byComponent[0];
        if (one.empty()) {
            for (const MSTrace* t : traces) {
                if (std::strcmp(t->channel, traces.front()->channel) == 0 &&
                    StreamOf(*t) == stream && t->samprate == traces.front()->samprate) {
                    one.push_back(t);
                }
            }
        }
        chosen.push_back(one);
        channelMap_.fill(0);
    }

    // The null of each component, and the one scale of them all, worked out
    // in long double so that no finite sample overflows them. A sample that
    // is not a number (NaN, an infinity) reads as a gap: the null.
    hptime_t first = chosen.front().front()->starttime;
    hptime_t last = first;
    std::vector<long double> means;
    long double largest = 0;
    for (const auto& list : chosen) {
        long double sum = 0;
        std::int64_t count = 0;
        for (const MSTrace* t : list) {
            first = std::min(first, t->starttime);
            last = std::max(last, EndOf(*t));
            for (std::int64_t i = 0; i < t->numsamples; ++i) {
                const double value = SampleAt(*t, i);
                if (!std::isfinite(value)) continue;
                sum += value;
                ++count;
            }
        }
        const long double mean = count > 0 ? sum / static_cast<long double>(count) : 0;
        means.push_back(mean);
        for (const MSTrace* t : list) {
            for (std::int64_t i = 0; i < t->numsamples; ++i) {
                const double value = SampleAt(*t, i);
                if (std::isfinite(value)) largest = std::max(largest, std::abs(value - mean));
            }
        }
    }
    const long double scale = largest > 0 ? largest / kPeak : 1;
    countsPerFullScale_ = static_cast<double>(scale);
    duration_s_ = static_cast<double>(last - first) / HPTMODULUS;
    char text[64] = {};
    ms_hptime2isotimestr(first, text, 1);
    startTime_ = text;

    for (std::size_t k = 0; k < chosen.size(); ++k) {
        const auto& list = chosen[k];
        hptime_t start = list.front()->starttime, end = EndOf(*list.front());
        for (const MSTrace* t : list) {
            start = std::min(start, t->starttime);
            end = std::max(end, EndOf(*t));
        }
        Component component;
        component.name = NameOf(*list.front());
        component.rate_hz = list.front()->samprate;
        component.start_s = static_cast<double>(start - first) / HPTMODULUS;
        const double span = static_cast<double>(end - start) / HPTMODULUS * component.rate_hz;
        if (!(span + 1 <= kLongestSpan)) {
            throw std::invalid_argument("the file " + path + " spans too long a time (" +
                                        component.name + "): cut it to a day at most");
        }
        component.samples.assign(static_cast<std::size_t>(std::llround(span)) + 1, 0.0f);
        for (const MSTrace* t : list) {
            const auto offset = static_cast<std::int64_t>(std::llround(
                static_cast<double>(t->starttime - start) / HPTMODULUS * component.rate_hz));
            for (std::int64_t i = 0; i < t->numsamples; ++i) {
                const auto at = static_cast<std::size_t>(offset + i);
                if (at >= component.samples.size()) break;
                const double value = SampleAt(*t, i);
                if (std::isfinite(value)) {
                    component.samples[at] = static_cast<float>((value - means[k]) / scale);
                }
            }
        }
        components_.push_back(std::move(component));
    }
}

double MiniSeedSignal::Sample(int channel, double time_s) {
    const Component& component = components_[channelMap_[channel & 15]];
    const double x = (time_s - component.start_s) * component.rate_hz;
    const std::size_t n = component.samples.size();
    if (!(x >= 0) || x > static_cast<double>(n - 1)) return 0;
    const auto i = static_cast<std::size_t>(x);
    if (i + 1 >= n) return component.samples[n - 1];
    const double f = x - static_cast<double>(i);
    return component.samples[i] + f * (component.samples[i + 1] - component.samples[i]);
}

}  // namespace platform::signals
