#pragma once
// The service manager the program runs under (systemd), as the program tells
// it how it stands: ready, a line of status, still alive (the watchdog), and
// stopping. Outside a service (no NOTIFY_SOCKET) the calls do nothing.
//
// Call order: Ready once when the program does its work, Status and Alive
// while it does, Stopping once at its end. The program's thread only.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class ServiceManager {
  public:
    virtual ~ServiceManager() = default;
    // Whether a manager hears the calls at all.
    virtual bool Listening() const = 0;
    // How often the manager wants to hear Alive at the least; none when it
    // keeps no watchdog over the program.
    virtual std::optional<std::chrono::microseconds> WatchdogPeriod() const = 0;

    virtual void Ready(std::string_view status) = 0;
    virtual void Status(std::string_view status) = 0;
    virtual void Alive() = 0;
    virtual void Stopping() = 0;
};

// systemd's, through libsystemd (sd_notify, sd_watchdog_enabled), from the
// environment the manager gave the program (NOTIFY_SOCKET, WATCHDOG_USEC).
std::unique_ptr<ServiceManager> SystemdServiceManager();

}  // namespace platform
