#include "platform/ClockState.h"

#include <sys/timex.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>

namespace platform {

namespace {

constexpr std::string_view kSynced = "synced";
constexpr std::string_view kUnsynced = "unsynced";
constexpr std::string_view kFile = "file:";
// A file of the setting holds one short line.
constexpr std::size_t kMostFileBytes = 256;

std::string_view Trimmed(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

std::optional<ClockState> ParseClockState(std::string_view text) {
    text = Trimmed(text);
    if (text == kUnsynced) return ClockState{false, 0};
    if (text == kSynced) return ClockState{true, 0};
    if (!text.starts_with(kSynced) || text.size() <= kSynced.size() + 1 ||
        text[kSynced.size()] != ':') {
        return std::nullopt;
    }
    const std::string_view number = text.substr(kSynced.size() + 1);
    std::int64_t error_us = 0;
    const auto [end, failure] =
        std::from_chars(number.data(), number.data() + number.size(), error_us);
    if (failure != std::errc() || end != number.data() + number.size() || error_us < 0) {
        return std::nullopt;
    }
    return ClockState{true, error_us};
}

std::string ClockStateText(const ClockState& state) {
    if (!state.synchronised) return std::string(kUnsynced);
    return std::string(kSynced) + ":" + std::to_string(state.estimatedError_us);
}

ClockState ClockStateFromKernel(int condition, int status, long estimatedError_us) {
    ClockState state;
    state.synchronised = condition != -1 && condition != TIME_ERROR && (status & STA_UNSYNC) == 0;
    state.estimatedError_us = estimatedError_us < 0 ? 0 : estimatedError_us;
    return state;
}

std::optional<ClockStateSetting> ParseClockStateSetting(std::string_view text) {
    ClockStateSetting setting;
    if (text.empty()) return setting;
    if (text == "kernel") {
        setting.source = ClockStateSetting::Source::kKernel;
        return setting;
    }
    if (text.starts_with(kFile)) {
        if (text.size() == kFile.size()) return std::nullopt;
        setting.source = ClockStateSetting::Source::kFile;
        setting.file = std::string(text.substr(kFile.size()));
        return setting;
    }
    const std::optional<ClockState> fixed = ParseClockState(text);
    if (!fixed) return std::nullopt;
    setting.source = ClockStateSetting::Source::kFixed;
    setting.fixed = *fixed;
    return setting;
}

ClockReading ReadClockState(const ClockStateSetting& setting, bool virtualClock) {
    ClockReading reading;
    switch (setting.source) {
        case ClockStateSetting::Source::kAutomatic:
            if (virtualClock) {
                reading.state = {true, 0};
                return reading;
            }
            [[fallthrough]];
        case ClockStateSetting::Source::kKernel: {
            // No mode bits: the kernel is asked, nothing is set.
            timex kernel{};
            const int condition = ::adjtimex(&kernel);
            if (condition == -1) {
                reading.failure = std::string("adjtimex: ") + std::strerror(errno);
                return reading;
            }
            reading.state = ClockStateFromKernel(condition, kernel.status, kernel.esterror);
            return reading;
        }
        case ClockStateSetting::Source::kFixed:
            reading.state = setting.fixed;
            return reading;
        case ClockStateSetting::Source::kFile: {
            // Read no further than a line could be (a FIFO or a device may never end).
            std::ifstream in(setting.file, std::ios::binary);
            char bytes[kMostFileBytes + 1];
            if (in) in.read(bytes, sizeof bytes);
            if (!in && !in.eof()) {
                reading.failure = setting.file + " cannot be read";
                return reading;
            }
            const auto length = static_cast<std::size_t>(in.gcount());
            const std::optional<ClockState> state =
                length <= kMostFileBytes ? ParseClockState({bytes, length}) : std::nullopt;
            if (!state) {
                reading.failure =
                    setting.file + " holds neither synced[:MICROSECONDS] nor unsynced";
                return reading;
            }
            reading.state = *state;
            return reading;
        }
    }
    return reading;
}

}  // namespace platform
