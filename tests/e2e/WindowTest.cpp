// The station in a real window, as an operator on a desktop sees it: the built
// talo with TALO_DISPLAY=window on a virtual X display (Xvfb) of the test's
// own, keys typed into it from outside (xdotool), pictures of the window taken
// from outside (ImageMagick's import) and compared with the picture of the
// screen the run left in its dump, or with the picture a headless run of the
// same options and clock left. Skipped, with a message, on a machine
// without Xvfb, xdotool and ImageMagick (scripts/setup xvfb xdotool imagemagick).

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "StationTest.h"
#include "TemporaryFolder.h"
#include "VirtualDisplay.h"
#include "common/eventformat/EventFormat.h"
#include "platform/DisplayState.h"
#include "platform/Picture.h"

// Xlib last: its macros (None, Bool, Status, True, False) would clash with
// GoogleTest's names; they are undefined after the one function that needs them.
#include <X11/Xlib.h>

namespace {

// Asks the window to close, as a desktop's close button does.
bool RequestClose(const std::string& display, unsigned long window) {
    Display* connection = XOpenDisplay(display.c_str());
    if (connection == nullptr) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(connection, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(connection, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const int sent = XSendEvent(connection, window, False, NoEventMask, &event);
    XSync(connection, False);
    XCloseDisplay(connection);
    return sent != 0;
}

}  // namespace

#undef None
#undef Bool
#undef Status
#undef True
#undef False

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::CommandResult;
using e2e::FindProgram;
using e2e::RunOptions;
using e2e::RunResult;
using e2e::StationOptions;
using e2e::VirtualDisplay;

// A grey picture, one byte a pixel.
struct GreyImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    bool Lit(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)] >= 128;
    }
};

// Reads a binary PGM (P5, 8 bits), as ImageMagick writes it.
std::optional<GreyImage> ReadPgm(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    int maximum = 0;
    GreyImage image;
    in >> magic >> image.width >> image.height >> maximum;
    if (!in || magic != "P5" || maximum != 255 || image.width <= 0 || image.height <= 0) {
        return std::nullopt;
    }
    in.get();
    image.pixels.resize(static_cast<std::size_t>(image.width) *
                        static_cast<std::size_t>(image.height));
    in.read(reinterpret_cast<char*>(image.pixels.data()),
            static_cast<std::streamsize>(image.pixels.size()));
    if (!in) return std::nullopt;
    return image;
}

// Writes a binary PGM, as ImageMagick reads it.
void WritePgm(const GreyImage& image, const fs::path& file) {
    std::ofstream out(file, std::ios::binary);
    out << "P5\n" << image.width << ' ' << image.height << "\n255\n";
    out.write(reinterpret_cast<const char*>(image.pixels.data()),
              static_cast<std::streamsize>(image.pixels.size()));
}

// The character codes of one row of the screen dump (UTF-8, trailing blanks
// dropped), back in the PC character set.
std::vector<std::uint8_t> CodesOfRow(const std::string& text) {
    std::vector<std::uint8_t> codes;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t length = 1;
        std::uint8_t found = '?';
        // Printable codes first: code 0 and 255 show as blanks too.
        for (int i = 0; i < 256; ++i) {
            const auto code = static_cast<std::uint8_t>((i + 32) % 256);
            const std::string_view shown = platform::CodePageCharacter(code);
            if (text.compare(at, shown.size(), shown) == 0) {
                found = code;
                length = shown.size();
                break;
            }
        }
        codes.push_back(found);
        at += length;
    }
    return codes;
}

// The picture of a text-mode screen as its dump holds it.
platform::Picture PictureOfTextDump(const std::string& dump) {
    platform::DisplayState screen;
    std::istringstream lines(dump);
    std::string line;
    for (int row = 1; row <= platform::DisplayState::kRows && std::getline(lines, line); ++row) {
        const std::vector<std::uint8_t> codes = CodesOfRow(line);
        for (std::size_t i = 0; i < codes.size() && i < platform::DisplayState::kColumns; ++i) {
            screen.Locate(row, static_cast<int>(i) + 1);
            screen.PutCode(codes[i]);
        }
    }
    platform::Picture picture;
    platform::RenderPicture(screen, picture);
    return picture;
}

// How the window shows the 640 by 200 picture: each pixel row twice, at the
// largest whole scale that fits, centred. Empty when it matches; else the
// first difference, in words.
std::string CompareWindow(const GreyImage& shot, const GreyImage& expected, int skipTop,
                          int skipBottom) {
    const int scale = std::min(shot.width / expected.width, shot.height / (2 * expected.height));
    if (scale < 1) return "the window is smaller than 640 by 400";
    const int left = (shot.width - expected.width * scale) / 2;
    const int top = (shot.height - 2 * expected.height * scale) / 2;
    int differences = 0;
    std::string first;
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            const int px = (x - left) / scale;
            const int py = (y - top) / (2 * scale);
            const bool inside =
                x >= left && y >= top && px < expected.width && py < expected.height;
            if (inside && py >= skipTop && py <= skipBottom) continue;
            // Outside the picture the window is black (the letterbox).
            const bool want = inside && expected.Lit(px, py);
            if (shot.Lit(x, y) == want) continue;
            if (differences++ == 0) {
                first = "window pixel (" + std::to_string(x) + "," + std::to_string(y) + ") is " +
                        (want ? "dark" : "lit") + ", picture pixel (" + std::to_string(px) + "," +
                        std::to_string(py) + ")";
            }
        }
    }
    if (differences == 0) return {};
    return std::to_string(differences) + " pixels differ at scale " + std::to_string(scale) +
           "; the first: " + first;
}

// The half height of the null-zone marks in a 640 by 200 picture: the distance
// from the row of the baseline mark (x 202 to 209) to a row of a mark alone
// (x 206 to 208). Rows of text (above 16) and the list lines are left out.
std::optional<int> NullMarkHalfHeight(const GreyImage& picture) {
    std::optional<int> baseline;
    std::vector<int> marks;
    for (int y = 16; y < picture.height; ++y) {
        if (y == 116 || y == 171) continue;
        const bool mark = picture.Lit(207, y);
        if (mark && picture.Lit(202, y)) {
            baseline = y;
        } else if (mark) {
            marks.push_back(y);
        }
    }
    if (!baseline || marks.empty()) return std::nullopt;
    return std::abs(marks.front() - *baseline);
}

class WindowTest : public e2e::StationTest {
  protected:
    void SetUp() override {
        xvfb_ = FindProgram("Xvfb");
        xdotool_ = FindProgram("xdotool");
        import_ = FindProgram("import");
        convert_ = FindProgram("convert");
        if (xvfb_.empty() || xdotool_.empty() || import_.empty() || convert_.empty()) {
            GTEST_SKIP() << "Xvfb, xdotool or ImageMagick (import, convert) is missing; "
                            "scripts/setup xvfb xdotool imagemagick installs them.";
        }
        display_ = std::make_unique<VirtualDisplay>(xvfb_);
        ASSERT_FALSE(display_->Name().empty())
            << "Xvfb did not start: run " << xvfb_ << " :99 by hand to see why.";
    }

    // Starts talo in its window on the options (with the arguments and
    // settings of `run`); the result comes when it ends.
    std::future<RunResult> StartTalo(const StationOptions& options, RunOptions run = {}) {
        folder_.Write("TALO.OPT", options.Text("\n"));
        run.environment["TALO_DISPLAY"] = "window";
        run.environment["DISPLAY"] = display_->Name();
        run.environment["TALO_GRAPHICS"] = "";  // the window answers the graphics probe
        // Unless told, the real clock at the demo's rate: no event is recorded
        // in the few seconds a test takes, so F10 asks its one question.
        run.environment.try_emplace("TALO_CLOCK", "real");
        run.environment.try_emplace("TALO_RATE", "100");
        run.environment["SDL_AUDIODRIVER"] = "";  // no sound card here: the tones stay silent
        run.timeout = 30s;
        // A build with the leak checker: the desktop's message bus library
        // keeps a buffer to the end when there is no session bus (as under
        // Xvfb); that is its own, not the station's.
        const fs::path suppressions = folder_.Root() / "lsan.supp";
        test_support::WriteFile(suppressions, "leak:libdbus-1.so\n");
        const char* lsan = std::getenv("LSAN_OPTIONS");
        run.environment["LSAN_OPTIONS"] =
            (lsan != nullptr && *lsan ? std::string(lsan) + ":" : "") +
            "suppressions=" + suppressions.string() + ":print_suppressions=0";
        const fs::path program = TALO_PROGRAM;
        return std::async(std::launch::async,
                          [this, program, run] { return e2e::RunProgram(program, folder_, run); });
    }

    CommandResult X(const std::vector<std::string>& arguments,
                    std::chrono::milliseconds timeout = 10s) {
        return e2e::RunCommand(arguments, {{"DISPLAY", display_->Name()}},
                               folder_.Root() / "command.txt", timeout);
    }

    // The window of talo, once it is there; 0 when none came within the timeout.
    unsigned long WaitForWindow() {
        const CommandResult found =
            X({xdotool_.string(), "search", "--sync", "--name", "^Taloscope$"}, 15s);
        if (found.status != 0) return 0;
        return std::stoul(found.output);
    }

    // Text typed into the window, a key at a time.
    void Type(unsigned long window, const std::string& text) {
        ASSERT_EQ(X({xdotool_.string(), "windowfocus", "--sync", std::to_string(window)}).status,
                  0);
        ASSERT_EQ(X({xdotool_.string(), "type", "--delay", "30", text}).status, 0)
            << "xdotool type failed";
    }

    void Keys(unsigned long window, const std::vector<std::string>& keys) {
        ASSERT_EQ(X({xdotool_.string(), "windowfocus", "--sync", std::to_string(window)}).status,
                  0);
        std::vector<std::string> command = {xdotool_.string(), "key", "--delay", "50"};
        command.insert(command.end(), keys.begin(), keys.end());
        ASSERT_EQ(X(command).status, 0) << "xdotool key failed";
    }

    // Whether the activity log has a line with `message` within a few seconds.
    bool WaitForLog(const std::string& message) {
        for (int i = 0; i < 200; ++i) {
            for (const std::string& line : LogMessages()) {
                if (line == message) return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    // A picture of the window taken from outside.
    std::optional<GreyImage> Screenshot(unsigned long window) {
        const fs::path shot = folder_.Root() / "shot.pgm";
        fs::remove(shot);
        if (X({import_.string(), "-window", std::to_string(window), "-depth", "8",
               "pgm:" + shot.string()})
                .status != 0) {
            return std::nullopt;
        }
        return ReadPgm(shot);
    }

    // Screenshots until the window at its first size (scale 2, no border)
    // shows the plot frame's corners (210,20) and (635,109): the monitoring
    // screen is up, past the pauses of the start-up.
    bool WaitForMonitoringScreen(unsigned long window) {
        for (int i = 0; i < 60; ++i) {
            const std::optional<GreyImage> shot = Screenshot(window);
            if (shot && shot->width == 1280 && shot->height == 800 && shot->Lit(2 * 210, 4 * 20) &&
                shot->Lit(2 * 635, 4 * 109)) {
                return true;
            }
            std::this_thread::sleep_for(250ms);
        }
        return false;
    }

    // Screenshots until one passes `shows`, for a few seconds; the last one
    // taken either way (nullopt when none could be taken).
    template <class Shows>
    std::optional<GreyImage> ScreenshotShowing(unsigned long window, Shows shows) {
        std::optional<GreyImage> shot;
        for (int i = 0; i < 40; ++i) {
            shot = Screenshot(window);
            if (shot && shows(*shot)) break;
            std::this_thread::sleep_for(100ms);
        }
        return shot;
    }

    // Keeps a screenshot as a PNG in the build folder, for a person to look at.
    void KeepScreenshot(const GreyImage& shot, const std::string& name) {
        const fs::path folder = TALO_SCREENSHOT_DIR;
        fs::create_directories(folder);
        const fs::path pgm = folder_.Root() / "kept.pgm";
        WritePgm(shot, pgm);
        EXPECT_EQ(X({convert_.string(), pgm.string(), (folder / (name + ".png")).string()}).status,
                  0)
            << "cannot keep the screenshot " << name;
    }

    // Screenshots until they stay the same for longer than any pause of the
    // station (a second): the screen it holds while it waits for an answer.
    std::optional<GreyImage> SteadyScreenshot(unsigned long window) {
        constexpr int kSameInARow = 7;  // 250 ms apart: 1.5 s
        std::optional<GreyImage> last = Screenshot(window);
        int same = 1;
        for (int i = 0; i < 60 && last; ++i) {
            std::this_thread::sleep_for(250ms);
            std::optional<GreyImage> next = Screenshot(window);
            if (!next) return std::nullopt;
            const bool unchanged = next->width == last->width && next->pixels == last->pixels;
            same = unchanged ? same + 1 : 1;
            if (same >= kSameInARow) return next;
            last = std::move(next);
        }
        return std::nullopt;
    }

    // The picture of the screen the run ended on: the PNG of its screen dump
    // where it writes one, else the picture of its text dump.
    GreyImage EndPicture(const RunResult& result) {
        const fs::path png = folder_.Root() / "screen.txt.png";
        if (fs::exists(png)) {
            const fs::path pgm = folder_.Root() / "screen.pgm";
            EXPECT_EQ(
                X({convert_.string(), png.string(), "-depth", "8", "pgm:" + pgm.string()}).status,
                0);
            if (auto image = ReadPgm(pgm)) return *image;
            ADD_FAILURE() << "cannot read " << png;
        }
        const platform::Picture picture = PictureOfTextDump(result.screen);
        GreyImage image{platform::Picture::kWidth, platform::Picture::kHeight, {}};
        for (std::uint8_t pixel : picture.pixels) image.pixels.push_back(pixel != 0 ? 255 : 0);
        return image;
    }

    fs::path xvfb_, xdotool_, import_, convert_;
    std::unique_ptr<VirtualDisplay> display_;
};

// Text row 23, where F10 asks its question: the end clears it.
constexpr int kPromptTop = 22 * 8;
constexpr int kPromptBottom = 23 * 8 - 1;

TEST_F(WindowTest, KeysFromOutsideReachTheStationAndTheWindowShowsItsPicture) {
    std::future<RunResult> run = StartTalo(StationOptions::Demo().Add("PromptOnQuit = Yes"));
    const unsigned long window = WaitForWindow();
    ASSERT_NE(window, 0u) << "no window named Taloscope appeared on " << display_->Name() << "\n"
                          << run.get().Describe();
    ASSERT_TRUE(WaitForLog("TALO Started")) << "the station did not start monitoring";

    // It opens at the largest whole scale of 640 by 400 that leaves room on
    // this desktop of 1600 by 1200.
    const std::optional<GreyImage> first = Screenshot(window);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->width, 1280);
    EXPECT_EQ(first->height, 800);

    ASSERT_TRUE(WaitForMonitoringScreen(window)) << "the window never showed the plot frame";

    // Resized, it shows the picture at a whole scale, letterboxed.
    ASSERT_EQ(
        X({xdotool_.string(), "windowmove", "--sync", std::to_string(window), "0", "0"}).status, 0);
    ASSERT_EQ(X({xdotool_.string(), "windowsize", "--sync", std::to_string(window), "1500", "1000"})
                  .status,
              0);

    // The scale keys of both key blocks (the keypad's with NumLock off): Page
    // Down six times takes the compression from 1 to 2, 3, 4, 5, 6 and 8, Page
    // Up twice to 5 and 3. Then F10, whose question holds the screen still.
    Keys(window, {"Next", "KP_Next", "Next", "Next", "Next", "Next", "KP_Prior", "Prior", "F10"});
    const std::optional<GreyImage> asking = SteadyScreenshot(window);
    ASSERT_TRUE(asking) << "the window's picture did not come to rest after F10";
    EXPECT_EQ(asking->width, 1500);
    EXPECT_EQ(asking->height, 1000);

    Keys(window, {"Y", "Return"});
    const RunResult result = run.get();
    ASSERT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    EXPECT_EQ(LogMessages(), (std::vector<std::string>{"TALO Started", "TALO Ended"}));

    // What the window showed is the picture of the state the run ended on,
    // but for the question's row.
    const GreyImage end = EndPicture(result);
    EXPECT_EQ(CompareWindow(*asking, end, kPromptTop, kPromptBottom), "");
    // The keys changed the trace scale: at compression 3 the null zone of 10%
    // of 0..4095 is 0.1 / 3 x 2047.5 = 68 pixels either side of the baseline
    // (at compression 1 its 205 pixels lie off the screen).
    EXPECT_EQ(NullMarkHalfHeight(end), 68);
}

TEST_F(WindowTest, ClosingTheWindowIsTheSafeQuit) {
    std::future<RunResult> run = StartTalo(StationOptions::Demo());
    const unsigned long window = WaitForWindow();
    ASSERT_NE(window, 0u) << "no window named Taloscope appeared on " << display_->Name() << "\n"
                          << run.get().Describe();
    ASSERT_TRUE(WaitForLog("TALO Started")) << "the station did not start monitoring";
    ASSERT_TRUE(RequestClose(display_->Name(), window));
    const RunResult result = run.get();
    EXPECT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    EXPECT_EQ(LogMessages(), (std::vector<std::string>{"TALO Started", "TALO Ended"}))
        << result.Describe();
}

TEST_F(WindowTest, CtrlCInterruptsTheStationAsInATerminal) {
    std::future<RunResult> run = StartTalo(StationOptions::Demo());
    const unsigned long window = WaitForWindow();
    ASSERT_NE(window, 0u) << "no window named Taloscope appeared on " << display_->Name() << "\n"
                          << run.get().Describe();
    ASSERT_TRUE(WaitForLog("TALO Started")) << "the station did not start monitoring";
    Keys(window, {"ctrl+c"});
    const RunResult result = run.get();
    EXPECT_EQ(result.status, 130) << result.Describe();
    EXPECT_NE(result.errors.find("Interrupted by Ctrl+C."), std::string::npos) << result.errors;
    // The program ends at once, with no end logged: the orderly end is F10.
    EXPECT_EQ(LogMessages(), (std::vector<std::string>{"TALO Started"})) << result.Describe();
}

// Whether any pixel of the picture rows `top` to `bottom` is lit in a window
// at its first size (scale 2: four window rows for each picture row).
bool AnyLitInRows(const GreyImage& shot, int top, int bottom) {
    for (int y = 4 * top; y < 4 * (bottom + 1) && y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            if (shot.Lit(x, y)) return true;
        }
    }
    return false;
}

// A rectangle of the 640 by 200 picture, its corners included.
struct PictureBox {
    int left, top, right, bottom;
};

// The pixels that differ between two screenshots of a window at its first
// size (scale 2), outside the boxes left out, in words; empty when none do.
std::string Differences(const GreyImage& one, const GreyImage& other,
                        const std::vector<PictureBox>& leftOut) {
    if (one.width != 1280 || one.height != 800 || other.width != 1280 || other.height != 800) {
        return "a screenshot is not of the window at its first size";
    }
    int count = 0;
    std::string first;
    for (int y = 0; y < one.height; ++y) {
        for (int x = 0; x < one.width; ++x) {
            const int px = x / 2;
            const int py = y / 4;
            const bool out = std::any_of(leftOut.begin(), leftOut.end(), [&](const PictureBox& b) {
                return px >= b.left && px <= b.right && py >= b.top && py <= b.bottom;
            });
            if (out || one.Lit(x, y) == other.Lit(x, y)) continue;
            if (count++ == 0) {
                first = "picture pixel (" + std::to_string(px) + "," + std::to_string(py) + ")";
            }
        }
    }
    if (count == 0) return {};
    return std::to_string(count) + " window pixels differ; the first at " + first;
}

TEST_F(WindowTest, F5ShowsTheCommandInTheTextScreenAndTheGraphicsScreenComesBack) {
    std::future<RunResult> run = StartTalo(StationOptions::Demo().Add("PromptOnQuit = Yes"));
    const unsigned long window = WaitForWindow();
    ASSERT_NE(window, 0u) << "no window named Taloscope appeared on " << display_->Name() << "\n"
                          << run.get().Describe();
    ASSERT_TRUE(WaitForLog("TALO Started")) << "the station did not start monitoring";
    ASSERT_TRUE(WaitForMonitoringScreen(window)) << "the window never showed the plot frame";
    const std::optional<GreyImage> before = Screenshot(window);
    ASSERT_TRUE(before);
    KeepScreenshot(*before, "F5-1-monitoring");

    Keys(window, {"F5"});
    const std::optional<GreyImage> asking = ScreenshotShowing(window, [](const GreyImage& shot) {
        return AnyLitInRows(shot, kPromptTop, kPromptBottom);
    });
    ASSERT_TRUE(asking && AnyLitInRows(*asking, kPromptTop, kPromptBottom))
        << "F5 asked nothing on row 23";
    KeepScreenshot(*asking, "F5-2-question");
    Type(window, "echo WINDOW-F5-OK");
    Keys(window, {"Return"});

    // The text screen: the program's output, an empty line, the request.
    const platform::Picture text = PictureOfTextDump("WINDOW-F5-OK\n\nPress any key to continue\n");
    GreyImage expected{platform::Picture::kWidth, platform::Picture::kHeight, {}};
    for (std::uint8_t pixel : text.pixels) expected.pixels.push_back(pixel != 0 ? 255 : 0);
    const std::optional<GreyImage> output = ScreenshotShowing(window, [&](const GreyImage& shot) {
        return CompareWindow(shot, expected, -1, -1).empty();
    });
    ASSERT_TRUE(output);
    KeepScreenshot(*output, "F5-3-output");
    EXPECT_EQ(CompareWindow(*output, expected, -1, -1), "");

    Keys(window, {"space"});
    ASSERT_TRUE(WaitForMonitoringScreen(window)) << "the graphics screen did not come back";
    const std::optional<GreyImage> after = Screenshot(window);
    ASSERT_TRUE(after);
    KeepScreenshot(*after, "F5-4-monitoring-again");
    // The picture from before F5, but for the trace, which has gone on in the
    // plot frame, and the clock.
    const PictureBox insideTheFrame{211, 21, 634, 108};
    const PictureBox clock{17 * 8, 0, 22 * 8 - 1, 7};
    EXPECT_EQ(Differences(*before, *after, {insideTheFrame, clock}), "");

    Keys(window, {"F10"});
    ASSERT_TRUE(SteadyScreenshot(window)) << "the window did not come to rest after F10";
    Keys(window, {"Y", "Return"});
    const RunResult result = run.get();
    ASSERT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    EXPECT_EQ(LogMessages(),
              (std::vector<std::string>{
                  "TALO Started", "Executed DOS Command \"echo WINDOW-F5-OK\"", "TALO Ended"}));
}

// A replayed event whose report holds the station still: the screen it holds
// depends only on the points before the report, so a headless run of the same
// options and clock leaves the same picture.
TEST_F(WindowTest, TheWindowShowsThePictureOfTheHeadlessDumpOfTheSameRun) {
    // A wave of 20 pixels either side of the baseline at compression 2, on
    // three trace lines: 1500 points sweep the middle line, the third, the
    // first, and again the middle one, erasing ahead; then a swing across
    // the null zone, reported once four of its points lie on each side.
    constexpr int kQuiet = 1500;
    std::vector<std::int16_t> points;
    for (int i = 0; i < kQuiet; ++i) {
        points.push_back(static_cast<std::int16_t>(2048 + std::lround(40 * std::sin(i / 9.0))));
    }
    for (int i = 0; i < 8; ++i) points.push_back(i % 2 == 0 ? std::int16_t{0} : std::int16_t{4095});
    points.insert(points.end(), 100, std::int16_t{2048});
    eventformat::EventHeader header;
    header.AdcValueAtZeroVolts = header.AdcValueAtZeroVoltsAgain = 2048;
    header.AdcValueAtMinVolts = header.SeismometerMinimum = 0;
    header.AdcValueAtMaxVolts = header.SeismometerMaximum = 4095;
    const std::vector<std::uint8_t> bytes = eventformat::EncodeEvent(header, points);
    folder_.MakeFolder("QUAKES");
    folder_.Write("QUAKES/WAVE.DAT", std::string(bytes.begin(), bytes.end()));
    const StationOptions options = StationOptions::Random()
                                       .Set("TemporaryBufferSize", "2000")
                                       .Set("SampleCountToSaveFile", "3")
                                       .Set("DisplayLines", "3")
                                       .Set("DisplayCompression", "2");
    RunOptions run;
    run.arguments = {"/I", "QUAKES\\WAVE.DAT"};
    run.environment["TALO_CLOCK"] = "2026-03-27T14:37:00";  // the virtual clock, for both

    // Headless, the script takes the screen while the report waits.
    RunOptions headless = run;
    headless.environment["TALO_GRAPHICS"] = "";
    headless.keyScript = "wait 60\nscreen report\nkey F10\n";
    const RunResult dumped = RunTalo(options, headless, "\n");
    ASSERT_EQ(dumped.status, kOrdinaryEnd) << dumped.Describe();
    ASSERT_EQ(dumped.AtScreen("report").ScreenRow(16),
              "Quake detected at sample no.  1508 (sample value is  4095)")
        << dumped.Describe();
    const std::optional<e2e::ScreenPicture> picture = e2e::ReadScreenPicture(folder_, "report");
    ASSERT_TRUE(picture) << "the script's screen left no picture";
    const GreyImage expected{picture->width, picture->height, picture->pixels};

    // In the window, on the same clock, keys from outside only at the end.
    std::future<RunResult> windowRun = StartTalo(options, run);
    const unsigned long window = WaitForWindow();
    ASSERT_NE(window, 0u) << "no window named Taloscope appeared on " << display_->Name() << "\n"
                          << windowRun.get().Describe();
    const std::optional<GreyImage> shot = ScreenshotShowing(
        window, [&](const GreyImage& s) { return CompareWindow(s, expected, -1, -1).empty(); });
    ASSERT_TRUE(shot) << "no screenshot of the window could be taken";
    KeepScreenshot(*shot, "replay-report");
    EXPECT_EQ(CompareWindow(*shot, expected, -1, -1), "");
    Keys(window, {"F10"});
    const RunResult shown = windowRun.get();
    EXPECT_EQ(shown.status, kOrdinaryEnd) << shown.Describe();
}

}  // namespace
