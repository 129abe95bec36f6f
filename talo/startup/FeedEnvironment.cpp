/*
 * Builds the feed's settings from TALO_* environment variables. FeedSettingsFromEnvironment runs
 * the readers one after another; they fetch a text, pass it to a parser that reports a bad form by
 * its return value, and turn that into a std::invalid_argument naming the variable and the forms
 * it takes. The first bad setting thus ends the reading. An empty optional setting counts as unset
 * and leaves the default of its struct. The parsers keep no state between calls; the one lasting
 * effect outside the returned settings is the archive folder, which ReadArchiveSettings makes.
 */
#include "talo/startup/FeedEnvironment.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/AddressList.h"
#include "platform/Clock.h"

namespace talo::startup {

namespace {

// The highest TALO_TEST_STALL taken, itself included; the refusal text below spells the same
// number out, so the two must change together.
constexpr double kLongestStall_s = 86400;

// The fallback stands in only for an unset variable. One set to nothing gives the empty text, so
// an empty TALO_RATE does not become "100".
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
    // Stream id and clock offset are checked before the archive is looked at, so a bad one refuses
    // the start even when TALO_ARCHIVE is unset.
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
    // Leaving here lets an unpaced rate pass when nothing is archived, and keeps an empty path
    // away from the folder calls below.
    if (settings.archive.empty()) return;
    if (rate == "max" || rate == "MAX") {
        throw std::invalid_argument(
            "TALO_RATE is \"max\" with TALO_ARCHIVE: unpaced samples have no steady rate to "
            "archive; give TALO_RATE a number of conversions per second, or leave TALO_ARCHIVE "
            "unset.");
    }
    // With an error code, create_directories reports a failure instead of throwing, and a folder
    // that already exists is no error.
    std::error_code error;
    const std::filesystem::path folder(settings.archive);
    std::filesystem::create_directories(folder, error);
    // Making files in a folder takes both write and search permission. The access check runs only
    // when the folder call gave no error, so errno belongs to access exactly when `error` is
    // empty, and the choice of `why` relies on that order.
    if (error || ::access(folder.c_str(), W_OK | X_OK) != 0) {
        const std::string why = error ? error.message() : std::strerror(errno);
        throw std::invalid_argument("TALO_ARCHIVE is \"" + settings.archive +
                                    "\": the folder cannot be made or written (" + why +
                                    "); name a folder the station may write in.");
    }
}

// TALO_ARCHIVE_KEEP_DAYS and TALO_ARCHIVE_MIN_FREE; taken without
// TALO_ARCHIVE too, and then keep nothing.
ArchiveRetention ReadRetentionSettings() {
    ArchiveRetention retention;
    const std::string days = Environment("TALO_ARCHIVE_KEEP_DAYS");
    if (!days.empty()) {
        const std::optional<int> keep = ParseKeepDays(days);
        if (!keep) {
            throw std::invalid_argument(
                "TALO_ARCHIVE_KEEP_DAYS is \"" + days +
                "\"; use a whole number of days from 1 to " + std::to_string(kMostKeepDays) +
                ", as in 30 (the day files of today and the 29 days before are kept).");
        }
        retention.keepDays = *keep;
    }
    const std::string floor = Environment("TALO_ARCHIVE_MIN_FREE");
    // The parser fills `retention` itself, and only on success, so the days stored above stay as
    // they are whichever way it ends.
    if (!floor.empty() && !ParseFreeSpaceFloor(floor, retention)) {
        throw std::invalid_argument(
            "TALO_ARCHIVE_MIN_FREE is \"" + floor +
            "\"; use the free space to keep on the archive's disk: a size as in 500M or 2G (K, M, "
            "G and T are 1024 bytes and its powers), or a share of the disk above 0 and below "
            "100 per cent, as in 5%.");
    }
    return retention;
}

// TALO_ALLOW; none when unset.
std::optional<platform::AddressList> ReadAllowSetting() {
    const std::string text = Environment("TALO_ALLOW");
    if (text.empty()) return std::nullopt;
    std::string bad;
    std::optional<platform::AddressList> list = platform::ParseAddressList(text, bad);
    if (!list) {
        throw std::invalid_argument(
            "TALO_ALLOW is \"" + text + "\": " +
            (bad.empty() ? std::string("an item is empty")
                         : "\"" + bad + "\" is no address or network") +
            "; list the addresses and networks that may connect, separated by commas, as in "
            "192.168.1.0/24,10.0.0.5,::1,fd00::/8 (local: this host's own networks).");
    }
    return list;
}

// The blanks that part both the words of TALO_ON_EVENT and the addresses of TALO_WEBHOOKS; line
// ends are among them, so either value may run over several lines.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A host name of letters, digits, '-' and '.', as DNS names and IPv4
// addresses are written.
bool IsHostName(std::string_view host) {
    constexpr std::size_t kLongestHostName = 253;
    if (host.empty() || host.size() > kLongestHostName) return false;
    // The cast matters: isalnum is undefined for a negative char, which a byte above 0x7f can be.
    // Underscores, colons and brackets are refused, so an IPv6 address does not pass here.
    return std::all_of(host.begin(), host.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.';
    });
}

// TALO_ON_EVENT, TALO_WEBHOOKS and their time limits, TALO_ALERT_ON_PENDING.
AlertSettings ReadAlertSettings() {
    AlertSettings alerts;
    const std::string command = Environment("TALO_ON_EVENT");
    if (!command.empty()) {
        std::optional<std::vector<std::string>> words = SplitCommandWords(command);
        // Three cases are refused: no list at all for an open quote or a final backslash, an empty
        // list for a value of blanks only, and an empty first word, as from a leading pair of
        // quotes. The order of the tests keeps the list from being read when there is none.
        if (!words || words->empty() || words->front().empty()) {
            const char* why = !words ? "a quote is not closed or the line ends in a backslash"
                                     : "it names no program";
            throw std::invalid_argument(
                "TALO_ON_EVENT is \"" + command + "\": " + why +
                "; give the program and its arguments, run without a shell, as in "
                "/usr/local/bin/notify --quiet.");
        }
        alerts.onEvent = std::move(*words);
    }
    // Each name is paired with a pointer to the field it sets, so both limits go through the same
    // check; an empty value leaves the field's default in place.
    for (auto [name, seconds] : {std::pair{"TALO_ON_EVENT_TIMEOUT", &alerts.onEventTimeout_s},
                                 std::pair{"TALO_WEBHOOK_TIMEOUT", &alerts.webhookTimeout_s}}) {
        const std::string text = Environment(name);
        if (text.empty()) continue;
        const std::optional<double> limit = ParseAlertTimeout(text);
        if (!limit) {
            throw std::invalid_argument(std::string(name) + " is \"" + text +
                                        "\"; use seconds above 0 and up to 3600, as in 30 or "
                                        "2.5.");
        }
        *seconds = *limit;
    }
    const std::string hooks = Environment("TALO_WEBHOOKS");
    // Each turn skips blanks, takes one address up to the next blank and goes on from its end. A
    // single bad address refuses the whole list.
    for (std::size_t at = 0; at < hooks.size();) {
        while (at < hooks.size() && IsBlank(hooks[at])) ++at;
        std::size_t end = at;
        while (end < hooks.size() && !IsBlank(hooks[end])) ++end;
        // Nothing but blanks was left, so trailing blanks do not count as an empty address.
        if (end == at) break;
        const std::string url = hooks.substr(at, end - at);
        std::string why;
        std::optional<WebhookUrl> hook = ParseWebhookUrl(url, why);
        // The addresses accepted so far give the number told: after two good ones, the bad one is
        // "address 3".
        if (!hook) {
            // The address as given may hold a secret: only what is wrong is told.
            throw std::invalid_argument("TALO_WEBHOOKS: address " +
                                        std::to_string(alerts.webhooks.size() + 1) + " " + why +
                                        "; list addresses http[s]://HOST[:PORT]/PATH separated "
                                        "by blanks, as in http://192.0.2.7:8080/quake.");
        }
        alerts.webhooks.push_back(std::move(*hook));
        at = end;
    }
    const std::string pending = Environment("TALO_ALERT_ON_PENDING");
    if (!pending.empty()) {
        if (pending != "0" && pending != "1") {
            throw std::invalid_argument("TALO_ALERT_ON_PENDING is \"" + pending +
                                        "\"; use 1 (alerts also when an event is pending) or 0 "
                                        "(only when it is saved).");
        }
        alerts.onPending = pending == "1";
    }
    return alerts;
}

}  // namespace

// Takes the address apart from left to right: scheme, user info, host, port, then path and query.
// `why` is set only on refusal and is worded to follow "address N" in the caller's message.
// `shown` is put together from scheme, host, port and path, so it carries neither the user info
// nor the query.
std::optional<WebhookUrl> ParseWebhookUrl(std::string_view text, std::string& why) {
    constexpr std::string_view kHttp = "http://";
    constexpr std::string_view kHttps = "https://";
    WebhookUrl url;
    url.tls = text.starts_with(kHttps);
    if (!url.tls && !text.starts_with(kHttp)) {
        why = "does not start with http:// or https://";
        return std::nullopt;
    }
    const std::string_view scheme = url.tls ? kHttps : kHttp;
    // Only https sets a port here; http keeps the default of the struct until a port is given.
    if (url.tls) url.port = 443;
    std::string_view rest = text.substr(scheme.size());
    // Without any of these characters the search gives npos, and min makes the whole rest the
    // authority with an empty path.
    const std::size_t authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
    std::string_view authority = rest.substr(0, authorityEnd);
    std::string_view pathAndQuery = rest.substr(authorityEnd);
    // The test covers the whole address and takes 0x21 to 0x7e. A blank or a line end in the
    // target would break up the request line of HTTP. As a # also ends the authority, looking for
    // it in `pathAndQuery` is enough.
    const bool visible = std::all_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7f;
    });
    if (!visible || pathAndQuery.find('#') != std::string_view::npos) {
        why = "holds a character other than visible ASCII, or a #";
        return std::nullopt;
    }
    // User info comes off before the port is looked for, since it may hold a colon of its own.
    // Splitting at the last @ leaves earlier ones in the user info.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        url.userInfo = std::string(authority.substr(0, at));
        authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    std::string_view port;
    std::string shownHost;
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        const std::optional<platform::IpAddress> address =
            close == std::string_view::npos
                ? std::nullopt
                : platform::ParseIpAddress(authority.substr(1, close - 1));
        // A missing closing bracket ends here too, through the empty `address`, so `close` is a
        // valid position in the lines below. An IPv4 address in brackets is refused.
        if (!address || address->v4) {
            why = "has no IPv6 address between its brackets";
            return std::nullopt;
        }
        // `host` goes without the brackets, while `shownHost` puts them back so that a port after
        // it still reads apart.
        host = authority.substr(1, close - 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty() && !after.starts_with(':')) {
            why = "has more than a port after its host";
            return std::nullopt;
        }
        if (!after.empty()) port = after.substr(1);
        shownHost = "[" + std::string(host) + "]";
    } else {
        // The split is at the first colon. An IPv6 address without brackets has more of them, so
        // it fails on an empty host or on a port that holds a colon.
        if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
        }
        if (!IsHostName(host)) {
            why = "has no host name or address";
            return std::nullopt;
        }
        shownHost = std::string(host);
    }
    // The second test catches a colon with no port after it, which would otherwise pass as an
    // address without a port.
    if (!port.empty() || authority.ends_with(':')) {
        unsigned number = 0;
        const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
        // from_chars takes no blank or sign here and reports an overflow; the end test refuses
        // "80a". The number is read wider than 16 bits, so 65536 fails the range test instead of
        // wrapping to 0.
        if (port.empty() || error != std::errc() || end != port.data() + port.size() ||
            number < 1 || number > 65535) {
            why = "has a port that is not from 1 to 65535";
            return std::nullopt;
        }
        url.port = static_cast<std::uint16_t>(number);
        shownHost += ":" + std::string(port);
    }
    url.host = std::string(host);
    // No path is the root; a query alone asks the root.
    url.target =
        pathAndQuery.starts_with('/') ? std::string(pathAndQuery) : "/" + std::string(pathAndQuery);
    // Without a query find gives npos, and substr then takes the whole target.
    const std::string_view path = std::string_view(url.target).substr(0, url.target.find('?'));
    url.shown = std::string(scheme) + shownHost + std::string(path);
    return url;
}

// Splits much as a shell would, but expands nothing. Quoted and unquoted pieces that touch form
// one word: a'b c'd gives the single word "ab cd". An open quote or a final backslash outside
// quotes gives no list, while a text of blanks gives an empty one.
std::optional<std::vector<std::string>> SplitCommandWords(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    // Kept apart from the word's length so that a pair of quotes with nothing between them still
    // yields an empty word.
    bool inWord = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (IsBlank(c)) {
            if (inWord) words.push_back(std::move(word));
            // A moved-from string has no promised content, so it is cleared before the next word
            // is gathered.
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        if (c == '\'') {
            const std::size_t close = text.find('\'', i + 1);
            if (close == std::string_view::npos) return std::nullopt;
            word += text.substr(i + 1, close - i - 1);
            // Lands on the closing quote; the loop's own step moves past it.
            i = close;
        } else if (c == '"') {
            // The loop has no end condition of its own: it leaves at the closing quote, or gives
            // up when the text runs out.
            for (++i;; ++i) {
                if (i >= text.size()) return std::nullopt;
                if (text[i] == '"') break;
                // Between double quotes a backslash escapes only a quote or another backslash.
                // Before other characters it stays, so "a\n" keeps all three characters.
                if (text[i] == '\\' && i + 1 < text.size() &&
                    (text[i + 1] == '"' || text[i + 1] == '\\')) {
                    ++i;
                }
                word += text[i];
            }
        } else if (c == '\\') {
            if (i + 1 >= text.size()) return std::nullopt;
            word += text[++i];
        } else {
            word += c;
        }
    }
    // The last word has no blank after it to push it.
    if (inWord) words.push_back(std::move(word));
    return words;
}

// The fixed format leaves an exponent unread, so "1e2" fails the end test. The leading digit rules
// out signs, ".5", "inf" and "nan". "2.5" gives 2.5, while "0" fails the range.
std::optional<double> ParseAlertTimeout(std::string_view text) {
    double seconds = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), seconds, std::chars_format::fixed);
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text.front())) ||
        error != std::errc() || end != text.data() + text.size() ||
        !(seconds > 0 && seconds <= kLongestAlertTimeout_s)) {
        return std::nullopt;
    }
    return seconds;
}

// Takes whole MiB and gives bytes: the shift by 20 turns 256 into 268435456. A sign, a fraction or
// a unit after the number is refused.
std::optional<std::uint64_t> ParseFdsnLimit(std::string_view text) {
    std::uint64_t mebibytes = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), mebibytes);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || mebibytes < 1 ||
        mebibytes > kMostFdsnMebibytes) {
        return std::nullopt;
    }
    return mebibytes << 20;
}

// The whole text must be the number: "30" gives 30, "30d" stops before the d and is refused, and
// "-3" is read but fails the range.
std::optional<int> ParseKeepDays(std::string_view text) {
    int days = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), days);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || days < 1 ||
        days > kMostKeepDays) {
        return std::nullopt;
    }
    return days;
}

// Takes a size or a share of the disk. On success exactly one of `minFree_bytes` and
// `minFree_percent` is above zero and the text is kept as given; on failure `retention` is
// untouched.
bool ParseFreeSpaceFloor(std::string_view text, ArchiveRetention& retention) {
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text.front()))) return false;
    if (text.back() == '%') {
        double percent = 0;
        const std::string_view number = text.substr(0, text.size() - 1);
        // There is at least one digit before the sign, as the first character was tested above.
        // "5%" gives 5, while "0%" and "100%" fail the open range.
        const auto [end, error] =
            std::from_chars(number.data(), number.data() + number.size(), percent);
        if (error != std::errc() || end != number.data() + number.size() ||
            !(percent > 0 && percent < 100)) {
            return false;
        }
        retention.minFree_bytes = 0;
        retention.minFree_percent = percent;
        retention.minFreeText = std::string(text);
        return true;
    }
    std::uint64_t unit = 1;
    std::string_view number = text;
    // A digit at the end means plain bytes. Otherwise the suffix, in either letter case, picks the
    // unit by its place in "KMGT": for "2G" the place is 2, the unit 1 << 30 and the result
    // 2147483648.
    if (const char suffix =
            static_cast<char>(std::toupper(static_cast<unsigned char>(text.back())));
        !std::isdigit(static_cast<unsigned char>(suffix))) {
        constexpr std::string_view kSuffixes = "KMGT";
        const std::size_t power = kSuffixes.find(suffix);
        if (power == std::string_view::npos) return false;
        unit = std::uint64_t{1} << (10 * (power + 1));
        number.remove_suffix(1);
    }
    std::uint64_t count = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), count);
    // Dividing the largest value by the unit tests for overflow before the product is made: with T
    // the limit is 16777215, so "16777216T" is refused.
    if (error != std::errc() || end != number.data() + number.size() || count == 0 ||
        count > UINT64_MAX / unit) {
        return false;
    }
    retention.minFree_bytes = count * unit;
    retention.minFree_percent = 0;
    retention.minFreeText = std::string(text);
    return true;
}

FeedSettings FeedSettingsFromEnvironment() {
    FeedSettings settings;
    // Read before the archive's folder is made: a refused start makes none.
    settings.retention = ReadRetentionSettings();
    settings.allow = ReadAllowSetting();
    // The rate is fetched here only to refuse "max" where a steady rate is needed; its number is
    // neither checked nor stored by this function.
    const std::string rate = Environment("TALO_RATE", "100");
    ReadArchiveSettings(settings, rate);
    settings.http = EndpointSetting("TALO_HTTP",
                                    "use [HOST:]PORT, a port from 1 to 65535 (0: any free one), "
                                    "as in 8080 (this machine only) or 0.0.0.0:8080 (every "
                                    "network).");
    settings.seedlink = EndpointSetting("TALO_SEEDLINK",
                                        "use a port (18000: this machine only) or HOST:PORT "
                                        "(0.0.0.0:18000: every network).");
    // Taken as it stands, without looking for the file; empty when unset.
    settings.metadataFile = Environment("TALO_METADATA");
    const std::string limit = Environment("TALO_FDSN_LIMIT");
    if (!limit.empty()) {
        const std::optional<std::uint64_t> bytes = ParseFdsnLimit(limit);
        if (!bytes) {
            throw std::invalid_argument(
                "TALO_FDSN_LIMIT is \"" + limit +
                "\"; use the most MiB of miniSEED one FDSN dataselect answer holds, a whole "
                "number from 1 to " +
                std::to_string(kMostFdsnMebibytes) + ", as in 256.");
        }
        settings.fdsnMostBytes = *bytes;
    }
    // Asked again here because ReadArchiveSettings tests the rate only when an archive is set.
    if (settings.seedlink && (rate == "max" || rate == "MAX")) {
        throw std::invalid_argument(
            "TALO_RATE is \"max\" with TALO_SEEDLINK: unpaced samples have no steady rate to "
            "serve; give TALO_RATE a number of conversions per second, or leave TALO_SEEDLINK "
            "unset.");
    }
    const std::string stall = Environment("TALO_TEST_STALL");
    if (!stall.empty()) {
        char* end = nullptr;
        const double seconds = std::strtod(stall.c_str(), &end);
        // An `end` still at the start means no number was read, and anything left after it is
        // refused. strtod also reads "nan" and "inf"; the negated range test turns both away,
        // while 0 is accepted.
        if (end == stall.c_str() || *end != '\0' || !(seconds >= 0 && seconds <= kLongestStall_s)) {
            throw std::invalid_argument(
                "TALO_TEST_STALL is \"" + stall +
                "\"; use the seconds of monitoring after which the loop stops turning (for tests "
                "of the service's watchdog), from 0 to 86400, as in 2 or 0.5.");
        }
        settings.stallAfter_s = seconds;
    }
    settings.alerts = ReadAlertSettings();
    return settings;
}

}  // namespace talo::startup
