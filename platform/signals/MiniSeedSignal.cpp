/*
 * Turns a miniSEED file into a signal that can be sampled at any time on any channel number. The
 * constructor does all the file work: it picks one stream, finds each component's mean and one
 * scale for them all, and lays the traces out on an evenly spaced grid per component. It also
 * fills channelMap_, which ties channel numbers to components. Sample then only reads those
 * tables, interpolating between neighbouring grid points. Unusable input ends the constructor with
 * a std::invalid_argument naming the file.
 */
#include "platform/signals/MiniSeedSignal.h"

#include "common/miniseed/MiniSeedRecords.h"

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

using miniseed::EndOf;
using miniseed::HasSamples;
using miniseed::NameOf;
using miniseed::SampleAt;

// The most samples one component may span (gaps included): a day at 1000 Hz.
constexpr double kLongestSpan = 86400.0 * 1000;

// The stream of a trace: everything but the component letter.
std::string StreamOf(const MSTrace& trace) {
    std::string channel = trace.channel;
    // BHZ, BHN and BHE all become BH here, so the three share one stream key. The guard matters
    // because pop_back on an empty string is undefined.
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

// The records of the file (a std::invalid_argument naming it when it cannot
// be read or holds what is no miniSEED).
miniseed::TraceGroup ReadRecords(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        throw std::invalid_argument("the file " + path +
                                    " cannot be read: " + std::strerror(errno));
    }
    try {
        return miniseed::ReadRecords(bytes);
    } catch (const miniseed::RecordError& error) {
        throw std::invalid_argument("the file " + path + " " + error.what());
    }
}

}  // namespace

MiniSeedSignal::MiniSeedSignal(const std::string& path) {
    {
        std::error_code ignored;
        // Tested before the probe because on Linux a folder can be opened for reading without an
        // error. The error_code overload does not throw, so a missing path falls through to the
        // probe, which reports it.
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
    const miniseed::TraceGroup group = ReadRecords(path);

    // The first stream with samples, and its traces by component.
    std::vector<const MSTrace*> traces;
    // The pointers gathered here and in the lists below point into group's traces, so group must
    // stay alive until the samples have been copied into components_.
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
        // The front trace matches itself and is kept, so list.front() stays a valid reference
        // while later traces are moved up. One rate is needed because the traces share one sample
        // grid.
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
        // Channels 0, 1, 2 read Z, N, E, channel 3 reads Z again, and so on up to channel 15,
        // which reads Z.
        for (int c = 0; c < 16; ++c) channelMap_[c] = c % 3;
    } else {
        std::vector<const MSTrace*> one = byComponent[0];
        // Z alone is preferred when the set is incomplete. Without it, the first trace's channel
        // code and rate decide; that trace matches itself, so the list cannot stay empty.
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
            // The earliest start over all the chosen components becomes time zero for Sample,
            // which preserves the delays between components.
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
                // Needs the finished mean, hence the second pass. With samples 90 and 110 in one
                // component and -40 and 40 in another, the deviations are 10 and 40; largest is
                // 40, so the first component peaks at a quarter of kPeak.
                if (std::isfinite(value)) largest = std::max(largest, std::abs(value - mean));
            }
        }
    }
    // A constant record has no deviation; scale 1 then avoids a division by zero and its samples
    // all become 0.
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
        // Written as a negation so that a NaN span is refused too, before it can set the size of
        // the allocation.
        if (!(span + 1 <= kLongestSpan)) {
            throw std::invalid_argument("the file " + path + " spans too long a time (" +
                                        component.name + "): cut it to a day at most");
        }
        // Two seconds at 100 Hz give 201 samples, as both ends count. The zero fill is what gaps
        // read as.
        component.samples.assign(static_cast<std::size_t>(std::llround(span)) + 1, 0.0f);
        for (const MSTrace* t : list) {
            // A trace starting 3 s after the component, at 100 Hz, begins at index 300. Where
            // traces overlap, the later one in the list overwrites.
            const auto offset = static_cast<std::int64_t>(std::llround(
                static_cast<double>(t->starttime - start) / HPTMODULUS * component.rate_hz));
            for (std::int64_t i = 0; i < t->numsamples; ++i) {
                const auto at = static_cast<std::size_t>(offset + i);
                // Rounding the offset and the span separately can push a trace's tail past the
                // grid.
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
    // Outside the component's own span the result is 0; the negated test also catches a NaN time.
    if (!(x >= 0) || x > static_cast<double>(n - 1)) return 0;
    const auto i = static_cast<std::size_t>(x);
    // Exactly on the last sample there is no right-hand neighbour to interpolate with.
    if (i + 1 >= n) return component.samples[n - 1];
    const double f = x - static_cast<double>(i);
    // At x = 2.25, a quarter of the step from sample 2 to sample 3 is added to sample 2.
    return component.samples[i] + f * (component.samples[i + 1] - component.samples[i]);
}

}  // namespace platform::signals
