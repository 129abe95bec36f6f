// A service has no keyboard (TALO_SERVICE=yes): a wait for a key passes at
// once, saying on standard error what the screen asked, and a typed answer
// ends the program, saying what was asked, for no one can type it.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/HeadlessBackend.h"
#include "platform/LineInput.h"
#include "platform/Machine.h"
#include "platform/ProgramEnd.h"

namespace platform {
namespace {

// The key script is empty, so no key can come from it, and the virtual clock stands still unless
// something advances it. Both tests rest on this.
std::unique_ptr<Machine> ServiceMachine() {
    MachineSettings settings;
    settings.service = true;
    return std::make_unique<Machine>(
        settings, std::make_unique<HeadlessBackend>(std::vector<KeyScriptItem>{}),
        Clock::Virtual({2026, 3, 27, 14, 37, 0}), Files(DriveMap(), Printer("/dev/null")));
}

// Puts a two-row question on the screen and checks three things about the wait: the key it
// returns, the clock, and the text on standard error.
TEST(MachineServiceTest, AWaitForAKeyPassesAtOnceAndSaysWhatTheScreenAsked) {
    const auto station = ServiceMachine();
    Machine& machine = *station;
    DisplayState& screen = machine.Screen();
    // The two prints fill neighbouring rows, as PrintLine ends its row. The message expected below
    // joins them with a single space.
    screen.Locate(20, 1);
    screen.PrintLine("DAS-16 Board not present");
    screen.Print("Press any key to end program");
    const std::int64_t before_ns = machine.GetClock().StationNanoseconds();

    testing::internal::CaptureStderr();
    const KeyPress press = machine.WaitForKey();
    const std::string said = testing::internal::GetCapturedStderr();

    // The script holds no keys, so this Enter is the wait's own answer.
    EXPECT_EQ(press.key, Key::kEnter);
    EXPECT_EQ(machine.GetClock().StationNanoseconds(), before_ns) << "no time waited";
    EXPECT_NE(said.find("no keyboard in the service: \"DAS-16 Board not present Press any key "
                        "to end program\" passes at once\n"),
              std::string::npos)
        << said;
}

// ReadLine must leave by throwing ProgramEnd, whose status and message are then checked.
TEST(MachineServiceTest, ATypedAnswerEndsTheProgramSayingWhatWasAsked) {
    const auto station = ServiceMachine();
    Machine& machine = *station;
    machine.Screen().Locate(10, 1);
    machine.Screen().PrintLine("Input file QUAKE.DAT not found");
    ScreenConsole console(machine);
    // Printed without ending the row, with a blank after the colon. The message expected below
    // quotes the question without that blank.
    console.Print("Please enter a new file name: ");
    try {
        (void)console.ReadLine();
        // Reached only if ReadLine returns. Without it, a call that threw nothing would let the
        // test pass.
        ADD_FAILURE() << "a service cannot type an answer";
    } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.status, kExitError);
        // Only the start is compared, so the message may go on after the quoted question.
        EXPECT_TRUE(end.hostMessage.starts_with(
            "a service has no keyboard to answer \"Input file QUAKE.DAT not found Please enter "
            "a new file name:\""))
            << end.hostMessage;
    }
}

}  // namespace
}  // namespace platform
