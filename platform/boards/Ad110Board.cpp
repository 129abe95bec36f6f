#include "platform/boards/Ad110Board.h"

#include <algorithm>

namespace platform::boards {

// Register map (base + offset):
//   +0  port A   read   the converter's byte when port A is an input: PC3
//                       clear the high byte (bit 7 sign, 1 negative; bits 3..0
//                       magnitude 11..8), PC3 set the low byte (magnitude 7..0);
//                       else the output latch
//   +1  port B   the output latch (not wired on the card)
//   +2  port C   write  the output latch: PC0..PC1 gain, PC2 run, PC3 byte
//                read   the latch where port C is output, 0 where input
//   +3  control  write  mode word (bit 7 set, clears the output latches) or
//                       bit set/reset of port C (0x05 sets PC2, 0x06 clears
//                       PC3, 0x07 sets PC3)
//   +4  status   read   bit 0 BUSY: 1 while a conversion is under way
// Running (PC2 an output and set), conversion k starts at k cycles after the
// run began, samples the input there, is busy for three quarters of the
// cycle, and is on port A from its end. A status read moves the clock on to
// the next change of the busy bit (at most kLongestBusyRead_ns), so a driver
// waiting for the bit's 1 and then its 0 takes one cycle per conversion.

Ad110Board::Ad110Board(Clock& clock, SignalSource& signal, int channel, std::int64_t cycle_ns,
                       BoardFault fault)
    : clock_(clock),
      signal_(signal),
      channel_(channel),
      cycle_ns_(std::max(cycle_ns, kShortestConversion_ns)),
      busy_ns_(std::max<std::int64_t>(1, cycle_ns_ * 3 / 4)),
      fault_(fault) {}

void Ad110Board::SetPortC(std::uint8_t value) {
    const bool wasRunning = Running();
    portC_ = value;
    if (!wasRunning && Running()) runSince_ns_ = cycleStart_ns_ = ClockNow_ns(clock_);
}

std::int64_t Ad110Board::Phase_ns(std::int64_t now_ns) {
    // A driver's reads follow each other within a cycle or into the next, so
    // the division is left for a read that finds the clock further on.
    std::int64_t phase_ns = now_ns - cycleStart_ns_;
    if (phase_ns >= cycle_ns_ && phase_ns < 2 * cycle_ns_) {
        cycleStart_ns_ += cycle_ns_;
        phase_ns -= cycle_ns_;
    } else if (phase_ns < 0 || phase_ns >= cycle_ns_) {
        phase_ns = (now_ns - runSince_ns_) % cycle_ns_;
        if (phase_ns >= 0) cycleStart_ns_ = now_ns - phase_ns;
    }
    return phase_ns;
}

SignMagnitude Ad110Board::LastConversion() {
    if (!Running() || fault_ == BoardFault::kNeverFinishes) return {};
    const std::int64_t now_ns = ClockNow_ns(clock_);
    const std::int64_t phase_ns = Phase_ns(now_ns);
    // This cycle's conversion once it is over, else the one before.
    const std::int64_t start_ns = now_ns - phase_ns - (phase_ns < busy_ns_ ? cycle_ns_ : 0);
    if (start_ns < runSince_ns_) return {};
    const auto gain = static_cast<std::uint8_t>(PortCOutputs() & ad110::kGainBits);
    // The input is a function of its time alone, so the high and the low byte
    // of one conversion share one sample of it.
    if (start_ns != heldStart_ns_ || gain != heldGain_) {
        const double volts =
            signal_.Sample(channel_, static_cast<double>(start_ns) * 1e-9) * ad110::Gain(gain);
        held_ = SignMagnitudeCode(volts, kBits);
        heldStart_ns_ = start_ns;
        heldGain_ = gain;
    }
    return held_;
}

std::uint8_t Ad110Board::Read(std::uint16_t offset) {
    switch (offset) {
        case ad110::kPortA: {
            if (!ad110::PortAInput(mode_)) return portA_;
            const SignMagnitude value = LastConversion();
            if ((PortCOutputs() & ad110::kLowByte) != 0) {
                return static_cast<std::uint8_t>(value.magnitude & 0xFF);
            }
            return ad110::High(value);
        }
        case ad110::kPortB:
            return portB_;
        case ad110::kPortC:
            return PortCOutputs();
        case ad110::kStatus: {
            const std::int64_t now_ns = ClockNow_ns(clock_);
            bool busy = false;
            std::int64_t next_ns = now_ns + kStuckRead_ns;  // no change of the bit to come
            if (Running() && !IsStuck(fault_)) {
                const std::int64_t phase_ns = Phase_ns(now_ns);
                busy = fault_ == BoardFault::kNeverFinishes || phase_ns < busy_ns_;
                if (fault_ == BoardFault::kNeverFinishes) {
                    next_ns = now_ns + kLongestBusyRead_ns;
                } else {
                    next_ns = now_ns + std::min(kLongestBusyRead_ns,
                                                (busy ? busy_ns_ : cycle_ns_) - phase_ns);
                }
            }
            WaitUntil_ns(clock_, now_ns, next_ns);
            return WithFault(busy ? ad110::kBusy : 0, ad110::kBusy, fault_);
        }
        default:
            return 0xFF;
    }
}

void Ad110Board::Write(std::uint16_t offset, std::uint8_t value) {
    switch (offset) {
        case ad110::kPortA:
            portA_ = value;
            break;
        case ad110::kPortB:
            portB_ = value;
            break;
        case ad110::kPortC:
            SetPortC(value);
            break;
        case ad110::kControl:
            if (ad110::IsModeWord(value)) {
                mode_ = value;
                portA_ = portB_ = 0;
                SetPortC(0);
            } else {
                const auto bit = static_cast<std::uint8_t>(1U << ad110::SetResetBit(value));
                SetPortC(static_cast<std::uint8_t>(ad110::SetResetLevel(value) ? portC_ | bit
                                                                               : portC_ & ~bit));
            }
            break;
        default:
            break;
    }
}

}  // namespace platform::boards
