// Fuzz target: the feeds' settings an operator writes as text. The first
// byte chooses the reader, the rest is the value: TALO_ALLOW's list, an
// address, TALO_ARCHIVE_MIN_FREE, TALO_ARCHIVE_KEEP_DAYS or TALO_FDSN_LIMIT.
// Properties: a list read is its items, and its text reads back as the same
// list; each range holds its own address and reads back from its text; an
// address reads back from its text; a floor read is a size above 0 or a
// share above 0 and below 100, never both; days lie from 1 to 36600; a
// dataselect limit is whole MiB from 1 to 4096, of digits only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view value = talo_fuzz::AsText(data + 1, size - 1);
    switch (data[0] % 5) {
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
        default:
            CheckFdsnLimit(value);
            break;
    }
    return 0;
}
