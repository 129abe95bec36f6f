#pragma once
// The input set-up: chooses where the data points come from (a converter, a
// recorded event file, or the random walk), loads the replay file, checks the
// calibration, sets up the acquisition state and starts the acquisition loop.

#include <cstdint>
#include <string>

namespace talo {
struct Talo;
struct AcquisitionState;
}  // namespace talo

namespace talo::acquisition {

// Takes over from start-up once every start-up check has passed; returns only
// by ending the program.
[[noreturn]] void StartInputSetup(Talo& talo);

// The conversions per point in FILE mode from the "/NUMCONV" value: the number
// rounded half to even, 1 when it is not above 0 (or not a number).
std::int16_t ConversionsFromCommandLine(const std::string& value);

// Readies the loaded replayArray for its first pass: the loop's and the
// sampler's ReplayPosition before the first sample, and replayEnd from word
// 12 (RecordedEnd), bounded to the array so that a file claiming more words
// than the array holds never reads past it.
void PrepareReplay(Talo& talo);

// Removes the temporary files that saves cut short (the station killed in the
// middle of writing an event file) left in SavePath, and logs how many:
// "Removed 3 unfinished temporary files from QUAKES\". Called once SavePath has
// taken $QUAKES.BAT, so the folder is the one the events go to.
void RemoveUnfinishedFiles(Talo& talo);

// NORMAL mode: prepares the converter board of AnalogToDigitalConverterType
// at FirstSeismometerAddress (the DAS-4 and DAS-16 through their drivers).
void SetUpConverter(Talo& talo);

}  // namespace talo::acquisition
