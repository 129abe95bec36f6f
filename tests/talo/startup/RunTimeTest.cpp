// The routines that act on the machine: the date reader, the activity log, the
// run-time error handler and the key commands.

#include <string>

#include <gtest/gtest.h>

#include "StationFixture.h"
#include "platform/DosError.h"
#include "platform/ProgramEnd.h"
#include "talo/display/Commands.h"
#include "talo/display/ErrorHandler.h"
#include "talo/services/ActivityLog.h"
#include "talo/services/ErrorSeam.h"

namespace talo {
namespace {

using talo_test::Station;
using talo_test::TemporaryFolder;

TEST(ReadSystemDateTest, ResetsTheSequenceNumberOnlyWhenTheDayChanges) {
    Station station;
    Talo& talo = *station.talo;
    talo.settings.SequenceNumber = 5;
    services::ReadSystemDate(talo);  // the first reading of a run always resets
    EXPECT_EQ(talo.settings.SequenceNumber, 0);
    EXPECT_EQ(talo.date.DateText, "03-27-2026");
    EXPECT_EQ(talo.date.Year, 2026);
    EXPECT_EQ(talo.date.Month, 3);
    EXPECT_EQ(talo.date.Day, 27);
    EXPECT_EQ(talo.date.YearText, "2026");
    EXPECT_EQ(talo.date.MonthText, "03");
    EXPECT_EQ(talo.date.DayText, "27");

    // Set back to 5 first, because a counter already at 0 would look the same whether or not this
    // second reading reset it.
    talo.settings.SequenceNumber = 5;
    services::ReadSystemDate(talo);  // same day
    EXPECT_EQ(talo.settings.SequenceNumber, 5);

    // 24 * 3600 is 86,400 s, which takes the station's clock from 14:37 on the 27th to 14:37 on
    // the 28th, so the time of day is the same and the date alone differs.
    station.machine->GetClock().PauseSeconds(24 * 3600);
    services::ReadSystemDate(talo);  // next day
    EXPECT_EQ(talo.settings.SequenceNumber, 0);
    EXPECT_EQ(talo.date.Day, 28);
}

TEST(LogActivityTest, AppendsOneStampedLinePerCallWhenTheLogIsOn) {
    TemporaryFolder folder;
    Station station;
    Talo& talo = *station.talo;
    talo.settings.ActivityLogFile = (folder.Path() / "TALO.LOG").string();

    // The switched-off case comes first, while no log file exists, so the file's absence
    // afterwards shows that the call did not even create it.
    talo.settings.ActivityLog = "NO";
    services::LogActivity(talo, "TALO Started");
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "TALO.LOG"));

    talo.settings.ActivityLog = "YES";
    services::LogActivity(talo, "TALO Started");
    services::LogActivity(talo, "Saved file QUAKES\\X");  // the same second, in call order
    // The whole file is compared, so a second call that overwrote the first line, or a line end
    // other than CR LF, would fail here.
    EXPECT_EQ(folder.Read("TALO.LOG"),
              "03-27-2026 14:37:00 TALO Started\r\n03-27-2026 14:37:00 Saved file QUAKES\\X\r\n");
}

TEST(LogActivityTest, PrintsOnThePrinterForLpt1) {
    TemporaryFolder folder;
    const std::string printer = (folder.Path() / "printer.txt").string();
    // The second argument is the path where this station's printer output lands, so the test can
    // read back what was printed.
    Station station({}, printer);
    Talo& talo = *station.talo;
    talo.settings.ActivityLog = "YES";
    talo.settings.ActivityLogFile = "LPT1:";
    services::LogActivity(talo, "TALO Started");
    EXPECT_NE(folder.Read("printer.txt").find("03-27-2026 14:37:00 TALO Started"),
              std::string::npos);
}

// An operation that fails with `errorNumber` the first `failures` times.
struct FailingOperation {
    int errorNumber;
    int failures;
    int calls = 0;
    int operator()() {
        ++calls;
        // With failures = 1 the first call throws and the second returns 2, so the returned value
        // also tells how many attempts were made.
        if (calls <= failures) throw platform::DosError(errorNumber, "injected");
        return calls;
    }
};

TEST(ErrorHandlerTest, MissingFileAsksForANewNameAndRetries) {
    Station station("type OTHER.OPT\n");
    Talo& talo = *station.talo;
    talo.inputFileName = "TALO.OPT";
    FailingOperation open{platform::dos_error::kFileNotFound, 1};
    std::string triedName;
    // The lambda captures by reference: each attempt reads the file name as it then stands, and
    // both attempts count on the same FailingOperation. With a name copied beforehand the retry
    // would try TALO.OPT again.
    const int calls = services::WithErrorHandler(talo, services::ErrorPlace::kOptionsFileOpen, [&] {
        triedName = talo.inputFileName;
        return open();
    });
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(triedName, "OTHER.OPT");  // the retry used the new name
    const platform::DisplayState& screen = station.machine->Screen();
    EXPECT_EQ(screen.RowText(2), "Input file TALO.OPT not found");
    EXPECT_EQ(screen.RowText(3), "Please enter a new file name: OTHER.OPT");
    ASSERT_EQ(station.machine->Tones().size(), 1U);
    EXPECT_EQ(station.machine->Tones()[0].frequency_hz, 440);
    // The flag must be down again after a successful retry, since key commands are held for as
    // long as it is up.
    EXPECT_FALSE(talo.errorHandlerActive);
}

TEST(ErrorHandlerTest, MissingFileAnsweredEmptyEndsOrdinarily) {
    Station station("type\n");
    Talo& talo = *station.talo;
    talo.inputFileName = "TALO.OPT";
    FailingOperation open{platform::dos_error::kFileNotFound, 1};
    // A try block rather than EXPECT_THROW, because the status carried by ProgramEnd has to be
    // checked too: an empty answer ends with the ordinary status, not the error one.
    try {
        services::WithErrorHandler(talo, services::ErrorPlace::kOptionsFileOpen, open);
        FAIL() << "an empty answer must end the program";
    } catch (const platform::ProgramEnd& end) {
        EXPECT_EQ(end.status, platform::kExitOrdinary);
    }
}

TEST(ErrorHandlerTest, OtherErrorsAreReportedOnRow24AndEndAfterAKey) {
    for (int errorNumber :
         {platform::dos_error::kDivisionByZero, platform::dos_error::kIllegalFunctionCall}) {
        // Each error number needs a fresh station, as the handler ends the program and leaves its
        // report on the screen. The scripted key answers "press any key".
        Station station("key x\n");
        Talo& talo = *station.talo;
        try {
            display::RunTimeErrorHandler(talo, errorNumber, 123);
            FAIL() << "error " << errorNumber << " must end the program";
        } catch (const platform::ProgramEnd& end) {
            EXPECT_EQ(end.status, platform::kExitError);
        }
        EXPECT_EQ(station.machine->Screen().RowText(24),
                  "Error  " + std::to_string(errorNumber) + "  at line  123 , press any key");
    }
}

TEST(ErrorHandlerTest, TheReportNamesThePlaceByItsFixedNumber) {
    struct Case {
        services::ErrorPlace place;
        const char* report;
    } cases[] = {
        {services::ErrorPlace::kActivityLogLine, "Error  62  at line  1500 , press any key"},
        {services::ErrorPlace::kEventFileWrite, "Error  62  at line  3300 , press any key"},
    };
    for (const Case& c : cases) {
        Station station("key x\n");
        // The operation would succeed on a second call, so the ProgramEnd expected below also
        // shows that this error is not retried.
        FailingOperation read{platform::dos_error::kInputPastEnd, 1};
        EXPECT_THROW(services::WithErrorHandler(*station.talo, c.place, read),
                     platform::ProgramEnd);
        EXPECT_EQ(station.machine->Screen().RowText(24), c.report);
    }
}

TEST(CommandsTest, AltESoundsTheBellAndOtherKeysAreCleared) {
    Station station;
    Talo& talo = *station.talo;
    display::InstallKeyTraps(talo);
    platform::Keyboard& keys = station.machine->Keys();
    keys.Press({platform::Key::kAltE, 0});
    keys.Press({platform::Key::kF1, 0});
    EXPECT_FALSE(keys.HasKey());  // trapped keys never reach the buffer

    // Raised by hand to stand for a handler at work. The checkpoint must then leave Alt-E pending
    // rather than drop it.
    talo.errorHandlerActive = true;
    station.machine->CheckPoint();
    EXPECT_TRUE(station.machine->Tones().empty());  // held while the handler runs
    EXPECT_TRUE(keys.Pending(platform::TrapKey::kAltE));

    // With the flag down, the next checkpoint acts on the held Alt-E. F1 is cleared in the same
    // pass without a sound, hence exactly one tone and nothing pending.
    talo.errorHandlerActive = false;
    station.machine->CheckPoint();
    ASSERT_EQ(station.machine->Tones().size(), 1U);
    EXPECT_EQ(station.machine->Tones()[0].frequency_hz, 0);  // the console beep
    EXPECT_FALSE(keys.AnyPending());
}

}  // namespace
}  // namespace talo
