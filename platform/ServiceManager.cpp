#include "platform/ServiceManager.h"

#include <systemd/sd-daemon.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/Notices.h"

namespace platform {

namespace {

// The status goes on one line: the protocol ends an assignment at a line end.
std::string OneLine(std::string_view status) {
    std::string line(status);
    for (char& c : line) {
        if (c == '\n') c = ' ';
    }
    return line;
}

class Systemd : public ServiceManager {
  public:
    Systemd() {
        const char* socket = std::getenv("NOTIFY_SOCKET");
        listening_ = socket != nullptr && *socket != '\0';
        std::uint64_t period_us = 0;
        // Positive when WATCHDOG_USEC is set (and WATCHDOG_PID, if set, is ours).
        if (sd_watchdog_enabled(0, &period_us) > 0 && period_us > 0) {
            period_ = std::chrono::microseconds(period_us);
        }
    }

    bool Listening() const override { return listening_; }
    std::optional<std::chrono::microseconds> WatchdogPeriod() const override { return period_; }

    void Ready(std::string_view status) override { Tell("READY=1\nSTATUS=" + OneLine(status)); }
    void Status(std::string_view status) override { Tell("STATUS=" + OneLine(status)); }
    void Alive() override { Tell("WATCHDOG=1"); }
    void Stopping() override { Tell("STOPPING=1\nSTATUS=stopping"); }

  private:
    void Tell(const std::string& state) {
        if (!listening_) return;
        const int sent = sd_notify(0, state.c_str());
        // Said once: a manager that cannot be reached would fill the journal.
        if (sent < 0 && !failed_) {
            failed_ = true;
            Notice("the service manager at NOTIFY_SOCKET cannot be told the station's state (" +
                       std::string(std::strerror(-sent)) + ")",
                   Priority::kWarning);
        }
    }

    bool listening_ = false;
    bool failed_ = false;
    std::optional<std::chrono::microseconds> period_;
};

}  // namespace

std::unique_ptr<ServiceManager> SystemdServiceManager() {
    return std::make_unique<Systemd>();
}

}  // namespace platform
