/*
 * Sends one analog-input request to the device: the arguments become 17 words, then 34 bytes, then
 * one control write. The handle is opened on the first call and kept for later ones. After a
 * successful write the routine stores nothing itself, because the packet carries the addresses of
 * the caller's result and error words.
 */
#include "talo/drivers/DacaSupportRoutine.h"

namespace talo::drivers {

namespace {

// The 16 words after this one at 2 bytes each; the count leaves itself out of the 34.
constexpr std::uint16_t kBytesThatFollow = 32;

// Keeps the bit pattern, so -1 goes out as 0xFFFF.
std::uint16_t Word(std::int16_t value) {
    return static_cast<std::uint16_t>(value);
}

}  // namespace

DaacRequest BuildDaacRequest(std::int16_t first, std::int16_t second, std::int16_t third,
                             std::int16_t fourth, platform::FarAddress result,
                             platform::FarAddress error) {
    return {kBytesThatFollow,
            kDaacFunctionAnalogInput,
            error.offset,
            error.segment,
            Word(first),
            Word(second),
            1,
            0,
            1,
            0,
            result.offset,
            result.segment,
            0,
            4,
            Word(third),
            Word(third),
            Word(fourth)};
}

std::array<std::uint8_t, 34> DaacRequestBytes(const DaacRequest& request) {
    std::array<std::uint8_t, 34> bytes{};
    // Low byte first whatever the host's byte order: 0x1234 becomes 0x34, 0x12.
    for (std::size_t n = 0; n < request.size(); ++n) {
        bytes[2 * n] = static_cast<std::uint8_t>(request[n] & 0xFF);
        bytes[2 * n + 1] = static_cast<std::uint8_t>(request[n] >> 8);
    }
    return bytes;
}

void DacaSupportRoutine::Call(const std::int16_t& first, const std::int16_t& second,
                              const std::int16_t& third, const std::int16_t& fourth,
                              std::int16_t& result, std::int16_t& error) {
    platform::CallerMemory& memory = devices_.Memory();
    // Both mappings stay in scope until the call returns, so a retry can send the same packet with
    // the same addresses.
    const platform::CallerMemory::Mapping resultWord = memory.Map(result);
    const platform::CallerMemory::Mapping errorWord = memory.Map(error);
    const auto packet = DaacRequestBytes(
        BuildDaacRequest(first, second, third, fourth, resultWord.Address(), errorWord.Address()));
    // An invalid handle is repaired by opening the device again, once a call:
    // a device that refuses the new handle too is reported, not retried forever.
    bool reopened = false;
    for (;;) {
        if (handle_ == 0) {
            const auto opened = devices_.Open(kDaacDeviceName);
            if (opened.error != 0) {
                // Negated, so an open that fails with 2 gives -2; the routine leaves result alone.
                error = static_cast<std::int16_t>(-opened.error);
                return;
            }
            handle_ = opened.handle;
        }
        const int failure = devices_.ControlWrite(handle_, packet);
        if (failure == 0) return;
        // Only this failure drops the handle; after any other, the next call writes to the same
        // one again.
        if (failure == platform::dos_function_error::kInvalidHandle) {
            handle_ = 0;  // the next call opens the device again in any case
            if (!reopened) {
                reopened = true;
                continue;
            }
        }
        error = static_cast<std::int16_t>(-failure);
        return;
    }
}

}  // namespace talo::drivers
