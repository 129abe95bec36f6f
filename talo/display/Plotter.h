#pragma once
// The trace plotter: the monitored seismometer's points as a dot trace in the
// plot frame, like a drum recorder. The trace runs left to right along one of
// DisplayLines trace lines, continues on the next line at the right end and,
// after the last line, on the first again, erasing the oldest points one by one
// just ahead of the newest. Short marks left of the frame show the baseline of
// the current line and the limits of the null zone; PgUp and PgDn rescale.
//
// Also the screen image kept around text dialogs (the whole graphics screen,
// saved and drawn back; nothing of the trace is redrawn).
//
// Per data point the plotter does one addition and, on a plotted point, at most
// three single-pixel operations and two history stores: it never allocates and
// never redraws the screen.

#include <array>
#include <cstdint>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/DisplayState.h"
#include "talo/startup/StationSettings.h"

namespace talo {
struct Talo;
}

namespace talo::display {

// ---------------------------------------------------------------- geometry
// Pixel positions as on the monitoring screen: the plot frame's corners are
// (210,20) and (635,109); y grows downwards.

inline constexpr int kPlotWidth = kTraceRight_px - kTraceLeft_px - 2;  // 423 sweep columns
inline constexpr int kLastSweepColumn = kPlotWidth - 1;                // 422: never drawn
inline constexpr int kFirstColumn_px = kTraceLeft_px + 2;              // x of sweep column 0
inline constexpr int kBaselineMarkLeft_px = 202;                       // baseline mark 202..209
inline constexpr int kBaselineMarkRight_px = kTraceLeft_px - 1;
inline constexpr int kNullMarkLeft_px = 206;  // null-zone marks 206..208
inline constexpr int kNullMarkRight_px = 208;
inline constexpr int kMaxCompressionStep = 1000;  // PgDn never goes coarser than this

// The trace lines of DisplayLines lines, fixed at start-up.
struct PlotGeometry {
    int lines = 1;            // DisplayLines
    int lineSpacing = 89;     // pixels between two baselines
    int middleLine = 1;       // the line the sweep starts on
    int centreBaseline = 64;  // baseline of the middle line
    // y of the baseline of line 1 to `lines` (lines above the frame lie above it).
    int Baseline(int line) const { return centreBaseline + lineSpacing * (line - middleLine); }
};
// The geometry for `displayLines` trace lines (1 or more).
PlotGeometry PlotGeometryFor(int displayLines);

// The compression after one PgUp (Finer) or PgDn (Coarser): Coarser makes 1
// into 2 and otherwise multiplies by the single-precision 1.3 and rounds, at
// most 1000; Finer multiplies by the single-precision 0.7 and cuts, at least 1.
std::int16_t ScaledCompression(std::int16_t compression, ScaleRequestKind request);

// Distance in pixels from the baseline to each null-zone mark:
// (NullFraction / compression) x HalfSpan in single precision, rounded half to even.
std::int16_t NullMarkHeight(float nullFraction, float halfSpan, std::int16_t compression);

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
    TraceOffsets(int compression, int lowestDifference, int highestDifference);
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

// ---------------------------------------------------------------- state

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

// ---------------------------------------------------------------- operations

// Sets up the geometry and the history from DisplayLines, AdcValueAtZeroVolts
// and DisplayCompression, once, before acquisition starts.
void SetUpPlotter(Talo& talo);

// One data point of the monitored seismometer (only when GraphicsEnabled):
// averaged over DisplayTimeCompression points, plotted at the sweep position
// with the old point there erased; at the last column the trace moves to the
// next line (null marks, sampling rate, clock). A pending ScaleRequest is
// applied after the plotted point.
void PlotDataPoint(Talo& talo, std::int16_t value);

// Redraws the baseline mark and the two null-zone marks at the current line.
void DrawNullMarks(Talo& talo);
// Erases the two null-zone marks of the current line.
void EraseNullMarks(Talo& talo);

// When GraphicsEnabled, keeps the whole screen / draws it back (callers clear
// the screen first); otherwise nothing.
void SaveScreenImage(Talo& talo);
void RestoreScreenImage(Talo& talo);

}  // namespace talo::display
