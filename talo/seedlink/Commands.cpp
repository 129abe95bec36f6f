/*
 * Turns the bytes a SeedLink client sends into command lines, and the words of those lines into
 * verbs, numbers and times. CommandLines::Add cuts the stream into lines and holds an unfinished
 * one in partial_ between calls, the one state kept here. ParseCommand then splits a line into a
 * verb and its arguments, which stay text until one of the value parsers reads them. Those accept
 * a text only as a whole and otherwise return nothing.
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

// The names must be in capitals, because SameLetters folds only the client's word.
constexpr std::array<VerbName, 15> kVerbs{{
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
    {"SLPROTO", Verb::kSlproto},
    {"USERAGENT", Verb::kUserAgent},
    {"GETCAPABILITIES", Verb::kGetCapabilities},
    {"ENDFETCH", Verb::kEndFetch},
    {"AUTH", Verb::kAuth},
}};

// Times are held in nanoseconds since 1970, which reach into 2262.
constexpr int kLatestYear = 2200;

// Days since 1970 of a date; nothing for a date that is none.
std::optional<std::int64_t> DaysOf(int year, int month, int day) {
    using namespace std::chrono;
    const year_month_day date{std::chrono::year(year), std::chrono::month(unsigned(month)),
                              std::chrono::day(unsigned(day))};
    // Without this check sys_days would carry a day past the month's end into the next, so that
    // 2023-02-29 became 1 March.
    if (!date.ok()) return std::nullopt;
    return sys_days(date).time_since_epoch().count();
}

// Exactly `digits` decimal digits at `at` of `text`.
std::optional<int> Digits(std::string_view text, std::size_t at, std::size_t digits) {
    // Callers ask for nine digits at most, so the value fits an int.
    if (at + digits > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool SameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The cast is needed because toupper is undefined for a negative char.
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
        // Blanks at the end of a line leave start equal to i, so they add no empty word.
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    if (words.empty()) return command;
    // A first word that matches no name keeps this verb, and its arguments are still filled in.
    command.verb = Verb::kUnknown;
    for (const VerbName& known : kVerbs) {
        if (SameLetters(words[0], known.name)) command.verb = known.verb;
    }
    for (std::size_t w = 1; w < words.size(); ++w) command.arguments.emplace_back(words[w]);
    return command;
}

// -1 is the one negative value accepted. Nineteen digits can still exceed an int64, which
// from_chars reports as an error.
std::optional<std::int64_t> ParseNumber(std::string_view text) {
    if (text == "-1") return -1;
    if (text.empty() || text.size() > 19) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

std::optional<std::int64_t> ParseIsoTime(std::string_view text) {
    // YYYY-MM-DDTHH:MM:SS, then a fraction, then Z.
    constexpr std::size_t kWhole = 19;
    // At least 20 characters from here on, so the separators can be indexed directly below.
    if (text.size() < kWhole + 1 || text.back() != 'Z') return std::nullopt;
    const auto year = Digits(text, 0, 4);
    const auto month = Digits(text, 5, 2);
    const auto day = Digits(text, 8, 2);
    const auto hour = Digits(text, 11, 2);
    const auto minute = Digits(text, 14, 2);
    const auto second = Digits(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second || text[4] != '-' ||
        text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':') {
        return std::nullopt;
    }
    // Second 60 lets a leap second through; it comes out as the first second of the next minute.
    if (*year < 1970 || *year > kLatestYear || *hour > 23 || *minute > 59 || *second > 60) {
        return std::nullopt;
    }
    std::int64_t fraction_ns = 0;
    const std::string_view rest = text.substr(kWhole, text.size() - kWhole - 1);
    if (!rest.empty()) {
        if (rest[0] != '.' || rest.size() < 2 || rest.size() > 10) return std::nullopt;
        const auto fraction = Digits(rest, 1, rest.size() - 1);
        if (!fraction) return std::nullopt;
        fraction_ns = *fraction;
        // Scales the digits to nanoseconds: ".25" gives 25, multiplied by ten seven times to
        // 250,000,000.
        for (std::size_t d = rest.size() - 1; d < 9; ++d) fraction_ns *= 10;
    }
    const std::optional<std::int64_t> days = DaysOf(*year, *month, *day);
    if (!days) return std::nullopt;
    const std::int64_t seconds = ((*days * 24 + *hour) * 60 + *minute) * 60 + *second;
    return seconds * 1'000'000'000 + fraction_ns;
}

// The text is hexadecimal without a prefix: "00001F" gives 31, while "0x1F" is refused because
// parsing stops at the x.
std::optional<std::uint32_t> ParseSequence(std::string_view text) {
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
        // The sixth field runs to the end of the text, so a further comma stays in it and fails
        // the check that all of it was read.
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
        if (result.ec != std::errc() || result.ptr != last || part[0] == '-') return std::nullopt;
        at = comma + 1;
    }
    const auto [year, month, day, hour, minute] = fields;
    // Written as a negation so that a NaN, which from_chars accepts as "nan", is refused too.
    if (year < 1970 || year > kLatestYear || hour > 23 || minute > 59 || !(second < 61)) {
        return std::nullopt;
    }
    const std::optional<std::int64_t> days = DaysOf(year, month, day);
    if (!days) return std::nullopt;
    const std::int64_t wholeSeconds = ((*days * 24 + hour) * 60 + minute) * 60;
    // Only the seconds field passes through a double; a whole time in nanoseconds since 1970 would
    // lose its last digits there. "1970,1,2,0,0,1.5" gives 86,400 s plus 1,500,000,000 ns.
    return wholeSeconds * 1'000'000'000 + std::llround(second * 1e9);
}

// Bytes may arrive cut anywhere: "HEL" and then "LO\r" give one line, "HELLO". On false, the lines
// finished before the refused byte are already in `lines`.
bool CommandLines::Add(std::string_view bytes, std::vector<std::string>& lines) {
    for (const char c : bytes) {
        if (c == '\r' || c == '\n') {
            // A line feed after a carriage return ends nothing more: blank
            // lines are ignored by the session anyway.
            if (!partial_.empty()) lines.push_back(std::move(partial_));
            // A moved-from string has no specified content, so it is emptied before the next line
            // starts.
            partial_.clear();
            continue;
        }
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t') || byte >= 0x7f) return false;
        // Checked before the append, so partial_ never grows past the limit, even when a client
        // sends no line end.
        if (partial_.size() >= kMaxCommandLength) return false;
        partial_.push_back(c);
    }
    return true;
}

}  // namespace talo::seedlink
