#pragma once
// The SeedLink commands a client sends: lines of ASCII, a verb and its
// arguments separated by blanks, ended by a carriage return, a line feed or
// both. The line splitter keeps the bytes of a line that has not ended; a line
// longer than kMaxCommandLength is refused (the client is dropped), so that a
// client that never ends its line costs the station no memory.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talo::seedlink {

// Longer than any command a client sends: "TIME" with two times is 44 bytes.
inline constexpr std::size_t kMaxCommandLength = 256;

enum class Verb {
    kEmpty,  // a blank line: ignored
    kHello,
    kCat,
    kBye,
    kStation,
    kSelect,
    kData,
    kFetch,
    kTime,
    kEnd,
    kInfo,
    // SeedLink 4's own.
    kSlproto,
    kUserAgent,
    kGetCapabilities,
    kEndFetch,
    kAuth,
    kUnknown,
};

struct Command {
    Verb verb = Verb::kEmpty;
    std::vector<std::string> arguments;  // as written, case kept
};

// A line (without its ending) as a command; the verb is taken in any case.
Command ParseCommand(std::string_view line);

// A sequence number argument: one to six hexadecimal digits.
std::optional<std::uint32_t> ParseSequence(std::string_view text);
// A time argument "YEAR,MONTH,DAY,HOUR,MINUTE,SECOND" (UTC; the second may
// have a fraction; years 1970 to 2200) as nanoseconds since 1970; nothing
// for any other text.
std::optional<std::int64_t> ParseTime(std::string_view text);

// SeedLink 4's sequence number argument: decimal, 0 to 2^63 - 1, or -1 for
// "the next record".
std::optional<std::int64_t> ParseNumber(std::string_view text);
// SeedLink 4's time argument "YEAR-MM-DDTHH:MM:SS[.FRACTION]Z" (UTC, up to
// nine digits of fraction, years 1970 to 2200) as nanoseconds since 1970.
std::optional<std::int64_t> ParseIsoTime(std::string_view text);

// Splits the bytes a client sends into lines.
class CommandLines {
  public:
    // Adds bytes; the lines they end go to `lines`. False when a line has
    // grown over kMaxCommandLength, or holds a byte no command has (a NUL or
    // other control byte): the client is to be dropped.
    bool Add(std::string_view bytes, std::vector<std::string>& lines);

  private:
    std::string partial_;
};

}  // namespace talo::seedlink
