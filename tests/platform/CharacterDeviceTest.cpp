// Character devices opened by name and driven by device-control writes, and
// the caller's words a device writes through their addresses.

#include "platform/CharacterDevice.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using platform::CallerMemory;
using platform::CharacterDevices;
using platform::FarAddress;
namespace dos = platform::dos_function_error;

// Stores the packet's first byte through the address in bytes 2 to 5.
class EchoDevice : public platform::CharacterDevice {
  public:
    // The address is stored low byte first, offset before segment: bytes 0x34, 0x12 give 0x1234.
    // The packet must hold at least six bytes, as the indexes are not checked.
    int ControlWrite(std::span<const std::uint8_t> packet, CallerMemory& memory) override {
        // Counted before the store, so a write whose address is refused still counts as having
        // reached the device.
        ++writes;
        const FarAddress address{static_cast<std::uint16_t>(packet[2] | packet[3] << 8),
                                 static_cast<std::uint16_t>(packet[4] | packet[5] << 8)};
        return memory.Store(address, packet[0]) ? 0 : dos::kInvalidData;
    }
    int writes = 0;
};

// Builds the layout that EchoDevice takes apart; byte 1 is filler that it does not read.
std::vector<std::uint8_t> PacketFor(std::uint8_t value, FarAddress address) {
    return {value,
            0,
            static_cast<std::uint8_t>(address.offset & 0xFF),
            static_cast<std::uint8_t>(address.offset >> 8),
            static_cast<std::uint8_t>(address.segment & 0xFF),
            static_cast<std::uint8_t>(address.segment >> 8)};
}

TEST(CallerMemory, MappedWordsHaveTheirOwnAddressesUntilUnmapped) {
    CallerMemory memory;
    std::int16_t first = 0;
    std::int16_t second = 0;
    // Held in an optional so that this mapping can be ended early while the memory and the second
    // mapping live on.
    std::optional<CallerMemory::Mapping> firstWord(memory.Map(first));
    const CallerMemory::Mapping secondWord = memory.Map(second);
    EXPECT_EQ(firstWord->Address(),
              (FarAddress{CallerMemory::kFirstOffset, CallerMemory::kSegment}));
    // A mapped word takes two bytes of offset, so the next one starts 2 higher.
    EXPECT_EQ(secondWord.Address().offset, CallerMemory::kFirstOffset + 2);

    EXPECT_TRUE(memory.Store(secondWord.Address(), 1234));
    EXPECT_EQ(second, 1234);
    EXPECT_EQ(first, 0);

    // Copied first, because the mapping can no longer be asked once it is reset.
    const FarAddress gone = firstWord->Address();
    firstWord.reset();
    EXPECT_FALSE(memory.Store(gone, 5)) << "an unmapped word is not written";
    EXPECT_EQ(first, 0);
    // The second word is still mapped at this offset, so only the segment can cause the refusal.
    EXPECT_FALSE(memory.Store({secondWord.Address().offset, 0x2000}, 5)) << "another segment";
}

TEST(CharacterDevices, OpenByNameAndControlWrite) {
    CharacterDevices devices;
    EchoDevice echo;
    EXPECT_EQ(devices.Open("DAAC").error, dos::kFileNotFound);
    // The returned object must be kept: the device stays registered only as long as it lives.
    const auto registration = devices.Register("DAAC", echo);
    EXPECT_THROW(static_cast<void>(devices.Register("daac", echo)), std::invalid_argument);

    const auto opened = devices.Open("daac");
    ASSERT_EQ(opened.error, 0) << "names are compared without regard to case";
    // DOS programs start with handles 0 to 4 taken by the standard devices, so the first one
    // opened is 5. Opening the same device again gives a handle of its own.
    EXPECT_EQ(opened.handle, 5);
    EXPECT_EQ(devices.Open("DAAC").handle, 6);

    std::int16_t word = 0;
    const auto mapping = devices.Memory().Map(word);
    // The handle leads to the device, which stores 42 through the packet's address into the
    // caller's word.
    EXPECT_EQ(devices.ControlWrite(opened.handle, PacketFor(42, mapping.Address())), 0);
    EXPECT_EQ(word, 42);

    EXPECT_EQ(devices.ControlWrite(9, PacketFor(1, mapping.Address())), dos::kInvalidHandle);
    devices.Close(opened.handle);
    EXPECT_EQ(devices.ControlWrite(opened.handle, PacketFor(1, mapping.Address())),
              dos::kInvalidHandle);
    // Only the first write arrived; those with the unknown and the closed handle were refused
    // before reaching the device.
    EXPECT_EQ(echo.writes, 1);
}

TEST(CharacterDevices, HandlesOfARemovedDeviceAreInvalid) {
    CharacterDevices devices;
    EchoDevice echo;
    int handle = 0;
    {
        // The registration ends with this block while the handle is still open. The device object
        // itself outlives it, so the refusal below comes from the removal.
        const auto registration = devices.Register("DAAC", echo);
        handle = devices.Open("DAAC").handle;
    }
    // A mapped word gives the packet a valid address, leaving the handle as the only reason to
    // fail.
    std::int16_t word = 0;
    const auto mapping = devices.Memory().Map(word);
    EXPECT_EQ(devices.ControlWrite(handle, PacketFor(1, mapping.Address())), dos::kInvalidHandle);
    EXPECT_EQ(devices.Open("DAAC").error, dos::kFileNotFound);
}

}  // namespace
