/*
 * Asks for text, a number or a 16-bit integer and turns the typed line into that value. The Parse
 * functions judge a line on its own, and the Input functions share one loop that prompts, reads
 * through the Console and hands the line to such a parser until it yields a value. ScreenConsole
 * supplies those lines from the machine's keys, editing and echoing them as they come.
 */
#include "platform/LineInput.h"

#include <cmath>
#include <limits>

#include "common/templates/Number.h"
#include "platform/Machine.h"

namespace platform {

namespace {

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

}  // namespace

std::optional<std::string> ParseTextAnswer(std::string_view line) {
    std::string_view answer = TrimBlanks(line);
    if (!answer.empty() && answer.front() == '"') {
        // A quoted item runs to the closing quote, commas included; only
        // blanks may follow it.
        std::size_t close = answer.find('"', 1);
        // Without a closing quote the rest of the line is the item, so "A, B typed with only the
        // opening quote gives A, B.
        if (close == std::string_view::npos) return std::string(answer.substr(1));
        if (!TrimBlanks(answer.substr(close + 1)).empty()) return std::nullopt;
        return std::string(answer.substr(1, close - 1));
    }
    // A comma would start a second item, and only one is asked for.
    if (answer.find(',') != std::string_view::npos) return std::nullopt;
    return std::string(answer);
}

std::optional<double> ParseNumberAnswer(std::string_view line) {
    std::string_view answer = TrimBlanks(line);
    if (answer.empty()) return 0.0;
    common::NumberReading reading = common::ReadNumber(answer);
    // Text left after the number refuses the whole answer: 12 followed by blanks passes, 12 abc
    // does not.
    if (!reading.found || !TrimBlanks(answer.substr(reading.length)).empty()) return std::nullopt;
    if (!std::isfinite(reading.value)) return std::nullopt;  // the number overflows
    return reading.value;
}

std::optional<int> ParseIntegerAnswer(std::string_view line) {
    auto number = ParseNumberAnswer(line);
    if (!number) return std::nullopt;
    // The bounds are tested before rounding and match half to even: -32768.5 passes and becomes
    // -32768, while 32767.5 is refused because it would round to 32768.
    if (*number < std::numeric_limits<std::int16_t>::min() - 0.5 ||
        *number >= std::numeric_limits<std::int16_t>::max() + 0.5) {
        return std::nullopt;
    }
    return static_cast<int>(common::RoundHalfEven(*number));
}

namespace {

template <class Parse>
auto Input(Console& console, std::string_view prompt, bool questionMark, Parse parse) {
    for (;;) {
        console.Print(prompt);
        if (questionMark) console.Print("? ");
        if (auto answer = parse(console.ReadLine())) return *answer;
        console.Print(kRedoFromStart);
        console.NewLine();
    }
}

}  // namespace

std::string ReadWholeLine(Console& console, std::string_view prompt) {
    console.Print(prompt);
    return console.ReadLine();
}

std::string InputText(Console& console, std::string_view prompt, bool questionMark) {
    return Input(console, prompt, questionMark, ParseTextAnswer);
}

double InputNumber(Console& console, std::string_view prompt, bool questionMark,
                   bool (*fits)(double)) {
    return Input(console, prompt, questionMark, [fits](std::string_view line) {
        std::optional<double> number = ParseNumberAnswer(line);
        // A number that does not fit takes the same way back to the prompt as text that is none.
        // The 0 of an empty answer is tested too.
        if (number && fits && !fits(*number)) return std::optional<double>();
        return number;
    });
}

int InputInteger(Console& console, std::string_view prompt, bool questionMark) {
    return Input(console, prompt, questionMark, ParseIntegerAnswer);
}

void ScreenConsole::Print(std::string_view text) {
    machine_.Screen().Print(text);
}

void ScreenConsole::NewLine() {
    machine_.Screen().NewLine();
}

std::string ScreenConsole::ReadLine() {
    DisplayState& screen = machine_.Screen();
    // The whole line is one hold of the machine, however many keys it takes.
    const Machine::HoldMark hold(machine_, Machine::HoldKind::kLine);
    std::string line;
    for (;;) {
        // While a line is typed the wait runs the observers but no check point, so handlers do not
        // run between its keys. An end signal can leave here by exception, and the partial line is
        // dropped.
        KeyPress press = machine_.WaitForKey(/*typingLine=*/true);
        if (press.key == Key::kEnter) {
            screen.NewLine();
            return line;
        }
        if (press.key == Key::kBackspace) {
            // With nothing typed, Backspace must not eat into the prompt.
            if (line.empty()) continue;
            line.pop_back();
            int row = screen.CursorRow();
            int column = screen.CursorColumn();
            if (column > 1) {
                screen.Locate(row, column - 1);
                screen.PutCode(' ');
                screen.Locate(row, column - 1);
            }
            continue;
        }
        // Other keys, such as arrows or Escape, are ignored.
        if (press.key == Key::kCharacter) {
            line += press.character;
            screen.PutCode(static_cast<std::uint8_t>(press.character));
        }
    }
}

}  // namespace platform
