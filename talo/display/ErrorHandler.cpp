#include "talo/display/ErrorHandler.h"

#include <string>

#include "common/templates/Template.h"
#include "platform/LineInput.h"
#include "platform/ProgramEnd.h"
#include "talo/display/Commands.h"
#include "talo/display/ErrorNames.h"
#include "talo/display/Screen.h"
#include "talo/services/ActivityLog.h"
#include "talo/services/ErrorSeam.h"
#include "talo/state/Talo.h"

namespace talo::display {

namespace {

constexpr int kErrorReportRow = 24;
constexpr int kSavePathLegend = 6;

enum DiskErrorChoice { kSwapDisks = 1, kChangeSavePath = 2, kRetry = 3, kAbort = 4 };

// Marks the handler active for its whole run, so that key and timer commands
// wait until it has finished, and says what it shows (for the web monitor).
// An error inside the handler (the log line of a save-path change) runs the
// handler again within it; the mark then stays on until the outer run ends.
class ActiveMark {
  public:
    ActiveMark(Talo& talo, const char* dialog)
        : talo_(talo), wasActive_(talo.errorHandlerActive), wasDialog_(talo.commands.dialog) {
        talo_.errorHandlerActive = true;
        if (wasDialog_ == nullptr) {
            talo_.commands.dialog = dialog;
            talo_.commands.dialogSince_ns = talo.machine.GetClock().StationNanoseconds();
        }
    }
    ~ActiveMark() {
        talo_.errorHandlerActive = wasActive_;
        talo_.commands.dialog = wasDialog_;
    }
    ActiveMark(const ActiveMark&) = delete;
    ActiveMark& operator=(const ActiveMark&) = delete;

  private:
    Talo& talo_;
    bool wasActive_;
    const char* wasDialog_;
};

const char* DialogOf(int errorNumber) {
    if (errorNumber == platform::dos_error::kFileNotFound) return "missing-file question";
    if (IsDiskErrorCode(errorNumber)) return "disk-error dialog";
    return "error report";
}

// A missing input file: the operator names another one or ends the program.
void AskForInputFile(Talo& talo) {
    platform::Console& console = talo.console;
    console.NewLine();
    console.Print("Input file " + talo.inputFileName + " not found");
    console.NewLine();
    std::string answer = platform::ReadWholeLine(console, "Please enter a new file name: ");
    if (answer.empty()) platform::EndProgram(platform::kExitOrdinary);
    talo.inputFileName = std::move(answer);
}

void ReportAndEnd(Talo& talo, int errorNumber, int line) {
    platform::DisplayState& screen = talo.machine.Screen();
    screen.Locate(kErrorReportRow, 1);
    screen.Print("Error " + common::FreeNumber(std::int64_t{errorNumber}) + " at line " +
                 common::FreeNumber(std::int64_t{line}) + ", press any key");
    std::string message =
        "Error " + std::to_string(errorNumber) + " at line " + std::to_string(line);
    if (const std::string_view doing = services::ErrorPlaceDoing(line); !doing.empty()) {
        message += ", " + std::string(doing);
    }
    // The key only acknowledges the report: a wait that ends the program
    // (no key left in a headless run, a signal) ends it with the report all the same.
    try {
        talo.machine.WaitForKey();
    } catch (const platform::ProgramEnd&) {
    }
    platform::EndProgram(platform::kExitError, message);
}

// "Disk full writing file: QUAKES\\26086OSZ.ABC": the error and the file being written.
std::string DiskErrorText(const Talo& talo, int errorNumber) {
    return std::string(ErrorName(errorNumber)) + " writing file: " + talo.settings.SavePath +
           talo.naming.CandidateName;
}

void PrintLine(platform::Console& console, std::string_view text) {
    console.Print(text);
    console.NewLine();
}

// The error line and the four choices; the operator's choice.
int AskDiskErrorChoice(Talo& talo, int errorNumber) {
    platform::Console& console = talo.console;
    PrintLine(console, "Error: " + DiskErrorText(talo, errorNumber));
    PrintLine(console, "Enter  1  to swap disks in same drive, or");
    PrintLine(console, "       2  to change File Save Path (different drive, directory, etc.)");
    PrintLine(console, "       3  to retry");
    PrintLine(console, "       4  to abort");
    // The prompt is "? " alone; a reply that is not a number is asked again.
    return platform::InputInteger(console, "", true);
}

}  // namespace

void DiskErrorDialog(Talo& talo, int errorNumber) {
    // Files are open only within each operation, so none is open here.
    platform::Console& console = talo.console;
    PrintLine(console, ">>>>>>>" + common::FreeNumber(std::int64_t{errorNumber}));
    // Trapped keys do not end the wait: their commands wait for the handler.
    talo.machine.WaitForKey();
    if (talo.settings.GraphicsEnabled) OpenMessageWindow(talo);
    for (;;) {
        switch (AskDiskErrorChoice(talo, errorNumber)) {
            case kSwapDisks:
                PrintLine(console, "Insert new disk, then press any non-Function key to retry   ");
                PrintLine(console,
                          "(Note: a partial unusable file may be present on the original disk)   ");
                talo.machine.WaitForKey();
                CloseMessageWindow(talo);
                DrawLegendLine(talo, kSavePathLegend);
                return;
            case kChangeSavePath:
                ChangeSavePath(talo);
                CloseMessageWindow(talo);
                DrawLegendLine(talo, kSavePathLegend);
                return;
            case kRetry:
                CloseMessageWindow(talo);
                return;
            case kAbort:
                platform::EndProgram(platform::kExitError, DiskErrorText(talo, errorNumber) +
                                                               "; ended by answer 4 (abort)");
            default:
                PrintLine(console, "Your answer was not a number from 1-4, please try again");
                break;
        }
    }
}

void RunTimeErrorHandler(Talo& talo, int errorNumber, int line) {
    ActiveMark active(talo, DialogOf(errorNumber));
    services::Beep(talo);
    if (errorNumber == platform::dos_error::kFileNotFound) {
        AskForInputFile(talo);
        return;
    }
    if (IsDiskErrorCode(errorNumber)) {
        DiskErrorDialog(talo, errorNumber);
        return;
    }
    ReportAndEnd(talo, errorNumber, line);
}

}  // namespace talo::display
