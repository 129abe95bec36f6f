#pragma once
// The window backend: the picture of the display state in a window of its own
// (SDL2), at 4:3 (each of the 200 pixel rows shown twice, 640 by 400), resizable
// with integer scaling; the real keyboard, with F1 to F10, the cursor and
// paging keys of both key blocks and Alt+E for the traps; tones as square
// waves on the sound device, silent where there is none. Closing the window
// presses F10, the station's safe quit.
//
// The window is redrawn on its own schedule, at most kFramesPerSecond times a
// second and only when the state changed: Present and Pump are cheap enough
// for the machine to call them at every conversion.

#include <memory>

#include "platform/Backend.h"

namespace platform {

class WindowBackend : public Backend {
  public:
    static constexpr int kFramesPerSecond = 30;

    // Opens the window; nullptr when none can be opened here (no display, or
    // the video system does not start), so that the caller can fall back.
    static std::unique_ptr<Backend> Open();

    ~WindowBackend() override;
    WindowBackend(const WindowBackend&) = delete;
    WindowBackend& operator=(const WindowBackend&) = delete;

    void Present(const DisplayState& screen) override;
    // Without `wait`, looks at the window's events at most every few
    // milliseconds. With `wait`, waits for a key in short slices and returns
    // after one slice without a key too, so that the machine's timer, a
    // signal and a redraw that fell due go on while it waits.
    using Backend::Pump;
    void Pump(Keyboard& keyboard, Clock& clock, bool wait, std::int64_t wakeAt_ns) override;
    void Tone(int frequency_hz, double ticks) override;
    void Bell() override;
    bool GraphicsAvailable() const override { return true; }
    void Shutdown() override;
    // While a child program runs, Ctrl with a letter is typed for it.
    void StepAside() override;
    void StepBack() override;

  private:
    struct Impl;
    explicit WindowBackend(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
