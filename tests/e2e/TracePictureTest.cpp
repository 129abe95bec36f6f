// The trace in the picture of a headless run with graphics on: the plot frame,
// the banner on its top edge and the trace pixels where the RANDOM walk's
// points go, worked out here from the walk; and a short deterministic run whose
// picture is compared pixel for pixel with a golden PNG (TALO_UPDATE_GOLDEN=1
// rewrites it, see Golden.h).

#include <png.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Golden.h"
#include "StationTest.h"
#include "TemporaryFolder.h"
#include "platform/Font.h"
#include "talo/acquisition/RandomWalk.h"

namespace {

using e2e::RunOptions;
using e2e::RunResult;
using e2e::ScreenPicture;
using e2e::StationOptions;
using PixelSet = std::set<std::pair<int, int>>;

constexpr int kNull = 2048;
constexpr int kSweepColumns = 423;  // 212 to 634; the last is never drawn
constexpr int kLastColumn = kSweepColumns - 1;

// The walk of the RANDOM mode from the null, with steps of `step` (the
// DisplayCompression) between 0 and 4095.
class Walk {
  public:
    explicit Walk(std::int16_t step) : step_(step) {}
    int Next() {
        value_ = talo::acquisition::RandomWalkStep(random_, value_, {kNull, 0, 4095}, step_);
        return value_;
    }

  private:
    talo::acquisition::RandomSource random_;
    std::int16_t value_ = kNull;
    std::int16_t step_;
};

// The drum-recorder sweep worked out from the plotted points, at one fixed
// compression: the trace lines, the history of every slot, erase-ahead, the
// last column left empty, and the lit pixels that follow.
class TraceModel {
  public:
    TraceModel(int lines, int compression)
        : lines_(lines),
          spacing_(static_cast<int>(std::floor(89.0 / lines + 0.5))),
          middle_(lines / 2 + 1),
          compression_(compression),
          history_(static_cast<std::size_t>(lines) * kSweepColumns + 2, kNull),
          line_(middle_) {}

    int Baseline() const { return BaselineOf(line_); }
    const PixelSet& Lit() const { return lit_; }

    void Plot(int value) {
        const int column = slot_ % kSweepColumns;
        const int base = Baseline();
        const int yOld = base + Offset(history_[static_cast<std::size_t>(slot_)]);
        const int yNext = base + Offset(history_[static_cast<std::size_t>(slot_) + 1]);
        if (column == kLastColumn) {
            line_ = line_ == lines_ ? 1 : line_ + 1;
        } else {
            if (column == 0 && Inside(yOld)) lit_.erase({212, yOld});
            if (Inside(yNext)) lit_.erase({213 + column, yNext});
            const int yNew = base + Offset(value);
            if (Inside(yNew)) lit_.insert({212 + column, yNew});
        }
        history_[static_cast<std::size_t>(slot_)] = value;
        ++slot_;
        if (column == kLastColumn && line_ == middle_) slot_ = 0;
    }

  private:
    int BaselineOf(int line) const { return 64 + spacing_ * (line - middle_); }
    int Offset(int value) const {
        // The default rounding of the machine: to nearest, a half to even.
        return static_cast<int>(std::nearbyint(static_cast<double>(value - kNull) / compression_));
    }
    static bool Inside(int y) { return y > 20 && y < 109; }

    int lines_, spacing_, middle_, compression_;
    std::vector<int> history_;
    int slot_ = 0;
    int line_;
    PixelSet lit_;
};

// Whether a pixel inside the frame lies under the banner's cells (row 3,
// columns 44 to 64: x 344 to 519, y 16 to 23).
bool UnderTheBanner(int x, int y) {
    return y <= 23 && x >= 344 && x <= 519;
}

// The lit pixels inside the frame, but those under the banner.
PixelSet TracePixels(const ScreenPicture& picture) {
    PixelSet lit;
    for (int y = 21; y <= 108; ++y) {
        for (int x = 211; x <= 634; ++x) {
            if (!UnderTheBanner(x, y) && picture.Lit(x, y)) lit.insert({x, y});
        }
    }
    return lit;
}

PixelSet WithoutTheBanner(const PixelSet& pixels) {
    PixelSet kept;
    for (const auto& pixel : pixels) {
        if (!UnderTheBanner(pixel.first, pixel.second)) kept.insert(pixel);
    }
    return kept;
}

// Pixel rows top to bottom of cell (row, column) show the glyph of `code`.
bool CellRowsShow(const ScreenPicture& picture, int row, int column, std::uint8_t code, int top,
                  int bottom) {
    const platform::Glyph& glyph = platform::GlyphOf(code);
    for (int line = top; line <= bottom; ++line) {
        for (int bit = 0; bit < 8; ++bit) {
            const bool lit = (glyph[static_cast<std::size_t>(line)] >> (7 - bit) & 1) != 0;
            if (picture.Lit(8 * (column - 1) + bit, 8 * (row - 1) + line) != lit) return false;
        }
    }
    return true;
}

// A PNG file as one byte a pixel (0 black, 255 white); nullopt when unreadable.
std::optional<ScreenPicture> ReadPicture(const std::filesystem::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
    image.format = PNG_FORMAT_GRAY;
    ScreenPicture picture;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.pixels.data(), 0, nullptr)) {
        return std::nullopt;
    }
    return picture;
}

class TracePictureTest : public e2e::StationTest {
  protected:
    // A RANDOM station with half-buffers of 2000 points (20 seconds at 100
    // conversions a second), `lines` trace lines and trace steps of 7, run
    // headless with graphics on; F10 after `seconds` (start-up takes 2).
    RunResult RunFor(int lines, int seconds) {
        RunOptions run;
        run.keyScript = "wait " + std::to_string(seconds) + "\nkey F10\n";
        run.environment["TALO_RATE"] = "100";
        run.environment["TALO_GRAPHICS"] = "";  // the headless machine's own answer: yes
        const StationOptions options = StationOptions::Random()
                                           .Set("TemporaryBufferSize", "2000")
                                           .Set("DisplayLines", std::to_string(lines));
        return RunTalo(options, run, "\r\n");
    }
};

TEST_F(TracePictureTest, FrameBannerAndTraceStandWhereTheWalkPutsThem) {
    const RunResult result = RunFor(3, 12);
    ASSERT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    const auto picture = e2e::ReadScreenPicture(folder_);
    ASSERT_TRUE(picture) << "no picture\n" << result.Describe();
    ASSERT_EQ(picture->width, 640);
    ASSERT_EQ(picture->height, 200);

    // The frame: its sides and bottom whole, its top edge where no banner cell stands.
    for (int x = 210; x <= 635; ++x) {
        EXPECT_TRUE(picture->Lit(x, 109)) << "bottom edge at x " << x;
        if (!UnderTheBanner(x, 20)) {
            EXPECT_TRUE(picture->Lit(x, 20)) << "top edge at x " << x;
        }
    }
    for (int y = 20; y <= 109; ++y) {
        EXPECT_TRUE(picture->Lit(210, y)) << "left edge at y " << y;
        EXPECT_TRUE(picture->Lit(635, y)) << "right edge at y " << y;
    }
    EXPECT_FALSE(picture->Lit(636, 20));
    EXPECT_FALSE(picture->Lit(210, 110));
    // The banner's cells replaced the top edge under them; the rows above the
    // frame's inside show exactly their glyphs.
    ASSERT_EQ(result.ScreenCells(3, 44, 21), "** ARTIFICIAL DATA **") << result.Describe();
    const std::string banner = "** ARTIFICIAL DATA **";
    for (std::size_t i = 0; i < banner.size(); ++i) {
        const int column = 44 + static_cast<int>(i);
        EXPECT_TRUE(CellRowsShow(*picture, 3, column, static_cast<std::uint8_t>(banner[i]), 0, 4))
            << "banner column " << column;
    }

    // The trace: the monitored points from the second of half A on (the first
    // of each half-buffer is not plotted) until F10, about ten seconds in.
    Walk walk(7);
    walk.Next();
    TraceModel model(3, 7);
    const PixelSet lit = TracePixels(*picture);
    std::optional<int> plotted;
    for (int n = 1; n <= 1100 && !plotted; ++n) {
        model.Plot(walk.Next());
        if (n >= 900 && WithoutTheBanner(model.Lit()) == lit) plotted = n;
    }
    ASSERT_TRUE(plotted) << "the trace is not the walk's at any point from 900 to 1100 ("
                         << lit.size() << " pixels lit)\n"
                         << result.Describe();
    EXPECT_NEAR(*plotted, 999, 3) << "ten seconds of points but the first";
    // It crossed two line changes: line 2, then 3, now line 1 (baseline 34),
    // whose mark stands left of the frame.
    EXPECT_EQ(model.Baseline(), 34);
    for (int x = 202; x <= 209; ++x) EXPECT_TRUE(picture->Lit(x, 34)) << "baseline mark x " << x;
    EXPECT_FALSE(picture->Lit(205, 64)) << "the mark of the first line is gone";
    // The rate of the last line change: 423 points between clock readings of
    // whole seconds 4 seconds apart (4.23 s and 8.46 s into half A).
    EXPECT_EQ(result.ScreenCells(3, 1, 25), "Sampling Rate: 105.8 /sec") << result.Describe();
}

TEST_F(TracePictureTest, AShortRunGivesTheGoldenPicture) {
    // Five seconds of points on four trace lines: line 3, one line change, the
    // start of line 4.
    const RunResult result = RunFor(4, 7);
    ASSERT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    const std::filesystem::path png = e2e::ScreenPicturePath(folder_);
    const auto picture = ReadPicture(png);
    ASSERT_TRUE(picture) << "no readable picture\n" << result.Describe();

    const std::string golden = "trace/screen.png";
    const char* update = std::getenv("TALO_UPDATE_GOLDEN");
    if (update != nullptr && std::string_view(update) == "1") {
        EXPECT_TRUE(
            e2e::MatchesGolden(golden, test_support::ReadFile(png), e2e::GoldenKind::kText));
        return;
    }
    const auto expected = ReadPicture(std::filesystem::path(TALO_GOLDEN_DIR) / golden);
    ASSERT_TRUE(expected) << "the golden picture " << golden
                          << " is missing or unreadable; run with TALO_UPDATE_GOLDEN=1 to make it";
    ASSERT_EQ(picture->width, expected->width);
    ASSERT_EQ(picture->height, expected->height);
    int differing = 0;
    std::string first;
    for (int y = 0; y < expected->height; ++y) {
        for (int x = 0; x < expected->width; ++x) {
            if (picture->Lit(x, y) == expected->Lit(x, y)) continue;
            if (differing++ == 0) {
                first = "(" + std::to_string(x) + "," + std::to_string(y) + ") is " +
                        (picture->Lit(x, y) ? "lit" : "dark") + " in this run";
            }
        }
    }
    EXPECT_EQ(differing, 0) << "pixels differ from the golden picture " << golden << ", first "
                            << first
                            << "\nIf the change is meant, rerun with TALO_UPDATE_GOLDEN=1 and "
                               "look at the new picture before committing it.\n"
                            << result.Describe();
}

}  // namespace
