#pragma once
// What the choice of event file names keeps for the run: what the pattern's
// expansion found, the counters of the fallback and overflow names, the names
// of the newest event.

#include <array>
#include <cstdint>
#include <string>

namespace talo::eventfiles {

inline constexpr int kFirstOverflowNumber = 100;

struct NamingState {
    bool HasSequenceBlock = false;
    int SequenceLimit = 0;                      // 36, 99 or 999 once a sequence block was expanded
    int OrientationPosition = 0;                // 1-based, last character of the orientation
    int FallbackCounter = 0;                    // 1 to 99 appear in the fallback names
    std::array<std::string, 3> EventFileNames;  // without directory
    // The overflow names' counter: the last number used, below 100 until the
    // fallback names first run out. Lives for the run.
    std::int32_t OverflowCounter = kFirstOverflowNumber - 1;
    // The name last chosen by ChooseEventFileName (the disk-error dialog shows
    // it); empty before the first event.
    std::string CandidateName;
};

}  // namespace talo::eventfiles
