/*
 * Turns the text of a key script into a flat list of items for a headless run. Each pass of the
 * loop cuts one line off the text, settles the "type" lines first because their text may hold "#",
 * then strips comments and splits the rest into a verb and its argument. The kind of an item is
 * not stored: it shows only in which fields are filled, so every branch must fill them as the
 * reader expects. The first bad line raises and nothing of the list is returned.
 */
#include "platform/KeyScript.h"

#include <charconv>
#include <stdexcept>

namespace platform {

namespace {

// The longest wait one item may ask for: a virtual month of recording.
constexpr int kLongestWait_s = 31 * 24 * 3600;
// The name becomes the end of a file path, after the dump's path and a dot, so it is kept short
// and free of slashes and dots.
constexpr std::size_t kLongestScreenName = 32;
constexpr std::string_view kScreenNameCharacters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Also takes a carriage return off the end, so that a script with CR LF line ends reads the same.
std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

std::vector<KeyScriptItem> ParseKeyScript(std::string_view text, std::string_view origin) {
    std::vector<KeyScriptItem> items;
    int lineNumber = 0;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view rawLine = text.substr(0, end);
        // A last line without a newline leaves nothing to read, which ends the loop.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        ++lineNumber;

        auto fail = [&](std::string_view why) {
            throw std::invalid_argument(
                std::string(origin) + ":" + std::to_string(lineNumber) + ": " + std::string(why) +
                " (items are: wait SECONDS, key NAME, type TEXT, screen NAME)");
        };
        // "type" keeps its text as written, "#" and blanks included.
        std::string_view line = TrimBlanks(rawLine);
        // The trim has turned a bare "type " into "type", so that form is tested too; it types
        // just Enter.
        if (line.starts_with("type ") || line == "type") {
            std::string_view typed = line.size() > 5 ? line.substr(5) : std::string_view{};
            KeyScriptItem item;
            for (char c : typed) item.keys.push_back({Key::kCharacter, c});
            // Enter is added even for an empty text, so keys is never empty and the item cannot
            // pass for a wait.
            item.keys.push_back({Key::kEnter, 0});
            items.push_back(std::move(item));
            continue;
        }
        // "wait 2 # settle" becomes "wait 2", and a line with only a comment becomes empty and is
        // skipped.
        if (std::size_t hash = line.find('#'); hash != std::string_view::npos) {
            // "key #" names the character itself.
            if (!(line.starts_with("key") && TrimBlanks(line.substr(3)) == "#")) {
                line = TrimBlanks(line.substr(0, hash));
            }
        }
        if (line.empty()) continue;

        std::size_t blank = line.find(' ');
        std::string_view verb = line.substr(0, blank);
        std::string_view argument =
            blank == std::string_view::npos ? std::string_view{} : TrimBlanks(line.substr(blank));
        if (verb == "wait") {
            // The whole argument must be used up: "5s" stops at the "s" and is refused, as is an
            // empty argument.
            double seconds = -1;
            auto [ptr, ec] =
                std::from_chars(argument.data(), argument.data() + argument.size(), seconds);
            // from_chars also reads "nan" and "inf"; neither is a time to wait.
            if (ec != std::errc() || ptr != argument.data() + argument.size() ||
                !(seconds >= 0 && seconds <= kLongestWait_s)) {
                fail("wait needs a number of seconds from 0 to " + std::to_string(kLongestWait_s) +
                     ", not \"" + std::string(argument) + "\"");
            }
            items.push_back({seconds, {}});
        } else if (verb == "key") {
            auto press = KeyFromName(argument);
            if (!press) fail("unknown key name \"" + std::string(argument) + "\"");
            items.push_back({0, {*press}});
        } else if (verb == "screen") {
            const bool named =
                !argument.empty() && argument.size() <= kLongestScreenName &&
                argument.find_first_not_of(kScreenNameCharacters) == std::string_view::npos;
            if (!named) {
                fail("screen needs a name of letters, digits, \"-\" and \"_\" (at most " +
                     std::to_string(kLongestScreenName) + "), not \"" + std::string(argument) +
                     "\"");
            }
            items.push_back({0, {}, std::string(argument)});
        } else {
            fail("unknown item \"" + std::string(verb) + "\"");
        }
    }
    return items;
}

}  // namespace platform
