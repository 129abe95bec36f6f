#pragma once
// Event file names from the FileNamePattern building blocks, the choice of a
// free name per seismometer, and the small text helpers of dates.
//
// Building blocks (whole words, first match): YY MM DD (from the date text),
// JJJ (day of the year), HH H (hour: two digits, or a letter of NameAlphabet),
// TT T (minute: two digits, or a letter for each two minutes), O (the
// orientation; sets OrientationPosition), S SS SSS (the sequence number as a
// letter, two or three digits; set HasSequenceBlock and SequenceLimit 36, 99,
// 999), II III (StationID, two characters or whole), * (the extension dot) and
// (TEXT) (the text itself). Any other block ends the program.
//
// Choosing a name: sequence numbers while the pattern has any left (and gives a
// name that can be made: not empty, "." or ".."), then the
// fallback names QDATAnn<orientation>.<StationID> (nn = FallbackCounter, 01 to
// 99, advanced by seismometer 0 only). When the fallback name that the counter
// can give exists too (counter at 99, or the name the other seismometers reuse),
// the search goes on with the overflow names QDnnnnn<orientation>.<StationID>
// (OverflowCounter from 00100 up, never reset), which keep the 8.3 shape for a
// one-letter orientation; each try is a new name, so the search always ends.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "talo/state/AcquisitionState.h"
#include "talo/state/NamingState.h"

namespace talo {
struct Talo;
}

namespace talo::eventfiles {

inline constexpr int kFallbackCounterLimit = 99;
inline constexpr int kOverflowDigits = 5;  // at least; more once 99999 is passed
inline constexpr int kFallbackOrientationPosition = 8;

// What the expansion of a pattern reads besides the blocks.
struct NameInputs {
    CycleDate date;  // text "MM-DD-YYYY" and its numbers, of the newest pass
    int hour = 0;    // at the start of the newest pass
    int minute = 0;
    std::string orientation;  // of the seismometer being named
    std::string stationId;
};

// The outcome of an expansion: the name, or the first block not recognised.
struct Expansion {
    std::string name;
    std::optional<std::string> unrecognisedBlock;
};

// Expands `blocks` (the pattern's blocks, first to LastBlockIndex) into a name;
// sets HasSequenceBlock, SequenceLimit and OrientationPosition as a side effect.
Expansion ExpandBuildingBlocks(std::span<const std::string> blocks, const NameInputs& inputs,
                               int sequenceNumber, NamingState& naming);

// The station's side of a name search.
struct NameSearch {
    std::function<std::string(int sequenceNumber)> expand;  // the pattern's name
    std::function<bool(const std::string& name)> exists;    // the existence test
    std::function<void(const std::string& message)> show;   // a row-23 message
};

// Whether an expanded name can be made as a file: not empty, "." or "..".
bool IsFileName(std::string_view name);

// Chooses a name for seismometer s that did not exist when tested, advancing
// sequenceNumber, FallbackCounter and OverflowCounter as the rules say. A
// pattern name that cannot be made (IsFileName) goes to the fallback names.
std::string ChooseFreeName(int seismometer, std::string_view orientation,
                           std::string_view stationId, int& sequenceNumber, NamingState& naming,
                           const NameSearch& search);

// The name of seismometer s with the given sequence number; ends the program
// on an unrecognised building block.
std::string ExpandFileNamePattern(Talo& talo, int seismometer, int sequenceNumber);
// Chooses a name that does not exist in SavePath for seismometer s.
void ChooseEventFileName(Talo& talo, int seismometer);

std::string TwoDigitText(int number);    // "07", "42"; "%%" outside 0..99
std::string ThreeDigitText(int number);  // "007", "042", "366"; "%%%" outside 0..999
int DayOfYear(int month, int day);       // in a common year
int LeapDay(int year);                   // 1 when divisible by 4

}  // namespace talo::eventfiles
