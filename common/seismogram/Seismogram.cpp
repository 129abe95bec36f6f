/*
 * Draws recordings as a stack of panels over one time axis and returns the picture as PNG, SVG or
 * PDF bytes. DrawSeismograms sets up the cairo surface, DrawPicture finds the common time span and
 * the count range of each trace, and DrawPanel and DrawTimeAxis paint in the boxes that
 * PanelBounds works out. The first trace gives the title, the rate shown and the clock time of the
 * axis. Font, colour and dashes are state of the cairo context, so a font must be set before text
 * is measured or written in it.
 */
#include "common/seismogram/Seismogram.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "common/eventexport/EventFiles.h"

namespace seismogram {

namespace {

// The frame around the panels: the title above, the counts on the left, the
// seconds and the clock times below.
constexpr double kMarginLeft = 92;
constexpr double kMarginRight = 24;
constexpr double kMarginTop = 58;
constexpr double kMarginBottom = 86;
constexpr double kPanelGap = 14;
constexpr int kDefaultPanelHeight = 230;

constexpr const char* kFontFamily = "DejaVu Sans";
constexpr double kTitleSize = 19;
constexpr double kLabelSize = 14;
constexpr double kTickSize = 12.5;

// Components run from 0 to 1, as cairo takes them.
struct Colour {
    double r, g, b;
};
constexpr Colour kInk = {0.1, 0.1, 0.1};
constexpr Colour kGrid = {0.86, 0.86, 0.86};
constexpr Colour kTraceInk = {0.05, 0.15, 0.45};
constexpr Colour kNullInk = {0.85, 0.45, 0.0};
constexpr Colour kPreEventBand = {0.90, 0.93, 0.99};
constexpr Colour kTriggerInk = {0.80, 0.10, 0.10};
constexpr Colour kMutedInk = {0.40, 0.40, 0.45};

constexpr int kSecondsOfDay = 24 * 60 * 60;

void SetColour(cairo_t* cr, Colour colour) {
    cairo_set_source_rgb(cr, colour.r, colour.g, colour.b);
}

void SetFont(cairo_t* cr, double size, bool bold = false) {
    cairo_select_font_face(cr, kFontFamily, CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
}

double TextWidth(cairo_t* cr, const std::string& text) {
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    // The advance, not the inked width, so that spaces count and text placed after it lines up. It
    // holds for the font set at the time of the call.
    return extents.x_advance;
}

// Text with its left edge (align 0), centre (0.5) or right edge (1) at x and
// its baseline at y.
void Text(cairo_t* cr, double x, double y, const std::string& text, double align = 0) {
    cairo_move_to(cr, x - align * TextWidth(cr, text), y);
    cairo_show_text(cr, text.c_str());
}

// Text on a white box, so that it stays readable over the trace.
void BoxedText(cairo_t* cr, double x, double y, const std::string& text, Colour ink,
               double align = 0) {
    // The box takes its height from the font and not from the letters, so labels side by side get
    // boxes of equal height.
    cairo_font_extents_t font;
    cairo_font_extents(cr, &font);
    const double width = TextWidth(cr, text);
    const double left = x - align * width;
    cairo_set_source_rgba(cr, 1, 1, 1, 0.85);
    cairo_rectangle(cr, left - 4, y - font.ascent - 2, width + 8, font.ascent + font.descent + 4);
    cairo_fill(cr);
    SetColour(cr, ink);
    // `left` already has the alignment worked in, so the text is drawn with the default one.
    Text(cr, left, y, text);
}

// Text centred on x, but kept left of `rightEdge` (the tick at the end of the axis).
void InsideText(cairo_t* cr, double x, double y, const std::string& text, double rightEdge) {
    const double width = TextWidth(cr, text);
    Text(cr, std::min(x - width / 2, rightEdge - width), y, text);
}

// A step of 1, 2 or 5 times a power of ten that cuts `range` into at most
// `most` parts.
double NiceStep(double range, double most) {
    // Keeps zero and negative ranges away from the logarithm below.
    if (range <= 0 || most < 1) return 1;
    const double rough = range / most;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (const double factor : {1.0, 2.0, 5.0, 10.0}) {
        // A range of 2320 in at most 5.1 parts needs steps of about 454; the power is 100, and 5
        // is the first factor that reaches it, giving 500.
        if (factor * power >= rough) return factor * power;
    }
    // The factor 10 normally ends the loop; this covers rounding in log10 and pow.
    return 10 * power;
}

// Seconds of the time axis: steps that read as clock times past a minute.
double TimeStep(double seconds, double most) {
    const double rough = seconds / std::max(most, 1.0);
    for (const double step : {1.0, 2.0, 5.0, 10.0, 15.0, 20.0, 30.0, 60.0, 120.0, 300.0, 600.0,
                              900.0, 1800.0, 3600.0}) {
        // The first listed step that is long enough: 60 s in at most 9.8 parts needs 6.1 s and
        // gets 10 s.
        if (step >= rough) return step;
    }
    // Reached when a step must be longer than an hour.
    return NiceStep(seconds, most);
}

std::string NumberText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
}

std::string ClockText(int secondsOfDay) {
    // The remainder of a negative number is negative in C++, hence the second turn: -1 becomes
    // 23:59:59, and a time past midnight starts again at 00:00:00.
    const int s = ((secondsOfDay % kSecondsOfDay) + kSecondsOfDay) % kSecondsOfDay;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
    return text;
}

int StartSecondOfDay(const eventformat::EventHeader& h) {
    return h.StartHour * 3600 + h.StartMinute * 60 + h.StartSecond;
}

struct Panel {
    PanelBox box;
    double low = 0, high = 1;  // counts at the bottom and the top

    double Y(double counts) const {
        // Cairo's y grows downwards, so `low` lands on the bottom edge and `high` on the top. The
        // two must differ, which the padding in DrawPicture sees to.
        return box.y + box.height - (counts - low) / (high - low) * box.height;
    }
};

// `seconds` is the span of the longest trace in the picture, so a shorter trace ends before the
// right edge. With `halfBufferPoints` 0 the band, the trigger and their labels are left out.
void DrawPanel(cairo_t* cr, const PlotTrace& trace, const Panel& panel, double seconds,
               int halfBufferPoints) {
    const PanelBox& box = panel.box;
    const double pxPerSecond = box.width / seconds;
    const double traceSeconds = static_cast<double>(trace.points.size()) / trace.rate_hz;
    // The clip holds until the restore further down; the frame, ticks and count labels come after
    // it because they reach outside the box.
    cairo_save(cr);
    cairo_rectangle(cr, box.x, box.y, box.width, box.height);
    cairo_clip(cr);

    // The two pre-event half-buffers, up to the trigger.
    const auto prePoints = static_cast<std::size_t>(std::max(halfBufferPoints, 0)) * 2;
    // A recording no longer than its two half-buffers has no point after the trigger and is drawn
    // unmarked.
    const bool marked = halfBufferPoints > 0 && prePoints < trace.points.size();
    // With half-buffers of 512 points at 100 Hz, the trigger stands at 1024 points, 10.24 s from
    // the start.
    const double triggerX = box.x + static_cast<double>(prePoints) / trace.rate_hz * pxPerSecond;
    const double halfX = box.x + halfBufferPoints / trace.rate_hz * pxPerSecond;
    if (marked) {
        SetColour(cr, kPreEventBand);
        cairo_rectangle(cr, box.x, box.y, triggerX - box.x, box.height);
        cairo_fill(cr);
    }

    // Grid lines of the counts.
    const std::vector<double> countTicks = CountTicks(panel.low, panel.high, box.height);
    SetColour(cr, kGrid);
    cairo_set_line_width(cr, 1);
    for (const double c : countTicks) {
        // A line one pixel wide covers one row when its centre is on a half coordinate; on a whole
        // one it would smear over two.
        const double y = std::round(panel.Y(c)) + 0.5;
        cairo_move_to(cr, box.x, y);
        cairo_line_to(cr, box.x + box.width, y);
    }
    cairo_stroke(cr);

    if (marked) {
        const double dashes[] = {5, 4};
        cairo_set_dash(cr, dashes, 2, 0);
        SetColour(cr, kMutedInk);
        cairo_move_to(cr, std::round(halfX) + 0.5, box.y);
        cairo_line_to(cr, std::round(halfX) + 0.5, box.y + box.height);
        cairo_stroke(cr);
        // The dashes stay set in the context until cleared, and the trace is drawn next.
        cairo_set_dash(cr, nullptr, 0, 0);
    }

    // The trace: the range of the points under each pixel column, or the
    // points themselves when there are fewer than two a column.
    const int columns = std::max(1, static_cast<int>(std::lround(traceSeconds * pxPerSecond)));
    SetColour(cr, kTraceInk);
    cairo_set_line_width(cr, 1);
    if (trace.points.size() > static_cast<std::size_t>(columns) * 2) {
        // There are points and at least one column here, so the envelope has an entry for each
        // column that the loop reads.
        const std::vector<ColumnRange> envelope = ColumnEnvelope(trace.points, columns);
        for (int c = 0; c < columns; ++c) {
            const double x = box.x + c + 0.5;
            const ColumnRange& range = envelope[static_cast<std::size_t>(c)];
            // The half pixel at both ends gives a column of equal points a mark one pixel high,
            // where the line would otherwise have no length.
            cairo_move_to(cr, x, panel.Y(range.high) - 0.5);
            cairo_line_to(cr, x, panel.Y(range.low) + 0.5);
        }
    } else {
        for (std::size_t i = 0; i < trace.points.size(); ++i) {
            const double x = box.x + static_cast<double>(i) / trace.rate_hz * pxPerSecond;
            const double y = panel.Y(trace.points[i]);
            if (i == 0) {
                cairo_move_to(cr, x, y);
            } else {
                cairo_line_to(cr, x, y);
            }
        }
    }
    cairo_stroke(cr);

    // The null value.
    const double nullY = std::round(panel.Y(trace.header.AdcValueAtZeroVolts)) + 0.5;
    // The null line falls inside the panel because DrawPicture starts the count range from this
    // same value.
    SetColour(cr, kNullInk);
    cairo_set_line_width(cr, 1.5);
    const double nullDashes[] = {8, 4};
    cairo_set_dash(cr, nullDashes, 2, 0);
    cairo_move_to(cr, box.x, nullY);
    cairo_line_to(cr, box.x + box.width, nullY);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);

    if (marked) {
        SetColour(cr, kTriggerInk);
        cairo_set_line_width(cr, 2);
        cairo_move_to(cr, std::round(triggerX), box.y);
        cairo_line_to(cr, std::round(triggerX), box.y + box.height);
        cairo_stroke(cr);
    }

    // Labels: the trace at the top left, the null at the right, the
    // pre-event part and the trigger at the bottom.
    SetFont(cr, kLabelSize, true);
    BoxedText(cr, box.x + 8, box.y + 20, eventexport::OrientationText(trace.header), kInk);
    // Measured while the bold font is still set; after the change to the regular one the width
    // would come out wrong for the label just drawn.
    const double nameX = box.x + 14 + TextWidth(cr, eventexport::OrientationText(trace.header)) + 8;
    SetFont(cr, kLabelSize);
    BoxedText(cr, nameX, box.y + 20, trace.fileName, kInk);
    SetFont(cr, kTickSize);
    const std::string nullLabel = "null " + std::to_string(trace.header.AdcValueAtZeroVolts);
    // Within 22 pixels of the bottom the label goes above its line, since below it the clip would
    // cut it off.
    const bool nullLow = nullY > box.y + box.height - 22;
    BoxedText(cr, box.x + box.width - 8, nullLow ? nullY - 5 : nullY + 16, nullLabel, kNullInk, 1);
    if (marked) {
        // The longest label the band has room for, or none.
        for (const std::string label : {"pre-event (2 half-buffers)", "pre-event"}) {
            // The 12 pixels leave room for the margins of the label's white box within the band.
            if (TextWidth(cr, label) + 12 < triggerX - box.x) {
                BoxedText(cr, (box.x + triggerX) / 2, box.y + box.height - 8, label, kMutedInk,
                          0.5);
                break;
            }
        }
        BoxedText(cr, triggerX + 6, box.y + box.height - 8, "trigger", kTriggerInk);
    }
    cairo_restore(cr);

    // The frame and the counts beside it.
    SetColour(cr, kInk);
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, std::round(box.x) + 0.5, std::round(box.y) + 0.5, std::round(box.width),
                    std::round(box.height));
    cairo_stroke(cr);
    SetFont(cr, kTickSize);
    for (const double c : countTicks) {
        // The same values and rounding as for the grid lines, so that the ticks meet them.
        const double y = std::round(panel.Y(c)) + 0.5;
        cairo_move_to(cr, box.x - 5, y);
        cairo_line_to(cr, box.x, y);
        cairo_stroke(cr);
        Text(cr, box.x - 8, y + 4.5, TickText(c), 1);
    }
}

void DrawTimeAxis(cairo_t* cr, const PanelBox& last, double seconds, int startSecond) {
    const double pxPerSecond = last.width / seconds;
    // Allows one step per 90 pixels at most, so that the labels keep apart.
    const double step = TimeStep(seconds, last.width / 90);
    const double bottom = last.y + last.height;
    // Labels may run past the panel into the right margin, but stop 4 pixels short of the
    // picture's edge.
    const double rightEdge = last.x + last.width + kMarginRight - 4;
    SetFont(cr, kTickSize);
    SetColour(cr, kInk);
    cairo_set_line_width(cr, 1);
    // The clock time at every tick when there is room for it, else at every
    // second or third.
    const int clockEvery = std::max(1, static_cast<int>(std::ceil(78 / (step * pxPerSecond))));
    int index = 0;
    // `seconds` is a quotient and may come out a hair short of a whole number; the small allowance
    // keeps the tick at the end of the axis.
    for (double t = 0; t <= seconds + 1e-9; t += step, ++index) {
        const double x = std::round(last.x + t * pxPerSecond) + 0.5;
        cairo_move_to(cr, x, bottom);
        cairo_line_to(cr, x, bottom + 5);
        cairo_stroke(cr);
        SetColour(cr, kInk);
        InsideText(cr, x, bottom + 20, NumberText(t), rightEdge);
        if (index % clockEvery == 0) {
            SetColour(cr, kMutedInk);
            // ClockText wraps past midnight: 20 s after 23:59:50 reads 00:00:10.
            InsideText(cr, x, bottom + 37,
                       ClockText(startSecond + static_cast<int>(std::lround(t))), rightEdge);
            SetColour(cr, kInk);
        }
    }
    SetFont(cr, kLabelSize);
    Text(cr, last.x + last.width / 2, bottom + 66,
         "seconds from the start (station clock time below)", 0.5);
}

// Needs at least one trace, since the title and the axis read the first; DrawSeismograms refuses
// an empty list before it gets here.
void DrawPicture(cairo_t* cr, const std::vector<PlotTrace>& traces, const PlotLayout& layout,
                 int height) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    const int panels = static_cast<int>(traces.size());
    double seconds = 0;
    for (const PlotTrace& trace : traces) {
        seconds = std::max(seconds, static_cast<double>(trace.points.size()) / trace.rate_hz);
    }
    // When no trace has points the span would be 0, and the panels and the axis divide by it.
    if (seconds <= 0) seconds = 1;

    SetFont(cr, kTitleSize, true);
    SetColour(cr, kInk);
    Text(cr, kMarginLeft, 34, PlotTitle(traces.front().header));
    SetFont(cr, kLabelSize);
    SetColour(cr, kMutedInk);
    char rate[96];
    std::snprintf(rate, sizeof rate, "%.1f points a second", traces.front().rate_hz);
    std::string about = rate;
    // One recording that was not imported is enough for the half-buffers to be mentioned.
    const bool triggered = std::any_of(traces.begin(), traces.end(), [](const PlotTrace& trace) {
        return !trace.header.Imported();
    });
    if (layout.halfBufferPoints > 0 && triggered) {
        about += ", half-buffers of " + std::to_string(layout.halfBufferPoints) + " points";
    }
    // Only where it leaves the title room (a narrow picture has the title alone).
    const double titleEnd = kMarginLeft + [&] {
        // The title is measured in its own bold font; the label font is then set again because the
        // text on the right is measured and written in it.
        SetFont(cr, kTitleSize, true);
        const double width = TextWidth(cr, PlotTitle(traces.front().header));
        SetFont(cr, kLabelSize);
        return width;
    }();
    if (titleEnd + 24 + TextWidth(cr, about) < layout.width_px - kMarginRight) {
        Text(cr, layout.width_px - kMarginRight, 34, about, 1);
    }

    PlotLayout sized = layout;
    // Panels are laid out from the height the surface really has, whether asked for or by default.
    sized.height_px = height;
    for (int i = 0; i < panels; ++i) {
        const PlotTrace& trace = traces[static_cast<std::size_t>(i)];
        Panel panel;
        panel.box = PanelBounds(sized, panels, i);
        // Starting from the null value keeps it in the panel even when the points all lie to one
        // side, and gives an empty trace a range too.
        double low = trace.header.AdcValueAtZeroVolts;
        double high = low;
        for (const std::int16_t point : trace.points) {
            low = std::min<double>(low, point);
            high = std::max<double>(high, point);
        }
        // Points from 1000 to 3000 around a null between them get 160 counts on both sides. A flat
        // trace gets one count, so that `high` stays above `low` and Panel::Y does not divide by
        // zero.
        const double pad = std::max((high - low) * 0.08, 1.0);
        panel.low = low - pad;
        panel.high = high + pad;
        // A recording brought in by talofile import was never triggered.
        DrawPanel(cr, trace, panel, seconds, trace.header.Imported() ? 0 : layout.halfBufferPoints);
    }

    // The counts axis, once for the stack.
    const PanelBox first = PanelBounds(sized, panels, 0);
    const PanelBox last = PanelBounds(sized, panels, panels - 1);
    cairo_save(cr);
    SetFont(cr, kLabelSize);
    SetColour(cr, kInk);
    const double middle = (first.y + last.y + last.height) / 2;
    // The origin is moved first and then turned, so the text turns about its own centre and reads
    // upwards.
    cairo_translate(cr, 22, middle);
    cairo_rotate(cr, -M_PI / 2);
    Text(cr, 0, 0, "counts", 0.5);
    cairo_restore(cr);

    DrawTimeAxis(cr, last, seconds, StartSecondOfDay(traces.front().header));
}

cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(closure);
    // Cairo hands over its output in pieces, in order, so appending them builds the whole file.
    bytes->insert(bytes->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDeleter {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};

void Check(cairo_status_t status, const char* what) {
    // Cairo objects keep their first error and ignore later drawing calls, so one check after many
    // calls finds it.
    if (status != CAIRO_STATUS_SUCCESS) {
        throw std::runtime_error(std::string("cannot draw the picture (") + what +
                                 "): " + cairo_status_to_string(status));
    }
}

std::string XmlText(const std::string& text) {
    std::string xml;
    for (const char c : text) {
        switch (c) {
            case '&':
                xml += "&amp;";
                break;
            case '<':
                xml += "&lt;";
                break;
            case '>':
                xml += "&gt;";
                break;
            default:
                // Works byte by byte, so a UTF-8 letter of two bytes becomes two question marks.
                // The result is plain ASCII and fits whatever encoding the SVG declares.
                xml += static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F
                           ? '?'
                           : c;
        }
    }
    return xml;
}

// The station name may hold any byte; the picture's metadata takes ASCII.
std::string PrintableText(const std::string& text) {
    std::string printable;
    for (const char c : text) {
        // As unsigned, bytes of 0x80 and more compare above 0x7F and not as negative numbers.
        const auto byte = static_cast<unsigned char>(c);
        printable += byte < 0x20 || byte >= 0x7F ? '?' : c;
    }
    return printable;
}

}  // namespace

std::optional<PictureFormat> PictureFormatOf(const std::filesystem::path& path) {
    // The last extension decides, whatever its case: "a.PNG" is a PNG picture, "a.png.txt" is
    // none.
    std::string extension = path.extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == ".png") return PictureFormat::kPng;
    if (extension == ".svg") return PictureFormat::kSvg;
    if (extension == ".pdf") return PictureFormat::kPdf;
    return std::nullopt;
}

namespace {

// Three panels of 230 pixels need 144 for the margins, 690 for themselves and 28 for the two gaps:
// 862. Being constexpr, it also serves the check below.
constexpr int HeightOf(int panels, int panelHeight) {
    return static_cast<int>(kMarginTop + kMarginBottom) + panels * panelHeight +
           std::max(panels - 1, 0) * static_cast<int>(kPanelGap);
}
// A change to a margin, the gap, the smallest panel or the largest side stops the build here until
// kMostSeismograms agrees with it again.
static_assert(HeightOf(kMostSeismograms, kMinPanelHeight_px) <= kMaxSide_px &&
                  HeightOf(kMostSeismograms + 1, kMinPanelHeight_px) > kMaxSide_px,
              "kMostSeismograms is the most panels of the smallest height a picture holds");

}  // namespace

int DefaultHeight(int panels) {
    // Where the limit cuts the height, the panels shrink below their default; up to
    // kMostSeismograms of them still get the smallest height.
    return std::min(HeightOf(panels, kDefaultPanelHeight), kMaxSide_px);
}

int SmallestHeight(int panels) {
    return HeightOf(panels, kMinPanelHeight_px);
}

PanelBox PanelBounds(const PlotLayout& layout, int panels, int index) {
    const int height = layout.height_px > 0 ? layout.height_px : DefaultHeight(panels);
    // The reverse of HeightOf: 862 pixels for three panels leave 690, so 230 for each, and the
    // second starts at 58 + 244 = 302. `panels` must be at least 1.
    const double room = height - kMarginTop - kMarginBottom - (panels - 1) * kPanelGap;
    PanelBox box;
    box.x = kMarginLeft;
    box.width = layout.width_px - kMarginLeft - kMarginRight;
    box.height = room / panels;
    box.y = kMarginTop + index * (box.height + kPanelGap);
    return box;
}

std::vector<ColumnRange> ColumnEnvelope(const std::vector<std::int16_t>& points, int columns) {
    std::vector<ColumnRange> envelope;
    if (points.empty() || columns < 1) return envelope;
    const std::size_t n = points.size();
    const auto count = static_cast<std::size_t>(columns);
    envelope.reserve(count);
    for (std::size_t c = 0; c < count; ++c) {
        // Multiplying before dividing spreads the remainder over the columns: 10 points in 4
        // columns are cut at 0, 2, 5, 7 and 10, with no point left out.
        std::size_t begin = c * n / count;
        // With fewer points than columns a share can be empty; it then takes one point, so that
        // there is a lowest and a highest to read.
        const std::size_t end = std::max((c + 1) * n / count, std::min(begin + 1, n));
        if (begin >= n) begin = n - 1;
        // Reach back to the last point of the column before.
        const std::size_t from = begin > 0 ? begin - 1 : 0;
        // The shared point makes the strokes of neighbouring columns meet, so a steep rise shows
        // no gap between them.
        const auto [low, high] = std::minmax_element(points.begin() + static_cast<long>(from),
                                                     points.begin() + static_cast<long>(end));
        envelope.push_back({*low, *high});
    }
    return envelope;
}

std::vector<double> CountTicks(double low, double high, double height_px) {
    std::vector<double> ticks;
    // Written as a negation so that a NaN bound also gives no ticks.
    if (!(high > low)) return ticks;
    // A panel too low for two ticks of its step takes the next smaller round
    // step (5 to 2 to 1), down to a count.
    for (double step = NiceStep(high - low, std::max(height_px / 45, 2.0));;) {
        ticks.clear();
        // Starts at the first multiple of the step that is not below `low`: from 840 to 3160 in
        // steps of 500 the ticks are 1000 to 3000. A `low` of -160 rounds up to minus zero, which
        // the next line turns into 0.
        for (double c = std::ceil(low / step) * step; c <= high; c += step) {
            ticks.push_back(c == 0 ? 0 : c);  // 0, not -0
        }
        // The step shrinks on each round, so the loop ends here at the latest when it has come
        // down to 1, even with fewer than two ticks.
        if (ticks.size() >= 2 || step <= 1) return ticks;
        // The small addition keeps a logarithm that falls just short of a whole number, as for an
        // exact power of ten, from being rounded down to the power below.
        const double power = std::pow(10.0, std::floor(std::log10(step) + 1e-9));
        const double factor = std::round(step / power);
        // From 500 the steps go to 200, 100 and 50.
        step = factor >= 5 ? 2 * power : factor >= 2 ? power : power / 2;
    }
}

std::string TickText(double value) {
    // Minus zero equals 0 and is replaced, as it would be printed with its sign.
    return NumberText(value == 0 ? 0 : value);
}

std::optional<double> EstimateRate(const eventformat::EventHeader& header, int points) {
    const int seconds = eventexport::RecordingSeconds(header);
    // Without a duration or points there is no rate to give, and the division below needs the
    // seconds. They are whole, so the rate is an average: 3000 points in 30 s give 100.
    if (seconds == 0 || points <= 0) return std::nullopt;
    return static_cast<double>(points) / seconds;
}

std::string PlotTitle(const eventformat::EventHeader& header) {
    const std::string station =
        header.StationName.empty() ? "(no station name)" : PrintableText(header.StationName);
    // The same words serve as the drawn title, the PDF's metadata and the SVG's title element.
    return station + "   " + eventexport::DateText(header) + "   start " +
           eventexport::StartTimeText(header);
}

std::vector<std::uint8_t> DrawSeismograms(const std::vector<PlotTrace>& traces,
                                          const PlotLayout& layout, PictureFormat format) {
    if (traces.empty()) throw std::runtime_error("no trace to draw");
    // More panels than this would not reach their smallest height within the largest side.
    if (traces.size() > static_cast<std::size_t>(kMostSeismograms)) {
        throw std::runtime_error(std::to_string(traces.size()) +
                                 " seismograms are more than a picture holds (at most " +
                                 std::to_string(kMostSeismograms) + ")");
    }
    const int panels = static_cast<int>(traces.size());
    const int height = layout.height_px > 0 ? layout.height_px : DefaultHeight(panels);
    // Declared before the surface and so destroyed after it: the SVG and PDF surfaces write here,
    // and may still do so when an exception destroys them.
    std::vector<std::uint8_t> bytes;
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface;
    switch (format) {
        case PictureFormat::kPng:
            // The PNG is drawn in memory and encoded at the end, while the other two formats send
            // their output to `bytes` themselves.
            surface.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, layout.width_px, height));
            break;
        case PictureFormat::kSvg:
            surface.reset(
                cairo_svg_surface_create_for_stream(AppendBytes, &bytes, layout.width_px, height));
            break;
        case PictureFormat::kPdf:
            surface.reset(
                cairo_pdf_surface_create_for_stream(AppendBytes, &bytes, layout.width_px, height));
            cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE,
                                           PlotTitle(traces.front().header).c_str());
            cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATOR, "talofile");
            break;
    }
    // Cairo reports a surface it could not make through its status and not by a null pointer.
    Check(cairo_surface_status(surface.get()), "surface");
    {
        // The inner block lets go of the context, and its hold on the surface, before the surface
        // is written out or finished.
        std::unique_ptr<cairo_t, ContextDeleter> cr(cairo_create(surface.get()));
        DrawPicture(cr.get(), traces, layout, height);
        Check(cairo_status(cr.get()), "drawing");
    }
    if (format == PictureFormat::kPng) {
        cairo_surface_flush(surface.get());
        Check(cairo_surface_write_to_png_stream(surface.get(), AppendBytes, &bytes), "PNG");
        return bytes;
    }
    // Finishing writes the rest of the SVG or PDF, so `bytes` is complete only after it. Leaving
    // it to the deleter would lose the status checked next.
    cairo_surface_finish(surface.get());
    Check(cairo_surface_status(surface.get()), "finishing");
    if (format == PictureFormat::kSvg) {
        // Cairo draws text as glyph shapes; a title element keeps the words
        // for readers and for a search.
        const std::string svg(bytes.begin(), bytes.end());
        const std::size_t open = svg.find("<svg");
        // Looks for the end of the opening tag from the tag itself, past any XML declaration
        // before it.
        const std::size_t close = open == std::string::npos ? open : svg.find('>', open);
        if (close != std::string::npos) {
            const std::string title =
                "\n<title>" + XmlText(PlotTitle(traces.front().header)) + "</title>";
            // Puts the title straight after the opening tag, as the first element inside; when no
            // such tag is found the SVG is returned as cairo wrote it.
            bytes.insert(bytes.begin() + static_cast<long>(close) + 1, title.begin(), title.end());
        }
    }
    return bytes;
}

}  // namespace seismogram
