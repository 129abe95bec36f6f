/*
 * Turns driver flags into operator messages and ends the program. The two line functions only map
 * a flag to text and touch no state, while the two report functions pass that text to a common
 * ending that beeps, prints, waits for a key and exits. A flag without a line still reaches the
 * operator through the closing message, which carries its number.
 */
#include "talo/acquisition/DriverReports.h"

#include "common/templates/Template.h"
#include "platform/Machine.h"
#include "platform/ProgramEnd.h"
#include "talo/services/ActivityLog.h"
#include "talo/state/Talo.h"

namespace talo::acquisition {

namespace {

// The line is printed only if the flag has one, but the prompt and the key wait happen either way.
// The key comes before EndProgram so that the operator can read the screen first.
[[noreturn]] void EndReport(Talo& talo, const std::optional<std::string>& line, const char* prompt,
                            const std::string& hostMessage) {
    services::Beep(talo);
    platform::DisplayState& screen = talo.machine.Screen();
    if (line) screen.PrintLine(*line);
    screen.Print(prompt);
    talo.machine.WaitForKey();
    platform::EndProgram(platform::kExitError, hostMessage);
}

}  // namespace

std::optional<std::string> Das4ErrorLine(std::int16_t flag) {
    switch (flag) {
        case 1:
            return "DAS-4 driver not initialized. Run mode 0 first";
        case 2:
            return "DAS-4 Mode number MD% out of range (< 0 or > 9)";
        case 3:
            return "DAS-4 Hardware failure. Wrong I/O address or faulty A/D";
        case 4:
            return "DAS-4 Low scan limit greater than high scan limit";
        case 5:
            return "DAS-4 Mode aborted by keyboard";
        // Flags 10 to 13 encode the index of the rejected data word: flag 12 gives 12 - 10 = 2,
        // shown as D%(2).
        case 10:
        case 11:
        case 12:
        case 13:
            return "DAS-4 Error in data value of D%(" +
                   common::FreeNumber(std::int64_t{flag - 10}) + ")";
        default:
            return std::nullopt;
    }
}

// The mode matters for flag 2 alone. Flags not listed, such as 8, give no line, which callers must
// allow for.
std::optional<std::string> Das16ErrorLine(std::int16_t flag, std::int16_t mode) {
    switch (flag) {
        case 1:
            return "DAS-16 driver not initialized. Run mode 0 first";
        case 2:
            return "DAS-16 Mode number " + common::FreeNumber(std::int64_t{mode}) +
                   " out of range (< 0 or > 20)";
        case 3:
            return "DAS-16 Base address out of range";
        case 4:
            return "DAS-16 Interrupt level out of range";
        case 5:
            return "DAS-16 DMA level not 1 or 3";
        case 6:
            return "DAS-16 Differential scan limits out of range";
        case 7:
            return "DAS-16 Single-ended scan limits out of range";
        case 9:
            return "DAS-16 No EOC from A/D";
        case 22:
            return "DAS-16 Board not present, I/O address wrong";
        default:
            return std::nullopt;
    }
}

void ReportDas4Error(Talo& talo, std::int16_t flag) {
    EndReport(talo, Das4ErrorLine(flag), kDas4ReportPrompt,
              "the DAS-4 driver answered error " + std::to_string(flag) +
                  ": check the board and FirstSeismometerAddress in the options file");
}

// The mode has to be that of the failing call, as it appears in the closing message for every
// flag.
void ReportDas16Error(Talo& talo, std::int16_t flag, std::int16_t mode) {
    EndReport(talo, Das16ErrorLine(flag, mode), kDas16ReportPrompt,
              "the DAS-16 driver answered error " + std::to_string(flag) + " in mode " +
                  std::to_string(mode) +
                  ": check the board and FirstSeismometerAddress in the options file");
}

}  // namespace talo::acquisition
