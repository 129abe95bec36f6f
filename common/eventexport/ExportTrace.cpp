/*
 * Turns a decoded event image into a Trace, with the calendar arithmetic this takes. MakeTrace
 * first refuses a header whose date or times are impossible, because the arithmetic after it
 * relies on them; it then copies the points, places start and end in UTC seconds, and settles the
 * rate before the channel code that depends on it. Values in TraceOptions win over those worked
 * out from the header. DaysFromCivil and CivilFromSeconds undo each other on whole days, both
 * counting years from March.
 */
#include "common/eventexport/ExportTrace.h"

#include <cctype>

#include "common/eventexport/EventFiles.h"

namespace eventexport {

namespace {

constexpr long kSecondsPerDay = 86400;

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month indexes the table, so it must be 1 to 12; MakeTrace tests the month before the day for
// this reason.
int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool IsTimeOfDay(int hour, int minute, int second) {
    return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60;
}

}  // namespace

std::int64_t DaysFromCivil(int year, int month, int day) {
    // The days of whole 400-year eras and of the year within one, the year
    // taken from March so that the leap day comes last.
    const std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
    // Integer division rounds toward zero, so 399 is taken off first to round negative years down:
    // year -1 falls in era -1 as its year 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yearOfEra = y - era * 400;
    // The 153 / 5 pattern gives the days before each month counted from March: 0 for March, 31 for
    // April, 61 for May.
    const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01, so that
    // 1970-01-01 gives 0.
    return era * 146097 + dayOfEra - 719468;
}

CivilTime CivilFromSeconds(std::int64_t seconds) {
    std::int64_t days = seconds / kSecondsPerDay;
    std::int64_t rest = seconds % kSecondsPerDay;
    // Moves a time before 1970 into the day it belongs to: second -1 becomes day -1 with 86399
    // left, 23:59:59 on 1969-12-31.
    if (rest < 0) {
        rest += kSecondsPerDay;
        --days;
    }
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t dayOfEra = z - era * 146097;
    // Takes the leap days out before dividing by 365. The last term keeps the era's final day,
    // 146096, in year 399; without it the division would give 400.
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfMarchYear =
        dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // The month counted from March, 0 to 11: day 306 gives 10, which is January, and its day of
    // the month comes out as 1.
    const std::int64_t mp = (5 * dayOfMarchYear + 2) / 153;
    CivilTime time{};
    time.day = static_cast<int>(dayOfMarchYear - (153 * mp + 2) / 5 + 1);
    time.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    time.year = static_cast<int>(yearOfEra + era * 400 + (time.month <= 2 ? 1 : 0));
    time.dayOfYear = static_cast<int>(days - DaysFromCivil(time.year, 1, 1) + 1);
    time.hour = static_cast<int>(rest / 3600);
    time.minute = static_cast<int>(rest / 60 % 60);
    time.second = static_cast<int>(rest % 60);
    return time;
}

char ComponentCode(int orientationCode) {
    // The range is tested first because std::isalnum is undefined for most negative values; the
    // upper bound keeps the code within ASCII.
    if (orientationCode <= 0 || orientationCode >= 0x80) return 'X';
    const auto byte = static_cast<unsigned char>(orientationCode);
    if (!std::isalnum(byte)) return 'X';
    return static_cast<char>(std::toupper(byte));
}

Trace MakeTrace(const std::string& file, const eventformat::EventImage& image,
                const TraceOptions& options) {
    const eventformat::EventHeader& h = image.header;
    if (h.Month < 1 || h.Month > 12 || h.Day < 1 || h.Day > DaysInMonth(h.Year, h.Month)) {
        throw common::FileError(file,
                                "the header's date (words 1 to 3) is " + DateText(h) + ", no date");
    }
    if (!IsTimeOfDay(h.StartHour, h.StartMinute, h.StartSecond)) {
        throw common::FileError(file, "the header's start time (words 4 to 6) is " +
                                          StartTimeText(h) + ", no time of day");
    }
    if (!IsTimeOfDay(h.EndHour, h.EndMinute, h.EndSecond)) {
        throw common::FileError(file, "the header's end time (words 8 to 10) is " + EndTimeText(h) +
                                          ", no time of day");
    }
    Trace trace;
    const std::span<const std::int16_t> points = image.Points();
    trace.samples.assign(points.begin(), points.end());

    // The date is taken as the start's; an end earlier in the day is on the day after.
    const long start = h.StartHour * 3600L + h.StartMinute * 60L + h.StartSecond;
    const long seconds = RecordingSeconds(h);
    // The header holds the station's clock, so its lead over UTC is taken off: 14:37:00 with an
    // offset of 7200 is 12:37:00 UTC.
    trace.startSeconds =
        DaysFromCivil(h.Year, h.Month, h.Day) * kSecondsPerDay + start - options.utcOffsetSeconds;
    trace.endSeconds = trace.startSeconds + seconds;
    // With a given rate, start and end may be the same second, and headerSeconds stays 0.
    if (options.rate) {
        trace.rate = *options.rate;
    } else {
        if (seconds == 0) {
            throw common::FileError(
                file, "the header's start and end are the same second (" + StartTimeText(h) +
                          "): the sample rate cannot be estimated; give --rate");
        }
        // 6000 points over 60 seconds give 100 Hz. The header's times are whole seconds, so the
        // result is marked as an estimate.
        trace.rate = static_cast<double>(trace.samples.size()) / static_cast<double>(seconds);
        trace.rateEstimated = true;
        trace.headerSeconds = seconds;
    }
    trace.latitude = h.Latitude();
    trace.longitude = h.Longitude();
    trace.network = options.network;
    trace.station = options.station ? *options.station : StationCode(h.StationName);
    trace.location = options.location;
    if (options.channel) {
        trace.channel = *options.channel;
    } else {
        // At 100 Hz with orientation code 90 this gives "EHZ".
        trace.channel = {BandCode(trace.rate), 'H', ComponentCode(h.OrientationCode)};
    }
    // Read from the finished code, so that a channel given by the caller also decides the
    // component, whatever the header's orientation.
    trace.component = trace.channel.back();
    return trace;
}

}  // namespace eventexport
