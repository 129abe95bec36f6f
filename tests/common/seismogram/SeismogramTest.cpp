// The pictures of talofile plot: drawn into memory and read back with cairo,
// the envelope of the points per pixel column, the rate from the header's
// times, and the format chosen by the picture's name.

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/seismogram/Seismogram.h"

namespace {

using seismogram::ColumnRange;
using seismogram::PictureFormat;
using seismogram::PlotLayout;
using seismogram::PlotTrace;

// The recording runs from 14:37:00 to 14:41:10, which is 250 seconds, so the 25000 points that
// DemoTrace adds come to 100 Hz. The station name, date and start time come back in the title the
// SVG test looks for.
eventformat::EventHeader DemoHeader(char orientation) {
    eventformat::EventHeader header;
    header.Year = 2026;
    header.Month = 3;
    header.Day = 27;
    header.StartHour = 14;
    header.StartMinute = 37;
    header.StartSecond = 0;
    header.EndHour = 14;
    header.EndMinute = 41;
    header.EndSecond = 10;
    header.RecordedEnd = 25100;
    // This has to stay the level DemoTrace swings about: the tests look for the null line in the
    // same panel as the trace.
    header.AdcValueAtZeroVolts = 2048;
    header.OrientationCode = orientation;
    header.StationName = "Demo Station";
    return header;
}

// 25000 points about the null: quiet for the pre-event part, then a swing.
PlotTrace DemoTrace(char orientation, double amplitude) {
    PlotTrace trace;
    trace.header = DemoHeader(orientation);
    // The digits agree with the header's date: 27 March is day 31 + 28 + 27 = 86 of 2026.
    trace.fileName = std::string("26086OS") + orientation + ".ABC";
    trace.rate_hz = 100;
    // The first 4000 points swing by 20 counts only; they are the two half-buffers of 2000 that
    // the tests set in their layout. One swing takes 2π / 0.05, or about 126 points, so a picture
    // some 1000 pixels wide puts many points on each column. The largest amplitude used, 1500,
    // reaches from 548 to 3548, well within 16 bits.
    for (int i = 0; i < 25000; ++i) {
        const double swing = i < 4000 ? 20 : amplitude;
        trace.points.push_back(
            static_cast<std::int16_t>(2048 + std::lround(swing * std::sin(i * 0.05))));
    }
    return trace;
}

// The place reached in an encoded picture while cairo reads it. It only points at the bytes, so
// they must outlive the read.
struct Reader {
    const std::vector<std::uint8_t>* bytes;
    std::size_t at = 0;
};

cairo_status_t ReadBytes(void* closure, unsigned char* data, unsigned int length) {
    auto* reader = static_cast<Reader*>(closure);
    // Cairo wants exactly `length` bytes or an error, never a part. A picture cut short therefore
    // ends as an error surface, and ReadPng returns nothing.
    if (reader->at + length > reader->bytes->size()) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, reader->bytes->data() + reader->at, length);
    reader->at += length;
    return CAIRO_STATUS_SUCCESS;
}

// A PNG read back: its pixels as 0xRRGGBB.
struct Picture {
    // The rows follow one another without padding, so `pixels` holds width times height entries
    // and the point (x, y) is at y * width + x.
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;

    // The mask drops the top byte, which is alpha or unused, so that colours compare by red, green
    // and blue alone. Nothing checks the range: x and y must lie within the picture.
    std::uint32_t At(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)] &
               0xFFFFFF;
    }
    // Pixels of the box [x0, x1) x [y0, y1) that `match` takes.
    template <typename Match>
    int Count(int x0, int y0, int x1, int y1, Match match) const {
        int count = 0;
        // Both ends must lie within the picture, as At does not check them; a box whose ends meet
        // or cross counts 0.
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) count += match(At(x, y)) ? 1 : 0;
        }
        return count;
    }
};

// Decodes a PNG held in memory, or returns nothing if cairo cannot read it. Cairo reports a
// failure through the surface's status rather than a null pointer, so the status is asked before
// anything else; the unique_ptr destroys the surface on both ways out.
std::optional<Picture> ReadPng(const std::vector<std::uint8_t>& bytes) {
    Reader reader{&bytes};
    std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> surface(
        cairo_image_surface_create_from_png_stream(ReadBytes, &reader), cairo_surface_destroy);
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    // Cairo asks for a flush before a surface's memory is read directly, so that pending drawing
    // is in it.
    cairo_surface_flush(surface.get());
    Picture picture;
    picture.width = cairo_image_surface_get_width(surface.get());
    picture.height = cairo_image_surface_get_height(surface.get());
    // The stride is the length of a row in bytes and may be more than four times the width. Rows
    // are found by it, and only `width` pixels of each are copied.
    const int stride = cairo_image_surface_get_stride(surface.get());
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    for (int y = 0; y < picture.height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
        picture.pixels.insert(picture.pixels.end(), row, row + picture.width);
    }
    return picture;
}

// The shift binds tighter than the mask, so this is (p >> 16) & 0xFF: 0xE6EDFF gives 0xE6, or 230.
int Red(std::uint32_t p) {
    return static_cast<int>(p >> 16 & 0xFF);
}
int Green(std::uint32_t p) {
    return static_cast<int>(p >> 8 & 0xFF);
}
int Blue(std::uint32_t p) {
    return static_cast<int>(p & 0xFF);
}

// The trace's dark blue ink, and the null line's orange.
bool TraceInk(std::uint32_t p) {
    // Blue must lead red by more than 40, which keeps out black and dark grey, where the three are
    // about equal; the limits on red and green keep out the pale band.
    return Red(p) < 70 && Green(p) < 90 && Blue(p) > Red(p) + 40;
}
bool NullInk(std::uint32_t p) {
    // Green between 80 and 160 parts the orange from the trigger's red, where TriggerInk wants it
    // under 60, so no pixel counts as both.
    return Red(p) > 180 && Green(p) > 80 && Green(p) < 160 && Blue(p) < 80;
}
// The pale blue band of the pre-event part.
bool PreEventBand(std::uint32_t p) {
    // A tolerance of 3 allows for rounding in the drawing but not for the white background, whose
    // red of 255 is 25 away.
    return std::abs(Red(p) - 230) <= 3 && std::abs(Green(p) - 237) <= 3 && Blue(p) >= 249;
}

// The three amplitudes differ, so each panel has to show its trace at its own size; every check is
// made panel by panel with PanelBounds, which must agree with where the drawing puts the panels.
TEST(PlotPicture, PngHasTheSizeAndATraceNullAndPreEventBandInEachPanel) {
    const std::vector<PlotTrace> traces = {DemoTrace('Z', 1500), DemoTrace('N', 900),
                                           DemoTrace('E', 300)};
    PlotLayout layout;
    layout.width_px = 1000;
    layout.height_px = 700;
    layout.halfBufferPoints = 2000;
    const std::optional<Picture> picture =
        ReadPng(seismogram::DrawSeismograms(traces, layout, PictureFormat::kPng));
    ASSERT_TRUE(picture.has_value()) << "the bytes are no PNG";
    EXPECT_EQ(picture->width, 1000);
    EXPECT_EQ(picture->height, 700);

    for (int i = 0; i < 3; ++i) {
        const seismogram::PanelBox box = seismogram::PanelBounds(layout, 3, i);
        // Two pixels are left off at each side, so that what is drawn along the panel's edge does
        // not count.
        const int x0 = static_cast<int>(box.x) + 2, x1 = static_cast<int>(box.x + box.width) - 2;
        const int y0 = static_cast<int>(box.y) + 2, y1 = static_cast<int>(box.y + box.height) - 2;
        // 25000 points on 1000 columns or so: every column of the panel holds trace ink.
        EXPECT_GT(picture->Count(x0, y0, x1, y1, TraceInk), static_cast<int>(box.width) * 4)
            << "panel " << i;
        // The null line crosses the panel where the trace is quiet.
        EXPECT_GT(picture->Count(x0, y0, x1, y1, NullInk), 100) << "panel " << i;
        // The band covers the two half-buffers (4000 of 25000 points) and no more.
        const int trigger = static_cast<int>(box.x + box.width * 4000 / 25000);
        // The trigger lies 4000 / 25000 = 0.16 of the way across, at 144 pixels in a panel 900
        // wide. A third of that area is enough, since the trace and the lines take pixels of the
        // band too.
        EXPECT_GT(picture->Count(x0, y0, trigger - 2, y1, PreEventBand),
                  (trigger - x0) * (y1 - y0) / 3)
            << "panel " << i;
        // Starting four pixels past the trigger leaves room for its line and for rounding; from
        // there on not one pixel of the band is allowed.
        EXPECT_EQ(picture->Count(trigger + 4, y0, x1, y1, PreEventBand), 0) << "panel " << i;
    }
    // No trace ink outside the panels: between the panels and in the margins.
    const seismogram::PanelBox first = seismogram::PanelBounds(layout, 3, 0);
    const seismogram::PanelBox second = seismogram::PanelBounds(layout, 3, 1);
    // The strip runs over all 1000 columns between the first two panels, so ink that leaves a
    // panel at its foot or its head shows up here.
    EXPECT_EQ(picture->Count(0, static_cast<int>(first.y + first.height) + 2, 1000,
                             static_cast<int>(second.y) - 1, TraceInk),
              0);
}

// The trigger's red line.
bool TriggerInk(std::uint32_t p) {
    // Green under 60 keeps the null line's orange out of the count.
    return Red(p) > 180 && Green(p) < 60 && Blue(p) < 60;
}

// A recording brought in by talofile import (word 47 of its header 1) was
// never triggered: its panel has no band and no trigger, the station's has both.
TEST(PlotPicture, AnImportedRecordingHasNoPreEventBandAndNoTrigger) {
    // Both traces have the same swing, so the mark in the second one's header is what should make
    // the panels differ.
    std::vector<PlotTrace> traces = {DemoTrace('Z', 1500), DemoTrace('N', 1500)};
    std::vector<std::int16_t> words(eventformat::kHeaderWords, 0);
    // The header goes through its stored words and back, because the mark is set there. Word 47 is
    // set after WriteHeader, so that nothing written from the header can replace it.
    eventformat::WriteHeader(traces[1].header, words);
    words[47] = 1;
    traces[1].header = eventformat::ReadHeader(words);
    PlotLayout layout;
    layout.width_px = 1000;
    layout.height_px = 500;
    layout.halfBufferPoints = 2000;
    const std::optional<Picture> picture =
        ReadPng(seismogram::DrawSeismograms(traces, layout, PictureFormat::kPng));
    ASSERT_TRUE(picture.has_value());
    for (int i = 0; i < 2; ++i) {
        const seismogram::PanelBox box = seismogram::PanelBounds(layout, 2, i);
        const int x0 = static_cast<int>(box.x) + 2, x1 = static_cast<int>(box.x + box.width) - 2;
        const int y0 = static_cast<int>(box.y) + 2, y1 = static_cast<int>(box.y + box.height) - 2;
        const bool station = i == 0;
        // Each count becomes a yes or no at its threshold: more than 1000 band pixels and more
        // than 50 trigger pixels in the station's panel, no more than that in the imported one's.
        EXPECT_EQ(picture->Count(x0, y0, x1, y1, PreEventBand) > 1000, station) << "panel " << i;
        EXPECT_EQ(picture->Count(x0, y0, x1, y1, TriggerInk) > 50, station) << "panel " << i;
    }
}

// The counts beside a panel: round steps about 45 pixels apart, and at least
// two of them, so that a small panel (the web monitor's picture is 240
// pixels high, its panel 96) still tells the scale; a tick at 0 reads "0".
TEST(PlotCountAxis, RoundTicksAtLeastTwoAndNoMinusZero) {
    struct Case {
        const char* what;
        double low, high, height_px;
        std::vector<double> ticks;
    };
    // From -2375 to 2375 on 96 pixels, steps of 2000 lie 40 pixels apart; on 230 pixels, steps of
    // 1000 lie 48 apart. From -172 to 172 a step of 200 would leave only the tick at 0, so it is
    // 100; the range from 1875 to 2221 is about as wide but holds both 2000 and 2200. Equal ends
    // give no ticks.
    const std::vector<Case> cases = {
        {"a full-scale event in a small panel", -2375, 2375, 96, {-2000, 0, 2000}},
        {"a quiet trace in a small panel", -172, 172, 96, {-100, 0, 100}},
        {"a quiet trace about a null of 2048", 1875, 2221, 96, {2000, 2200}},
        {"a flat trace, padded by a count", 2047, 2049, 96, {2047, 2048, 2049}},
        {"a full-scale event in talofile plot's panel",
         -2375,
         2375,
         230,
         {-2000, -1000, 0, 1000, 2000}},
        {"no range", 5, 5, 96, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(seismogram::CountTicks(c.low, c.high, c.height_px), c.ticks) << c.what;
    }
    // Minus zero equals zero in the comparisons above, so only its text can show a stray sign.
    EXPECT_EQ(seismogram::TickText(-0.0), "0");
    EXPECT_EQ(seismogram::TickText(-2000), "-2000");
}

TEST(PlotPicture, FewPointsAndAFlatTraceStillDraw) {
    // The amplitude does not matter here, as the points are replaced on the next line.
    PlotTrace flat = DemoTrace('Z', 0);
    flat.points.assign(3, 2048);  // fewer points than columns, and no range at all
    PlotLayout layout;
    layout.width_px = 600;
    layout.halfBufferPoints = 8000;  // more than the recording holds: no band
    const std::optional<Picture> picture =
        ReadPng(seismogram::DrawSeismograms({flat}, layout, PictureFormat::kPng));
    ASSERT_TRUE(picture.has_value());
    // The layout sets no height, and the picture then takes the default for its one seismogram.
    EXPECT_EQ(picture->height, seismogram::DefaultHeight(1));
    const seismogram::PanelBox box = seismogram::PanelBounds(layout, 1, 0);
    const int y0 = static_cast<int>(box.y) + 2, y1 = static_cast<int>(box.y + box.height) - 2;
    EXPECT_EQ(picture->Count(static_cast<int>(box.x) + 2, y0,
                             static_cast<int>(box.x + box.width) - 2, y1, PreEventBand),
              0);
}

// The default height grows 244 pixels a seismogram: past a PDF page's 14400
// at 59 of them and past cairo's 32767 at 134. It stops at the largest side,
// the seismograms made lower, up to the most a picture holds.
TEST(PlotPicture, AsManySeismogramsAsAPictureHoldsStayWithinItsLargestSide) {
    const PlotLayout layout;
    // The counts sit on both sides of the limits: 58 and 59 about the PDF page's side, 134 at
    // cairo's, and 192 as the most allowed. At 192, a height of 14400 leaves 75 pixels a
    // seismogram, with its spacing.
    for (const int panels : {1, 3, 58, 59, 134, 192}) {
        const int height = seismogram::DefaultHeight(panels);
        EXPECT_LE(height, 14400) << panels << " seismograms";
        const seismogram::PanelBox last = seismogram::PanelBounds(layout, panels, panels - 1);
        EXPECT_GE(last.height, seismogram::kMinPanelHeight_px) << panels << " seismograms";
        // The last panel must end above the picture's lower edge, not on it.
        EXPECT_LT(last.y + last.height, height) << panels << " seismograms";
    }
    EXPECT_EQ(seismogram::PanelBounds(layout, 3, 0).height, 230) << "a few keep their full height";

    PlotTrace small = DemoTrace('Z', 500);
    // Short traces keep 192 of them small: 384000 points instead of 4.8 million. The first 2000
    // points all lie in DemoTrace's quiet part, so these swing by 20 counts and the amplitude of
    // 500 never appears.
    small.points.resize(2000);
    std::vector<PlotTrace> traces(192, small);
    const std::optional<Picture> picture =
        ReadPng(seismogram::DrawSeismograms(traces, layout, PictureFormat::kPng));
    ASSERT_TRUE(picture.has_value()) << "the bytes are no PNG";
    EXPECT_EQ(picture->height, seismogram::DefaultHeight(192));
    const seismogram::PanelBox last = seismogram::PanelBounds(layout, 192, 191);
    // The bound is lower than in the test of three panels, as these panels are much lower; half a
    // panel's width in ink pixels is enough to show that the last trace was drawn.
    EXPECT_GT(picture->Count(static_cast<int>(last.x) + 2, static_cast<int>(last.y) + 2,
                             static_cast<int>(last.x + last.width) - 2,
                             static_cast<int>(last.y + last.height) - 2, TraceInk),
              static_cast<int>(last.width) / 2)
        << "the last seismogram holds no trace";

    // One more than the limit has to be refused, not drawn smaller. The try block is there to
    // check the message as well; if nothing is thrown, ADD_FAILURE reports it.
    traces.push_back(small);
    try {
        seismogram::DrawSeismograms(traces, layout, PictureFormat::kSvg);
        ADD_FAILURE() << "193 seismograms drawn";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "193 seismograms are more than a picture holds (at most 192)");
    }
}

TEST(PlotPicture, SvgHoldsTheTitleAndPdfIsAPdf) {
    const std::vector<PlotTrace> traces = {DemoTrace('Z', 1000)};
    PlotLayout layout;
    layout.halfBufferPoints = 2000;
    const std::vector<std::uint8_t> svg =
        seismogram::DrawSeismograms(traces, layout, PictureFormat::kSvg);
    const std::string svgText(svg.begin(), svg.end());
    EXPECT_TRUE(svgText.starts_with("<?xml")) << svgText.substr(0, 80);
    EXPECT_NE(svgText.find("<title>Demo Station   2026-03-27   start 14:37:00</title>"),
              std::string::npos);
    EXPECT_NE(svgText.find("</svg>"), std::string::npos);

    const std::vector<std::uint8_t> pdf =
        seismogram::DrawSeismograms(traces, layout, PictureFormat::kPdf);
    const std::string pdfText(pdf.begin(), pdf.end());
    EXPECT_TRUE(pdfText.starts_with("%PDF-")) << pdfText.substr(0, 16);
    // A PDF ends with this marker, so finding it shows that the document was finished before its
    // bytes were returned.
    EXPECT_NE(pdfText.find("%%EOF"), std::string::npos);
}

TEST(PlotPicture, TitleOfAStationNameWithOddBytes) {
    eventformat::EventHeader header = DemoHeader('Z');
    // XML 1.0 allows no character 0x01, not even escaped, so the title puts a question mark for
    // it. The signs <, > and & stay as they are in PlotTitle and are escaped only when the SVG is
    // written, as the last check shows.
    header.StationName = "A<b>&\x01";
    EXPECT_EQ(seismogram::PlotTitle(header), "A<b>&?   2026-03-27   start 14:37:00");
    header.StationName.clear();
    EXPECT_EQ(seismogram::PlotTitle(header), "(no station name)   2026-03-27   start 14:37:00");
    PlotTrace trace = DemoTrace('Z', 10);
    trace.header.StationName = "A<b>&";
    const std::vector<std::uint8_t> svg =
        seismogram::DrawSeismograms({trace}, PlotLayout{}, PictureFormat::kSvg);
    EXPECT_NE(std::string(svg.begin(), svg.end()).find("<title>A&lt;b&gt;&amp;   "),
              std::string::npos);
}

TEST(PlotEnvelope, EachColumnHoldsItsPointsAndReachesBackOnePoint) {
    struct Case {
        const char* name;
        std::vector<std::int16_t> points;
        int columns;
        std::vector<std::pair<int, int>> expected;  // low, high per column
    };
    // In the first case each column takes two points and the last point of the column before: the
    // third has -3 and 0, reaches back to 8, and so spans -3 to 8. With two points on four
    // columns, column c starts at point c * 2 / 4, so points repeat as 0, 0, 1, 1 and the last two
    // columns both reach back to 4. No points give no columns, whatever number was asked for.
    const std::vector<Case> cases = {
        {"two points a column", {1, 5, 2, 8, -3, 0}, 3, {{1, 5}, {2, 8}, {-3, 8}}},
        {"a jump between columns is bridged", {0, 0, 9, 9}, 2, {{0, 0}, {0, 9}}},
        {"fewer points than columns", {4, 7}, 4, {{4, 4}, {4, 4}, {4, 7}, {4, 7}}},
        {"one column", {3, -2, 6}, 1, {{-2, 6}}},
        {"no points", {}, 3, {}},
    };
    for (const Case& c : cases) {
        const std::vector<ColumnRange> envelope = seismogram::ColumnEnvelope(c.points, c.columns);
        // The loop indexes both lists by the envelope's size, so a difference in length must stop
        // the test here.
        ASSERT_EQ(envelope.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < envelope.size(); ++i) {
            EXPECT_EQ(envelope[i].low, c.expected[i].first) << c.name << ", column " << i;
            EXPECT_EQ(envelope[i].high, c.expected[i].second) << c.name << ", column " << i;
        }
    }
}

TEST(PlotRate, FromTheRecordedPointsAndTheHeaderTimes) {
    struct Case {
        const char* name;
        int start[3];
        int end[3];
        int points;
        std::optional<double> rate;
    };
    // The rate is the points divided by the seconds: 25000 / 250 = 100. From 23:59:50 to 00:00:40
    // the difference is -86350 seconds, and a day of 86400 added makes it 50, so 5000 points again
    // give 100. Equal times leave nothing to divide by, and no points give no rate either.
    const std::vector<Case> cases = {
        {"250 seconds", {14, 37, 0}, {14, 41, 10}, 25000, 100.0},
        {"across midnight", {23, 59, 50}, {0, 0, 40}, 5000, 100.0},
        {"equal times", {14, 37, 0}, {14, 37, 0}, 25000, std::nullopt},
        {"no points", {14, 37, 0}, {14, 38, 0}, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        // Only the times of day are set, so the step past midnight has to be found from them
        // without a date.
        eventformat::EventHeader header;
        header.StartHour = static_cast<std::int16_t>(c.start[0]);
        header.StartMinute = static_cast<std::int16_t>(c.start[1]);
        header.StartSecond = static_cast<std::int16_t>(c.start[2]);
        header.EndHour = static_cast<std::int16_t>(c.end[0]);
        header.EndMinute = static_cast<std::int16_t>(c.end[1]);
        header.EndSecond = static_cast<std::int16_t>(c.end[2]);
        EXPECT_EQ(seismogram::EstimateRate(header, c.points), c.rate) << c.name;
    }
}

// Upper and lower case count the same and a directory before the name does no harm. A name without
// a dot has no extension, so "png" alone chooses no format, just as an unknown extension does.
TEST(PlotFormat, ChosenByTheExtensionOfThePictureName) {
    EXPECT_EQ(seismogram::PictureFormatOf("event.png"), PictureFormat::kPng);
    EXPECT_EQ(seismogram::PictureFormatOf("EVENT.PNG"), PictureFormat::kPng);
    EXPECT_EQ(seismogram::PictureFormatOf("out/event.svg"), PictureFormat::kSvg);
    EXPECT_EQ(seismogram::PictureFormatOf("event.Pdf"), PictureFormat::kPdf);
    EXPECT_EQ(seismogram::PictureFormatOf("event.jpg"), std::nullopt);
    EXPECT_EQ(seismogram::PictureFormatOf("event"), std::nullopt);
    EXPECT_EQ(seismogram::PictureFormatOf("png"), std::nullopt);
}

}  // namespace
