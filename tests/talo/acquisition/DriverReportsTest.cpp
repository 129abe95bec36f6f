// The DAS-4 and DAS-16 error reports: the line of every flag, and the report
// itself: the tone, the line, the prompt, the key it waits for, the end.

#include "talo/acquisition/DriverReports.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "StationFixture.h"
#include "platform/ProgramEnd.h"
#include "talo/state/Talo.h"

namespace talo::acquisition {
namespace {

using Line = std::optional<std::string>;

// Lines are compared as whole optionals, so a flag that has no line must give nullopt; an empty
// string would fail the row.
TEST(DriverReportsTest, Das4LineOfEveryFlag) {
    struct Case {
        std::int16_t flag;
        Line line;
    };
    // Flags 10 to 13 put the flag less 10 into the line, so 12 gives D%( 2 ). The rows 0, 6, 9 and
    // 14 stand just outside the two runs of flags that have a line, 1 to 5 and 10 to 13, and catch
    // a range that is one too wide.
    const Case cases[] = {
        {0, std::nullopt},
        {1, "DAS-4 driver not initialized. Run mode 0 first"},
        {2, "DAS-4 Mode number MD% out of range (< 0 or > 9)"},
        {3, "DAS-4 Hardware failure. Wrong I/O address or faulty A/D"},
        {4, "DAS-4 Low scan limit greater than high scan limit"},
        {5, "DAS-4 Mode aborted by keyboard"},
        {6, std::nullopt},
        {9, std::nullopt},
        {10, "DAS-4 Error in data value of D%( 0 )"},
        {11, "DAS-4 Error in data value of D%( 1 )"},
        {12, "DAS-4 Error in data value of D%( 2 )"},
        {13, "DAS-4 Error in data value of D%( 3 )"},
        {14, std::nullopt},
        {99, std::nullopt},
        {-1, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(Das4ErrorLine(c.flag), c.line) << c.flag;
}

TEST(DriverReportsTest, Das16LineOfEveryFlag) {
    struct Case {
        std::int16_t flag, mode;
        Line line;
    };
    // Flag 2 alone prints the mode. A number that is not negative has a blank where the minus sign
    // would stand, so 21 comes out with two blanks before it and -1 with one; both have two after.
    // Flags 8 and 10 lie between flags that have a line and must give none.
    const Case cases[] = {
        {0, 3, std::nullopt},
        {1, 3, "DAS-16 driver not initialized. Run mode 0 first"},
        {2, 21, "DAS-16 Mode number  21  out of range (< 0 or > 20)"},
        {2, -1, "DAS-16 Mode number -1  out of range (< 0 or > 20)"},
        {3, 0, "DAS-16 Base address out of range"},
        {4, 0, "DAS-16 Interrupt level out of range"},
        {5, 0, "DAS-16 DMA level not 1 or 3"},
        {6, 1, "DAS-16 Differential scan limits out of range"},
        {7, 1, "DAS-16 Single-ended scan limits out of range"},
        {8, 1, std::nullopt},
        {9, 3, "DAS-16 No EOC from A/D"},
        {10, 3, std::nullopt},
        {22, 0, "DAS-16 Board not present, I/O address wrong"},
        {23, 0, std::nullopt},
        {99, 0, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(Das16ErrorLine(c.flag, c.mode), c.line) << c.flag;
}

// Runs a report; the status the program ends with.
template <typename Report>
int EndStatus(Report report) {
    // A report ends the program by throwing ProgramEnd, so catching it here lets the test go on
    // and look at the screen and the tones. Any other exception passes through and fails the test.
    try {
        report();
    } catch (const platform::ProgramEnd& end) {
        return end.status;
    }
    // ADD_FAILURE records the failure but does not leave the function, so a status still has to be
    // returned.
    ADD_FAILURE() << "the report returned";
    return -1;
}

TEST(DriverReportsTest, Das4ReportBeepsPrintsWaitsForAKeyAndEnds) {
    // The scripted key is what lets the report get past its prompt; with no key the status would
    // be kExitNoInput, as in the last test.
    talo_test::Station station("key x\n");
    Talo& talo = *station.talo;
    platform::DisplayState& screen = talo.machine.Screen();
    // The cursor is placed first, so the rows are known: the line goes to row 5 and the prompt to
    // row 6.
    screen.Locate(5, 1);
    EXPECT_EQ(EndStatus([&] { ReportDas4Error(talo, 12); }), platform::kExitError);
    EXPECT_EQ(screen.RowText(5), "DAS-4 Error in data value of D%( 2 )");
    EXPECT_EQ(screen.RowText(6), "Press any key");
    // An ASSERT, since the next check reads the first tone and must not run on an empty list.
    ASSERT_EQ(talo.machine.Tones().size(), 1U);
    EXPECT_EQ(talo.machine.Tones()[0].frequency_hz, 440);
}

TEST(DriverReportsTest, Das16ReportWithoutLineStillEnds) {
    // Both flags have no line in the table above, so the prompt takes row 7, where the line would
    // have stood, and row 8 stays empty.
    for (const std::int16_t flag : {std::int16_t{8}, std::int16_t{23}}) {
        // A new station for each flag, so that the tone count starts again and the one key is
        // there to be read.
        talo_test::Station station("key x\n");
        Talo& talo = *station.talo;
        platform::DisplayState& screen = talo.machine.Screen();
        screen.Locate(7, 1);
        EXPECT_EQ(EndStatus([&] { ReportDas16Error(talo, flag, 3); }), platform::kExitError);
        EXPECT_EQ(screen.RowText(7), "Press any key to end program") << flag;
        EXPECT_EQ(screen.RowText(8), "");
        EXPECT_EQ(talo.machine.Tones().size(), 1U);
    }
}

TEST(DriverReportsTest, Das16ReportWaitsForTheKey) {
    // No key to come: the headless machine ends the wait instead of the report.
    talo_test::Station station;
    Talo& talo = *station.talo;
    talo.machine.Screen().Locate(1, 1);
    EXPECT_EQ(EndStatus([&] { ReportDas16Error(talo, 9, 3); }), platform::kExitNoInput);
    // Line and prompt are both on the screen although no key came, so they are printed before the
    // wait begins.
    EXPECT_EQ(talo.machine.Screen().RowText(1), "DAS-16 No EOC from A/D");
    EXPECT_EQ(talo.machine.Screen().RowText(2), "Press any key to end program");
}

}  // namespace
}  // namespace talo::acquisition
