#pragma once
// The options file: entries of keyword, "=", value, read, listed and reported;
// and the skeleton file that "/SKEL" writes.
//
// A line is empty (ignored), a comment ("*" as its first character, ignored) or
// an entry. An entry splits at blanks into a keyword field, an equals field
// (which must be "=") and a value field that runs to the first two adjacent
// blanks, so that a remark may follow the value after two blanks.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Files.h"

namespace talo {
struct Talo;
}

namespace talo::startup {

inline constexpr int kMaxEntries = 47;  // later lines of the file are not read
inline constexpr std::string_view kSkeletonFileName = "TALO.SKL";
// An options file is a small text: a larger file is refused before it is read.
inline constexpr std::uintmax_t kLargestOptionsFileBytes = 1 << 20;

struct EntryFields {
    std::string keyword;
    std::string equals;
    std::string value;
    friend bool operator==(const EntryFields&, const EntryFields&) = default;
};

// The three fields of an entry line; a field the line does not supply is empty.
EntryFields SplitEntryLine(std::string_view line);

struct OptionEntry {
    EntryFields fields;
    std::string rawText;  // the line as read
};

// Where the reading stands: the physical line number (every line counts) and
// the number of entries read.
struct ReadingState {
    int lineNumber = 0;
    int entryCount = 0;
};

// Reads lines until the next entry; nothing at the end of the file. An entry
// whose equals field is not "=" is a syntax error: the program ends with the
// message and the physical line number.
std::optional<OptionEntry> ReadNextEntry(Talo& talo, platform::TextReader& reader,
                                         ReadingState& state);

// Where the listing puts the n-th listed entry (from 0): rows 1 to 23 of
// column 1, then column 40 from row 1 on.
struct ListingPosition {
    int row = 1;
    int column = 1;
    friend bool operator==(const ListingPosition&, const ListingPosition&) = default;
};
ListingPosition NextListingPosition(ListingPosition position);

// True for the entries the listing keeps hidden (CopyPath, DirectoryProgram).
bool IsHiddenInListing(std::string_view entryText);

// Opens OptionsFileName (a missing file asks the operator for another name),
// applies every entry, lists the entries, and reports unrecognised and missing
// keywords. A missing required keyword ends the program, and so does a name
// that is a folder, a named pipe or a device, or a file larger than
// kLargestOptionsFileBytes.
void ReadOptionsFile(Talo& talo);

// The skeleton options file: every keyword followed by " =", one per line.
std::string SkeletonText();

// Writes TALO.SKL in the current folder, tells the operator and ends the program.
[[noreturn]] void WriteSkeletonFile(Talo& talo);

}  // namespace talo::startup
