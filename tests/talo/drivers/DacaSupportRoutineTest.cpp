// The DACA support routine: the request packet, the device opened on first
// use, the reopening after an invalid handle, and the errors it stores.

#include "talo/drivers/DacaSupportRoutine.h"

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <vector>

#include "platform/CharacterDevice.h"
#include "platform/Clock.h"
#include "platform/boards/DacaDevice.h"
#include "tests/platform/boards/FixedSignal.h"

namespace {

using platform::FarAddress;
using platform::boards::DacaDevice;
using talo::drivers::DacaSupportRoutine;
namespace dos = platform::dos_function_error;

// Words 2 and 3 hold the error address and words 10 and 11 the result address, although the
// builder takes the result address first. Swapping the two arguments would still build a
// valid-looking packet, so the test gives them different offsets, 0x0102 and 0x0104.
TEST(DaacRequest, WordsOfThePacket) {
    const auto request =
        talo::drivers::BuildDaacRequest(0, 9, 5, 0, {0x0102, 0x1000}, {0x0104, 0x1000});
    const talo::drivers::DaacRequest expected = {32, 16,     0x0104, 0x1000, 0, 9, 1, 0, 1,
                                                 0,  0x0102, 0x1000, 0,      4, 5, 5, 0};
    EXPECT_EQ(request, expected);

    // Negative arguments go into the unsigned words as two's complement: -1 becomes 0xFFFF and -2
    // becomes 0xFFFE. The converted address fills both word 14 and word 15, so both must change
    // together.
    const auto other = talo::drivers::BuildDaacRequest(-1, 300, -2, 7, {}, {});
    EXPECT_EQ(other[4], 0xFFFF);
    EXPECT_EQ(other[5], 300);
    EXPECT_EQ(other[14], 0xFFFE);
    EXPECT_EQ(other[15], 0xFFFE);
    EXPECT_EQ(other[16], 7);

    // Word n lies at bytes 2n and 2n + 1. Word 2 is 0x0104, so byte 4 is 0x04 and byte 5 is 0x01;
    // byte 28 is the low half of word 14.
    const auto bytes = talo::drivers::DaacRequestBytes(request);
    EXPECT_EQ(bytes[0], 32);
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(bytes[4], 0x04) << "little-endian: the low byte first";
    EXPECT_EQ(bytes[5], 0x01);
    EXPECT_EQ(bytes[28], 5);
}

// Keeps the packet it is sent and answers through its addresses.
class CapturingDevice : public platform::CharacterDevice {
  public:
    // The span does not own its bytes, so they are copied for the checks made after the call. The
    // answers go through the addresses found in the packet, which proves that those addresses
    // really lead to the caller's variables.
    int ControlWrite(std::span<const std::uint8_t> bytes, platform::CallerMemory& memory) override {
        packet.assign(bytes.begin(), bytes.end());
        // The shift binds tighter than the "or": bytes 0x04 and 0x01 give 0x04 | 0x0100 = 0x0104.
        auto word = [&](std::size_t n) {
            return static_cast<std::uint16_t>(bytes[2 * n] | bytes[2 * n + 1] << 8);
        };
        memory.Store({word(10), word(11)}, 1234);
        memory.Store({word(2), word(3)}, 0);
        return 0;
    }
    std::vector<std::uint8_t> packet;
};

TEST(DacaSupportRoutine, SendsThePacketWithTheAddressesOfTheCallersWords) {
    platform::CharacterDevices devices;
    CapturingDevice device;
    const auto registration = devices.Register("DAAC", device);
    DacaSupportRoutine routine(devices);
    std::int16_t result = 0;
    // Starts at a value the device does not send, so that the 0 seen afterwards must have been
    // written.
    std::int16_t error = 77;
    const std::int16_t first = 0, second = 9, address = 5, fourth = 0;
    routine.Call(first, second, address, fourth, result, error);
    EXPECT_EQ(result, 1234) << "written by the device through word 10 and 11";
    EXPECT_EQ(error, 0) << "written by the device through words 2 and 3";

    ASSERT_EQ(device.packet.size(), 34U);
    auto word = [&](std::size_t n) {
        return static_cast<std::uint16_t>(device.packet[2 * n] | device.packet[2 * n + 1] << 8);
    };
    const FarAddress resultAt{word(10), word(11)};
    const FarAddress errorAt{word(2), word(3)};
    // The addresses cannot be known beforehand, so they are taken from the packet itself. This
    // comparison therefore checks the other words, while the 1234 and 0 above check the addresses.
    const auto expected = talo::drivers::DaacRequestBytes(
        talo::drivers::BuildDaacRequest(0, 9, 5, 0, resultAt, errorAt));
    EXPECT_EQ(device.packet, std::vector<std::uint8_t>(expected.begin(), expected.end()));
    EXPECT_NE(resultAt, errorAt);
}

// Members are built in the order of declaration: the clock and signal before the device that takes
// them, and the device list before the routine. The device is registered in the constructor body,
// when all of them exist, and the registration is destroyed before the list and the device.
struct DacaStation {
    DacaStation() { registration = devices.Register("DAAC", device); }

    // One call as the station makes it: 0, 9, the address, 0, result, error.
    void Convert(std::int16_t address) {
        // Both words are cleared first, so an answer left from an earlier call cannot pass for a
        // new one.
        result = 0;
        error = 0;
        const std::int16_t first = 0, second = 9, fourth = 0;
        routine.Call(first, second, address, fourth, result, error);
    }

    platform::Clock clock = platform::Clock::Virtual({2026, 3, 27, 14, 37, 0});
    test_support::FixedSignal signal;
    DacaDevice device{clock, signal};
    platform::CharacterDevices devices;
    // Optional so that a test can take the device away with reset() and install it again later.
    std::optional<platform::CharacterDevices::Registration> registration;
    DacaSupportRoutine routine{devices};
    std::int16_t result = 0;
    std::int16_t error = 0;
};

TEST(DacaSupportRoutine, DeviceFillsTheCallersWords) {
    DacaStation station;
    // The device returns offset binary around 2048: 0.5 gives 2048 + 0.5 * 2048 = 3072, and -1.0
    // gives 0.
    station.signal.inputs[5] = 0.5;
    station.signal.inputs[2] = -1.0;
    // Handle 0 means that the device has not been opened.
    EXPECT_EQ(station.routine.DeviceHandle(), 0);
    station.Convert(5);
    EXPECT_EQ(station.result, 3072);
    EXPECT_EQ(station.error, 0);
    const int handle = station.routine.DeviceHandle();
    EXPECT_NE(handle, 0) << "opened on first use";

    station.Convert(2);
    EXPECT_EQ(station.result, 0);
    EXPECT_EQ(station.error, 0);
    EXPECT_EQ(station.routine.DeviceHandle(), handle) << "kept for the run";
    EXPECT_EQ(station.device.Requests(), 2);
}

TEST(DacaSupportRoutine, AdapterErrorComesFromTheDevice) {
    DacaStation station;
    // An adapter error arrives in the error word with its own positive sign, unlike the errors of
    // the open and the control write, which are stored negated.
    station.device.SetAdapterError(12);
    station.Convert(1);
    EXPECT_EQ(station.error, 12);
    EXPECT_EQ(station.result, 0);
}

TEST(DacaSupportRoutine, NoDeviceGivesFileNotFound) {
    DacaStation station;
    // Dropping the registration makes the open fail with DOS error 2, stored as -2. The handle
    // stays 0, and that is why a later call tries to open again.
    station.registration.reset();
    station.Convert(1);
    EXPECT_EQ(station.error, -2);
    EXPECT_EQ(station.result, 0);
    EXPECT_EQ(station.routine.DeviceHandle(), 0);

    // Installed later, the next call opens it.
    station.registration = station.devices.Register("DAAC", station.device);
    station.Convert(1);
    EXPECT_EQ(station.error, 0);
    EXPECT_EQ(station.result, 2048);
}

TEST(DacaSupportRoutine, FailedControlWriteStoresTheNegatedError) {
    struct Case {
        int dosError;
        int failures;
        std::int16_t error;  // the error word after the call
        std::int16_t result;
    };
    // Only an invalid handle leads to a reopening, and only to one. With one failure the second
    // write is served; with two, the write on the new handle fails too and its error is stored as
    // -6. A third attempt would have been served and given 4095.
    const Case cases[] = {
        {31, 1, -31, 0},                    // a general failure: no reopening
        {5, 1, -5, 0},                      // access denied
        {dos::kInvalidHandle, 1, 0, 4095},  // reopened once, then served
        {dos::kInvalidHandle, 2, -6, 0},    // the new handle refused as well
    };
    for (const Case& c : cases) {
        DacaStation station;
        // Full scale would be 2048 + 2048 = 4096, which is held at the 12-bit maximum of 4095.
        station.signal.inputs[3] = 1.0;
        // Without this call the failure would meet a first opening instead of a handle already in
        // use.
        station.Convert(3);  // open the device
        const int firstHandle = station.routine.DeviceHandle();
        station.device.FailControlWrites(c.dosError, c.failures);
        station.Convert(3);
        EXPECT_EQ(station.error, c.error) << c.dosError << " x" << c.failures;
        EXPECT_EQ(station.result, c.result) << c.dosError;
        if (c.dosError == dos::kInvalidHandle && c.error == 0) {
            EXPECT_NE(station.routine.DeviceHandle(), firstHandle) << "a new handle";
        }
        // Whatever happened, the next call is served.
        station.Convert(3);
        EXPECT_EQ(station.error, 0);
        EXPECT_EQ(station.result, 4095);
    }
}

}  // namespace
