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

#include <cstdint>

#include "talo/state/PlotterState.h"
#include "talo/state/StationSettings.h"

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

// The geometry for `displayLines` trace lines (1 or more).
PlotGeometry PlotGeometryFor(int displayLines);

// The compression after one PgUp (Finer) or PgDn (Coarser): Coarser makes 1
// into 2 and otherwise multiplies by the single-precision 1.3 and rounds, at
// most 1000; Finer multiplies by the single-precision 0.7 and cuts, at least 1.
std::int16_t ScaledCompression(std::int16_t compression, ScaleRequestKind request);

// Distance in pixels from the baseline to each null-zone mark:
// (NullFraction / compression) x HalfSpan in single precision, rounded half to even.
std::int16_t NullMarkHeight(float nullFraction, float halfSpan, std::int16_t compression);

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
