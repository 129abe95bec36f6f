#pragma once
// The feeds' settings from the TALO_* environment: TALO_ARCHIVE (the folder is
// made and must take files), TALO_ARCHIVE_KEEP_DAYS, TALO_ARCHIVE_MIN_FREE,
// TALO_STREAM_ID, TALO_UTC_OFFSET, TALO_HTTP, TALO_SEEDLINK, TALO_ALLOW and
// the watchdog's test setting TALO_TEST_STALL; TALO_METADATA (the metadata
// file's name, read later by ReadStationMetadata) and TALO_FDSN_LIMIT; the
// alerts' TALO_ON_EVENT, TALO_ON_EVENT_TIMEOUT, TALO_WEBHOOKS,
// TALO_WEBHOOK_TIMEOUT and TALO_ALERT_ON_PENDING.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "talo/state/FeedSettings.h"

namespace talo::startup {

// Reads them; raises std::invalid_argument naming a bad value and what to
// give instead. An archive or a SeedLink server needs a paced TALO_RATE.
FeedSettings FeedSettingsFromEnvironment();

// TALO_ARCHIVE_KEEP_DAYS's days: a whole number from 1 to kMostKeepDays;
// nothing for other text.
inline constexpr int kMostKeepDays = 36600;
std::optional<int> ParseKeepDays(std::string_view text);
// TALO_ARCHIVE_MIN_FREE into `retention`: a size ("500M", "2G", "4096": a
// whole number of bytes, or of K, M, G or T, 1024 bytes and its powers,
// above 0) or a share of the disk ("5%", "2.5%": above 0, below 100); false
// for other text.
bool ParseFreeSpaceFloor(std::string_view text, ArchiveRetention& retention);
// TALO_FDSN_LIMIT's bytes: a whole number of MiB from 1 to kMostFdsnMebibytes;
// nothing for other text.
inline constexpr std::uint64_t kMostFdsnMebibytes = 4096;
std::optional<std::uint64_t> ParseFdsnLimit(std::string_view text);

// A web hook's address: http[s]://[USER:PASSWORD@]HOST[:PORT][/PATH][?QUERY],
// HOST a name, an IPv4 address or [IPv6], PORT from 1 to 65535, the path and
// query of visible ASCII. Nothing for other text, with `why` saying what is
// wrong in a few words.
std::optional<WebhookUrl> ParseWebhookUrl(std::string_view text, std::string& why);
// A command line split into its words without a shell: blanks separate
// words; 'single quotes' keep every character; "double quotes" keep every
// character but \" and \\, which stand for " and \; elsewhere a backslash
// keeps the next character. Nothing is expanded ($, ~, *). Nothing for an
// unclosed quote or a backslash at the end.
std::optional<std::vector<std::string>> SplitCommandWords(std::string_view text);
// An alert's time limit: seconds above 0 and up to kLongestAlertTimeout_s,
// digits with a fraction; nothing for other text.
inline constexpr double kLongestAlertTimeout_s = 3600;
std::optional<double> ParseAlertTimeout(std::string_view text);

}  // namespace talo::startup
