/*
 * Loads the options file into the settings, shows its entries on the screen and decides whether
 * start-up may go on. ReadOptionsFile opens the file, alternates ReadNextEntry with ApplyOption
 * until the entries end, then lists them and reports from the found flags and unrecognised names
 * gathered in talo.keywords; the reports are complete only once the last entry has been applied. A
 * syntax error, an unusable file or a missing required keyword ends the program, whereas an
 * unrecognised keyword only causes a message and a pause. The skeleton file is built from the same
 * keyword table and ends the program once written.
 */
#include "talo/startup/OptionsFile.h"

#include "common/templates/Template.h"
#include "platform/ProgramEnd.h"
#include "talo/services/ActivityLog.h"
#include "talo/services/ErrorSeam.h"
#include "talo/services/TextHelpers.h"
#include "talo/startup/OptionValues.h"
#include "talo/state/Talo.h"

namespace talo::startup {

namespace {

constexpr int kSyntaxErrorRow = 22;
// One row below the listing's last row, so the reports start beneath the entries.
constexpr int kReportRow = 24;
constexpr int kListingLastRow = 23;
constexpr int kListingSecondColumn = 40;
// Entries in the first column end at column 35 at the latest, which leaves columns 36 to 39 blank
// before the second column.
constexpr std::size_t kListedCharacters = 35;
constexpr int kUnrecognizedPause_s = 2;

// Takes the next field from `rest`: leading blanks skipped, then the characters
// before `end` (all of them when it does not occur).
std::string TakeField(std::string_view& rest, std::string_view end) {
    // The end mark stays in `rest`; being blank, it is skipped here by the next call. Only spaces
    // are skipped, not tabs.
    const std::size_t start = rest.find_first_not_of(' ');
    rest.remove_prefix(start == std::string_view::npos ? rest.size() : start);
    // When `end` does not occur, find gives npos, the largest size, and min turns that into the
    // rest of the text.
    const std::size_t stop = std::min(rest.find(end), rest.size());
    std::string field(rest.substr(0, stop));
    rest.remove_prefix(stop);
    return field;
}

void ListEntries(platform::DisplayState& screen, const std::vector<std::string>& entryLines) {
    ListingPosition position;
    for (const std::string& line : entryLines) {
        const std::string_view shown = std::string_view(line).substr(0, kListedCharacters);
        // A hidden entry takes no position, so the listing shows no gap where it would have been.
        if (IsHiddenInListing(shown)) continue;
        screen.Locate(position.row, position.column);
        screen.Print(shown);
        position = NextListingPosition(position);
    }
}

void ReportUnrecognized(Talo& talo) {
    const KeywordTable& keywords = talo.keywords;
    if (keywords.UnrecognizedOptions.empty()) return;
    platform::DisplayState& screen = talo.machine.Screen();
    screen.PrintLine("The following unrecognized option(s) were found in file " +
                     talo.settings.OptionsFileName + ":");
    for (const std::string& keyword : keywords.UnrecognizedOptions) screen.PrintLine(" " + keyword);
}

void ReportMissing(Talo& talo) {
    platform::DisplayState& screen = talo.machine.Screen();
    std::string missing;  // the names, for standard error
    // Only the required rows are checked; an optional keyword may be absent without a report.
    for (int row = 0; row < kRequiredKeywordCount; ++row) {
        const auto keyword = static_cast<Keyword>(row);
        if (talo.keywords.IsFound(keyword)) continue;
        // The still empty list also marks the first missing name: that one prints the heading, and
        // later ones add a comma instead.
        if (missing.empty()) {
            screen.PrintLine("The following expected option(s) were not found in file " +
                             talo.settings.OptionsFileName + ":");
        } else {
            missing += ", ";
        }
        screen.PrintLine(" " + std::string(KeywordName(keyword)));
        missing += KeywordName(keyword);
    }
    if (!missing.empty()) {
        const std::string advice =
            "A required option is missing or misspelled.  Please check the options file.";
        screen.PrintLine(advice);
        // The screen gets one name per line, while this message carries all of them in one line.
        // Getting past this block means every required keyword was found.
        platform::EndProgram(platform::kExitError,
                             "The following expected option(s) were not found in file " +
                                 talo.settings.OptionsFileName + ": " + missing + ". " + advice);
    }
}

// An options file the station cannot read as one: the reason, the advice, the end.
[[noreturn]] void RefuseOptionsFile(Talo& talo, const std::string& reason) {
    platform::DisplayState& screen = talo.machine.Screen();
    screen.NewLine();
    screen.PrintLine(reason);
    screen.PrintLine("Please check the options file name (/O) and the file.");
    platform::EndProgram(platform::kExitError, reason);
}

}  // namespace

// "SavePath = C:\DATA  main disk" gives "SavePath", "=" and "C:\DATA". "StationID=X" has no blanks
// to split at, so it all becomes the keyword and the equals field stays empty, which ReadNextEntry
// rejects.
EntryFields SplitEntryLine(std::string_view line) {
    EntryFields fields;
    std::string_view rest = line;
    std::string* const targets[] = {&fields.keyword, &fields.equals, &fields.value};
    // The first two fields end at one blank and the value at two, so a value may hold single
    // blanks: "North Hill" stays whole.
    for (int field = 0; field < 3; ++field) {
        if (rest.empty()) break;
        *targets[field] = TakeField(rest, field < 2 ? std::string_view(" ") : "  ");
    }
    return fields;
}

std::optional<OptionEntry> ReadNextEntry(Talo& talo, platform::TextReader& reader,
                                         ReadingState& state) {
    std::string line;
    for (;;) {
        if (!reader.ReadLine(line)) return std::nullopt;
        // Counted before the skip below, so that a syntax error names the line an editor would
        // show, comments and empty lines included.
        ++state.lineNumber;
        // The "*" must be the very first character: " * note" is taken as an entry and fails the
        // test for "=".
        if (line.empty() || line.front() == '*') continue;
        break;
    }
    OptionEntry entry{SplitEntryLine(line), line};
    ++state.entryCount;
    if (entry.fields.equals != "=") {
        platform::DisplayState& screen = talo.machine.Screen();
        screen.Locate(kSyntaxErrorRow, 1);
        services::Beep(talo);
        screen.PrintLine("ERROR: Syntax error in profile file at line " +
                         common::FreeNumber(std::int64_t{state.lineNumber}));
        screen.PrintLine("       Line in error: " + entry.rawText);
        platform::EndProgram(platform::kExitError,
                             "Syntax error in options file " + talo.settings.OptionsFileName +
                                 " at line " + std::to_string(state.lineNumber) + ": \"" +
                                 entry.rawText + "\" (an entry is: keyword = value)");
    }
    return entry;
}

ListingPosition NextListingPosition(ListingPosition position) {
    // From row 23 the listing goes on at the top of the second column, so {23, 1} is followed by
    // {1, 40}.
    if (position.row >= kListingLastRow) return {1, kListingSecondColumn};
    return {position.row + 1, position.column};
}

bool IsHiddenInListing(std::string_view entryText) {
    // Tests only how the text begins, in upper case, so the listing's shortened text is enough to
    // decide.
    const std::string upper = services::UpperCase(entryText);
    return upper.starts_with("COPYPATH") || upper.starts_with("DIRECTORYPRO");
}

void ReadOptionsFile(Talo& talo) {
    StationSettings& settings = talo.settings;
    platform::DisplayState& screen = talo.machine.Screen();
    {
        // The open below reads talo.inputFileName each time it runs, so after the operator gives
        // another name a retry uses that one.
        talo.inputFileName = settings.OptionsFileName;
        platform::TextReader reader =
            services::WithErrorHandler(talo, services::ErrorPlace::kOptionsFileOpen, [&] {
                // Caught inside the handled call, so a folder or device ends the program here
                // instead of reaching the error handler.
                try {
                    return talo.machine.GetFiles().OpenText(talo.inputFileName);
                } catch (const platform::NotAFileError& error) {
                    RefuseOptionsFile(talo, "Options file " + talo.inputFileName + " is " +
                                                error.Kind() + ", not a text file.");
                }
            });
        // Takes back the name that was really opened, so that the later messages name the right
        // file.
        settings.OptionsFileName = talo.inputFileName;
        // Tested before the first line is read; the limit is 1048576 bytes.
        if (reader.Size() > kLargestOptionsFileBytes) {
            RefuseOptionsFile(talo, "Options file " + settings.OptionsFileName + " is too large (" +
                                        std::to_string(reader.Size()) + " bytes; at most " +
                                        std::to_string(kLargestOptionsFileBytes) + ").");
        }

        ReadingState state;
        std::vector<std::string> entryLines;
        // Counts entries, not lines: comments and empty lines are passed over inside ReadNextEntry
        // and use up no turn.
        for (int slot = 0; slot < kMaxEntries; ++slot) {
            std::optional<OptionEntry> entry = ReadNextEntry(talo, reader, state);
            if (!entry) break;
            ApplyOption(settings, talo.slots, talo.keywords, entry->fields.keyword,
                        entry->fields.value);
            // Moved only after ApplyOption is done, as the entry is not used again in this turn.
            entryLines.push_back(std::move(entry->rawText));
        }
        ListEntries(screen, entryLines);
    }  // the entry lines are dropped and the file is closed here
    screen.Locate(kReportRow, 1);

    ReportUnrecognized(talo);
    ReportMissing(talo);
    // Comes after ReportMissing, which may end the program, so the operator is told that execution
    // continues only when it does.
    if (!talo.keywords.UnrecognizedOptions.empty()) {
        screen.PrintLine("One or more unrecognized options were found.  Execution continues...");
        talo.machine.PauseSeconds(kUnrecognizedPause_s);
    }
}

// Each line already passes as an entry with an empty value, since its equals field is "=". To fill
// one in, a blank must come between the "=" and the value.
std::string SkeletonText() {
    std::string text;
    for (const KeywordRow& row : KeywordRows()) {
        text += row.name;
        text += " =\r\n";
    }
    return text;
}

void WriteSkeletonFile(Talo& talo) {
    // Must outlive the write, because the span below only points into its bytes.
    const std::string text = SkeletonText();
    services::WithErrorHandler(talo, services::ErrorPlace::kSkeletonFileWrite, [&] {
        talo.machine.GetFiles().WriteWhole(
            kSkeletonFileName,
            std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    });
    platform::DisplayState& screen = talo.machine.Screen();
    screen.PrintLine("");
    screen.PrintLine("Options file skeleton has been created in file " +
                     std::string(kSkeletonFileName));
    screen.PrintLine("");
    // Ends with the ordinary exit code, as writing the skeleton is the whole job of such a run.
    platform::EndProgram(platform::kExitOrdinary);
}

}  // namespace talo::startup
