#include "talo/startup/FeedEnvironment.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/Clock.h"

namespace talo::startup {

namespace {

constexpr std::uint64_t kMostFdsnMebibytes = 4096;

std::string Environment(const char* name, std::string fallback = {}) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : fallback;
}

// A network service's endpoint setting ([HOST:]PORT); none when unset. A
// value of another form is refused with `use`, the forms it takes.
std::optional<platform::Endpoint> EndpointSetting(const char* name, const char* use) {
    const std::string text = Environment(name);
    if (text.empty()) return std::nullopt;
    std::optional<platform::Endpoint> endpoint = platform::ParseEndpoint(text);
    if (!endpoint) {
        throw std::invalid_argument(std::string(name) + " is \"" + text + "\"; " + use);
    }
    return endpoint;
}

// TALO_ARCHIVE, TALO_STREAM_ID and TALO_UTC_OFFSET; the archive's folder is
// made and must take files.
void ReadArchiveSettings(FeedSettings& settings, const std::string& rate) {
    const std::string streamId = Environment("TALO_STREAM_ID");
    if (!streamId.empty()) {
        settings.streamId = miniseed::ParseStreamId(streamId);
        if (!settings.streamId) {
            throw std::invalid_argument(
                "TALO_STREAM_ID is \"" + streamId +
                "\"; use NET.STA.LOC: a network of 1 or 2 letters or digits, a station of 1 "
                "to 5, a location of none to 2, as in XX.TALO. or XX.KEZ.00.");
        }
    }
    const std::string offset = Environment("TALO_UTC_OFFSET");
    if (!offset.empty()) {
        const std::optional<double> hours = platform::ParseUtcOffset(offset);
        if (!hours) {
            throw std::invalid_argument("TALO_UTC_OFFSET is \"" + offset +
                                        "\"; use the hours the station's clock is ahead of UTC, "
                                        "from -14 to 14, as in 2, -5 or 5.5.");
        }
        settings.utcOffset_h = *hours;
    }
    settings.archive = Environment("TALO_ARCHIVE");
    if (settings.archive.empty()) return;
    if (rate == "max" || rate == "MAX") {
        throw std::invalid_argument(
            "TALO_RATE is \"max\" with TALO_ARCHIVE: unpaced samples have no steady rate to "
            "archive; give TALO_RATE a number of conversions per second, or leave TALO_ARCHIVE "
            "unset.");
    }
    std::error_code error;
    const std::filesystem::path folder(settings.archive);
    std::filesystem::create_directories(folder, error);
    if (error || ::access(folder.c_str(), W_OK | X_OK) != 0) {
        const std::string why = error ? error.message() : std::strerror(errno);
        throw std::invalid_argument("TALO_ARCHIVE is \"" + settings.archive +
                                    "\": the folder cannot be made or written (" + why +
                                    "); name a folder the station may write in.");
    }
}

}  // namespace

FeedSettings FeedSettingsFromEnvironment() {
    FeedSettings settings;
    const std::string rate = Environment("TALO_RATE", "100");
    ReadArchiveSettings(settings, rate);
    settings.http = EndpointSetting("TALO_HTTP",
                                    "use [HOST:]PORT, a port from 1 to 65535 (0: any free one), "
                                    "as in 8080 (this machine only) or 0.0.0.0:8080 (every "
                                    "network).");
    settings.seedlink = EndpointSetting("TALO_SEEDLINK",
                                        "use a port (18000: this machine only) or HOST:PORT "
                                        "(0.0.0.0:18000: every network).");
    settings.metadataFile = Environment("TALO_METADATA");
    const std::string limit = Environment("TALO_FDSN_LIMIT");
    if (!limit.empty()) {
        std::uint64_t mebibytes = 0;
        const auto [end, error] =
            std::from_chars(limit.data(), limit.data() + limit.size(), mebibytes);
        if (error != std::errc() || end != limit.data() + limit.size() || mebibytes < 1 ||
            mebibytes > kMostFdsnMebibytes) {
            throw std::invalid_argument(
                "TALO_FDSN_LIMIT is \"" + limit +
                "\"; use the most MiB of miniSEED one FDSN dataselect answer holds, a whole "
                "number from 1 to 4096, as in 256.");
        }
        settings.fdsnMostBytes = mebibytes << 20;
    }
    if (settings.seedlink && (rate == "max" || rate == "MAX")) {
        throw std::invalid_argument(
            "TALO_RATE is \"max\" with TALO_SEEDLINK: unpaced samples have no steady rate to "
            "serve; give TALO_RATE a number of conversions per second, or leave TALO_SEEDLINK "
            "unset.");
    }
    return settings;
}

}  // namespace talo::startup
