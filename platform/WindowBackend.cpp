#include "platform/WindowBackend.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/Clock.h"
#include "platform/DisplayState.h"
#include "platform/Keyboard.h"
#include "platform/Picture.h"
#include "platform/ProgramEnd.h"

namespace platform {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int kPictureWidth = Picture::kWidth;    // 640
constexpr int kPictureHeight = Picture::kHeight;  // 200
constexpr int kShownHeight = 2 * kPictureHeight;  // each pixel row twice: 4:3
constexpr auto kFramePeriod =
    std::chrono::microseconds(1'000'000 / WindowBackend::kFramesPerSecond);
constexpr auto kEventPeriod = std::chrono::milliseconds(5);  // look at the events this often
constexpr int kWaitSlice_ms = 50;                            // longest wait in Pump

// Sound: a square wave, mono, 16 bits.
constexpr int kSampleRate_hz = 44100;
constexpr std::int16_t kAmplitude = 6000;
constexpr double kTicksPerSecond = 18.2;
constexpr double kLongestQueue_s = 10.0;  // tones beyond this much queued are dropped
// The console beep, as BASIC's BEEP sounded it.
constexpr int kBellFrequency_hz = 800;
constexpr double kBellTicks = 4.5;

// The character code of the PC character set for one character of typed
// text (UTF-8); nullopt for a character the set does not have as a printable one.
std::optional<char> CodeOfText(std::string_view text) {
    const auto code = CodeOfCharacter(text);
    if (!code || *code < 32 || *code == 127) return std::nullopt;
    return static_cast<char>(*code);
}

// The key of a key-down event that is not typed text; nullopt for the others
// (letters, digits, the keypad with NumLock on, which arrive as text).
std::optional<Key> KeyOfKeyDown(const SDL_Keysym& keysym) {
    const SDL_Keycode sym = keysym.sym;
    if (sym >= SDLK_F1 && sym <= SDLK_F10) {
        return static_cast<Key>(static_cast<int>(Key::kF1) + (sym - SDLK_F1));
    }
    switch (sym) {
        case SDLK_UP:
            return Key::kUp;
        case SDLK_DOWN:
            return Key::kDown;
        case SDLK_LEFT:
            return Key::kLeft;
        case SDLK_RIGHT:
            return Key::kRight;
        case SDLK_PAGEUP:
            return Key::kPageUp;
        case SDLK_PAGEDOWN:
            return Key::kPageDown;
        case SDLK_RETURN:
        case SDLK_RETURN2:
        case SDLK_KP_ENTER:
            return Key::kEnter;
        case SDLK_BACKSPACE:
            return Key::kBackspace;
        case SDLK_ESCAPE:
            return Key::kEscape;
        default:
            break;
    }
    // The keypad's cursor and paging keys, with NumLock off (with it on they
    // type their digits).
    if ((keysym.mod & KMOD_NUM) == 0) {
        switch (keysym.scancode) {
            case SDL_SCANCODE_KP_8:
                return Key::kUp;
            case SDL_SCANCODE_KP_2:
                return Key::kDown;
            case SDL_SCANCODE_KP_4:
                return Key::kLeft;
            case SDL_SCANCODE_KP_6:
                return Key::kRight;
            case SDL_SCANCODE_KP_9:
                return Key::kPageUp;
            case SDL_SCANCODE_KP_3:
                return Key::kPageDown;
            default:
                break;
        }
    }
    return std::nullopt;
}

}  // namespace

struct WindowBackend::Impl {
    SDL_Window* window = nullptr;
    SDL_AudioDeviceID audio = 0;  // 0: no sound device, tones are silent
    bool audioPlaying = false;

    Picture picture;  // the picture of the state, rendered for the next frame
    Picture shown;    // the picture the window shows
    bool drawnOnce = false;
    bool repaintAll = true;  // the window lost its contents (opened, resized, exposed)
    int shownWidth = 0;      // of the window surface painted last
    int shownHeight = 0;
    std::uint64_t shownVersion = 0;
    std::uint64_t shownPixelsVersion = 0;
    bool redrawPending = false;  // the state changed, but it was not yet time to draw
    SteadyClock::time_point nextFrame{};
    SteadyClock::time_point nextEvents{};
    bool dropNextText = false;  // the text of a key that went as Alt+E or Ctrl+letter
    bool aside = false;         // a child program has the keyboard: Ctrl+letter is typed
    double tonePhase = 0;       // of the square wave, in periods, across tones

    ~Impl() { Close(); }

    void Close() {
        if (audio != 0) SDL_CloseAudioDevice(audio);
        audio = 0;
        if (window != nullptr) {
            SDL_DestroyWindow(window);
            window = nullptr;
            SDL_Quit();
        }
    }

    // Paints `next` into the window: the 640 by 200 picture at 4:3 (each
    // pixel row twice) at the largest whole scale, centred, black around it.
    // Only the rows that differ from what the window shows are painted and
    // sent to the display, so a frame in which the trace moved on by a few
    // points costs next to nothing.
    void Paint(const Picture& next) {
        SDL_Surface* surface = SDL_GetWindowSurface(window);
        if (surface == nullptr) return;
        if (surface->w != shownWidth || surface->h != shownHeight) repaintAll = true;
        shownWidth = surface->w;
        shownHeight = surface->h;
        const int scale =
            std::max(1, std::min(surface->w / kPictureWidth, surface->h / kShownHeight));
        const int left = (surface->w - kPictureWidth * scale) / 2;
        const int top = (surface->h - kShownHeight * scale) / 2;
        const std::uint32_t black = SDL_MapRGB(surface->format, 0, 0, 0);
        const std::uint32_t white = SDL_MapRGB(surface->format, 255, 255, 255);
        const bool all = repaintAll;
        if (all) SDL_FillRect(surface, nullptr, black);

        std::vector<SDL_Rect> changed;  // in window pixels, one for each band of changed rows
        for (int y = 0; y < kPictureHeight; ++y) {
            const std::uint8_t* row =
                next.pixels.data() + static_cast<std::size_t>(y) * kPictureWidth;
            const std::uint8_t* was =
                shown.pixels.data() + static_cast<std::size_t>(y) * kPictureWidth;
            int first = 0;
            int last = kPictureWidth - 1;
            if (!all) {
                while (first < kPictureWidth && row[first] == was[first]) ++first;
                if (first == kPictureWidth) continue;
                while (row[last] == was[last]) --last;
            }
            // Runs of one colour, each one rectangle of the window.
            for (int x = first; x <= last;) {
                int end = x + 1;
                while (end <= last && row[end] == row[x]) ++end;
                SDL_Rect run{left + x * scale, top + 2 * y * scale, (end - x) * scale, 2 * scale};
                SDL_FillRect(surface, &run, row[x] != 0 ? white : black);
                x = end;
            }
            const SDL_Rect band{left + first * scale, top + 2 * y * scale,
                                (last - first + 1) * scale, 2 * scale};
            SDL_Rect& previous = changed.empty() ? changed.emplace_back(band) : changed.back();
            if (previous.y + previous.h == band.y) {
                const int right = std::max(previous.x + previous.w, band.x + band.w);
                previous.x = std::min(previous.x, band.x);
                previous.w = right - previous.x;
                previous.h += band.h;
            } else if (previous.y != band.y) {
                changed.push_back(band);
            }
        }
        if (all) {
            SDL_UpdateWindowSurface(window);
        } else if (!changed.empty()) {
            SDL_UpdateWindowSurfaceRects(window, changed.data(), static_cast<int>(changed.size()));
        }
        if (&next != &shown) shown = next;
        repaintAll = false;
    }

    void Draw(const DisplayState& screen) {
        RenderPicture(screen, picture);
        Paint(picture);
    }

    // The window lost its contents: paint all of the picture again.
    void Repaint() {
        repaintAll = true;
        Paint(shown);
    }

    void OpenAudio() {
        // A machine without a sound device (or a sound server) keeps its tones
        // silent. SDL_AUDIODRIVER chooses the driver as usual; otherwise the
        // first that opens a device, leaving out ALSA (and sndio, which falls
        // back to it) where the machine has no sound card: it would only print
        // its complaints.
        if (const char* chosen = std::getenv("SDL_AUDIODRIVER"); chosen != nullptr && *chosen) {
            if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) OpenAudioDevice();
            return;
        }
        for (int i = 0; i < SDL_GetNumAudioDrivers() && audio == 0; ++i) {
            const std::string_view name = SDL_GetAudioDriver(i);
            if (name == "disk" || name == "dummy") continue;
            if ((name == "alsa" || name == "sndio") && !HasSoundCard()) continue;
            SDL_SetHint(SDL_HINT_AUDIODRIVER, name.data());
            if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) continue;
            OpenAudioDevice();
            if (audio == 0) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
    }

    static bool HasSoundCard() {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/dev/snd", error)) {
            if (entry.path().filename().string().starts_with("pcm")) return true;
        }
        return false;
    }

    void OpenAudioDevice() {
        SDL_AudioSpec want{};
        want.freq = kSampleRate_hz;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = 1024;
        want.callback = nullptr;  // tones are queued
        SDL_AudioSpec have{};
        audio = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    }

    // Queues `seconds` of a square wave; frequency 0 queues silence.
    void QueueTone(int frequency_hz, double seconds) {
        if (audio == 0 || !(seconds > 0)) return;
        const double queued_s =
            SDL_GetQueuedAudioSize(audio) / (sizeof(std::int16_t) * double{kSampleRate_hz});
        if (queued_s + seconds > kLongestQueue_s) return;
        const auto count = static_cast<std::size_t>(std::lround(seconds * kSampleRate_hz));
        std::vector<std::int16_t> samples(count);
        const double step = frequency_hz > 0 ? double(frequency_hz) / kSampleRate_hz : 0.0;
        for (std::int16_t& sample : samples) {
            sample = step > 0
                         ? (tonePhase < 0.5 ? kAmplitude : static_cast<std::int16_t>(-kAmplitude))
                         : std::int16_t{0};
            tonePhase += step;
            tonePhase -= std::floor(tonePhase);
        }
        SDL_QueueAudio(audio, samples.data(),
                       static_cast<std::uint32_t>(samples.size() * sizeof(std::int16_t)));
        if (!audioPlaying) {
            SDL_PauseAudioDevice(audio, 0);
            audioPlaying = true;
        }
    }

    // An idle sound device is paused, so that it costs nothing between tones.
    void PauseIdleAudio() {
        if (audioPlaying && SDL_GetQueuedAudioSize(audio) == 0) {
            SDL_PauseAudioDevice(audio, 1);
            audioPlaying = false;
        }
    }

    // Handles one event; true when it delivered a key press.
    bool Handle(const SDL_Event& event, Keyboard& keyboard) {
        switch (event.type) {
            case SDL_QUIT:
                // Closing the window asks for the station's safe quit.
                keyboard.Press({Key::kF10, 0});
                return true;
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                    event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                    Repaint();
                }
                return false;
            case SDL_KEYDOWN:
                return KeyDown(event.key.keysym, keyboard);
            case SDL_TEXTINPUT: {
                if (dropNextText) {
                    dropNextText = false;
                    return false;
                }
                if (auto code = CodeOfText(event.text.text)) {
                    keyboard.Press({Key::kCharacter, *code});
                    return true;
                }
                return false;
            }
            default:
                return false;
        }
    }

    bool KeyDown(const SDL_Keysym& keysym, Keyboard& keyboard) {
        dropNextText = false;
        const bool alt = (keysym.mod & KMOD_ALT) != 0;
        const bool control = (keysym.mod & KMOD_CTRL) != 0;
        if (alt && keysym.sym == SDLK_e) {
            dropNextText = true;
            keyboard.Press({Key::kAltE, 0});
            return true;
        }
        if (aside && control && !alt && keysym.sym >= SDLK_a && keysym.sym <= SDLK_z) {
            // A child program's Ctrl with a letter: its control character.
            dropNextText = true;
            keyboard.Press({Key::kCharacter, static_cast<char>(keysym.sym - SDLK_a + 1)});
            return true;
        }
        if (control && keysym.sym == SDLK_c) {
            // Ctrl+C interrupts the program, as it does in the terminal.
            EndProgram(kExitInterrupted, "Interrupted by Ctrl+C.");
        }
        if (control && !alt) {
            // Other Ctrl combinations type nothing.
            dropNextText = true;
            return false;
        }
        if (auto key = KeyOfKeyDown(keysym)) {
            keyboard.Press({*key, 0});
            return true;
        }
        return false;
    }
};

WindowBackend::WindowBackend(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

WindowBackend::~WindowBackend() {
    Shutdown();
}

std::unique_ptr<Backend> WindowBackend::Open() {
    // Without a display to talk to, the video system would try the console's
    // graphics devices; a window needs a desktop.
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    auto set = [](const char* value) { return value != nullptr && *value != '\0'; };
    if (!set(display) && !set(wayland) && !set(driver)) return nullptr;

    // The machine catches the end signals itself (Machine::CatchEndSignals).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The window's own surface, painted in place: no renderer, no graphics
    // library, only the rows that changed sent to the display.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // The station keeps the desktop's screen saver as it is.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return nullptr;

    auto impl = std::make_unique<Impl>();
    // The largest whole scale of 640 by 400 that leaves room on the desktop.
    int scale = 1;
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
        scale = std::max(
            1, std::min((usable.w * 9 / 10) / kPictureWidth, (usable.h * 9 / 10) / kShownHeight));
    }
    impl->window = SDL_CreateWindow("Taloscope", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                    kPictureWidth * scale, kShownHeight * scale,
                                    SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN);
    if (impl->window == nullptr) {
        SDL_Quit();
        return nullptr;
    }
    SDL_SetWindowMinimumSize(impl->window, kPictureWidth, kShownHeight);
    impl->Repaint();  // black until the first picture
    SDL_StartTextInput();
    impl->OpenAudio();
    return std::unique_ptr<Backend>(new WindowBackend(std::move(impl)));
}

void WindowBackend::Present(const DisplayState& screen) {
    Impl& w = *impl_;
    if (w.window == nullptr) return;
    if (w.drawnOnce && screen.Version() == w.shownVersion &&
        screen.Pixels().Version() == w.shownPixelsVersion) {
        w.redrawPending = false;
        return;
    }
    const auto now = SteadyClock::now();
    if (now < w.nextFrame) {
        w.redrawPending = true;
        return;
    }
    w.Draw(screen);
    w.drawnOnce = true;
    w.redrawPending = false;
    w.shownVersion = screen.Version();
    w.shownPixelsVersion = screen.Pixels().Version();
    w.nextFrame = now + kFramePeriod;
}

void WindowBackend::Pump(Keyboard& keyboard, Clock& clock, bool wait, std::int64_t wakeAt_ns) {
    Impl& w = *impl_;
    if (w.window == nullptr) return;
    const auto now = SteadyClock::now();
    if (!wait && now < w.nextEvents) return;
    w.nextEvents = now + kEventPeriod;
    w.PauseIdleAudio();
    bool delivered = false;
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) delivered |= w.Handle(event, keyboard);
    if (delivered || !wait || ArrivedEndSignal() != 0) return;
    // One short slice at most, shorter when a redraw or the machine's
    // wake-up falls due before it ends.
    int slice_ms = kWaitSlice_ms;
    if (w.redrawPending) {
        const auto due = std::chrono::duration_cast<std::chrono::milliseconds>(w.nextFrame - now);
        slice_ms = std::clamp(static_cast<int>(due.count()) + 1, 1, kWaitSlice_ms);
    }
    if (wakeAt_ns != kNoWake) {
        const std::int64_t left_ns = wakeAt_ns - clock.ElapsedNanoseconds();
        if (left_ns <= 0) return;
        slice_ms = std::min<int>(slice_ms, static_cast<int>((left_ns + 999'999) / 1'000'000));
    }
    if (SDL_WaitEventTimeout(&event, slice_ms) != 0) {
        w.Handle(event, keyboard);
        while (SDL_PollEvent(&event) != 0) w.Handle(event, keyboard);
    }
}

void WindowBackend::Tone(int frequency_hz, double ticks) {
    impl_->QueueTone(frequency_hz, ticks / kTicksPerSecond);
}

void WindowBackend::Bell() {
    impl_->QueueTone(kBellFrequency_hz, kBellTicks / kTicksPerSecond);
}

void WindowBackend::StepAside() {
    impl_->aside = true;
}

void WindowBackend::StepBack() {
    impl_->aside = false;
}

void WindowBackend::Shutdown() {
    if (impl_) impl_->Close();
}

}  // namespace platform
