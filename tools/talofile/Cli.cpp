/*
 * Takes options out of a shared word list by name and hands back what is left as operands. Value,
 * Number and Flag erase the words they match, so Operands must come last: an option still in the
 * list then counts as unknown, a second copy of a known one included. The searches stop at "--".
 */
#include "tools/talofile/Cli.h"

#include <charconv>
#include <cmath>

namespace talofile {

namespace {

// A lone "--" is no option, nor is a single dash, so "--utc-offset -5" gets its value.
bool IsOption(const std::string& word) {
    return word.size() > 2 && word.starts_with("--");
}

}  // namespace

std::optional<std::string> Arguments::Value(std::string_view name) {
    const std::string option = "--" + std::string(name);
    for (std::size_t i = 0; i < words_.size(); ++i) {
        const std::string& word = words_[i];
        if (word == "--") break;
        // "--name=" gives an empty string, not a missing value.
        if (word.starts_with(option + "=")) {
            std::string value = word.substr(option.size() + 1);
            words_.erase(words_.begin() + static_cast<std::ptrdiff_t>(i));
            return value;
        }
        if (word == option) {
            if (i + 1 >= words_.size() || IsOption(words_[i + 1])) {
                throw UsageError(option + " needs a value");
            }
            std::string value = words_[i + 1];
            words_.erase(words_.begin() + static_cast<std::ptrdiff_t>(i),
                         words_.begin() + static_cast<std::ptrdiff_t>(i) + 2);
            return value;
        }
    }
    return std::nullopt;
}

std::optional<double> Arguments::Number(std::string_view name) {
    const std::optional<std::string> text = Value(name);
    if (!text) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    // The whole text must be used up, so "2h" is refused; from_chars also accepts "inf" and "nan",
    // which isfinite turns away.
    if (error != std::errc() || end != text->data() + text->size() || !std::isfinite(value)) {
        throw UsageError("--" + std::string(name) + " needs a number, not \"" + *text + "\"");
    }
    return value;
}

bool Arguments::Flag(std::string_view name) {
    const std::string option = "--" + std::string(name);
    for (std::size_t i = 0; i < words_.size(); ++i) {
        if (words_[i] == "--") break;
        if (words_[i] == option) {
            words_.erase(words_.begin() + static_cast<std::ptrdiff_t>(i));
            return true;
        }
    }
    return false;
}

std::vector<std::string> Arguments::Operands() {
    std::vector<std::string> operands;
    bool optionsEnded = false;
    for (const std::string& word : words_) {
        // Only the first "--" is dropped; words after it are operands even when they start with
        // dashes.
        if (!optionsEnded && word == "--") {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && IsOption(word)) throw UsageError("unknown option " + word);
        operands.push_back(word);
    }
    return operands;
}

}  // namespace talofile
