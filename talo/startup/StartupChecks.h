#pragma once
// The start-up checks: after the options file has been read, the settings that
// would make acquisition fail are refused, the final values are derived, and the
// last notices are shown before the input set-up takes over.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Files.h"
#include "talo/startup/KeywordTable.h"
#include "talo/state/StationSettings.h"

namespace talo {
struct Talo;
}

namespace talo::startup {

// The most trace lines: the trace history of DisplayLines x 423 + 2 slots must
// be indexable by a 16-bit sweep index, and 77 lines one pixel apart still lie
// inside the plot frame.
inline constexpr int kMaxDisplayLines = 77;

// A failed check: the lines of its message, and whether the warning tone sounds.
struct CheckFailure {
    std::vector<std::string> lines;
    bool beep = false;
};

// Checks the settings and derives the final values (DisplayCompression,
// GraphicsEnabled, DisplayLines, latitude and longitude, the seismometer slots
// and SeismometerCount), in the order the checks run; the first failure stops.
std::optional<CheckFailure> CheckAndDeriveSettings(StationSettings& settings,
                                                   SeismometerSlots& slots,
                                                   const KeywordTable& keywords,
                                                   const platform::Files& files);

// True when the file-name pattern has at most 8 block characters (at most 12,
// the dot included, when it has an extension); separators and brackets do not count.
bool FileNamePatternFits(std::string_view pattern);

// True when the pattern gives a name of at least one character for every
// monitored seismometer (slots 0 to SeismometerCount - 1): "()" alone, or an
// O, II or III block of an empty text alone, gives none.
bool FileNamePatternGivesNames(const StationSettings& settings, const SeismometerSlots& slots);

// A latitude or longitude split for the event header and the location line.
struct CoordinateSplit {
    std::int16_t degrees = 0;      // signed whole degrees
    std::int16_t thousandths = 0;  // signed thousandths of a degree
    std::string hemisphere;        // `positive` for values >= 0, else `negative`
    float absolute = 0;
};
CoordinateSplit SplitCoordinate(float value, std::string_view positive, std::string_view negative);

// The lines of the note shown while the options file has no FileFormat entry.
std::vector<std::string> FirstTimeNoteLines(std::string_view versionText,
                                            std::string_view optionsFileName);

// Runs the checks (a failure prints its message and ends the program), then
// waits after the listing (/W) or pauses a second, then shows the first-time
// note when it is due. Returns when start-up may hand over to the input set-up.
void RunStartupChecks(Talo& talo);

}  // namespace talo::startup
