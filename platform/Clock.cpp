#include "platform/Clock.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <system_error>
#include <thread>

namespace platform {

namespace {

LocalTime FromTm(const std::tm& tm) {
    // A tm counts years from 1900 and months from 0: tm_year 124 with tm_mon 0 is January 2024.
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

constexpr double kLargestUtcOffset_h = 14;
// A real wait shorter than this spins on the clock: a sleep would end later
// than it and cost the processor more (a simulated board's conversion of
// some microseconds, as a driver polling a real one spins through it).
constexpr auto kLongestSpin = std::chrono::microseconds(100);

void WaitRealUntil(std::chrono::steady_clock::time_point due) {
    const auto now = std::chrono::steady_clock::now();
    if (due <= now) return;
    if (due - now > kLongestSpin) {
        std::this_thread::sleep_until(due);
        return;
    }
    while (std::chrono::steady_clock::now() < due) {
    }
}

}  // namespace

std::optional<double> ParseUtcOffset(std::string_view text) {
    double hours = 0;
    const char* end = text.data() + text.size();
    const char* start = text.data();
    // from_chars takes a minus sign but no plus, so a leading plus is skipped by hand.
    if (start != end && *start == '+') ++start;
    const auto [stop, error] = std::from_chars(start, end, hours);
    // The whole text must be used up, so "5.5" passes and "5h" doesn't. from_chars also reads
    // "inf" and "nan", and a NaN would slip through the range comparison, hence the isfinite test.
    if (start == end || error != std::errc() || stop != end || !std::isfinite(hours) ||
        std::abs(hours) > kLargestUtcOffset_h) {
        return std::nullopt;
    }
    return hours;
}

Clock Clock::Real() {
    Clock clock;
    clock.realStart_ = std::chrono::steady_clock::now();
    return clock;
}

Clock Clock::Virtual(LocalTime start) {
    Clock clock;
    clock.virtual_ = true;
    std::tm tm{};
    tm.tm_year = start.year - 1900;
    tm.tm_mon = start.month - 1;
    tm.tm_mday = start.day;
    tm.tm_hour = start.hour;
    tm.tm_min = start.minute;
    tm.tm_sec = start.second;
    // The virtual clock keeps local time as if it were UTC: no zone, no summer time.
    clock.virtualStart_ = std::chrono::system_clock::from_time_t(timegm(&tm));
    return clock;
}

Clock Clock::At(std::int64_t stationNs) {
    Clock clock;
    clock.virtual_ = true;
    clock.virtualStart_ = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::nanoseconds(stationNs)));
    // The start keeps whole microseconds of the system clock; the rest is elapsed.
    clock.virtualElapsed_ =
        std::chrono::nanoseconds(stationNs) - std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                  clock.virtualStart_.time_since_epoch());
    return clock;
}

Clock Clock::Following(const Clock& clock) {
    const std::int64_t elapsed_ns = clock.ElapsedNanoseconds();
    Clock following = At(clock.StationNanoseconds() - elapsed_ns);
    following.virtualElapsed_ += std::chrono::nanoseconds(elapsed_ns);
    return following;
}

std::optional<Clock> Clock::FromSetting(const std::string& setting) {
    if (setting.empty() || setting == "real") return Real();
    LocalTime t;
    char tail = 0;
    // The final %c catches trailing text: "2024-01-02T03:04:05" converts 6 items, the same with a
    // "Z" after it converts 7, and a missing field gives fewer than 6.
    if (std::sscanf(setting.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &t.year, &t.month, &t.day,
                    &t.hour, &t.minute, &t.second, &tail) != 6) {
        return std::nullopt;
    }
    // %2d accepts a sign, so an hour written "-1" arrives as a negative number and has to be
    // refused here.
    if (t.year < 1980 || t.year > 2099 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 ||
        t.hour > 23 || t.minute > 59 || t.second > 59 || t.hour < 0 || t.minute < 0 ||
        t.second < 0) {
        return std::nullopt;
    }
    return Virtual(t);
}

LocalTime Clock::Now() const {
    std::tm tm{};
    if (virtual_) {
        auto now = virtualStart_ +
                   std::chrono::duration_cast<std::chrono::system_clock::duration>(virtualElapsed_);
        std::time_t seconds = std::chrono::system_clock::to_time_t(now);
        // The start was built with timegm, so it must be read back with gmtime_r; localtime_r
        // would shift it by the host's zone.
        gmtime_r(&seconds, &tm);
    } else {
        std::time_t seconds = std::time(nullptr);
        localtime_r(&seconds, &tm);
    }
    return FromTm(tm);
}

std::int64_t Clock::RealStationNanoseconds() const {
    using std::chrono::duration_cast;
    using std::chrono::nanoseconds;
    const std::int64_t now_ns =
        duration_cast<nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
    const std::int64_t second = now_ns / kNanosecondsPerSecond;
    // The zone is looked up once per second of host time, and calls within that second reuse the
    // offset. The initial INT64_MIN matches no real second, so the first call does the lookup.
    if (second != offsetSecond_) {
        const auto seconds = static_cast<std::time_t>(second);
        std::tm tm{};
        localtime_r(&seconds, &tm);
        // Seconds east of UTC, summer time included: one hour ahead gives 3600.
        offset_s_ = tm.tm_gmtoff;
        offsetSecond_ = second;
    }
    return now_ns + offset_s_ * kNanosecondsPerSecond;
}

std::string Clock::DateText() const {
    LocalTime t = Now();
    char text[32];
    std::snprintf(text, sizeof text, "%02d-%02d-%04d", t.month, t.day, t.year);
    return text;
}

std::string Clock::TimeText() const {
    LocalTime t = Now();
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hour, t.minute, t.second);
    return text;
}

double Clock::ElapsedSeconds() const {
    if (virtual_) return std::chrono::duration<double>(virtualElapsed_).count();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - realStart_).count();
}

std::int64_t Clock::ElapsedNanoseconds() const {
    if (virtual_) return virtualElapsed_.count();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                                realStart_)
        .count();
}

void Clock::WaitUntilNanoseconds(std::int64_t elapsed_ns) {
    if (virtual_) {
        if (elapsed_ns > virtualElapsed_.count())
            virtualElapsed_ = std::chrono::nanoseconds(elapsed_ns);
        return;
    }
    WaitRealUntil(realStart_ + std::chrono::nanoseconds(elapsed_ns));
}

void Clock::PauseSeconds(int seconds) {
    // Without this, a negative count would turn a virtual clock back.
    if (seconds <= 0) return;
    if (virtual_) {
        virtualElapsed_ += std::chrono::seconds(seconds);
    } else {
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
    }
}

void Clock::Advance(std::chrono::nanoseconds step) {
    if (virtual_) virtualElapsed_ += step;
}

void Clock::SetStationTimeOn(std::int64_t by_ns) {
    if (virtual_) {
        virtualStart_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::nanoseconds(by_ns));
    }
}

void Clock::WaitUntil(double elapsed) {
    double now = ElapsedSeconds();
    if (elapsed <= now) return;
    auto step = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(elapsed - now));
    if (virtual_) {
        virtualElapsed_ += step;
    } else {
        WaitRealUntil(std::chrono::steady_clock::now() + step);
    }
}

}  // namespace platform
