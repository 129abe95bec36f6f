#pragma once
// The options file (TALO.OPT) of a station for the end-to-end tests of talo: the
// lines of one of a few base stations, then changed entry by entry.

#include <string>
#include <utility>
#include <vector>

namespace e2e {

// Ends the lines of an options file written as on the station's own drive.
inline constexpr const char* kDosLineEnd = "\r\n";

// An options file as lines. Entries read "Keyword = value"; Set and Remove
// find an entry by its keyword, the first word of the line.
class StationOptions {
  public:
    // Every entry of a station that passes every start-up check: RANDOM mode,
    // one seismometer Z at &H300, half-buffers of 2000 points, events into
    // QUAKES\, the activity log in TALO.LOG; a comment first and remarks after
    // two of the values, as an operator writes them.
    static StationOptions Passing();
    // A small RANDOM station: half-buffers of 100 points, so that an event (two
    // half-buffers and the recording) takes 25000 sweeps; trace steps of 7;
    // channels 0, 1 and 2 for the three seismometer slots.
    static StationOptions Random();
    // A small RANDOM station that names its events: half-buffers of 100 points,
    // the text screen only (no trace lines), the file-name pattern
    // YY-JJJ-H-T-O.III and the user command "ls".
    static StationOptions Naming();
    // The demo station: Demo Station at 47.3769 N, 8.5417 E, half-buffers of
    // 2000 points, long names in the saved-file list, the file-name pattern
    // YY-JJJ-H-T-O.III and no beep on saving.
    static StationOptions Demo();

    // Replaces the value of the keyword's entry (and any remark after it).
    // Throws std::invalid_argument naming the keyword when there is no entry
    // for it: Add the line instead.
    StationOptions& Set(const std::string& keyword, const std::string& value);
    // Removes the keyword's entry; throws std::invalid_argument like Set.
    StationOptions& Remove(const std::string& keyword);
    // Appends `line` as it stands: an entry of a keyword the base lacks, a
    // misspelt one, a comment or a line that is no entry at all.
    StationOptions& Add(const std::string& line);
    // Three seismometers Z, N and E on the first one's board, channels 0, 1 and 2.
    StationOptions& ThreeSeismometers();

    // The file's text, each line ended by `lineEnd`.
    std::string Text(const std::string& lineEnd = "\n") const;
    const std::vector<std::string>& Lines() const { return lines_; }

  private:
    explicit StationOptions(std::vector<std::string> lines) : lines_(std::move(lines)) {}
    std::vector<std::string>::iterator Find(const std::string& keyword);

    std::vector<std::string> lines_;
};

}  // namespace e2e
