/*
 * Turns miniSEED bytes into the words of an event file in one pass, with ImportMiniSeed driving
 * the helpers above it. ReadRecords yields the traces, and ChooseChannel narrows them to one
 * channel at one rate or throws. The samples are then laid on an evenly spaced grid, scaled to the
 * converter's range and written after the header words. The header comes last, since it needs the
 * point count, the extremes and the times worked out before it. HeldPoints sets the length limit
 * both for choosing a rate and for cutting the recording, so the two agree.
 */
#include "tools/talofile/MiniSeedImport.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "common/miniseed/MiniSeedRecords.h"

namespace talofile {

namespace {

constexpr long double kPeak = 0.9L;  // the largest swing, of the range's smaller side
constexpr std::int64_t kSecondsPerDay = 86400;
// Record times beyond these years are taken for a damaged record.
constexpr int kEarliestYear = 1900;
constexpr int kLatestYear = 2199;

// A number as %g writes it ("nan" whatever its sign bit).
std::string NumberText(double value, const char* format = "%g") {
    if (std::isnan(value)) return "nan";
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Whether a trace holds numbers to import, at whatever rate.
bool HoldsNumbers(const MSTrace& trace) {
    return trace.numsamples > 0 && trace.datasamples &&
           (trace.sampletype == 'i' || trace.sampletype == 'f' || trace.sampletype == 'd');
}

std::string List(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

// Z, N or E from a channel code's last letter (1 is N and 2 is E, as the
// horizontal components of many stations are named); the letter itself for
// any other, a blank when there is none.
std::int16_t OrientationOf(const char* channel) {
    const std::size_t length = std::strlen(channel);
    if (length == 0) return ' ';
    const char last = channel[length - 1];
    if (last == '1') return 'N';
    if (last == '2') return 'E';
    // Read as unsigned, a byte above 127 fails the range test instead of comparing as a negative
    // number.
    const auto code = static_cast<unsigned char>(last);
    return code > 32 && code < 127 ? static_cast<std::int16_t>(code) : std::int16_t{' '};
}

// Degrees as the header keeps them: whole degrees and thousandths, both with
// the sign of the value.
void SplitDegrees(double value, std::int16_t& degrees, std::int16_t& thousandths) {
    // Rounding to thousandths comes before the split so that a carry reaches the degrees: 12.9996
    // gives 13000, so 13 and 0. Division and remainder both truncate toward zero: -33.4567 gives
    // -33457, so -33 and -457. For -0.5 the degrees are 0 and only the thousandths, -500, carry
    // the sign.
    const long long total = std::llround(value * 1000.0);
    degrees = static_cast<std::int16_t>(total / 1000);
    thousandths = static_cast<std::int16_t>(total % 1000);
}

// The segments picked for import. The pointers are borrowed from the trace group, which must
// outlive them. As ChooseChannel returns it, `traces` has at least one entry and all share one
// name and one rate.
struct Chosen {
    std::vector<const MSTrace*> traces;
    std::string name;
    std::vector<std::string> notes;
};

// Works in two stages: names first, so that an error can list what the file holds, then the
// segments of the one name left. A null group is treated as one without traces.
Chosen ChooseChannel(const MSTraceGroup* group, const ImportOptions& options) {
    std::vector<const MSTrace*> traces;
    std::vector<std::string> names;
    for (const MSTrace* t = group ? group->traces : nullptr; t; t = t->next) {
        if (!HoldsNumbers(*t)) continue;
        traces.push_back(t);
        const std::string name = miniseed::NameOf(*t);
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    if (traces.empty()) throw ImportError("holds no samples: there is nothing to import");
    std::vector<std::string> matching;
    for (const std::string& name : names) {
        // The channel code is what follows the last dot. Without a dot, rfind gives npos, and npos
        // + 1 wraps to 0, so the whole name is compared.
        const std::string channel = name.substr(name.rfind('.') + 1);
        if ((options.stream && name != *options.stream) ||
            (options.channel && channel != *options.channel)) {
            continue;
        }
        matching.push_back(name);
    }
    // With neither option set every name matches, so this is reached only when at least one is
    // set, and the message can dereference `channel` whenever `stream` is empty.
    if (matching.empty()) {
        throw ImportError("holds no channel " +
                          (options.stream ? *options.stream : *options.channel) + "; it holds " +
                          List(names));
    }
    // A channel code alone may still be ambiguous: BHZ at two stations leaves two names.
    if (matching.size() > 1) {
        throw ImportError("holds " + std::to_string(matching.size()) + " channels (" +
                          List(matching) +
                          "): choose one with --channel CODE or --stream NET.STA.LOC.CHA");
    }
    Chosen chosen;
    chosen.name = matching.front();
    for (const MSTrace* t : traces) {
        if (miniseed::NameOf(*t) == chosen.name) chosen.traces.push_back(t);
    }
    // One rate, the first that an event file holds: the segments at another are left out.
    const auto held = std::find_if(chosen.traces.begin(), chosen.traces.end(),
                                   [](const MSTrace* t) { return HeldPoints(t->samprate) > 0; });
    if (held == chosen.traces.end()) {
        throw ImportError(
            chosen.name + " has the sampling rate " + NumberText(chosen.traces.front()->samprate) +
            " Hz, which an event file cannot hold: it holds from 1 sample in " +
            std::to_string(kLongestRecording_s) + " s (its end time is a time of day) to " +
            NumberText(kFastestImportRate_hz, "%.0f") + " samples a second");
    }
    const double rate = (*held)->samprate;
    const auto before = chosen.traces.size();
    // The comparison is exact, so a segment whose rate differs even slightly is dropped. All that
    // remain can share one grid of points.
    std::erase_if(chosen.traces, [&](const MSTrace* t) { return t->samprate != rate; });
    if (chosen.traces.size() != before) {
        chosen.notes.push_back("segments of " + chosen.name + " at a rate other than " +
                               std::to_string(rate) + " Hz left out");
    }
    return chosen;
}

// Seconds between two record times, without overflow for any of them.
long double SecondsBetween(hptime_t later, hptime_t earlier) {
    // Each time is converted before the subtraction, because the difference of two extreme 64-bit
    // times would not fit in 64 bits.
    return (static_cast<long double>(later) - static_cast<long double>(earlier)) / HPTMODULUS;
}

}  // namespace

int HeldPoints(double rate_hz) {
    // Written as a negated condition so that a rate that is not a number, for which every
    // comparison is false, also gives 0.
    if (!(rate_hz > 0 && rate_hz <= kFastestImportRate_hz)) return 0;
    const long double rate = rate_hz;
    // At 0.1 Hz, 86399 s holds 8639.9 points, so 8639; at 1 Hz the cap of 25000 applies. At
    // 1/86400 Hz the floor is 0, which marks the rate as not held.
    auto points = static_cast<long long>(
        std::min<long double>(std::floor(kLongestRecording_s * rate), kLargestImportPoints));
    // Whole points within the longest recording, however the product rounds.
    while (points > 0 && points / rate > kLongestRecording_s) --points;
    return static_cast<int>(points);
}

// Expects min < null < max in `options` and does not check it: the scale is positive only then,
// and std::clamp needs min no greater than max. Failures it detects itself leave as ImportError,
// with no partial result.
ImportResult ImportMiniSeed(std::span<const char> bytes, const ImportOptions& options) {
    if (bytes.empty()) throw ImportError("is empty: it holds no samples");
    miniseed::TraceGroup group;
    try {
        // `group` stays in scope to the end of the function because `chosen` points into it.
        group = miniseed::ReadRecords(bytes);
    } catch (const miniseed::RecordError& error) {
        throw ImportError(error.what());
    }
    Chosen chosen = ChooseChannel(group.get(), options);
    ImportResult result;
    result.stream = chosen.name;
    result.notes = std::move(chosen.notes);
    const double rate = chosen.traces.front()->samprate;
    result.rate_hz = rate;

    // The earliest start and latest end are searched for over all segments, so their order in the
    // group does not matter.
    hptime_t start = chosen.traces.front()->starttime;
    hptime_t end = miniseed::EndOf(*chosen.traces.front());
    for (const MSTrace* t : chosen.traces) {
        start = std::min(start, t->starttime);
        end = std::max(end, miniseed::EndOf(*t));
    }
    // The points from the first sample: each segment at its time, gaps not a number.
    const int most = HeldPoints(rate);
    // The added 1 counts the samples at both ends: from 0 s to 10 s at 1 Hz there are 11.
    const long double span = SecondsBetween(end, start) * rate + 1;
    // A long span is compared with `most` before any conversion to int, which it might not fit.
    // The lower bound keeps at least one point.
    const int points = span >= most ? most : std::max(1, static_cast<int>(std::llround(span)));
    // The half point of tolerance avoids a note for mere rounding: a span of 25000.3 loses no
    // sample. The first note is for the cap on points, the second for slow rates where the length
    // of a day is the limit.
    if (span > most + 0.5L && most == kLargestImportPoints) {
        result.notes.push_back("the recording spans " + std::to_string(std::llround(span)) +
                               " samples; an event file holds " +
                               std::to_string(kLargestImportPoints) + ", so its first " +
                               std::to_string(kLargestImportPoints) + " are imported");
    } else if (span > most + 0.5L) {
        result.notes.push_back("the recording spans " + std::to_string(std::llround(span)) +
                               " samples, " + std::to_string(std::llround(span / rate)) +
                               " s; an event file's end time is a time of day, so it holds less "
                               "than a day of them: its first " +
                               std::to_string(most) + " are imported");
    }
    constexpr double kGap = std::numeric_limits<double>::quiet_NaN();
    // Gaps start as not a number rather than 0, since 0 is a possible sample and would pull the
    // mean.
    std::vector<double> samples(static_cast<std::size_t>(points), kGap);
    for (const MSTrace* t : chosen.traces) {
        // Each segment snaps to the nearest point: one starting 1.26 s in, at 20 Hz, gives 25.2
        // and so begins at point 25. Offsets are not negative, as `start` is the earliest. Where
        // segments overlap, the one later in the list overwrites.
        const long double offset = std::roundl(SecondsBetween(t->starttime, start) * rate);
        // Segments that begin past the cut are skipped before the offset is converted to an
        // integer.
        if (!(offset < points)) continue;
        const auto first = static_cast<std::int64_t>(offset);
        for (std::int64_t i = 0; i < t->numsamples && first + i < points; ++i) {
            samples[static_cast<std::size_t>(first + i)] = miniseed::SampleAt(*t, i);
        }
    }

    // The mean is the null; the largest swing from it 90% of the range's smaller side.
    long double sum = 0;
    std::int64_t count = 0;
    for (const double value : samples) {
        // Passes over gaps and also any infinite or not-a-number sample in the data itself, which
        // would spoil the sum.
        if (!std::isfinite(value)) continue;
        sum += value;
        ++count;
    }
    const long double mean = count > 0 ? sum / static_cast<long double>(count) : 0;
    long double largest = 0;
    for (const double value : samples) {
        if (std::isfinite(value)) largest = std::max(largest, std::fabs(value - mean));
    }
    const long double half = std::min(options.max - options.null, options.null - options.min);
    // With the default range, half is 2047 and the largest swing maps to 1842.3 counts; if that
    // swing is 500, the scale is 3.6846. A flat recording gets scale 0, which avoids a division by
    // zero and puts every point at the null.
    const long double scale = largest > 0 ? kPeak * half / largest : 0;

    std::vector<std::int16_t>& words = result.words;
    words.assign(static_cast<std::size_t>(eventformat::kFirstDataWord + points), 0);
    // The extremes start at the opposite ends of the range, so the first point replaces both.
    std::int16_t smallest = options.max;
    std::int16_t greatest = options.min;
    for (int i = 0; i < points; ++i) {
        const double value = samples[static_cast<std::size_t>(i)];
        long double counts = options.null;
        if (std::isfinite(value)) counts = options.null + std::roundl((value - mean) * scale);
        // Clamped while still a long double, because converting an out-of-range value to int16_t
        // is undefined.
        const auto point =
            static_cast<std::int16_t>(std::clamp<long double>(counts, options.min, options.max));
        words[static_cast<std::size_t>(eventformat::kFirstDataWord + i)] = point;
        smallest = std::min(smallest, point);
        greatest = std::max(greatest, point);
    }

    // The times: the first sample's date and whole seconds; the end at
    // start + points / rate.
    const long double startSeconds = static_cast<long double>(start) / HPTMODULUS;
    // Floor, not truncation, keeps times before 1970 on the right day: one second before it is day
    // -1, second 86399.
    const long double days = std::floor(startSeconds / static_cast<long double>(kSecondsPerDay));
    const int earliestDays = (kEarliestYear - 1970) * 366;
    const int latestDays = (kLatestYear - 1970) * 366;
    // Must precede the date conversion: 64-bit microseconds reach years that neither
    // std::chrono::year nor the header's 16-bit field can hold.
    if (!(days > earliestDays && days < latestDays)) {
        throw ImportError("has a record time outside the years " + std::to_string(kEarliestYear) +
                          " to " + std::to_string(kLatestYear) + ": a damaged record");
    }
    const std::chrono::year_month_day date{
        std::chrono::sys_days{std::chrono::days{static_cast<int>(days)}}};
    // In the records' microseconds: the points' span is rounded to them, so
    // that 112 points at 1/11 Hz end 1232 s after the start, not a hair before.
    const std::int64_t dayStart = static_cast<std::int64_t>(days) * kSecondsPerDay * HPTMODULUS;
    const std::int64_t startOfDay_us = start - dayStart;
    const std::int64_t span_us = std::llround(points / static_cast<long double>(rate) * HPTMODULUS);
    const auto startWhole = static_cast<int>(startOfDay_us / HPTMODULUS);
    // The remainder wraps a recording past midnight: a start at 86390 s (23:59:50) lasting 20 s
    // ends at 10 s (00:00:10).
    const auto endWhole = static_cast<int>((startOfDay_us + span_us) / HPTMODULUS % kSecondsPerDay);
    // As HeldPoints keeps the span to 86399 s, the two are equal only when the recording ends
    // within the second it began, never after a full day.
    if (endWhole == startWhole) {
        result.notes.push_back(
            "the recording lasts " + NumberText(points / rate, "%.4g") +
            " s: an event file's start and end are whole seconds, here the same, so it does not "
            "tell the rate; talofile export needs --rate " +
            NumberText(rate) + " for it");
    }

    eventformat::EventHeader& header = result.header;
    header.FileFormatCode = eventformat::kFileFormatNew;
    header.Year = static_cast<std::int16_t>(static_cast<int>(date.year()));
    header.Month = static_cast<std::int16_t>(static_cast<unsigned>(date.month()));
    header.Day = static_cast<std::int16_t>(static_cast<unsigned>(date.day()));
    // For example, second 52629 of the day splits into 14, 37 and 9.
    header.StartHour = static_cast<std::int16_t>(startWhole / 3600);
    header.StartMinute = static_cast<std::int16_t>(startWhole / 60 % 60);
    header.StartSecond = static_cast<std::int16_t>(startWhole % 60);
    header.EndHour = static_cast<std::int16_t>(endWhole / 3600);
    header.EndMinute = static_cast<std::int16_t>(endWhole / 60 % 60);
    header.EndSecond = static_cast<std::int16_t>(endWhole % 60);
    // One past the last point, equal to the size of `words`.
    header.RecordedEnd = static_cast<std::int16_t>(eventformat::kFirstDataWord + points);
    header.AdcValueAtZeroVolts = options.null;
    // Taken from the stored points after scaling and clamping, with gaps counted at the null.
    header.SeismometerMinimum = smallest;
    header.SeismometerMaximum = greatest;
    const MSTrace& trace = *chosen.traces.front();
    header.OrientationCode = options.orientation ? static_cast<std::int16_t>(*options.orientation)
                                                 : OrientationOf(trace.channel);
    if (options.latitude) {
        SplitDegrees(*options.latitude, header.LatitudeDegrees, header.LatitudeThousandths);
    }
    if (options.longitude) {
        SplitDegrees(*options.longitude, header.LongitudeDegrees, header.LongitudeThousandths);
    }
    header.HeaderMark = eventformat::kHeaderMark;
    header.StationName = (options.station ? *options.station : std::string(trace.station))
                             .substr(0, eventformat::kStationNameChars);
    header.AnalogToDigitalConverterType = 0;
    header.AdcValueAtZeroVoltsAgain = options.null;
    header.AdcValueAtMinVolts = options.min;
    header.AdcValueAtMaxVolts = options.max;
    header.SamplesPerDataPoint = 1;
    // No trigger made this recording: readers draw no pre-event band for it.
    header.ImportedRecording = eventformat::kImportedRecording;
    // Comes after every field is set: the words are filled from `header`, so a later change to it
    // would leave the two in disagreement.
    eventformat::WriteHeader(header, words);
    return result;
}

}  // namespace talofile
