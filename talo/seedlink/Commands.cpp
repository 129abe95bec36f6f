/*
 * Turns the bytes of a client's connection into commands and their arguments into values.
 * CommandLines gathers bytes into lines, ParseCommand splits a line into verb and words, and
 * ParseSequence and ParseTime read single arguments. Only CommandLines keeps state between calls;
 * the parsers answer bad text with an empty optional or the unknown verb.
 */
#include "talo/seedlink/Commands.h"

#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>

namespace talo::seedlink {

namespace {

struct VerbName {
    std::string_view name;
    Verb verb;
};

constexpr std::array<VerbName, 10> kVerbs{{
    {"HELLO", Verb::kHello},
    {"CAT", Verb::kCat},
    {"BYE", Verb::kBye},
    {"STATION", Verb::kStation},
    {"SELECT", Verb::kSelect},
    {"DATA", Verb::kData},
    {"FETCH", Verb::kFetch},
    {"TIME", Verb::kTime},
    {"END", Verb::kEnd},
    {"INFO", Verb::kInfo},
}};

// Times are held in nanoseconds since 1970, which reach into 2262.
constexpr int kLatestYear = 2200;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Only a is raised to capitals, so b must already be in capitals, as the names in kVerbs are. The
// cast is needed because toupper is undefined for negative char values.
bool SameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) != b[i]) return false;
    }
    return true;
}

}  // namespace

Command ParseCommand(std::string_view line) {
    Command command;
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && IsBlank(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !IsBlank(line[i])) ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    if (words.empty()) return command;
    // From here the line has a word, so a verb not in the table is unknown, not empty. Whole words
    // are compared: "HEL" does not match HELLO.
    command.verb = Verb::kUnknown;
    for (const VerbName& known : kVerbs) {
        if (SameLetters(words[0], known.name)) command.verb = known.verb;
    }
    // The words are views into line; copying them lets the command outlive it.
    for (std::size_t w = 1; w < words.size(); ++w) command.arguments.emplace_back(words[w]);
    return command;
}

std::optional<std::uint32_t> ParseSequence(std::string_view text) {
    // Six hexadecimal digits reach at most 0xFFFFFF, so the value cannot overflow. "00001A" gives
    // 26, while "0x1A" is refused because reading stops at the x.
    if (text.empty() || text.size() > 6) return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::int64_t> ParseTime(std::string_view text) {
    std::array<int, 5> fields{};  // year, month, day, hour, minute
    double second = 0;
    std::size_t at = 0;
    for (std::size_t f = 0; f < 6; ++f) {
        // The sixth field runs to the end of the text, so a seventh leaves a comma inside it and
        // the text is refused.
        const std::size_t comma = f < 5 ? text.find(',', at) : text.size();
        if (comma == std::string_view::npos) return std::nullopt;
        const std::string_view part = text.substr(at, comma - at);
        if (part.empty() || part.size() > 12) return std::nullopt;
        const char* first = part.data();
        const char* last = part.data() + part.size();
        std::from_chars_result result{};
        if (f < 5) {
            result = std::from_chars(first, last, fields[f]);
        } else {
            result = std::from_chars(first, last, second);
        }
        // from_chars takes a minus sign, and "-0" would pass the range tests below.
        if (result.ec != std::errc() || result.ptr != last || part[0] == '-') return std::nullopt;
        at = comma + 1;
    }
    const auto [year, month, day, hour, minute] = fields;
    // Written as a negation so that "nan", which from_chars reads, is refused too. Seconds from 60
    // up to 61 leave room for a leap second and run on into the next minute.
    if (year < 1970 || year > kLatestYear || hour > 23 || minute > 59 || !(second < 61)) {
        return std::nullopt;
    }
    using namespace std::chrono;
    const year_month_day date{std::chrono::year(year), std::chrono::month(unsigned(month)),
                              std::chrono::day(unsigned(day))};
    if (!date.ok()) return std::nullopt;
    const std::int64_t days = sys_days(date).time_since_epoch().count();
    // For "1970,1,2,0,1,1.5" days is 1, this is (24 * 60 + 1) * 60 = 86460, and the result
    // 86461500000000.
    const std::int64_t wholeSeconds = ((days * 24 + hour) * 60 + minute) * 60;
    return wholeSeconds * 1'000'000'000 + std::llround(second * 1e9);
}

bool CommandLines::Add(std::string_view bytes, std::vector<std::string>& lines) {
    for (const char c : bytes) {
        if (c == '\r' || c == '\n') {
            // A line feed after a carriage return ends nothing more: blank
            // lines are ignored by the session anyway.
            if (!partial_.empty()) lines.push_back(std::move(partial_));
            // A moved-from string may hold anything, so it is emptied before the next line.
            partial_.clear();
            continue;
        }
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t') || byte >= 0x7f) return false;
        // Tested before adding, so 256 bytes are accepted and the 257th is refused. Lines ended
        // earlier in the same call stay in lines.
        if (partial_.size() >= kMaxCommandLength) return false;
        partial_.push_back(c);
    }
    return true;
}

}  // namespace talo::seedlink
