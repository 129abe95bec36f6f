/*
 * Models a converter card through its port registers. A write to the data port samples the signal
 * and holds the code in pending_; Settle moves it into low_ and high_ once timer_ reports the end,
 * which is why data and status reads call it first. The multiplexer steps on at the start of a
 * conversion, so the channel a result belongs to is kept apart in pendingChannel_.
 */
#include "platform/boards/Das16Board.h"

#include "platform/signals/SignalSource.h"

namespace platform::boards {

namespace {

constexpr std::uint16_t kData = 0;
constexpr std::uint16_t kDataHigh = 1;
constexpr std::uint16_t kChannelRange = 2;
constexpr std::uint16_t kStatus = 8;
constexpr std::uint16_t kControl = 9;
constexpr std::uint16_t kCounterEnable = 10;
constexpr std::uint16_t kCounter0 = 12;
constexpr std::uint16_t kCounter2 = 14;
constexpr std::uint16_t kTimerControl = 15;

constexpr std::uint8_t kBusy = 0x80;
constexpr std::uint8_t kUnipolar = 0x40;
constexpr std::uint8_t kSixteenChannels = 0x20;

constexpr int kResultBits = 12;
constexpr int kMultiplexerChannels = 16;

}  // namespace

std::uint8_t Das16Board::Read(std::uint16_t offset) {
    switch (offset) {
        case kData:
            Settle();
            return low_;
        case kDataHigh:
            Settle();
            return high_;
        case kChannelRange:
            // After 0x52 is written (channels 2 to 5) this reads 0x52, and after one start 0x53.
            return static_cast<std::uint8_t>(last_ << 4 | channel_);
        case kStatus:
            return Status();
        case kControl:
            return fault_ == Das16Fault::kControlNotReadBack ? 0x00 : control_;
        default:
            return 0xFF;
    }
}

void Das16Board::Write(std::uint16_t offset, std::uint8_t value) {
    switch (offset) {
        case kData:
            StartConversion();
            break;
        case kChannelRange:
            first_ = value & 0x0F;
            last_ = value >> 4;
            channel_ = first_;
            break;
        case kControl:
            control_ = value;
            break;
        case kStatus:         // clears the interrupt request
        case kCounterEnable:  // gates the counters
            // Neither is kept: the board raises no interrupt and its counters
            // only hold what was loaded.
            break;
        case kTimerControl:
            WriteTimerControl(value);
            break;
        default:
            if (offset >= kCounter0 && offset <= kCounter2) WriteCounter(offset - kCounter0, value);
            break;
    }
}

std::uint8_t Das16Board::Status() {
    Settle();
    std::uint8_t status = static_cast<std::uint8_t>(channel_);
    if (settings_.unipolar) status |= kUnipolar;
    if (settings_.sixteenChannels) status |= kSixteenChannels;
    if (timer_.Running()) {
        // The bit goes in before the wait below, so the read that waits out a conversion still
        // reports busy; the next read settles it and shows the bit clear.
        status |= kBusy;
        if (fault_ == Das16Fault::kNoEndOfConversion) {
            // Time passes with every read of a converter that never ends.
            clock_.WaitUntil(clock_.ElapsedSeconds() + settings_.conversion_s);
        } else {
            timer_.WaitForEnd(clock_);
        }
    }
    return status;
}

void Das16Board::StartConversion() {
    if (timer_.Running()) return;  // a start while busy is lost, as on the board
    const double input = signal_.Sample(channel_, clock_.ElapsedSeconds());
    pending_ = OffsetBinaryCode(input, kResultBits);
    // Must be saved before channel_ steps on in the next line, or the result would carry the wrong
    // channel number.
    pendingChannel_ = channel_;
    // The test is for equality, not order, so a range of 14 to 1 runs 14, 15, 0, 1 and back to 14.
    channel_ = channel_ == last_ ? first_ : (channel_ + 1) % kMultiplexerChannels;
    ++conversions_;
    timer_.Start(clock_, settings_.conversion_s);
}

void Das16Board::Settle() {
    // Leaves the result registers with the last values they took, since the pending code never
    // arrives.
    if (fault_ == Das16Fault::kNoEndOfConversion) return;
    if (!timer_.Finish(clock_)) return;
    // Code 0xABC from channel 5 gives low_ 0xC5 and high_ 0xAB.
    low_ = static_cast<std::uint8_t>((pending_ & 0x0F) << 4 | pendingChannel_);
    high_ = static_cast<std::uint8_t>(pending_ >> 4);
}

void Das16Board::WriteTimerControl(std::uint8_t value) {
    const int select = value >> 6;
    // Also keeps the index below within the three counters.
    if (select == 3) return;  // the read-back command: nothing to read here
    Counter& counter = counters_[select];
    const int access = (value >> 4) & 0x03;
    if (access == 0) return;  // a latch command
    counter.access = access;
    counter.mode = (value >> 1) & 0x07;
    // A new control word restarts the byte order: access 2 begins with the high byte, 1 and 3 with
    // the low. For example 0xB4 selects counter 2, access 3, mode 2.
    counter.highNext = access == 2;
}

void Das16Board::WriteCounter(int index, std::uint8_t value) {
    Counter& counter = counters_[index];
    if (counter.highNext) {
        counter.divisor = static_cast<std::uint16_t>((counter.divisor & 0x00FF) | value << 8);
    } else {
        counter.divisor = static_cast<std::uint16_t>((counter.divisor & 0xFF00) | value);
    }
    // Only access 3 alternates: 0x10 and then 0x27 load 0x2710, or 10000. With access 1 or 2 each
    // write replaces the same byte and keeps the other.
    if (counter.access == 3) counter.highNext = !counter.highNext;
}

}  // namespace platform::boards
