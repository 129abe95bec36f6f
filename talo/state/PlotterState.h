#pragma once
// The state of the trace plotter for the run: the geometry of the trace lines,
// the history of every sweep slot, the scale in force and the screen image kept
// around text dialogs. The scale's value types (TraceScale, TraceOffsets) are
// here with it: they are what the state holds. display/Plotter.h draws with it.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/DisplayState.h"

namespace talo::display {

// The trace lines of DisplayLines lines, fixed at start-up.
struct PlotGeometry {
    int lines = 1;            // DisplayLines
    int lineSpacing = 89;     // pixels between two baselines
    int middleLine = 1;       // the line the sweep starts on
    int centreBaseline = 64;  // baseline of the middle line
    // y of the baseline of line 1 to `lines` (lines above the frame lie above it).
    int Baseline(int line) const { return centreBaseline + lineSpacing * (line - middleLine); }
};

// The distance of a point from its baseline: (value - null) / compression,
// rounded half to even, exactly as dividing in floating point and rounding
// would give it, but by whole-number multiplication with the reciprocal kept
// for the compression in force: no division per point.
class TraceScale {
  public:
    // compression: 1 to 32767 (below 1 counts as 1).
    explicit TraceScale(int compression = 1)
        : compression_(compression < 1 ? 1 : compression),
          reciprocal_(
              ((std::uint64_t{1} << kShift) + static_cast<std::uint64_t>(compression_) - 1) /
              static_cast<std::uint64_t>(compression_)) {}
    int Compression() const { return compression_; }
    // offset: a difference of two 16-bit values, -65535 to 65535.
    int Offset(int offset) const {
        const auto size = static_cast<std::uint64_t>(offset < 0 ? -offset : offset);
        // Exact for sizes below 2^17 and compressions below 2^15: the error of
        // the rounded-up reciprocal times the size stays below 2^32.
        auto quotient = static_cast<int>((size * reciprocal_) >> kShift);
        const int twiceRemainder = 2 * (static_cast<int>(size) - quotient * compression_);
        // Up past a half, and at a half to the even neighbour; without a
        // branch, as the remainders of a seismic trace follow no pattern.
        quotient += static_cast<int>(twiceRemainder > compression_) |
                    (static_cast<int>(twiceRemainder == compression_) & quotient & 1);
        return offset < 0 ? -quotient : quotient;
    }

  private:
    static constexpr int kShift = 32;
    int compression_;
    std::uint64_t reciprocal_;
};

// The offsets of TraceScale for the differences a converter's values have
// from its null (AdcValueAtMinVolts - null to AdcValueAtMaxVolts - null),
// worked out once for the compression in force, so that a plotted point looks
// its offset up; a value outside that range (a replayed file is not clamped)
// is worked out as it comes. An offset beyond +-kFarOffscreen_px is held
// there: a y that far from any baseline lies off the screen, drawn and erased
// nowhere, either way.
class TraceOffsets {
  public:
    static constexpr int kFarOffscreen_px = 1000;

    // None at all (compression 0) until the plotter is set up.
    TraceOffsets() = default;
    TraceOffsets(int compression, int lowestDifference, int highestDifference)
        : scale_(compression), set_(true) {
        // Two 16-bit values differ by at most 65535 either way.
        lowestDifference = std::max(lowestDifference, -65535);
        highestDifference = std::min(highestDifference, 65535);
        lowest_ = lowestDifference;
        if (highestDifference < lowestDifference) return;
        offsets_.resize(static_cast<std::size_t>(highestDifference - lowestDifference) + 1);
        for (int difference = lowestDifference; difference <= highestDifference; ++difference) {
            offsets_[static_cast<std::size_t>(difference - lowestDifference)] =
                static_cast<std::int16_t>(Worked(difference));
        }
    }
    int Compression() const { return set_ ? scale_.Compression() : 0; }
    int Offset(int difference) const {
        const auto index = static_cast<std::size_t>(static_cast<unsigned>(difference - lowest_));
        return index < offsets_.size() ? offsets_[index] : Worked(difference);
    }

  private:
    int Worked(int difference) const {
        const int offset = scale_.Offset(difference);
        return offset < -kFarOffscreen_px  ? -kFarOffscreen_px
               : offset > kFarOffscreen_px ? kFarOffscreen_px
                                           : offset;
    }

    TraceScale scale_;
    bool set_ = false;
    int lowest_ = 0;
    std::vector<std::int16_t> offsets_;
};

// The whole screen as SaveScreenImage keeps it: the pixels, and the character
// grid and cursor behind them, so that the text of the screen still reads
// right after the image is drawn back.
struct ScreenImage {
    platform::Bitmap pixels;
    std::array<std::array<std::uint8_t, platform::DisplayState::kColumns>,
               platform::DisplayState::kRows>
        cells{};
    int cursorRow = 1;
    int cursorColumn = 1;
};

struct PlotterState {
    PlotGeometry geometry;
    // Per sweep slot: the value plotted there and the DisplayCompression it was
    // plotted with, DisplayLines x 423 + 2 slots (the last two are only read).
    // Empty until SetUpPlotter: a plotter not set up draws nothing.
    std::vector<std::int16_t> HistoryValue;
    std::vector<std::int16_t> HistoryCompression;
    // The y each slot's point was drawn at (its line's baseline plus the
    // rounded offset), kept so that erasing costs no division.
    std::vector<std::int16_t> historyY;
    TraceOffsets scale;   // for the DisplayCompression of the newest point
    int SweepIndex = 0;   // the slot the next plotted point goes to
    int sweepColumn = 0;  // SweepIndex mod 423, kept as the sweep goes
    int CurrentLine = 1;
    int Baseline = 64;          // y of the current line's baseline
    int PreviousBaseline = 64;  // y where the baseline mark was last drawn
    double PlotSum = 0;         // the points not plotted yet
    int PlotCount = 0;
    std::int16_t NullMarkHalfHeight = 0;
    std::int16_t PreviousNullMarkHalfHeight = 0;
    ScreenImage ScreenImageBuffer;
};

}  // namespace talo::display
