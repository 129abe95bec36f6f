#pragma once
// Small text rules of the station, as pure functions.

#include <span>
#include <string>
#include <string_view>

namespace talo::services {

// Every occurrence of `search` (not empty) replaced by `replacement`; the search
// goes on after the inserted text, so the replacement itself is never searched.
std::string ReplaceAll(std::string_view text, std::string_view search,
                       std::string_view replacement);

// Splits `text` into words at any character of `delimiters` (runs of delimiters
// count as one) into the slots of `words`, which it fills from slot 0. Stops at
// the first empty word; words beyond the last slot are dropped. Returns the index
// of the last word, -1 when there is none. Slots after the last word are emptied.
int SplitWords(std::string_view text, std::string_view delimiters, std::span<std::string> words);

// The letters a to z turned to upper case; every other character unchanged.
std::string UpperCase(std::string_view text);

// The lines of a message on the screen as one line for standard error: each
// trimmed of blanks, empty ones dropped, joined by a blank; a line that ends
// without a stop (. ! ? :) gets one, so that the sentences still read apart.
std::string OneLine(std::span<const std::string> lines);

}  // namespace talo::services
