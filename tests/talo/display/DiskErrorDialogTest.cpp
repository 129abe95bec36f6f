// The disk-error dialog of the run-time error handler, in text mode.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StationFixture.h"
#include "platform/DosError.h"
#include "platform/ProgramEnd.h"
#include "talo/display/Commands.h"
#include "talo/display/ErrorHandler.h"
#include "talo/display/ErrorNames.h"
#include "talo/services/ErrorSeam.h"

namespace talo {
namespace {

using talo_test::Station;

// Shown as 61 on the first row of the dialog.
constexpr int kDiskFull = platform::dos_error::kDiskFull;

// Both ends are included, and rows count from 1 as on the screen.
std::vector<std::string> Rows(const platform::DisplayState& screen, int first, int last) {
    std::vector<std::string> rows;
    for (int row = first; row <= last; ++row) rows.push_back(screen.RowText(row));
    return rows;
}

// Compared row by row, leading blanks included. The block stands on rows 3 to 6 the first time and
// on rows 10 to 13 when a wrong number brings it back.
const std::vector<std::string> kChoices = {
    "Enter  1  to swap disks in same drive, or",
    "       2  to change File Save Path (different drive, directory, etc.)",
    "       3  to retry",
    "       4  to abort",
};

// A station about to write C:\QUAKES\93086OSZ.ABC.
struct Dialog {
    Station station;
    Talo& talo;

    explicit Dialog(const std::string& keyScript) : station(keyScript), talo(*station.talo) {
        // The save path and the candidate name together form the file name in the error line, so
        // the path needs its closing backslash.
        talo.settings.SavePath = "C:\\QUAKES\\";
        talo.naming.CandidateName = "93086OSZ.ABC";
    }
    const platform::DisplayState& Screen() const { return station.machine->Screen(); }
};

TEST(ErrorNameTest, EveryDiskErrorHasItsMessage) {
    const std::vector<std::pair<int, std::string>> names = {{24, "Device timeout"},
                                                            {25, "Device fault"},
                                                            {52, "Bad file name or number"},
                                                            {54, "Bad file mode"},
                                                            {55, "File already open"},
                                                            {57, "Device I/O error"},
                                                            {61, "Disk full"},
                                                            {64, "Bad file name"},
                                                            {67, "Too many files"},
                                                            {68, "Device unavailable"},
                                                            {71, "Disk not ready"},
                                                            {72, "Disk media error"},
                                                            {75, "Path/File access error"},
                                                            {76, "Path not found"}};
    // Ties this table to the program's own list: a code added there without a message here fails
    // the test.
    ASSERT_EQ(names.size(), display::kDiskErrorCodes.size());
    for (const auto& [number, name] : names) {
        EXPECT_TRUE(display::IsDiskErrorCode(number)) << number;
        EXPECT_EQ(display::ErrorName(number), name) << number;
    }
    // A number outside the disk codes has no name, and the result is an empty text.
    EXPECT_EQ(display::ErrorName(53), "");
}

// Runs the handler until it ends the program (choice 4, or a key script with
// nothing left), so that the dialog's text is still on the screen.
int RunUntilTheEnd(Dialog& dialog, int errorNumber) {
    try {
        // The handler returns only when the failed operation is to be tried again; the other way
        // out is the ProgramEnd caught below.
        display::RunTimeErrorHandler(dialog.talo, errorNumber, 0);
    } catch (const platform::ProgramEnd& end) {
        return end.status;
    }
    // FAIL cannot be used here, because it returns without a value and this function must return
    // an int.
    ADD_FAILURE() << "the handler returned for a retry";
    return -1;
}

TEST(DiskErrorDialogTest, ShowsTheErrorAndTheChoices) {
    // Two inputs are needed: x ends the wait for a key that opens the dialog, then 4 is the
    // choice.
    Dialog dialog("key x\ntype 4\n");
    EXPECT_EQ(RunUntilTheEnd(dialog, kDiskFull), platform::kExitError);

    // Row 1 has the error number, row 2 the message with the file, rows 3 to 6 the choices and row
    // 7 the answer.
    std::vector<std::string> expected = {">>>>>>> 61",
                                         "Error: Disk full writing file: C:\\QUAKES\\93086OSZ.ABC"};
    expected.insert(expected.end(), kChoices.begin(), kChoices.end());
    expected.push_back("? 4");
    EXPECT_EQ(Rows(dialog.Screen(), 1, 7), expected);
    ASSERT_FALSE(dialog.station.machine->Tones().empty());
    // The first tone accompanies the dialog and differs from the alarm's tones.
    EXPECT_EQ(dialog.station.machine->Tones()[0].frequency_hz, 440);
}

TEST(DiskErrorDialogTest, ChoiceThreeRetriesAndRedrawsTheMonitoringScreen) {
    Dialog dialog("key x\ntype 3\n");
    // Marks a recording whose save failed. The redraw must show this letter again in row 2, column
    // 79, and must not reset it.
    dialog.talo.acquisition.BufferIndicator = 'Q';
    display::RunTimeErrorHandler(dialog.talo, kDiskFull, 0);  // returns: a retry
    EXPECT_FALSE(dialog.talo.errorHandlerActive);
    // The dialog printed over the text screen; closing it draws the screen anew.
    EXPECT_EQ(dialog.Screen().RowText(5), "F1 Erase Marked File");
    EXPECT_EQ(dialog.Screen().RowText(14), "F10 Safe Quit");
    EXPECT_EQ(dialog.Screen().CodeAt(2, 79), 'Q') << "the save goes on after the redraw";
    EXPECT_EQ(dialog.Screen().RowText(1).find(">>>>>>>"), std::string::npos);
}

TEST(DiskErrorDialogTest, OtherNumbersShowTheDialogAgainAndWordsAreRefused) {
    // The two wrong answers are handled differently. 7 is a number outside 1 to 4, so a notice and
    // the whole dialog follow from row 8 on. abc is no number at all, so just the input is
    // repeated: Redo from start on row 15 and a new question mark on row 16.
    Dialog dialog("key x\ntype 7\ntype abc\ntype 4\n");
    EXPECT_EQ(RunUntilTheEnd(dialog, kDiskFull), platform::kExitError);
    const platform::DisplayState& screen = dialog.Screen();
    EXPECT_EQ(screen.RowText(7), "? 7");
    EXPECT_EQ(screen.RowText(8), "Your answer was not a number from 1-4, please try again");
    EXPECT_EQ(screen.RowText(9), "Error: Disk full writing file: C:\\QUAKES\\93086OSZ.ABC");
    EXPECT_EQ(Rows(screen, 10, 13), kChoices);
    EXPECT_EQ(Rows(screen, 14, 16), (std::vector<std::string>{"? abc", "Redo from start", "? 4"}));
}

TEST(DiskErrorDialogTest, ChoiceOneAsksForTheNewDiskAndAKey) {
    // The script ends while the dialog waits for the new disk.
    Dialog dialog("key x\ntype 1\n");
    // Old text under rows 8 and 9 shows that both lines end in three blanks.
    platform::DisplayState& screen = dialog.station.machine->Screen();
    for (int row : {8, 9}) {
        screen.Locate(row, 1);
        screen.Print(std::string(79, 'X'));
    }
    // Back to the top, so that the dialog starts on row 1 and its two lines land on the prepared
    // rows 8 and 9.
    screen.Locate(1, 1);
    EXPECT_EQ(RunUntilTheEnd(dialog, platform::dos_error::kDiskNotReady), platform::kExitNoInput);
    EXPECT_EQ(screen.RowText(2), "Error: Disk not ready writing file: C:\\QUAKES\\93086OSZ.ABC");
    const std::string insert = "Insert new disk, then press any non-Function key to retry   ";
    const std::string note =
        "(Note: a partial unusable file may be present on the original disk)   ";
    // One character more than the text is compared: the X right behind it shows that the line
    // blanks three columns and no more.
    EXPECT_EQ(screen.RowCodes(8).substr(0, insert.size() + 1), insert + "X");
    EXPECT_EQ(screen.RowCodes(9).substr(0, note.size() + 1), note + "X");

    // The same choice with a key for the new disk: y ends the wait and the handler returns for a
    // retry. Nothing may be left in the buffer, where a later prompt would take it as input.
    Dialog retried("key x\ntype 1\nkey y\n");
    display::RunTimeErrorHandler(retried.talo, platform::dos_error::kDiskNotReady, 0);
    EXPECT_FALSE(retried.station.machine->Keys().HasKey()) << "the key y ended the wait";
}

TEST(DiskErrorDialogTest, ChoiceTwoChangesTheSavePathEmptyKeepsIt) {
    Dialog changed("key x\ntype 2\ntype d:\\new\n");
    display::RunTimeErrorHandler(changed.talo, kDiskFull, 0);
    EXPECT_EQ(changed.talo.settings.SavePath, "D:\\NEW\\");

    // The bare type enters an empty answer, which keeps the path and still leads to a retry.
    Dialog kept("key x\ntype 2\ntype\n");
    display::RunTimeErrorHandler(kept.talo, kDiskFull, 0);
    EXPECT_EQ(kept.talo.settings.SavePath, "C:\\QUAKES\\");
}

TEST(DiskErrorDialogTest, ChoiceFourEndsWithStatusOne) {
    Dialog dialog("key x\ntype 4\n");
    try {
        display::RunTimeErrorHandler(dialog.talo, kDiskFull, 0);
        FAIL() << "choice 4 must end the program";
    } catch (const platform::ProgramEnd& end) {
        EXPECT_EQ(end.status, platform::kExitError);
    }
}

TEST(DiskErrorDialogTest, TrappedKeysDoNotEndTheWaitAndTheirCommandsWait) {
    Dialog dialog("key AltE\nkey x\ntype 3\n");
    // Dialog does not install the traps itself. Without them Alt+E would be an ordinary key and
    // would end the wait.
    display::InstallKeyTraps(dialog.talo);
    bool pendingDuringDialog = false;
    int calls = 0;
    // The first call of the body throws and opens the dialog; choice 3 makes the second call,
    // which succeeds. That is why two calls are expected.
    services::WithErrorHandler(dialog.talo, services::ErrorPlace::kEventFileWrite, [&] {
        if (++calls == 1) throw platform::DosError(kDiskFull, "injected");
        // Read at the start of the retry, before any check point could have run the held command.
        pendingDuringDialog = dialog.station.machine->Keys().Pending(platform::TrapKey::kAltE);
    });
    EXPECT_EQ(calls, 2);
    // Had Alt+E ended the first wait, x would have joined the answer ("x3"),
    // been refused, and the script would have run out before a retry.
    EXPECT_TRUE(pendingDuringDialog) << "Alt+E must wait until the handler has ended";
}

TEST(DiskErrorDialogTest, AnErrorInsideTheDialogKeepsCommandsWaitingUntilTheOuterOneEnds) {
    // Choice 2 logs the new path; that log line fails too and runs its own
    // dialog (choice 3) before the outer one goes on.
    Dialog dialog("key AltE\nkey x\ntype 2\ntype d:\\\nkey x\ntype 3\n");
    display::InstallKeyTraps(dialog.talo);
    dialog.talo.settings.ActivityLog = "YES";
    dialog.talo.settings.ActivityLogFile = "/dev/null";
    int appendFailures = 1;
    dialog.station.machine->GetFiles().SetFaultHook(
        [&](platform::FileOperation operation, const std::filesystem::path&) -> std::optional<int> {
            // Only the first append fails. The operation is tested first, so other file operations
            // do not use up the count, and the retried log line gets through.
            if (operation == platform::FileOperation::kAppend && appendFailures-- > 0) {
                return kDiskFull;
            }
            return std::nullopt;
        });
    bool pendingAtRetry = false;
    int calls = 0;
    services::WithErrorHandler(dialog.talo, services::ErrorPlace::kEventFileWrite, [&] {
        if (++calls == 1) throw platform::DosError(kDiskFull, "injected");
        // If the end of the inner dialog had released the commands, Alt+E would have run before
        // this point and would no longer be pending.
        pendingAtRetry = dialog.station.machine->Keys().Pending(platform::TrapKey::kAltE);
    });
    EXPECT_EQ(dialog.talo.settings.SavePath, "D:\\");
    EXPECT_TRUE(pendingAtRetry) << "Alt+E ran before the outer dialog had ended";
    EXPECT_FALSE(dialog.talo.errorHandlerActive);
}

TEST(DiskErrorDialogTest, ErrorsOutsideTheDiskCodesAreReportedAndEnd) {
    // One key is enough: such an error offers no choices, it just waits for a key before the
    // program ends.
    Dialog dialog("key x\n");
    try {
        // The last argument is the line number that appears in the message, here 42; error 11 has
        // no place among the disk codes.
        display::RunTimeErrorHandler(dialog.talo, platform::dos_error::kDivisionByZero, 42);
        FAIL() << "error 11 must end the program";
    } catch (const platform::ProgramEnd& end) {
        EXPECT_EQ(end.status, platform::kExitError);
    }
    EXPECT_EQ(dialog.Screen().RowText(24), "Error  11  at line  42 , press any key");
}

}  // namespace
}  // namespace talo
