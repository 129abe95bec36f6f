#pragma once
// A station context on a headless machine with a virtual clock, for tests of
// the routines that use the screen, the keyboard, files or tones.

#include <filesystem>
#include <memory>
#include <string>

#include "platform/Machine.h"
#include "talo/Talo.h"

namespace talo_test {

// A fresh, empty folder that is removed with the object.
class TemporaryFolder {
  public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    void Write(const std::string& name, const std::string& text) const;
    std::string Read(const std::string& name) const;

  private:
    std::filesystem::path path_;
};

// A machine whose keyboard plays `keyScript` (key script text), whose clock
// starts at 2026-03-27 14:37:00 and whose printer writes to `printerTarget`,
// with a station context over it.
struct Station {
    explicit Station(const std::string& keyScript = {},
                     const std::string& printerTarget = "/dev/null");

    std::unique_ptr<platform::Machine> machine;
    std::unique_ptr<talo::Talo> talo;
};

}  // namespace talo_test
