#pragma once
// The state of the acquisition loop: the sample arrays and half-buffers
// (allocated once by the input set-up and reused for every event), the trigger
// counts, the replay stream and the current data point. Owned by the Talo
// context; the loop, the detection step and the saver act on it.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ConversionClock.h"
#include "talo/state/StationSettings.h"

namespace talo {

struct Talo;

inline constexpr int kHeaderWords = 100;  // words 0..99 of a sample array

// Hour, minute and second of a clock reading.
struct TimeOfDay {
    int hour = 0;
    int minute = 0;
    int second = 0;
    std::string text;  // "HH:MM:SS"
};

// The date kept at the start of each temporary-buffer pass.
struct CycleDate {
    std::string text;  // "MM-DD-YYYY"
    int year = 0, month = 0, day = 0;
};

// The two half-buffers of pre-event points, per seismometer.
class TemporaryBuffers {
  public:
    void Allocate(int pointsPerHalf, int seismometerCount) {
        points_ = pointsPerHalf;
        count_ = seismometerCount;
        words_.assign(static_cast<std::size_t>(2) * (points_ + 1) * count_, 0);
    }
    std::int16_t& At(int half, int point, int seismometer) {
        return words_[(static_cast<std::size_t>(half) * (points_ + 1) + point) * count_ +
                      seismometer];
    }
    int PointsPerHalf() const { return points_; }

  private:
    int points_ = 0;
    int count_ = 1;
    std::vector<std::int16_t> words_;
};

using SampleArray = std::vector<std::int16_t>;  // kSampleArraySize + 1 words

struct AcquisitionState {
    // Buffers, allocated by the input set-up.
    TemporaryBuffers temporaryBuffers;
    std::array<SampleArray, 3> sampleArrays;  // one per seismometer in use
    SampleArray replayArray;                  // FILE mode only
    std::string inputFileName;                // the replay file, FILE mode

    // The half-buffer cycle.
    int CurrentHalf = 0;             // 0 = A, 1 = B
    char BufferIndicator = 'A';      // 'A', 'B', or 'Q' while an event is recorded
    bool FirstHalfSinceSave = true;  // no recording may start yet
    bool EventPending = false;
    std::array<TimeOfDay, 2> HalfStartTime;
    float CycleStartSeconds = 0;  // seconds since midnight at the cycle start
    CycleDate cycleDate;          // date of the newest pass (file names, header)
    TimeOfDay cycleTime;          // hour and minute of the newest pass (file names)
    std::string cycleTimeText;    // "HH:MM:SS" of the newest pass (saved-file list)
    TimeOfDay endTime;            // clock reading at the end of the recording
    int RecordedEnd = kSampleArraySize;

    // Detection.
    std::int32_t AboveCount = 0;
    std::int32_t BelowCount = 0;
    float NullFraction = 0;
    float HalfSpan = 0;
    std::int16_t NoiseHalfWidth = 0;
    float adcNull = 0, adcMin = 0, adcMax = 0;  // real copies of the calibration
    bool AlarmStarted = false;
    bool DiagnosticShown = false;
    std::int16_t sampleValue = 0;  // the value of the last detection step

    // The current data point.
    std::int16_t PointValue = 0;
    std::int16_t CurrentAddress = 0;
    std::int16_t CurrentChannel = 0;
    int CurrentSlotIndex = 0;
    std::array<std::int16_t, 3> SeismometerMinimum{32767, 32767, 32767};
    std::array<std::int16_t, 3> SeismometerMaximum{0, 0, 0};

    // Replay: the word of the loop's point, whose passes reset the counts
    // (the sampler reads the words themselves, a point ahead or more).
    std::int16_t ReplayPosition = kReplayStartPosition;
    // One past the last sample replayed: ReplayArray word 12, bounded to the
    // array so that no replay reads past it.
    int replayEnd = 0;

    platform::RateSetting rateSetting;  // TALO_RATE, checked by the input set-up

    // F10's "save, then quit" ends the recording at the point being taken
    // when the loop heard of it (the points taken while its question was
    // open are recorded first): that point's number among the sampler's; 0
    // while no such request waits.
    std::uint64_t quitAtPoint = 0;

    // For tests and benchmarks: the loop ends the program (status 0) after this
    // many saved events; negative for no limit.
    std::int64_t eventBudget = -1;

    // Sampling rate.
    std::int32_t RatePointCount = 0;
    float SamplingRate = 0;
};

}  // namespace talo
