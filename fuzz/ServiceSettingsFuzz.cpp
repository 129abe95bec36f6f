// Fuzz target: what the station reads when it runs as a service, each from
// the environment systemd or the unit gives it: JOURNAL_STREAM (the device
// and inode of the journal's stream), TALO_SERVICE and TALO_TEST_STALL.
//
// The input is three lines, one for each. A stream names the file of device
// 2049 and inode 123456 only as "2049:123456" (leading zeros aside); a value
// refused is an
// ordinary outcome (std::invalid_argument); only a crash, a sanitizer report
// or a broken promise is a finding.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/Machine.h"
#include "platform/Notices.h"
#include "talo/startup/FeedEnvironment.h"

namespace {

// The text without the leading zeros of its numbers ("02049:0123456" reads
// "2049:123456").
std::string WithoutLeadingZeros(std::string_view text) {
    std::string plain;
    bool inNumber = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool digit = c >= '0' && c <= '9';
        const bool nextDigit = i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9';
        if (digit && c == '0' && !inNumber && nextDigit) continue;
        plain += c;
        inNumber = digit;
    }
    return plain;
}

std::string_view NextLine(std::string_view& text) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string stream(NextLine(text));
    const std::string service(NextLine(text));
    const std::string stall(NextLine(text));
    // Environment values end at their first NUL.
    if (stream.find('\0') != std::string::npos || service.find('\0') != std::string::npos ||
        stall.find('\0') != std::string::npos) {
        return 0;
    }

    if (platform::IsJournalStream(stream.c_str(), 2049, 123456) !=
        (WithoutLeadingZeros(stream) == "2049:123456")) {
        std::abort();
    }
    const std::string line =
        platform::StandardErrorLine(stream, platform::Priority::kWarning, true, false);
    if (line != "<4>" + stream + "\n") std::abort();

    ::setenv("TALO_SERVICE", service.c_str(), 1);
    try {
        const platform::MachineSettings settings = platform::MachineSettings::FromEnvironment();
        if (settings.service != (service == "yes")) std::abort();
        if (settings.service && settings.display != platform::DisplayKind::kHeadless) std::abort();
    } catch (const std::invalid_argument&) {
        if (service.empty() || service == "yes" || service == "no") std::abort();
    }
    ::unsetenv("TALO_SERVICE");

    ::setenv("TALO_TEST_STALL", stall.c_str(), 1);
    try {
        const talo::FeedSettings feeds = talo::startup::FeedSettingsFromEnvironment();
        if (!stall.empty() &&
            !(feeds.stallAfter_s && *feeds.stallAfter_s >= 0 && *feeds.stallAfter_s <= 86400)) {
            std::abort();
        }
    } catch (const std::invalid_argument&) {
        if (stall.empty()) std::abort();
    }
    ::unsetenv("TALO_TEST_STALL");
    return 0;
}
