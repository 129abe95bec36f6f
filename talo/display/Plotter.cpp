// The trace plotter and the screen image: the sweep over the trace lines with
// its history, the null-zone marks, the scale steps of PgUp and PgDn.

#include "talo/display/Plotter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/templates/Number.h"
#include "talo/display/Screen.h"
#include "talo/startup/StartupChecks.h"
#include "talo/state/Talo.h"

namespace talo::display {

namespace {

constexpr int kFrameHeight_px = kTraceBottom_px - kTraceTop_px;  // 89
constexpr float kCoarserFactor = 1.3F;                           // 1.2999999523...
constexpr float kFinerFactor = 0.7F;                             // 0.69999998807...

// A point is drawn (and erased) only strictly inside the frame, rows 21 to 108.
inline bool InsideFrame(int y) {
    return y > kTraceTop_px && y < kTraceBottom_px;
}

// Pixels of the trace, whose places are known to lie on the screen; the
// bitmap counts the change once per plotted point.
inline void PutTracePixel(platform::Bitmap& pixels, int x, int y, bool foreground) {
    std::uint8_t& byte = pixels.Row(y)[x / 8];
    const auto mask = static_cast<std::uint8_t>(0x80U >> (x % 8));
    byte = foreground ? static_cast<std::uint8_t>(byte | mask)
                      : static_cast<std::uint8_t>(byte & ~mask);
}

inline std::int16_t ClampedWord(double value) {
    constexpr double kLowest = std::numeric_limits<std::int16_t>::min();
    constexpr double kHighest = std::numeric_limits<std::int16_t>::max();
    if (!(value >= kLowest)) return std::numeric_limits<std::int16_t>::min();  // NaN included
    if (value > kHighest) return std::numeric_limits<std::int16_t>::max();
    return static_cast<std::int16_t>(value);
}

// A y far outside the screen is kept at the word's limits: never drawn either way.
inline std::int16_t ClampedY(int y) {
    return static_cast<std::int16_t>(std::clamp<int>(y, std::numeric_limits<std::int16_t>::min(),
                                                     std::numeric_limits<std::int16_t>::max()));
}

// The trace line of sweep slot `slot`: slot 0 is column 0 of the middle line.
inline int SlotLine(const PlotGeometry& geometry, int slot) {
    return (geometry.middleLine - 1 + slot / kPlotWidth) % geometry.lines + 1;
}

// The two null-zone marks around `baseline`, in the foreground colour or erased.
void NullMarks(platform::Bitmap& pixels, int baseline, int halfHeight, bool foreground) {
    pixels.Line(kNullMarkLeft_px, baseline + halfHeight, kNullMarkRight_px, baseline + halfHeight,
                foreground);
    pixels.Line(kNullMarkLeft_px, baseline - halfHeight, kNullMarkRight_px, baseline - halfHeight,
                foreground);
}

// The slot's point, the compression in force and the y it went to.
inline void KeepInHistory(PlotterState& plotter, std::int16_t point, int y) {
    const auto slot = static_cast<std::size_t>(plotter.SweepIndex);
    plotter.HistoryValue[slot] = point;
    plotter.HistoryCompression[slot] = static_cast<std::int16_t>(plotter.scale.Compression());
    plotter.historyY[slot] = ClampedY(y);
}

// The point on the last column: kept, not drawn; the trace goes on at the
// next line (after the last line, the first), with the marks, the sampling
// rate and the clock shown anew. Once a line.
[[gnu::noinline]] void EndTraceLine(Talo& talo, std::int16_t point, int y) {
    PlotterState& plotter = talo.plotter;
    const PlotGeometry& geometry = plotter.geometry;
    ++plotter.CurrentLine;
    if (plotter.CurrentLine > geometry.lines) plotter.CurrentLine = 1;
    plotter.Baseline = geometry.Baseline(plotter.CurrentLine);
    DrawNullMarks(talo);
    ShowSamplingRate(talo);
    DrawClock(talo);
    KeepInHistory(plotter, point, y);
    ++plotter.SweepIndex;
    plotter.sweepColumn = 0;
    if (plotter.CurrentLine == geometry.middleLine) plotter.SweepIndex = 0;
}

[[gnu::noinline]] void ApplyScaleRequest(Talo& talo) {
    StationSettings& settings = talo.settings;
    settings.DisplayCompression =
        ScaledCompression(settings.DisplayCompression, settings.ScaleRequest);
    settings.ScaleRequest = ScaleRequestKind::kNone;
    EraseNullMarks(talo);
    DrawNullMarks(talo);
}

}  // namespace

namespace {

// The offsets for the compression in force over the converter's range.
TraceOffsets OffsetsFor(const StationSettings& settings) {
    return TraceOffsets(settings.DisplayCompression,
                        settings.AdcValueAtMinVolts - settings.AdcValueAtZeroVolts,
                        settings.AdcValueAtMaxVolts - settings.AdcValueAtZeroVolts);
}

}  // namespace

PlotGeometry PlotGeometryFor(int displayLines) {
    PlotGeometry geometry;
    // Start-up allows 1 to 77 lines; the history is sized for what is used here.
    geometry.lines = std::clamp(displayLines, 1, startup::kMaxDisplayLines);
    geometry.middleLine = geometry.lines / 2 + 1;
    geometry.lineSpacing =
        static_cast<int>(std::floor(static_cast<double>(kFrameHeight_px) / geometry.lines + 0.5));
    geometry.centreBaseline = static_cast<int>(
        common::RoundHalfEven(static_cast<double>(kFrameHeight_px) / 2 + kTraceTop_px));
    return geometry;
}

std::int16_t ScaledCompression(std::int16_t compression, ScaleRequestKind request) {
    // The product is taken in double precision with the single-precision
    // factor, so that 5 x 1.3 gives 6 and 10 x 0.7 gives 6.
    const double current = std::max<int>(compression, 1);
    switch (request) {
        case ScaleRequestKind::kCoarser: {
            if (current == 1) return 2;
            const double coarser = std::floor(current * static_cast<double>(kCoarserFactor) + 0.5);
            return static_cast<std::int16_t>(std::min(coarser, double{kMaxCompressionStep}));
        }
        case ScaleRequestKind::kFiner: {
            const double finer = std::floor(current * static_cast<double>(kFinerFactor));
            return static_cast<std::int16_t>(std::max(finer, 1.0));
        }
        case ScaleRequestKind::kNone:
            break;
    }
    return compression;
}

std::int16_t NullMarkHeight(float nullFraction, float halfSpan, std::int16_t compression) {
    const float height =
        (nullFraction / static_cast<float>(std::max<int>(compression, 1))) * halfSpan;
    if (std::isnan(height)) return 0;
    // A height beyond the screen draws nothing either way; the word holds it.
    return ClampedWord(static_cast<double>(
        common::RoundHalfEven(std::clamp(static_cast<double>(height), -65536.0, 65536.0))));
}

void SetUpPlotter(Talo& talo) {
    const StationSettings& settings = talo.settings;
    PlotterState& plotter = talo.plotter;
    plotter.geometry = PlotGeometryFor(settings.DisplayLines);
    const std::size_t slots = static_cast<std::size_t>(plotter.geometry.lines) * kPlotWidth + 2;
    plotter.HistoryValue.assign(slots, settings.AdcValueAtZeroVolts);
    plotter.HistoryCompression.assign(
        slots, std::max<std::int16_t>(settings.DisplayCompression, kSmallestDisplayCompression));
    // A value at the null lies on its line's baseline.
    plotter.historyY.resize(slots);
    for (std::size_t slot = 0; slot < slots; ++slot) {
        plotter.historyY[slot] = static_cast<std::int16_t>(
            plotter.geometry.Baseline(SlotLine(plotter.geometry, static_cast<int>(slot))));
    }
    plotter.scale = OffsetsFor(settings);
    plotter.SweepIndex = 0;
    plotter.sweepColumn = 0;
    plotter.CurrentLine = plotter.geometry.middleLine;
    plotter.Baseline = plotter.geometry.centreBaseline;
    plotter.PreviousBaseline = plotter.geometry.centreBaseline;
    plotter.PlotSum = 0;
    plotter.PlotCount = 0;
    plotter.NullMarkHalfHeight = 0;
    plotter.PreviousNullMarkHalfHeight = 0;
}

void PlotDataPoint(Talo& talo, std::int16_t value) {
    PlotterState& plotter = talo.plotter;
    StationSettings& settings = talo.settings;

    // The slot after the sweep position is read too; the history has room for
    // it at the last slot. A plotter that was never set up has no history.
    const auto slot = static_cast<std::size_t>(plotter.SweepIndex);
    if (slot + 1 >= plotter.HistoryValue.size()) return;

    // DisplayTimeCompression points make one plotted point, their mean rounded
    // half to even; a single point is itself.
    std::int16_t point = value;
    if (settings.DisplayTimeCompression > 1) {
        plotter.PlotSum += value;
        ++plotter.PlotCount;
        if (plotter.PlotCount < settings.DisplayTimeCompression) return;
        point =
            static_cast<std::int16_t>(common::RoundHalfEven(plotter.PlotSum / plotter.PlotCount));
        plotter.PlotCount = 0;
        plotter.PlotSum = 0;
    }

    if (plotter.scale.Compression() != settings.DisplayCompression) {
        plotter.scale = OffsetsFor(settings);
    }
    // The point's y on this slot's line (at column 422 too, where it is kept
    // but not drawn).
    const int yNew = plotter.Baseline + plotter.scale.Offset(point - settings.AdcValueAtZeroVolts);
    const int column = plotter.sweepColumn;
    if (column == kLastSweepColumn) {
        EndTraceLine(talo, point, yNew);
    } else {
        // The y of the old points at this slot and the next, relative to the
        // current baseline: the slot's line is the current line, so these are
        // the pixels drawn for them.
        const int yOld = plotter.historyY[slot];
        const int yNext = plotter.historyY[slot + 1];
        platform::Bitmap& pixels = talo.machine.Screen().Pixels();
        if (column == 0 && InsideFrame(yOld)) PutTracePixel(pixels, kFirstColumn_px, yOld, false);
        // Erase ahead: the oldest point, one column on, goes before it is reached.
        if (InsideFrame(yNext)) PutTracePixel(pixels, kFirstColumn_px + 1 + column, yNext, false);
        if (InsideFrame(yNew)) PutTracePixel(pixels, kFirstColumn_px + column, yNew, true);
        pixels.Touch();
        KeepInHistory(plotter, point, yNew);
        ++plotter.SweepIndex;
        ++plotter.sweepColumn;
    }

    if (settings.ScaleRequest != ScaleRequestKind::kNone) ApplyScaleRequest(talo);
}

void DrawNullMarks(Talo& talo) {
    PlotterState& plotter = talo.plotter;
    const AcquisitionState& acquisition = talo.acquisition;
    platform::Bitmap& pixels = talo.machine.Screen().Pixels();
    plotter.PreviousNullMarkHalfHeight = plotter.NullMarkHalfHeight;
    plotter.NullMarkHalfHeight = NullMarkHeight(acquisition.NullFraction, acquisition.HalfSpan,
                                                talo.settings.DisplayCompression);
    // The old marks go first, then the new ones are drawn: an old mark on the
    // new baseline (the first time the marks are drawn their old height is
    // 0) must not cut a gap into the new baseline mark.
    pixels.Line(kBaselineMarkLeft_px, plotter.PreviousBaseline, kBaselineMarkRight_px,
                plotter.PreviousBaseline, false);
    NullMarks(pixels, plotter.PreviousBaseline, plotter.PreviousNullMarkHalfHeight, false);
    pixels.Line(kBaselineMarkLeft_px, plotter.Baseline, kBaselineMarkRight_px, plotter.Baseline,
                true);
    NullMarks(pixels, plotter.Baseline, plotter.NullMarkHalfHeight, true);
    plotter.PreviousBaseline = plotter.Baseline;
}

void EraseNullMarks(Talo& talo) {
    PlotterState& plotter = talo.plotter;
    plotter.PreviousNullMarkHalfHeight = plotter.NullMarkHalfHeight;
    NullMarks(talo.machine.Screen().Pixels(), plotter.Baseline, plotter.NullMarkHalfHeight, false);
}

void SaveScreenImage(Talo& talo) {
    if (!talo.settings.GraphicsEnabled) return;
    const platform::DisplayState& screen = talo.machine.Screen();
    ScreenImage& image = talo.plotter.ScreenImageBuffer;
    image.pixels = screen.SaveImage();
    for (int row = 1; row <= platform::DisplayState::kRows; ++row) {
        for (int column = 1; column <= platform::DisplayState::kColumns; ++column) {
            image.cells[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)] =
                screen.CodeAt(row, column);
        }
    }
    image.cursorRow = screen.CursorRow();
    image.cursorColumn = screen.CursorColumn();
}

void RestoreScreenImage(Talo& talo) {
    if (!talo.settings.GraphicsEnabled) return;
    platform::DisplayState& screen = talo.machine.Screen();
    const ScreenImage& image = talo.plotter.ScreenImageBuffer;
    // The characters first (in graphics mode each draws its cell), then the
    // pixels over them exactly as they were.
    for (int row = 1; row <= platform::DisplayState::kRows; ++row) {
        screen.Locate(row, 1);
        for (std::uint8_t code : image.cells[static_cast<std::size_t>(row - 1)]) {
            screen.PutCode(code);
        }
    }
    screen.RestoreImage(image.pixels);
    screen.Locate(image.cursorRow, image.cursorColumn);
}

}  // namespace talo::display
