/*
 * Answers a request packet by sampling one analog input and storing a code and an error number in
 * the caller's memory. A forced failure, a malformed packet or another function code returns a DOS
 * error before any caller memory is touched. Adapter errors go into the error word instead, and
 * the call itself then returns 0.
 */
#include "platform/boards/DacaDevice.h"

#include "platform/Clock.h"
#include "platform/boards/Conversion.h"
#include "platform/signals/SignalSource.h"

namespace platform::boards {

namespace {

constexpr std::size_t kRequestWords = 17;
constexpr std::uint16_t kBytesThatFollow = 32;
constexpr std::uint16_t kAnalogInput = 16;
constexpr int kResultBits = 12;
constexpr int kInputs = 16;

std::uint16_t WordAt(std::span<const std::uint8_t> packet, std::size_t word) {
    return static_cast<std::uint16_t>(packet[2 * word] | packet[2 * word + 1] << 8);
}

FarAddress AddressAt(std::span<const std::uint8_t> packet, std::size_t word) {
    return {WordAt(packet, word), WordAt(packet, word + 1)};
}

}  // namespace

int DacaDevice::ControlWrite(std::span<const std::uint8_t> packet, CallerMemory& memory) {
    if (failuresLeft_ > 0) {
        --failuresLeft_;
        return failure_;
    }
    // The size test stands first because WordAt reads without a bounds check; 34 bytes cover the
    // 17 words, so the later accesses, up to word 14, stay inside the packet.
    if (packet.size() < 2 * kRequestWords || WordAt(packet, 0) != kBytesThatFollow) {
        return dos_function_error::kInvalidData;
    }
    if (WordAt(packet, 1) != kAnalogInput) return dos_function_error::kInvalidFunction;
    ++requests_;

    const FarAddress errorWord = AddressAt(packet, 2);
    const FarAddress resultWord = AddressAt(packet, 10);
    const auto input = static_cast<std::int16_t>(WordAt(packet, 14));
    std::int16_t result = 0;
    std::int16_t error = adapterError_;
    // An adapter error that is already set takes precedence over kNoSuchInput, and with either one
    // the signal is not sampled.
    if (error == 0 && (input < 0 || input >= kInputs)) error = kNoSuchInput;
    if (error == 0) {
        result = static_cast<std::int16_t>(
            OffsetBinaryCode(signal_.Sample(input, clock_.ElapsedSeconds()), kResultBits));
    }
    // A word the caller did not map is memory the driver scribbles on: a
    // packet with a wrong address is refused instead.
    if (!memory.Store(resultWord, result) || !memory.Store(errorWord, error)) {
        return dos_function_error::kInvalidData;
    }
    return 0;
}

}  // namespace platform::boards
