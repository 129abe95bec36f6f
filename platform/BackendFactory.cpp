#include "platform/BackendFactory.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/HeadlessBackend.h"
#include "platform/KeyScript.h"
#include "platform/Machine.h"
#include "platform/TerminalBackend.h"
#include "platform/WindowBackend.h"

namespace platform {

namespace {

// An empty path means no script and gives no items; a path that is set but unreadable throws
// instead.
std::vector<KeyScriptItem> LoadKeyScript(const std::string& path) {
    if (path.empty()) return {};
    std::error_code error;
    std::ifstream in;
    // With the error code, a failed lookup returns false rather than throwing filesystem_error, so
    // it ends in the invalid_argument below. A directory is turned away here too.
    if (std::filesystem::is_regular_file(path, error)) in.open(path, std::ios::binary);
    if (!in.is_open()) {
        throw std::invalid_argument("TALO_KEYS names the key script \"" + path +
                                    "\", which cannot be read. Check the path.");
    }
    std::stringstream text;
    text << in.rdbuf();
    return ParseKeyScript(text.str(), path);
}

// A backend as it is, except that it answers the graphics probe no: the
// machine of TALO_GRAPHICS=no, which has no graphics adapter. Every other
// call goes to the backend itself.
class WithoutGraphics : public Backend {
  public:
    explicit WithoutGraphics(std::unique_ptr<Backend> backend) : backend_(std::move(backend)) {}

    void Present(const DisplayState& screen) override { backend_->Present(screen); }
    using Backend::Pump;
    void Pump(Keyboard& keyboard, Clock& clock, bool wait, std::int64_t wakeAt_ns) override {
        backend_->Pump(keyboard, clock, wait, wakeAt_ns);
    }
    void Tone(int frequency_hz, double ticks) override { backend_->Tone(frequency_hz, ticks); }
    void Bell() override { backend_->Bell(); }
    bool GraphicsAvailable() const override { return false; }
    void Shutdown() override { backend_->Shutdown(); }
    bool HandsOverTerminal() const override { return backend_->HandsOverTerminal(); }
    void StepAside() override { backend_->StepAside(); }
    void StepBack() override { backend_->StepBack(); }
    bool KeysLeft() const override { return backend_->KeysLeft(); }

  private:
    std::unique_ptr<Backend> backend_;
};

bool OnTerminals() {
    return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
}

// The headless backend; `chosen` when the run is headless for want of a
// terminal and a desktop, which a wait with no key script to read says.
std::unique_ptr<Backend> Headless(const MachineSettings& settings, bool chosen) {
    using KeysEnd = HeadlessBackend::KeysEnd;
    const KeysEnd keysEnd = !settings.keyScript.empty() ? KeysEnd::kScriptUsedUp
                            : chosen                    ? KeysEnd::kNoTerminalOrDesktop
                                                        : KeysEnd::kNoScript;
    return std::make_unique<HeadlessBackend>(LoadKeyScript(settings.keyScript), settings.screenDump,
                                             keysEnd);
}

std::unique_ptr<Backend> ChooseBackend(const MachineSettings& settings) {
    switch (settings.display) {
        case DisplayKind::kHeadless:
            return Headless(settings, false);
        case DisplayKind::kTerminal:
            return std::make_unique<TerminalBackend>();
        case DisplayKind::kWindow:
            if (auto window = OpenWindowBackend(settings)) return window;
            return std::make_unique<TerminalBackend>();
        case DisplayKind::kAutomatic:
            break;
    }
    if (auto window = OpenWindowBackend(settings)) return window;
    if (OnTerminals()) return std::make_unique<TerminalBackend>();
    return Headless(settings, true);
}

}  // namespace

std::unique_ptr<Backend> OpenWindowBackend(const MachineSettings&) {
    return WindowBackend::Open();
}

std::unique_ptr<Backend> MakeBackend(const MachineSettings& settings) {
    std::unique_ptr<Backend> backend = ChooseBackend(settings);
    // A backend that already answers no needs no wrapper.
    if (!settings.graphics && backend->GraphicsAvailable()) {
        backend = std::make_unique<WithoutGraphics>(std::move(backend));
    }
    return backend;
}

}  // namespace platform
