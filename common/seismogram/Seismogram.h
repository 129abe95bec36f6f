#pragma once
// The picture of the seismograms of event files, drawn with cairo into memory
// as PNG, SVG or PDF: one panel per file, stacked on one time axis (the files
// of one event share their time axis), the null value as a line, the two
// pre-event half-buffers as a shaded band ending at the trigger (none for a
// recording that talofile import brought in). talofile plot draws it, and the
// web monitor serves an event file's small picture.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/eventformat/EventFormat.h"

namespace seismogram {

enum class PictureFormat : std::uint8_t { kPng, kSvg, kPdf };

// The format a picture's name asks for by its extension (any letter case);
// nothing for another extension.
std::optional<PictureFormat> PictureFormatOf(const std::filesystem::path& path);

// One seismometer's recording as the picture shows it.
struct PlotTrace {
    std::string fileName;  // the label beside the orientation
    eventformat::EventHeader header;
    std::vector<std::int16_t> points;
    double rate_hz = 100;  // points a second
};

struct PlotLayout {
    int width_px = 1200;
    int height_px = 0;  // 0: DefaultHeight
    // The station's TemporaryBufferSize; 0 marks no pre-event part, as an imported file has.
    int halfBufferPoints = 0;
};

// The height a picture of `panels` panels has when PlotLayout leaves it open:
// 144 for the title and the time axis and 244 a panel (14 of them the gap
// between two), at most kMaxSide_px, the panels made lower to fit.
int DefaultHeight(int panels);
// The lowest picture of `panels` panels, each kMinPanelHeight_px high.
int SmallestHeight(int panels);

// Where panel `index` of `panels` stands in the picture, in pixels.
struct PanelBox {
    double x = 0, y = 0, width = 0, height = 0;
};
PanelBox PanelBounds(const PlotLayout& layout, int panels, int index);

// The smallest picture whose panels still hold a trace and their labels, and
// the largest side of any: cairo's image surfaces take at most 32767 pixels,
// and a PDF page should be at most 14400 units (200 inches) for its readers.
inline constexpr int kMinWidth_px = 400;
inline constexpr int kMinPanelHeight_px = 60;
inline constexpr int kMaxSide_px = 14400;
// The most panels a picture holds: SmallestHeight of them within kMaxSide_px.
inline constexpr int kMostSeismograms = 192;

// The smallest and largest point of each of `columns` columns over `points`:
// column c holds the points from c*n/columns up to (c+1)*n/columns, and at
// least the one point under it, so that a column is never empty; each column
// reaches to the last point of the column before, so that the envelope has no
// gaps where the trace jumps.
struct ColumnRange {
    std::int16_t low = 0;
    std::int16_t high = 0;
};
std::vector<ColumnRange> ColumnEnvelope(const std::vector<std::int16_t>& points, int columns);

// The counts at the ticks beside a panel `height_px` high that shows `low` to
// `high` counts: multiples of a step of 1, 2 or 5 times a power of ten, about
// one every 45 pixels, and at least two where a step of a count or more gives
// them (a smaller step then). Empty when high is not above low.
std::vector<double> CountTicks(double low, double high, double height_px);
// A tick's number as the picture writes it, a whole number; 0 is "0", never "-0".
std::string TickText(double value);

// The points a second of a recording from the header's start and end times
// (seconds of the day, the end after midnight when it is before the start);
// nothing when the times are equal.
std::optional<double> EstimateRate(const eventformat::EventHeader& header, int points);

// The picture's title: "Station Name  2026-03-27  start 14:37:00".
std::string PlotTitle(const eventformat::EventHeader& header);

// The bytes of the picture. Throws std::runtime_error for more than
// kMostSeismograms traces, or when cairo fails.
std::vector<std::uint8_t> DrawSeismograms(const std::vector<PlotTrace>& traces,
                                          const PlotLayout& layout, PictureFormat format);

}  // namespace seismogram
