/*
 * Models an 8-bit converter card with separate start, result and status ports. A start samples the
 * selected channel into pending_, and Settle copies that to result_ once timer_ reports the end,
 * so result and status reads settle first. A channel selected meanwhile shows in the status at
 * once but is sampled only by a later start.
 */
#include "platform/boards/Das4Board.h"

#include "platform/signals/SignalSource.h"

namespace platform::boards {

namespace {

constexpr std::uint16_t kStart = 0;
constexpr std::uint16_t kResult = 1;
constexpr std::uint16_t kStatus = 2;  // read: status; write: channel select

constexpr std::uint8_t kBusy = 0x80;
constexpr std::uint8_t kChannelBits = 0x07;
constexpr int kResultBits = 8;

}  // namespace

std::uint8_t Das4Board::Read(std::uint16_t offset) {
    switch (offset) {
        case kResult:
            Settle();
            return result_;
        case kStatus:
            return Status();
        default:
            return 0xFF;
    }
}

void Das4Board::Write(std::uint16_t offset, std::uint8_t value) {
    switch (offset) {
        case kStart:
            // A dropped start changes neither the pending code nor the count of conversions.
            if (timer_.Running() || fault_ == Das4Fault::kNoStart) break;
            pending_ = static_cast<std::uint8_t>(
                OffsetBinaryCode(signal_.Sample(channel_, clock_.ElapsedSeconds()), kResultBits));
            convertedChannel_ = channel_;
            ++conversions_;
            timer_.Start(clock_, settings_.conversion_s);
            break;
        case kStatus:
            channel_ = value & kChannelBits;
            break;
        default:
            break;
    }
}

std::uint8_t Das4Board::Status() {
    Settle();
    const int shown = fault_ == Das4Fault::kChannelStuck ? 0 : channel_;
    std::uint8_t status = static_cast<std::uint8_t>(shown);
    if (timer_.Running()) {
        // Set before the clock is moved, so a conversion reads as busy at least once even if this
        // read waits it out.
        status |= kBusy;
        if (fault_ == Das4Fault::kNoEndOfConversion) {
            // Time passes with every read of a converter that never ends.
            clock_.WaitUntil(clock_.ElapsedSeconds() + settings_.conversion_s);
        } else {
            timer_.WaitForEnd(clock_);
        }
    }
    return status;
}

void Das4Board::Settle() {
    // Without the copy result_ keeps its last value, 0x80 if no conversion has finished yet.
    if (fault_ == Das4Fault::kNoEndOfConversion) return;
    if (timer_.Finish(clock_)) result_ = pending_;
}

}  // namespace platform::boards
