// Fuzz target: the feeds' settings an operator writes as text. The first
// byte chooses the reader, the rest is the value: TALO_ALLOW's list, an
// address, TALO_ARCHIVE_MIN_FREE, TALO_ARCHIVE_KEEP_DAYS, TALO_FDSN_LIMIT, a
// web hook's address (TALO_WEBHOOKS), the on-event command's words
// (TALO_ON_EVENT) or an alert's time limit.
// Properties: a list read is its items, and its text reads back as the same
// list; each range holds its own address and reads back from its text; an
// address reads back from its text; a floor read is a size above 0 or a
// share above 0 and below 100, never both; days lie from 1 to 36600; a
// dataselect limit is whole MiB from 1 to 4096, of digits only; a web hook's
// address has a host and a port above 0, a request target from "/", and a
// shown address with no user info, query or blank; a refused one says why; the command's words hold
// no character the text lacks, and a line of plain words splits back into them; a time limit lies
// above 0 and up to 3600 s.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "platform/AddressList.h"
#include "talo/startup/FeedEnvironment.h"

namespace {

void CheckList(std::string_view text) {
    std::string bad;
    const std::optional<platform::AddressList> list = platform::ParseAddressList(text, bad);
    if (!list) return;
    for (const platform::AddressRange& range : list->ranges) {
        if (!platform::InRange(range, range.address)) {
            talo_fuzz::PropertyFailed("a range does not hold its own address");
        }
        if (platform::ParseAddressRange(platform::RangeText(range)) != range) {
            talo_fuzz::PropertyFailed("a range does not read back from its text");
        }
    }
    std::string again;
    const std::optional<platform::AddressList> read =
        platform::ParseAddressList(platform::AddressListText(*list), again);
    if (!read || read->local != list->local || read->ranges != list->ranges) {
        talo_fuzz::PropertyFailed("a list does not read back from its text");
    }
}

void CheckAddress(std::string_view text) {
    const std::optional<platform::IpAddress> address = platform::ParseIpAddress(text);
    if (address && platform::ParseIpAddress(platform::AddressText(*address)) != address) {
        talo_fuzz::PropertyFailed("an address does not read back from its text");
    }
}

void CheckFloor(std::string_view text) {
    talo::ArchiveRetention retention;
    if (!talo::startup::ParseFreeSpaceFloor(text, retention)) return;
    const bool size = retention.minFree_bytes > 0;
    const bool share = retention.minFree_percent > 0 && retention.minFree_percent < 100;
    if (size == share || (!share && retention.minFree_percent != 0) ||
        retention.minFreeText != text) {
        talo_fuzz::PropertyFailed("a free-space floor is not one size or one share");
    }
}

void CheckDays(std::string_view text) {
    const std::optional<int> days = talo::startup::ParseKeepDays(text);
    if (days && (*days < 1 || *days > talo::startup::kMostKeepDays)) {
        talo_fuzz::PropertyFailed("the days kept lie outside 1 to 36600");
    }
}

void CheckFdsnLimit(std::string_view text) {
    const std::optional<std::uint64_t> bytes = talo::startup::ParseFdsnLimit(text);
    if (!bytes) return;
    if (*bytes % (1U << 20) != 0 || *bytes < (1U << 20) ||
        *bytes > (talo::startup::kMostFdsnMebibytes << 20) ||
        text.find_first_not_of("0123456789") != std::string_view::npos) {
        talo_fuzz::PropertyFailed("a dataselect limit is not whole MiB from 1 to 4096");
    }
}

void CheckWebhookUrl(std::string_view text) {
    std::string why;
    const std::optional<talo::WebhookUrl> url = talo::startup::ParseWebhookUrl(text, why);
    if (!url) {
        if (why.empty()) talo_fuzz::PropertyFailed("an address is refused without a reason");
        return;
    }
    // The shown address's host part holds no user info; a path may hold an '@'.
    const std::string_view scheme = url->tls ? "https://" : "http://";
    const std::string_view shown = url->shown;
    const std::string_view authority =
        shown.starts_with(scheme)
            ? shown.substr(scheme.size(), shown.find('/', scheme.size()) - scheme.size())
            : std::string_view();
    if (url->host.empty() || url->port == 0 || !url->target.starts_with('/') || authority.empty() ||
        authority.find('@') != std::string_view::npos ||
        shown.find('?') != std::string_view::npos || shown.find(' ') != std::string_view::npos) {
        talo_fuzz::PropertyFailed(
            "a web hook's address has no host, port or target, or shows "
            "its user info or query");
    }
}

void CheckCommandWords(std::string_view text) {
    const std::optional<std::vector<std::string>> words = talo::startup::SplitCommandWords(text);
    if (!words) return;
    std::string joined;
    bool plain = true;
    for (const std::string& word : *words) {
        for (const char c : word) {
            if (text.find(c) == std::string_view::npos) {
                talo_fuzz::PropertyFailed("a command's word holds a character its line lacks");
            }
            plain = plain && c != '\\' && c != '\'' && c != '"' && c != ' ' && c != '\t' &&
                    c != '\n' && c != '\r';
        }
        plain = plain && !word.empty();
        joined += (joined.empty() ? "" : " ") + word;
    }
    if (plain && talo::startup::SplitCommandWords(joined) != words) {
        talo_fuzz::PropertyFailed("plain words joined by blanks do not split back into them");
    }
}

void CheckAlertTimeout(std::string_view text) {
    const std::optional<double> seconds = talo::startup::ParseAlertTimeout(text);
    if (seconds && !(*seconds > 0 && *seconds <= talo::startup::kLongestAlertTimeout_s)) {
        talo_fuzz::PropertyFailed("an alert's time limit lies outside (0, 3600]");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view value = talo_fuzz::AsText(data + 1, size - 1);
    switch (data[0] % 8) {
        case 0:
            CheckList(value);
            break;
        case 1:
            CheckAddress(value);
            break;
        case 2:
            CheckFloor(value);
            break;
        case 3:
            CheckDays(value);
            break;
        case 4:
            CheckFdsnLimit(value);
            break;
        case 5:
            CheckWebhookUrl(value);
            break;
        case 6:
            CheckCommandWords(value);
            break;
        default:
            CheckAlertTimeout(value);
            break;
    }
    return 0;
}
