// talofile plot on event files the station itself recorded: talo runs headless
// in RANDOM mode on the virtual clock with three seismometers (Z, N and E)
// until it has saved an event, then the built talofile draws the three files
// stacked; the picture is read back with cairo. Bad input fails with one line
// naming the file and leaves no picture behind, and more files than a picture
// holds fail with one line naming the limit.

#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StationTest.h"
#include "common/eventformat/EventFormat.h"
#include "common/seismogram/Seismogram.h"

#ifndef TALOFILE_PROGRAM
#error "TALOFILE_PROGRAM must name the built talofile; the e2e_tests target defines it"
#endif

namespace {

namespace fs = std::filesystem;
using e2e::RunOptions;
using e2e::RunResult;

// Drives the built talofile as a child program and judges it by its exit status, the text it
// prints as errors and the files it leaves in the work folder. The first two tests get their input
// from RecordEvent, while the third encodes small event files itself, so it needs no station run.
// All three hand their arguments to Plot and then look in the same folder_ for pictures by the
// start of their names, so a picture left by one plot is still seen by the checks after the next
// one.
class TalofilePlotTest : public e2e::StationTest {
  protected:
    // The three files of the station's first event, Z, N and E.
    std::vector<fs::path> RecordEvent() {
        // At that rate the three files fill in 25000 * 3 / 100 = 750 seconds of the station's
        // clock, so the wait of 1050 leaves 300 seconds to spare before F10 ends the run.
        RunOptions run;
        // 25000 sweeps of three seismometers at 100 conversions a second.
        run.keyScript = "wait 1050\nkey F10\ntype Y\n";
        run.timeout = std::chrono::seconds(60);
        const RunResult result =
            RunTalo(e2e::StationOptions::Demo().ThreeSeismometers(), run, e2e::kDosLineEnd);
        // EXPECT and not ASSERT, here and below: gtest's ASSERT macros return without a value and
        // do not compile in a function that returns one. A failed run therefore still returns its
        // files, perhaps fewer than three, and callers must check the size before they index.
        EXPECT_EQ(result.status, kOrdinaryEnd) << result.Describe();
        std::vector<fs::path> files;
        // The outer loop fixes the order Z, N, E, since a directory is listed in no particular
        // order. The break takes at most one file for an orientation, and an orientation without a
        // file leaves the result shorter than three.
        for (const char orientation : {'Z', 'N', 'E'}) {
            for (const auto& entry : fs::directory_iterator(folder_.Work() / "QUAKES")) {
                const std::string name = entry.path().filename().string();
                if (name.ends_with(std::string(1, orientation) + ".ABC")) {
                    files.push_back(entry.path());
                    break;
                }
            }
        }
        EXPECT_EQ(files.size(), 3u) << "the station saved no event of three files";
        return files;
    }

    // The caller passes operands and options without the subcommand; "plot" is put in front of
    // them here. The arguments are taken by value, so a caller can alter its own list and plot
    // again.
    RunResult Plot(std::vector<std::string> arguments) {
        RunOptions run;
        run.arguments = std::move(arguments);
        run.arguments.insert(run.arguments.begin(), "plot");
        run.timeout = std::chrono::seconds(20);
        return e2e::RunProgram(TALOFILE_PROGRAM, folder_, run);
    }

    // The files of the work folder whose names start with `stem` (the
    // picture, and any half-written one beside it).
    std::vector<std::string> FilesStartingWith(const std::string& stem) const {
        // The listing does not go down into subfolders, so the event files in QUAKES are not
        // counted; a folder whose own name starts with `stem` is.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_.Work())) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with(stem)) names.push_back(name);
        }
        return names;
    }
};

// Tells dark blue from the other colours of a 32-bit pixel, the alpha byte ignored. For example r
// 20, g 40, b 120 is ink, as 120 > 20 + 40; black fails because 0 is not above 40, greys fail
// because b equals r, and white fails on r < 70.
bool TraceInk(std::uint32_t p) {
    const int r = static_cast<int>(p >> 16 & 0xFF), g = static_cast<int>(p >> 8 & 0xFF),
              b = static_cast<int>(p & 0xFF);
    return r < 70 && g < 90 && b > r + 40;
}

TEST_F(TalofilePlotTest, ThreeSeismogramsOfARecordedEventStackedInEveryFormat) {
    const std::vector<fs::path> files = RecordEvent();
    ASSERT_EQ(files.size(), 3u);
    std::vector<std::string> arguments;
    for (const fs::path& file : files) arguments.push_back(file.string());
    // The file name after --out has to stay the last argument: the SVG and PDF runs below replace
    // just arguments.back().
    arguments.insert(arguments.end(), {"--out", "event.png"});

    const RunResult png = Plot(arguments);
    ASSERT_EQ(png.status, 0) << png.Describe();
    // The rate is worked out from each file's header and said; the half-buffers
    // come from the station's TALO.OPT one folder above the event files.
    EXPECT_NE(png.errors.find(files[0].string() + ": "), std::string::npos) << png.errors;
    EXPECT_NE(png.errors.find("points a second, from 25000 points between"), std::string::npos)
        << png.errors;
    EXPECT_NE(png.errors.find("half-buffers of 2000 points, from "), std::string::npos)
        << png.errors;

    // Cairo hands back an error surface rather than null when the file is missing or unreadable,
    // so the status has to be checked before the size or the pixels are used. The deleter releases
    // the surface also when an ASSERT leaves the test early.
    std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> picture(
        cairo_image_surface_create_from_png((folder_.Work() / "event.png").c_str()),
        cairo_surface_destroy);
    ASSERT_EQ(cairo_surface_status(picture.get()), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(picture.get()), 1200);
    EXPECT_EQ(cairo_image_surface_get_height(picture.get()), seismogram::DefaultHeight(3));
    cairo_surface_flush(picture.get());
    const unsigned char* data = cairo_image_surface_get_data(picture.get());
    const int stride = cairo_image_surface_get_stride(picture.get());
    // The boxes come from a default layout, which fits this picture because the plot was run
    // without a width or height option.
    seismogram::PlotLayout layout;
    for (int panel = 0; panel < 3; ++panel) {
        const seismogram::PanelBox box = seismogram::PanelBounds(layout, 3, panel);
        int ink = 0;
        // The box has fractional edges, so they are cut to whole pixels and two more are left out
        // on either side to keep clear of the border. With y 100.6 and height 50 the rows are 102
        // to 147.
        for (int y = static_cast<int>(box.y) + 2; y < static_cast<int>(box.y + box.height) - 2;
             ++y) {
            // The stride counts bytes, so the row is found on the byte pointer first and then read
            // as 32-bit pixels.
            const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
            for (int x = static_cast<int>(box.x) + 2; x < static_cast<int>(box.x + box.width) - 2;
                 ++x) {
                ink += TraceInk(row[x]) ? 1 : 0;
            }
        }
        // More ink than the box is wide means over one pixel a column on average. It is a total
        // for the panel and does not prove that every column has ink.
        EXPECT_GT(ink, static_cast<int>(box.width)) << "panel " << panel << " holds no trace";
    }

    arguments.back() = "event.svg";
    const RunResult svg = Plot(arguments);
    ASSERT_EQ(svg.status, 0) << svg.Describe();
    EXPECT_NE(folder_.Read("event.svg").find("<title>Demo Station   2026-03-27   start "),
              std::string::npos);
    arguments.back() = "event.pdf";
    const RunResult pdf = Plot(arguments);
    ASSERT_EQ(pdf.status, 0) << pdf.Describe();
    EXPECT_TRUE(folder_.Read("event.pdf").starts_with("%PDF-"));
    // The three are event.png, event.svg and event.pdf; a leftover beside them whose name starts
    // with "event" would make a fourth.
    EXPECT_EQ(FilesStartingWith("event").size(), 3u) << "a half-written picture was left";
}

TEST_F(TalofilePlotTest, BadInputIsOneLineNamingTheFileAndLeavesNoPicture) {
    const std::vector<fs::path> files = RecordEvent();
    ASSERT_EQ(files.size(), 3u);
    const std::string event = files[0].string();
    folder_.Write("notes.txt", "these are no points\n");
    const std::string whole = folder_.Read("QUAKES/" + files[0].filename().string());
    // The cut takes effect while the recorded file is longer than 20000 bytes; substr returns a
    // shorter one whole.
    folder_.Write("cut.ABC", whole.substr(0, 20000));
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        // 1 where a file cannot be read or written, 2 where the command line itself is refused.
        int status;
        std::string named;  // what the line names
    };
    const std::vector<Case> cases = {
        {"a file that is no event file", {"notes.txt", "--out", "picture.png"}, 1, "notes.txt"},
        {"a file cut short", {"cut.ABC", "--out", "picture.png"}, 1, "cut.ABC"},
        {"a file that is not there", {"missing.ABC", "--out", "picture.png"}, 1, "missing.ABC"},
        {"an unknown extension", {event, "--out", "picture.jpg"}, 2, "picture.jpg"},
        {"no --out", {event}, 2, "--out"},
        {"a folder that is not there",
         {event, "--out", "nowhere/picture.png"},
         1,
         "nowhere/picture.png"},
        {"a folder that is a file",
         {event, "--out", "notes.txt/picture.png"},
         1,
         "notes.txt/picture.png"},
        {"a width too small", {event, "--out", "picture.png", "--width", "20"}, 2, "--width"},
    };
    for (const Case& c : cases) {
        // The rate and the half-buffers given, so that nothing but the error is said.
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"--rate", "100", "--half-buffer", "2000"});
        const RunResult result = Plot(arguments);
        EXPECT_EQ(result.status, c.status) << c.name << "\n" << result.Describe();
        // One newline in all, together with the prefix checked next, means the message is a single
        // line, with no usage text or second error after it.
        EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << c.name << "\n"
                                                                                   << result.errors;
        EXPECT_TRUE(result.errors.starts_with("talofile plot: ")) << c.name << "\n"
                                                                  << result.errors;
        EXPECT_NE(result.errors.find(c.named), std::string::npos) << c.name << "\n"
                                                                  << result.errors;
        // Nothing is removed between cases, so a picture left by one case also fails the ones
        // after it. The prefix covers picture.jpg as well as picture.png.
        EXPECT_TRUE(FilesStartingWith("picture").empty()) << c.name;
        // The missing output folder must not be created on the way to the error.
        EXPECT_FALSE(fs::exists(folder_.Work() / "nowhere")) << c.name;
    }
}

// A folder of 5000 small event files, as a station that has run for years
// leaves: more than a picture holds stops with the limit and what to do; as
// many as it holds draw, the picture no higher than its largest side.
TEST_F(TalofilePlotTest, ThousandsOfFilesStopAtTheLimitAndAsManyAsAPictureHoldsDraw) {
    eventformat::EventHeader header;
    header.Year = 2026;
    header.Month = 3;
    header.Day = 27;
    header.StartHour = 14;
    header.StartMinute = 37;
    header.EndHour = 14;
    header.EndMinute = 37;
    header.EndSecond = 1;
    header.OrientationCode = 'Z';
    header.StationName = "Demo Station";
    std::vector<std::int16_t> points(100);
    for (std::size_t i = 0; i < points.size(); ++i) points[i] = static_cast<std::int16_t>(i % 9);
    // Encoded once and written 5000 times: the files differ in name alone, which is enough for a
    // limit that counts files.
    const std::vector<std::uint8_t> bytes = eventformat::EncodeEvent(header, points);
    folder_.MakeFolder("QUAKES");
    std::vector<std::string> names;
    for (int i = 0; i < 5000; ++i) {
        char name[32];
        // E0000 to E4999; the longest path has 16 characters and its end mark, well within the 32
        // bytes.
        std::snprintf(name, sizeof name, "QUAKES/E%04d.ABC", i);
        folder_.Write(name, std::string(bytes.begin(), bytes.end()));
        names.emplace_back(name);
    }
    // 192 and 193 stand on the two sides of the limit, so a limit off by one fails one of the two
    // cases.
    const std::vector<std::string> most(names.begin(), names.begin() + 192);
    std::vector<std::string> oneMore(names.begin(), names.begin() + 193);

    // The complete error text, compared for equality below, so a change to the program's wording
    // has to be made here too.
    const auto limit = [](int files) {
        return "talofile plot: " + std::to_string(files) +
               " event files are more than a picture holds: at most 192 seismograms, 60 pixels "
               "high each in a picture 14400 pixels high; plot fewer at a time, naming them or "
               "with a narrower wildcard (as QUAKES/26086* for the events of one day); talofile "
               "plot --help tells how\n";
    };
    struct Case {
        const char* name;
        std::vector<std::string> operands;
        std::vector<std::string> options;
        std::string errors;
    };
    // A folder operand counts as the files in it. The second case shows that asking for the full
    // 14400 pixels of height does not get round the limit.
    const std::vector<Case> cases = {
        {"a folder of 5000", {"QUAKES"}, {}, limit(5000)},
        {"a folder of 5000 and a height", {"QUAKES"}, {"--height", "14400"}, limit(5000)},
        {"193 files named", oneMore, {}, limit(193)},
        {"192 files named", most, {}, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.operands;
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.insert(arguments.end(),
                         {"--rate", "100", "--half-buffer", "0", "--out", "many.png"});
        const RunResult result = Plot(arguments);
        EXPECT_EQ(result.errors, c.errors) << c.name;
        // An empty expected text marks the case that must draw; the others stop here, since they
        // have no picture to open.
        if (!c.errors.empty()) {
            EXPECT_EQ(result.status, 2) << c.name << "\n" << result.Describe();
            EXPECT_TRUE(FilesStartingWith("many").empty()) << c.name;
            continue;
        }
        ASSERT_EQ(result.status, 0) << c.name << "\n" << result.Describe();
        std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> picture(
            cairo_image_surface_create_from_png((folder_.Work() / "many.png").c_str()),
            cairo_surface_destroy);
        ASSERT_EQ(cairo_surface_status(picture.get()), CAIRO_STATUS_SUCCESS) << c.name;
        EXPECT_EQ(cairo_image_surface_get_width(picture.get()), 1200) << c.name;
        EXPECT_LE(cairo_image_surface_get_height(picture.get()), 14400) << c.name;
        // At least 60 pixels for each of the 192 seismograms plus 144 more: 144 + 11520 = 11664,
        // which leaves the height between 11664 and 14400.
        EXPECT_GE(cairo_image_surface_get_height(picture.get()), 144 + 192 * 60) << c.name;
        // Removed so that a refused case placed after this one would not find the picture and fail
        // its check for leftovers.
        fs::remove(folder_.Work() / "many.png");
    }
}

}  // namespace
