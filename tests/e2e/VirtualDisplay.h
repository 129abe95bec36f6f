#pragma once
// An X display of a test's (or a benchmark's) own: Xvfb on a free display
// number, stopped with the object.

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace e2e {

class VirtualDisplay {
  public:
    // Starts Xvfb; Name() is empty when it did not start within a few seconds.
    explicit VirtualDisplay(const std::filesystem::path& xvfb);
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // The display's name for DISPLAY (":5"), or empty.
    const std::string& Name() const { return name_; }

  private:
    pid_t pid_ = 0;
    std::string name_;
};

}  // namespace e2e
