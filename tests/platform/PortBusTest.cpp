// The port bus: accesses reach the device of their range at its own offsets,
// an empty address reads 0xFF, a registration ends with its token; and the
// machine's real ports, of which a test sees only the refusal.

#include "platform/PortBus.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/RealPorts.h"

namespace platform {
namespace {

// Remembers every write and answers a read with its offset plus a mark.
class RecordingDevice : public PortDevice {
  public:
    explicit RecordingDevice(std::uint8_t mark) : mark_(mark) {}
    std::uint8_t Read(std::uint16_t offset) override {
        return static_cast<std::uint8_t>(mark_ + offset);
    }
    void Write(std::uint16_t offset, std::uint8_t value) override {
        writes.emplace_back(offset, value);
    }
    std::vector<std::pair<std::uint16_t, std::uint8_t>> writes;

  private:
    std::uint8_t mark_;
};

TEST(PortBus, AccessesReachTheirDeviceAtItsOffsetsAndEmptyAddressesReadFF) {
    PortBus bus;
    RecordingDevice board(0x10);
    RecordingDevice printer(0x80);
    const PortBus::Registration boardPorts = bus.Register(0x300, 16, board);
    const PortBus::Registration printerPorts = bus.Register(0x378, 3, printer);

    const struct {
        std::uint16_t port;
        std::uint8_t read;
    } cases[] = {
        {0x300, 0x10}, {0x30F, 0x1F}, {0x310, 0xFF}, {0x2FF, 0xFF},
        {0x378, 0x80}, {0x37A, 0x82}, {0x37B, 0xFF}, {0x000, 0xFF},
    };
    for (const auto& c : cases) EXPECT_EQ(bus.In(c.port), c.read) << std::hex << c.port;

    bus.Out(0x302, 0xAA);
    bus.Out(0x379, 0x18);
    bus.Out(0x400, 0x55);  // nobody there: ignored
    EXPECT_EQ(board.writes, (std::vector<std::pair<std::uint16_t, std::uint8_t>>{{2, 0xAA}}));
    EXPECT_EQ(printer.writes, (std::vector<std::pair<std::uint16_t, std::uint8_t>>{{1, 0x18}}));
}

TEST(PortBus, ARegistrationEndsWithItsTokenAndRangesMayNotOverlap) {
    PortBus bus;
    RecordingDevice first(0x10);
    RecordingDevice second(0x20);
    {
        const PortBus::Registration token = bus.Register(0x300, 16, first);
        try {
            (void)bus.Register(0x30C, 8, second);
            ADD_FAILURE() << "overlapping ranges must be refused";
        } catch (const std::invalid_argument& error) {
            EXPECT_NE(
                std::string(error.what()).find("0x30C to 0x313 overlap the ports 0x300 to 0x30F"),
                std::string::npos)
                << error.what();
        }
        EXPECT_EQ(bus.In(0x300), 0x10);
    }
    EXPECT_EQ(bus.In(0x300), 0xFF) << "the device left with its token";

    PortBus::Registration moved;
    {
        PortBus::Registration token = bus.Register(0x300, 16, second);
        moved = std::move(token);
    }
    EXPECT_EQ(bus.In(0x301), 0x21) << "a moved token keeps the device on the bus";
}

TEST(RealPorts, ARefusalNamesThePortsAndHowToAllowThem) {
    const PortRange ranges[] = {{0x300, 16}, {0x378, 3}};
    const std::string message = PortRefusal(ranges, "Operation not permitted");
    EXPECT_NE(message.find("the I/O ports 0x300 to 0x30F, 0x378 to 0x37A cannot be used "
                           "(Operation not permitted)"),
              std::string::npos)
        << message;
    EXPECT_NE(message.find("CAP_SYS_RAWIO"), std::string::npos);
    EXPECT_NE(message.find("sudo"), std::string::npos);

    // This machine either refuses (the usual case for a test) or grants the
    // ports; a test never reads or writes them.
    try {
        const auto ports = RealPorts::Open(ranges);
        EXPECT_NE(ports, nullptr);
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("TALO_HARDWARE=ports: the I/O ports 0x300"),
                  std::string::npos)
            << error.what();
    }
}

}  // namespace
}  // namespace platform
