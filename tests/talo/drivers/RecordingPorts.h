#pragma once
// Ports that pass every access on to a bus and note it, so that a test can
// hold a driver's reads and writes against the order it must keep:
// "out 302 AA", "in 302 AA" (the byte read), "cli" and "sti" for the span
// with interrupts disabled, "idle 5" for an idle loop of 5 counts.

#include <cstdio>
#include <string>
#include <vector>

#include "platform/PortBus.h"

namespace talo_test {

class RecordingPorts : public platform::Ports {
  public:
    explicit RecordingPorts(platform::Ports& ports) : ports_(ports) {}

    std::uint8_t In(std::uint16_t port) override {
        const std::uint8_t value = ports_.In(port);
        Note("in", port, value);
        return value;
    }
    void Out(std::uint16_t port, std::uint8_t value) override {
        Note("out", port, value);
        ports_.Out(port, value);
    }
    void IdleLoop(std::uint32_t iterations) override {
        accesses.push_back("idle " + std::to_string(iterations));
        ports_.IdleLoop(iterations);
    }
    void DisableInterrupts() override {
        accesses.emplace_back("cli");
        ++disabled;
    }
    void EnableInterrupts() override {
        accesses.emplace_back("sti");
        --disabled;
    }

    std::vector<std::string> accesses;
    int disabled = 0;  // 0 when every disable was followed by an enable

  private:
    void Note(const char* kind, std::uint16_t port, std::uint8_t value) {
        char text[24];
        std::snprintf(text, sizeof text, "%s %03X %02X", kind, unsigned{port}, unsigned{value});
        accesses.emplace_back(text);
    }
    platform::Ports& ports_;
};

}  // namespace talo_test
