// The trace plotter against worked values: the geometry of the trace lines,
// the scale steps of PgUp and PgDn, the sweep with its erase-ahead and the
// history that erases exactly what was drawn, the null-zone marks and the time
// compression; the plotter in the acquisition loop.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "acquisition/AcquisitionFixture.h"
#include "common/templates/Number.h"
#include "talo/acquisition/Acquisition.h"
#include "talo/display/Commands.h"
#include "talo/display/Plotter.h"
#include "talo/services/NullZone.h"

namespace talo::display {
namespace {

using talo_test::AcquisitionStation;
using PixelSet = std::set<std::pair<int, int>>;

constexpr std::int16_t kNull = 2048;  // the fixture's null, between 0 and 4095

// The pixel of a sweep slot's history entry: not visible when it lies outside
// the frame (such points are kept but never drawn) or on the last column.
struct SlotPixel {
    int x = 0;
    int y = 0;
    bool visible = false;
};

// Worked out the long way, in floating point, as a check on the plotter's own.
SlotPixel HistoryPixel(const PlotterState& plotter, std::int16_t adcValueAtZeroVolts, int slot) {
    const PlotGeometry& geometry = plotter.geometry;
    // Slot 0 is column 0 of the middle line; the lines follow it round.
    const int line = (geometry.middleLine - 1 + slot / kPlotWidth) % geometry.lines + 1;
    const int column = slot % kPlotWidth;
    const auto index = static_cast<std::size_t>(slot);
    SlotPixel pixel;
    pixel.x = kFirstColumn_px + column;
    const double offset =
        static_cast<double>(plotter.HistoryValue.at(index) - adcValueAtZeroVolts) /
        std::max<int>(plotter.HistoryCompression.at(index), 1);
    pixel.y = geometry.Baseline(line) + static_cast<int>(common::RoundHalfEven(offset));
    // Only strictly inside the frame is drawn.
    pixel.visible =
        column != kLastSweepColumn && pixel.y > kTraceTop_px && pixel.y < kTraceBottom_px;
    return pixel;
}

// A RANDOM station on the graphics screen with its plotter set up.
struct PlotStation {
    AcquisitionStation station;
    Talo& talo;

    explicit PlotStation(int lines = 1, int compression = 1, int timeCompression = 1,
                         const std::string& keyScript = {})
        : station(OperatingModeCode::kRandom, keyScript), talo(station.talo) {
        StationSettings& settings = talo.settings;
        settings.GraphicsEnabled = true;
        settings.DisplayLines = static_cast<std::int16_t>(lines);
        settings.DisplayCompression = static_cast<std::int16_t>(compression);
        settings.DisplayTimeCompression = static_cast<std::int16_t>(timeCompression);
        Screen().SetMode(platform::DisplayMode::kGraphics);
        SetUpPlotter(talo);
    }
    platform::DisplayState& Screen() { return talo.machine.Screen(); }
    const platform::Bitmap& Pixels() { return Screen().Pixels(); }
    PlotterState& Plotter() { return talo.plotter; }
    void Plot(int offset, int times = 1) {
        for (int i = 0; i < times; ++i) {
            PlotDataPoint(talo, static_cast<std::int16_t>(kNull + offset));
        }
    }
    // The lit pixels inside the frame, where only the trace draws.
    PixelSet TracePixels() {
        PixelSet lit;
        for (int y = kTraceTop_px + 1; y < kTraceBottom_px; ++y) {
            for (int x = kTraceLeft_px + 1; x < kTraceRight_px; ++x) {
                if (Pixels().Pixel(x, y)) lit.insert({x, y});
            }
        }
        return lit;
    }
    // The pixels the history says are drawn, every slot but `skipped`.
    PixelSet HistoryPixels(int skipped = -1) {
        PixelSet pixels;
        const int slots = Plotter().geometry.lines * kPlotWidth;
        for (int slot = 0; slot < slots; ++slot) {
            const SlotPixel pixel = HistoryPixel(Plotter(), kNull, slot);
            if (slot != skipped && pixel.visible) pixels.insert({pixel.x, pixel.y});
        }
        return pixels;
    }
    // Pixels x = 200 to 211 of row y as '#' (lit) and '.', the marks' columns.
    std::string MarkRow(int y) {
        std::string row;
        for (int x = 200; x <= 211; ++x) row += Pixels().Pixel(x, y) ? '#' : '.';
        return row;
    }
};

// ---------------------------------------------------------------- geometry and scale

TEST(PlotGeometryTest, TraceLinesOfTheWorkedTable) {
    struct Case {
        int lines, spacing, middle;
        std::vector<int> baselines;
    };
    const std::vector<Case> cases = {
        {1, 89, 1, {64}},
        {2, 45, 2, {19, 64}},
        {3, 30, 2, {34, 64, 94}},
        {4, 22, 3, {20, 42, 64, 86}},
        {5, 18, 3, {28, 46, 64, 82, 100}},
        {6, 15, 4, {19, 34, 49, 64, 79, 94}},
        {8, 11, 5, {20, 31, 42, 53, 64, 75, 86, 97}},
    };
    for (const Case& c : cases) {
        const PlotGeometry geometry = PlotGeometryFor(c.lines);
        EXPECT_EQ(geometry.lineSpacing, c.spacing) << c.lines << " lines";
        EXPECT_EQ(geometry.middleLine, c.middle) << c.lines << " lines";
        EXPECT_EQ(geometry.centreBaseline, 64);
        std::vector<int> baselines;
        for (int line = 1; line <= c.lines; ++line) baselines.push_back(geometry.Baseline(line));
        EXPECT_EQ(baselines, c.baselines) << c.lines << " lines";
    }
    // The most lines start-up allows lie one pixel apart, all inside the frame.
    const PlotGeometry most = PlotGeometryFor(77);
    EXPECT_EQ(most.Baseline(1), 26);
    EXPECT_EQ(most.Baseline(77), 102);
}

TEST(ScaleStepTest, PgDnFromOneAndPgUpFromAThousand) {
    auto sequence = [](std::int16_t from, ScaleRequestKind request, std::size_t steps) {
        std::vector<int> values;
        for (std::size_t i = 0; i < steps; ++i) {
            from = ScaledCompression(from, request);
            values.push_back(from);
        }
        return values;
    };
    EXPECT_EQ(sequence(1, ScaleRequestKind::kCoarser, 26),
              (std::vector<int>{2,  3,  4,   5,   6,   8,   10,  13,  17,  22,  29,  38,   49,
                                64, 83, 108, 140, 182, 237, 308, 400, 520, 676, 879, 1000, 1000}));
    EXPECT_EQ(
        sequence(1000, ScaleRequestKind::kFiner, 18),
        (std::vector<int>{699, 489, 342, 239, 167, 116, 81, 56, 39, 27, 18, 12, 8, 5, 3, 2, 1, 1}));
    EXPECT_EQ(ScaledCompression(10, ScaleRequestKind::kFiner), 6) << "0.7 is slightly below 0.7";
    // An options value beyond the steps: PgDn brings it to the coarsest step,
    // PgUp takes it down from where it is.
    EXPECT_EQ(ScaledCompression(20000, ScaleRequestKind::kCoarser), 1000);
    EXPECT_EQ(ScaledCompression(32767, ScaleRequestKind::kFiner), 22936);
    EXPECT_EQ(ScaledCompression(8, ScaleRequestKind::kNone), 8);
}

TEST(ScaleStepTest, KeysOnlyAskAndThePlotterAppliesAfterItsNextPlottedPoint) {
    PlotStation plot(1, 10, 4);
    InstallKeyTraps(plot.talo);
    platform::Machine& machine = plot.talo.machine;
    // Two presses before the plotter takes the request count as one.
    machine.Keys().Press({platform::Key::kPageDown, 0});
    machine.CheckPoint();
    machine.Keys().Press({platform::Key::kPageDown, 0});
    machine.CheckPoint();
    EXPECT_EQ(plot.talo.settings.ScaleRequest, ScaleRequestKind::kCoarser);
    plot.Plot(0, 3);  // averaged, not plotted yet
    EXPECT_EQ(plot.talo.settings.DisplayCompression, 10);
    plot.Plot(0);
    EXPECT_EQ(plot.talo.settings.DisplayCompression, 13);
    EXPECT_EQ(plot.talo.settings.ScaleRequest, ScaleRequestKind::kNone);
    EXPECT_EQ(plot.Plotter().HistoryCompression[0], 10) << "the point before the change";

    machine.Keys().Press({platform::Key::kPageUp, 0});
    machine.CheckPoint();
    plot.Plot(0, 4);
    EXPECT_EQ(plot.talo.settings.DisplayCompression, 9);
    EXPECT_EQ(plot.Plotter().HistoryCompression[1], 13);
}

TEST(ScaleStepTest, ARequestWhileGraphicsAreOffIsNeverApplied) {
    AcquisitionStation station(OperatingModeCode::kRandom, "wait 1\nkey PgDn\nwait 1\nkey PgDn\n");
    station.talo.settings.DisplayCompression = 8;
    station.talo.acquisition.eventBudget = 1;
    InstallKeyTraps(station.talo);
    ASSERT_EQ(station.Run(), 0);
    EXPECT_EQ(station.talo.settings.DisplayCompression, 8);
    EXPECT_EQ(station.talo.settings.ScaleRequest, ScaleRequestKind::kCoarser);
    EXPECT_EQ(station.talo.plotter.SweepIndex, 0);
}

TEST(TraceScaleTest, OffsetsAreTheRoundedQuotientsOfTheDivisionInFloatingPoint) {
    // Every offset two 16-bit values can have, for compressions from the
    // smallest to the largest a setting can hold.
    // The table the plotter looks them up in (over a converter's range, here
    // -2048 to 2047, and worked out beyond it) gives the same, but for offsets
    // beyond any screen, which it holds at +-1000.
    for (const int compression : {1, 2, 3, 4, 5, 7, 10, 13, 64, 999, 1000, 4097, 32766, 32767}) {
        const TraceScale scale(compression);
        const TraceOffsets table(compression, -2048, 2047);
        EXPECT_EQ(table.Compression(), compression);
        for (int offset = -65535; offset <= 65535; ++offset) {
            const auto expected =
                static_cast<int>(common::RoundHalfEven(static_cast<double>(offset) / compression));
            ASSERT_EQ(scale.Offset(offset), expected) << offset << " / " << compression;
            ASSERT_EQ(table.Offset(offset), std::clamp(expected, -1000, 1000))
                << offset << " / " << compression;
        }
    }
    EXPECT_EQ(TraceOffsets().Compression(), 0) << "no table before the plotter is set up";
}

// ---------------------------------------------------------------- the sweep

TEST(PlotterTest, APointGoesToItsColumnAtTheRoundedOffsetOrOnlyIntoTheHistory) {
    struct Case {
        int compression, offset;
        int y;  // 0: outside the frame, not drawn
    };
    const std::vector<Case> cases = {
        {1, 5, 69}, {1, -5, 59},  {2, 5, 66},  {2, 7, 68},        {2, -5, 62},   {1, 44, 108},
        {1, 45, 0}, {1, -43, 21}, {1, -44, 0}, {1000, 30000, 94}, {1, 30719, 0}, {1, -30000, 0},
    };
    for (const Case& c : cases) {
        PlotStation plot(1, c.compression);
        plot.Plot(c.offset);
        const PixelSet expected = c.y == 0 ? PixelSet{} : PixelSet{{kFirstColumn_px, c.y}};
        EXPECT_EQ(plot.TracePixels(), expected) << c.offset << " / " << c.compression;
        EXPECT_EQ(plot.Plotter().HistoryValue[0], kNull + c.offset);
        EXPECT_EQ(plot.Plotter().HistoryCompression[0], c.compression);
        EXPECT_EQ(plot.Plotter().SweepIndex, 1);
    }
}

TEST(PlotterTest, EraseAheadOverwritesTheOldestPointsColumnByColumn) {
    PlotStation plot(1);
    // The first sweep at y 69: columns 0 to 421; column 422 never takes a point.
    plot.Plot(5, kPlotWidth);
    PixelSet first;
    for (int column = 0; column < kLastSweepColumn; ++column) {
        first.insert({kFirstColumn_px + column, 69});
    }
    EXPECT_EQ(plot.TracePixels(), first);
    EXPECT_EQ(plot.Plotter().SweepIndex, 0) << "one line: back to slot 0 after 423 points";
    EXPECT_EQ(plot.Plotter().CurrentLine, 1);
    EXPECT_EQ(plot.Plotter().HistoryValue[kLastSweepColumn], kNull + 5)
        << "the point on column 422 is kept in the history";

    // The second sweep at y 59: after k points, columns below k are new, the
    // old point of column k is gone already, the rest still stand.
    int plotted = 0;
    for (const int k : {1, 2, 200, 421, 422, 423}) {
        plot.Plot(-5, k - plotted);
        plotted = k;
        PixelSet expected;
        for (int column = 0; column < kLastSweepColumn; ++column) {
            if (column < k) expected.insert({kFirstColumn_px + column, 59});
            if (column > k) expected.insert({kFirstColumn_px + column, 69});
        }
        EXPECT_EQ(plot.TracePixels(), expected) << "after " << k << " points";
    }
    EXPECT_EQ(plot.Plotter().SweepIndex, 0);
}

TEST(PlotterTest, TheSweepRunsLineByLineAndStartsAgainOnTheMiddleLine) {
    PlotStation plot(3);
    DrawNullMarks(plot.talo);  // as the monitoring screen does
    struct Step {
        int points;  // plotted so far
        int line, baseline, sweepIndex;
    };
    const std::vector<Step> steps = {
        {0, 2, 64, 0},     {422, 2, 64, 422}, {423, 3, 94, 423},
        {846, 1, 34, 846}, {1269, 2, 64, 0},  {1270, 2, 64, 1},
    };
    int plotted = 0;
    for (const Step& step : steps) {
        plot.Plot(3, step.points - plotted);
        plotted = step.points;
        EXPECT_EQ(plot.Plotter().CurrentLine, step.line) << step.points << " points";
        EXPECT_EQ(plot.Plotter().Baseline, step.baseline) << step.points << " points";
        EXPECT_EQ(plot.Plotter().SweepIndex, step.sweepIndex) << step.points << " points";
        EXPECT_EQ(plot.MarkRow(step.baseline).substr(2, 8), "########")
            << "the baseline mark after " << step.points << " points";
    }
    // Each line holds its own points: column 0 of all three lines.
    for (const int y : {37, 67, 97}) {
        EXPECT_TRUE(plot.Pixels().Pixel(kFirstColumn_px, y)) << y;
    }
    // The line changes showed the rate and the clock.
    EXPECT_EQ(plot.Screen().RowText(3).substr(0, 14), "Sampling Rate:");
    EXPECT_EQ(plot.Screen().RowText(1).substr(17, 5), "14:37");
}

TEST(PlotterTest, TheHistoryErasesExactlyWhatWasDrawnAcrossScaleChanges) {
    for (const int lines : {1, 3}) {
        PlotStation plot(lines, 1);
        std::mt19937 random(20260327);
        std::uniform_int_distribution<int> offsets(-150, 150);
        std::uniform_int_distribution<int> chunk(1, 300);
        // One whole sweep first: from then on every slot holds a drawn point.
        int plotted = lines * kPlotWidth;
        for (int i = 0; i < plotted; ++i) plot.Plot(offsets(random));
        for (int round = 0; plotted < 5 * lines * kPlotWidth; ++round) {
            for (int n = chunk(random); n > 0; --n, ++plotted) plot.Plot(offsets(random));
            plot.talo.settings.ScaleRequest =
                round % 3 == 2 ? ScaleRequestKind::kFiner : ScaleRequestKind::kCoarser;
            // The history explains every lit pixel. With one line each column
            // has one slot, so it explains them exactly: every slot is lit but
            // the one just erased ahead.
            const int next = plot.Plotter().SweepIndex;
            if (lines == 1) {
                ASSERT_EQ(plot.TracePixels(), plot.HistoryPixels(next == 0 ? -1 : next))
                    << "after " << plotted << " points";
            } else {
                const PixelSet history = plot.HistoryPixels();
                for (const auto& pixel : plot.TracePixels()) {
                    ASSERT_TRUE(history.contains(pixel))
                        << "stray pixel (" << pixel.first << "," << pixel.second << ") after "
                        << plotted << " points";
                }
            }
        }
        EXPECT_GT(plot.talo.settings.DisplayCompression, 1) << "the scale did change";
    }
}

TEST(PlotterTest, NoSettingReachesPastTheHistoryOrOutsideTheFrame) {
    struct Case {
        int lines, compression, timeCompression;
    };
    // Compressions at their limits, the most lines, values at the word's limits,
    // and a scale request after nearly every plotted point.
    for (const Case& c :
         std::vector<Case>{{1, 1, 1}, {2, 32767, 1}, {77, 1, 1}, {77, 1000, 3}, {6, 1, 32767}}) {
        PlotStation plot(c.lines, c.compression, c.timeCompression);
        const int slots = c.lines * kPlotWidth;
        const int points = c.timeCompression == 32767 ? 3 * 32767 : 2 * slots * c.timeCompression;
        for (int i = 0; i < points; ++i) {
            const std::int16_t value = i % 2 == 0 ? std::int16_t{-32768} : std::int16_t{32767};
            PlotDataPoint(plot.talo, value);
            if (i % 5 == 0) {
                plot.talo.settings.ScaleRequest =
                    i % 10 == 0 ? ScaleRequestKind::kCoarser : ScaleRequestKind::kFiner;
            }
            ASSERT_LT(plot.Plotter().SweepIndex, slots) << "point " << i;
        }
        const int compression = plot.talo.settings.DisplayCompression;
        EXPECT_GE(compression, 1);
        EXPECT_LE(compression, std::max(c.compression, kMaxCompressionStep));
        // Only the trace area (x 212 to 633) and the marks (x 202 to 209) are drawn.
        for (int y = 0; y < platform::Bitmap::kHeight; ++y) {
            for (int x = 0; x < platform::Bitmap::kWidth; ++x) {
                const bool trace = x >= kFirstColumn_px && x < kFirstColumn_px + kLastSweepColumn &&
                                   y > kTraceTop_px && y < kTraceBottom_px;
                const bool marks = x >= kBaselineMarkLeft_px && x <= kBaselineMarkRight_px;
                // Rows 0 to 7 and 16 to 23 hold the clock and the sampling rate.
                const bool text = y < 24 && x < 200;
                if (!trace && !marks && !text) {
                    ASSERT_FALSE(plot.Pixels().Pixel(x, y))
                        << x << "," << y << " lines " << c.lines;
                }
            }
        }
    }
}

TEST(PlotterTest, APlotterNeverSetUpDrawsNothing) {
    talo_test::Station station;
    station.talo->settings.GraphicsEnabled = true;
    for (int i = 0; i < 1000; ++i) PlotDataPoint(*station.talo, 100);
    EXPECT_EQ(station.machine->Screen().Pixels(), platform::Bitmap{});
}

TEST(TimeCompressionTest, FourPointsMakeOnePlottedPointTheirRoundedMean) {
    PlotStation plot(1, 1, 4);
    plot.Plot(1, 2);
    plot.Plot(2);
    EXPECT_EQ(plot.Plotter().SweepIndex, 0) << "three points only accumulate";
    EXPECT_TRUE(plot.TracePixels().empty());
    plot.Plot(2);  // the mean 2049.5 goes to the even 2050
    EXPECT_EQ(plot.Plotter().SweepIndex, 1);
    EXPECT_EQ(plot.Plotter().HistoryValue[0], 2050);
    plot.Plot(2, 2);
    plot.Plot(3, 2);  // 2050.5 goes to 2050 as well
    EXPECT_EQ(plot.Plotter().HistoryValue[1], 2050);
    EXPECT_EQ(plot.TracePixels(), (PixelSet{{212, 66}, {213, 66}}));
}

// ---------------------------------------------------------------- null-zone marks

TEST(NullMarksTest, HeightIsTheNullZoneOverTheCompression) {
    struct Case {
        float noiseRange;
        int adcMin, adcMax, compression, height;
    };
    const std::vector<Case> cases = {
        {5, 0, 4095, 10, 10},   // 10.2375
        {5, 0, 4095, 1, 102},   // 102.375
        {10, 0, 4095, 1, 205},  // 204.75
        {10, 0, 4095, 8, 26},   // 25.59375
        {50, 0, 10, 1, 2},      // 2.5 goes to the even 2
        {50, 0, 14, 1, 4},      // 3.5 goes to the even 4
    };
    for (const Case& c : cases) {
        const float halfSpan = static_cast<float>(c.adcMax - c.adcMin) / 2.0F;
        EXPECT_EQ(NullMarkHeight(c.noiseRange / 100.0F, halfSpan,
                                 static_cast<std::int16_t>(c.compression)),
                  c.height)
            << c.noiseRange << "% / " << c.compression;
    }
}

TEST(NullMarksTest, MarksBesideTheFrameFollowTheScaleAndTheLine) {
    PlotStation plot(3, 10);
    plot.talo.settings.NoiseRangeToIgnore = 5;
    services::ComputeNullZone(plot.talo.settings, plot.talo.acquisition);
    DrawNullMarks(plot.talo);
    // The baseline mark x 202 to 209, the null-zone marks x 206 to 208. The
    // marks of height 0 that stood before do not cut into the baseline mark.
    EXPECT_EQ(plot.MarkRow(64), "..########..");
    EXPECT_EQ(plot.MarkRow(54), "......###...");
    EXPECT_EQ(plot.MarkRow(74), "......###...");

    // PgDn: 13, marks 7.875 -> 8 pixels from the baseline, the old ones erased.
    plot.talo.settings.ScaleRequest = ScaleRequestKind::kCoarser;
    plot.Plot(0);
    EXPECT_EQ(plot.MarkRow(54), "............");
    EXPECT_EQ(plot.MarkRow(74), "............");
    EXPECT_EQ(plot.MarkRow(56), "......###...");
    EXPECT_EQ(plot.MarkRow(72), "......###...");
    EXPECT_EQ(plot.MarkRow(64), "..########..");

    // The next line: every mark moves to baseline 94.
    plot.Plot(0, kPlotWidth - 1);
    EXPECT_EQ(plot.Plotter().Baseline, 94);
    for (const int y : {56, 64, 72}) EXPECT_EQ(plot.MarkRow(y), "............") << y;
    EXPECT_EQ(plot.MarkRow(86), "......###...");
    EXPECT_EQ(plot.MarkRow(94), "..########..");
    EXPECT_EQ(plot.MarkRow(102), "......###...");
}

TEST(NullMarksTest, F4RedrawsTheMarksForTheNewWidth) {
    PlotStation plot(3, 10, 1, "type 10\n");
    plot.talo.settings.NoiseRangeToIgnore = 5;
    services::ComputeNullZone(plot.talo.settings, plot.talo.acquisition);
    DrawNullMarks(plot.talo);
    ASSERT_EQ(plot.MarkRow(54), "......###...");

    ChangeNullRangeWidth(plot.talo);
    // 10% of 2047.5 over the compression 10: 20.475, 20 pixels from the baseline.
    EXPECT_EQ(plot.talo.acquisition.NoiseHalfWidth, 205);
    EXPECT_EQ(plot.MarkRow(54), "............");
    EXPECT_EQ(plot.MarkRow(74), "............");
    EXPECT_EQ(plot.MarkRow(44), "......###...");
    EXPECT_EQ(plot.MarkRow(84), "......###...");
    EXPECT_EQ(plot.MarkRow(64), "..########..");
}

// ---------------------------------------------------------------- in the loop

TEST(PlotterInTheLoopTest, MonitoredPointsGoToThePlotterOnlyWithGraphics) {
    // A RANDOM event: halves A and B hand over 99 points each, the recording
    // 24799: 24997 points, 59 sweeps of one line and 40 points.
    for (const bool graphics : {true, false}) {
        for (const int seismometers : {1, 3}) {
            AcquisitionStation station(OperatingModeCode::kRandom);
            station.UseSeismometers(seismometers);
            station.talo.settings.GraphicsEnabled = graphics;
            station.talo.settings.DisplayLines = 1;
            station.talo.acquisition.eventBudget = 1;
            ASSERT_EQ(station.Run(), 0);
            const PlotterState& plotter = station.talo.plotter;
            const platform::DisplayState& screen = station.talo.machine.Screen();
            EXPECT_EQ(plotter.SweepIndex, graphics ? 40 : 0)
                << seismometers << " seismometers, graphics " << graphics;
            EXPECT_EQ(screen.Graphics(), graphics);
            EXPECT_EQ(screen.Pixels() == platform::Bitmap{}, !graphics);
        }
    }
}

}  // namespace
}  // namespace talo::display
