// The station's start-up, run as an operator runs it: the built talo, headless,
// in a folder of its own, checked through its screen dump, exit status, tones
// and the files it writes.

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Golden.h"
#include "StationTest.h"

namespace {

using e2e::RunOptions;
using e2e::RunResult;
using e2e::StationOptions;

// Start-up hands over to the acquisition, which runs until F10. The key traps
// are live from the start, so an F10 that comes during the last pause of start-up
// ("Setting up for data collection...", one second after the title's second)
// ends the run right at the hand-over, with the start-up screen still showing.
std::string EndAtHandOver(double at_s = 1.5) {
    // With the default the script reads "wait 1.500000" and then the key. The title takes the time
    // from 0 to 1 s and the last pause from 1 to 2 s, so F10 falls in the middle of that pause. A
    // test whose start-up has further pauses must pass a later time, or the key comes too early.
    return "wait " + std::to_string(at_s) + "\nkey F10\n";
}
// The log of a run ended by the default EndAtHandOver. The start is logged after the title's
// second and the end one second later: F10 at 1.5 s does not cut the last pause short. A test
// whose start-up pauses longer spells out its own times.
const std::string kStartedAndEnded =
    "03-27-2026 14:37:01 TALO Started\r\n03-27-2026 14:37:02 TALO Ended\r\n";

// Runs talo in the test's own folder through the base class. Run() without arguments gives neither
// a command line nor keys, so a start-up that waits for a key ends with kNoKeysLeft, which tells
// it from an end on an error. Runs within one test share the folder, so the files of an earlier
// run are still there for the next.
class TaloStartupTest : public e2e::StationTest {
  protected:
    RunResult Run(const RunOptions& options) { return RunTalo(options); }
    RunResult Run(std::vector<std::string> arguments = {}, std::string keyScript = {}) {
        RunOptions options;
        options.arguments = std::move(arguments);
        options.keyScript = std::move(keyScript);
        return Run(options);
    }
    void WriteOptions(const StationOptions& options, const std::string& name = "TALO.OPT") {
        // Text ends the lines with a bare LF here; DOS line ends have a test of their own.
        folder_.Write(name, options.Text());
    }
};

// ---------------------------------------------------------------- command line

TEST_F(TaloStartupTest, QuestionMarkShowsTheHelpScreenWithoutReadingAnyFile) {
    // "--help" and "-h", a Linux user's first try, ask for the same screen.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"/O", "MISSING.OPT", "?"}, std::vector<std::string>{"--help"},
          std::vector<std::string>{"/W", "-h"}}) {
        // In the first round the question mark comes after /O with a file that does not exist. The
        // help must still win, without the question for another file name.
        const RunResult result = Run(arguments);
        EXPECT_EQ(result.status, kOrdinaryEnd) << result.Describe();
        ExpectRows(result, 1,
                   {"       T A L O S C O P E",
                    "Seismic Data Acquisition System for the IBM PC, version V6.1f"});
        ExpectRows(result, 5,
                   {"Invocation: TALO [options]", "", "Options:",
                    "   /O filename.ext - obtain initialization options from this file."});
        ExpectRows(
            result, 20,
            {"   /W  Wait after displaying OPT file values", "",
             "More options, the machine settings (TALO_*), keys and files: manual page talo(1)"});
        EXPECT_FALSE(result.ScreenHas("not found"));
        EXPECT_FALSE(folder_.Exists("TALO.LOG"));
        // Standard output, a pipe here, gets the same lines, as a pager or a file takes them.
        const std::size_t lastRow = result.screen.find("talo(1)\n");
        // Without this stop, a missing last row would make the sum below wrap round and compare
        // the wrong text.
        ASSERT_NE(lastRow, std::string::npos) << result.Describe();
        // The 8 is the length of "talo(1)" with its newline. The comparison thus takes the screen
        // up to the end of the last help row and leaves out whatever the dump has below it.
        EXPECT_EQ(result.output, result.screen.substr(0, lastRow + 8)) << result.Describe();
    }
}

TEST_F(TaloStartupTest, VersionIsOneLineAndStartsNothing) {
    const RunResult result = Run({"--version"});
    EXPECT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    EXPECT_EQ(result.output, "talo V6.1f\n");
    // The empty screen shows that the version goes to standard output alone, unlike the help,
    // which appears in both places.
    EXPECT_EQ(result.screen, "");
    EXPECT_FALSE(folder_.Exists("TALO.LOG"));
}

TEST_F(TaloStartupTest, OptionAtTheEndWithoutItsValueEndsTheProgram) {
    // /W is complete in itself, so only the /O after it lacks something. No options file is
    // written: the command line is refused before one is needed.
    const RunResult result = Run({"/W", "/O"});
    EXPECT_EQ(result.status, kErrorEnd) << result.Describe();
    ExpectRows(result, 1, {"/O found on command line without subsequent parameter"});
}

TEST_F(TaloStartupTest, OptionValueWithoutABlankNamesTheOptionsFile) {
    // The command line is upper-cased; the file is still found in its own case.
    WriteOptions(StationOptions::Passing().Set("StationName", "From the named file"),
                 "station.opt");
    // Both the lower-case letter of the option and the value joined to it are under test here.
    const RunResult result = Run({"/ostation.opt"}, EndAtHandOver());
    EXPECT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    // The entry is 33 characters long, so it fits whole into the 35 cells that the listing gives
    // an entry. The name of the station proves which file was read.
    EXPECT_EQ(result.ScreenCells(2, 1, 35), "StationName = From the named file")
        << result.Describe();
}

TEST_F(TaloStartupTest, BadMachineSettingIsNamedOnStandardError) {
    RunOptions options;
    options.environment["TALO_CLOCK"] = "yesterday";
    const RunResult result = Run(options);
    // The same status as kBadMachineSetting. The folder has no TALO.OPT, so any start-up that got
    // as far as the options file would ask for a name and end with kNoKeysLeft instead.
    EXPECT_EQ(result.status, 2) << result.Describe();
    EXPECT_NE(result.errors.find("TALO_CLOCK"), std::string::npos) << result.Describe();
}

// ---------------------------------------------------------------- skeleton

TEST_F(TaloStartupTest, SkeletonIsWrittenAndReadsBackAsEntriesOfEveryKeyword) {
    // The file named by /O neither has to exist nor receives the skeleton, which goes to TALO.SKL
    // in either case.
    RunResult result = Run({"/SKEL", "/O", "NAMED.OPT"});
    EXPECT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    ExpectRows(result, 1, {"", "Options file skeleton has been created in file TALO.SKL", ""});
    const std::string skeleton = folder_.Read("TALO.SKL");
    EXPECT_TRUE(skeleton.starts_with("OperatingMode =\r\nStationName =\r\n")) << skeleton;
    EXPECT_TRUE(skeleton.ends_with("ThirdSeismometerActive =\r\nDisplayTimeCompression =\r\n"));
    // One line end for each keyword. A keyword added to or taken from the program changes this
    // count, the golden file and the limit of entries that the reader takes.
    EXPECT_EQ(std::count(skeleton.begin(), skeleton.end(), '\n'), 47);
    // Every byte: the 47 keywords in their fixed order, each with " =" and a DOS line end.
    EXPECT_TRUE(e2e::MatchesGolden("TALO.SKL", skeleton, e2e::GoldenKind::kText));

    // Read back: no syntax error and no missing keyword; the empty SavePath is
    // the first setting the checks refuse.
    result = Run({"/O", "TALO.SKL"});
    EXPECT_EQ(result.status, kErrorEnd) << result.Describe();
    EXPECT_FALSE(result.ScreenHas("Syntax error")) << result.Describe();
    EXPECT_FALSE(result.ScreenHas("not found in file")) << result.Describe();
    EXPECT_FALSE(result.ScreenHas("unrecognized")) << result.Describe();
    EXPECT_TRUE(result.ScreenHas("The error was found in the entry for SavePath."))
        << result.Describe();
}

// ---------------------------------------------------------------- reading the options file

TEST_F(TaloStartupTest, SyntaxErrorShowsThePhysicalLineNumberAndTheLine) {
    // Set also drops the remark after the value, leaving a plain entry. The faulty line is put
    // before this text, so reading stops there and the valid entries after it are not reached.
    StationOptions options = StationOptions::Passing();
    options.Set("OperatingMode", "Random");
    // The faulty line is the first entry but the fourth line of the file: comments and the empty
    // line count too. It is refused because the equals sign has no blanks around it.
    std::string text = "* comment\n\n* another comment\nOperatingMode=File\n" + options.Text();
    folder_.Write("TALO.OPT", text);
    const RunResult result = Run();
    EXPECT_EQ(result.status, kErrorEnd) << result.Describe();
    ExpectRows(result, 22,
               {"ERROR: Syntax error in profile file at line  4",
                "       Line in error: OperatingMode=File"});
    EXPECT_NE(result.tones.find("440 Hz"), std::string::npos) << result.Describe();
}

TEST_F(TaloStartupTest, EntriesAfterTheFortySeventhAreNotRead) {
    // Passing has 33 entries, and the 14 added here make 47; its comment line does not count as an
    // entry.
    StationOptions options = StationOptions::Passing();
    // Fill up to 47 entries with the optional keywords, then a line that would
    // be a syntax error.
    for (const char* line :
         {"ADCProgrammableGain = 0", "ADCOffset = 0", "FileNamePattern = YY-JJJ-H-T-O.III",
          "FirstSeismometerMagCorr = 0", "SecondSeismometerMagCorr = 0",
          "ThirdSeismometerMagCorr = 0", "BeepOnFileSave = Yes", "PromptOnQuit = No",
          "FileNameDisplay = Long", "AlarmLevel = 50", "FirstSeismometerActive = Yes",
          "SecondSeismometerActive = No", "ThirdSeismometerActive = No",
          "DisplayTimeCompression = 1"}) {
        options.Add(line);
    }
    // The 48th line would end the program with status 1 if it were read, so an ordinary end proves
    // that reading stopped before it.
    options.Add("not an entry");
    folder_.Write("TALO.OPT", options.Text());
    const RunResult result = Run({}, EndAtHandOver());
    EXPECT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    EXPECT_FALSE(result.ScreenHas("Syntax error")) << result.Describe();
}

TEST_F(TaloStartupTest, MisspeltRequiredKeywordGivesBothReportsAndEnds) {
    StationOptions options = StationOptions::Passing();
    // One misspelling leads to two findings: the keyword in the file is unknown, and the one it
    // should have been is absent. Only the second ends the program, as the test of an optional
    // keyword after this one shows.
    options.Remove("StationName").Add("StationNam = Test Station");
    WriteOptions(options);
    const RunResult result = Run();
    EXPECT_EQ(result.status, kErrorEnd) << result.Describe();
    const std::string report =
        "The following unrecognized option(s) were found in file TALO.OPT:\n"
        " StationNam\n"
        "The following expected option(s) were not found in file TALO.OPT:\n"
        " StationName\n"
        "A required option is missing or misspelled.  Please check the options file.\n";
    // The report is searched for as one text, so its five lines must stand on consecutive rows and
    // in this order, wherever on the screen it begins.
    EXPECT_NE(result.screen.find(report), std::string::npos) << result.Describe();
    EXPECT_FALSE(folder_.Exists("TALO.LOG"));  // the end comes before "TALO Started"
}

TEST_F(TaloStartupTest, MisspeltOptionalKeywordIsReportedAndStartUpContinues) {
    WriteOptions(StationOptions::Passing().Add("BeepOnFileSav = Yes"));
    // The notice about the unknown option holds start-up for two more seconds. The last pause then
    // runs from 3 to 4 s, and F10 at 3.5 s falls in its middle; the default of 1.5 s would come
    // during the notice.
    const RunResult result = Run({}, EndAtHandOver(3.5));
    EXPECT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    EXPECT_TRUE(
        result.ScreenHas("The following unrecognized option(s) were found in file TALO.OPT:\n"
                         " BeepOnFileSav\n"
                         "One or more unrecognized options were found.  Execution continues...\n"
                         "Setting up for data collection..."))
        << result.Describe();
    // The title's second and these two seconds pass before the log line.
    EXPECT_EQ(folder_.Read("TALO.LOG"),
              "03-27-2026 14:37:03 TALO Started\r\n03-27-2026 14:37:04 TALO Ended\r\n");
}

TEST_F(TaloStartupTest, ListingFillsTwoColumnsAndHidesCopyPathAndDirectoryProgram) {
    StationOptions options = StationOptions::Passing();
    for (const char* line : {"ADCProgrammableGain = 0", "ADCOffset = 0",
                             "FileNamePattern = YY-JJJ-H-T-O.III", "FirstSeismometerMagCorr = 0",
                             "BeepOnFileSave = Yes  with a remark that the listing cuts off",
                             "PromptOnQuit = No", "FileNameDisplay = Long", "AlarmLevel = 50"}) {
        options.Add(line);
    }
    WriteOptions(options);
    const RunResult result = Run({}, EndAtHandOver());
    EXPECT_EQ(result.status, kOrdinaryEnd) << result.Describe();

    // The expected listing is built from the same lines the file was written from, in their order,
    // so a change of the base station needs no change here except in the count below.
    std::vector<std::string> listed;
    for (const std::string& line : options.Lines()) {
        if (line.starts_with("*") || line.starts_with("CopyPath") ||
            line.starts_with("DirectoryProgram")) {
            continue;
        }
        // An entry is cut to 35 characters. The remark of BeepOnFileSave shows it: "BeepOnFileSave
        // = Yes  with a remark" is exactly 35 long, and the rest of the line must not appear.
        listed.push_back(line.substr(0, 35));
    }
    // The 33 entries of Passing and the 8 added make 41, less the two hidden ones. The count must
    // be above 23, or the second column would go untested.
    ASSERT_EQ(listed.size(), 39U);
    for (std::size_t i = 0; i < listed.size(); ++i) {
        // The first column takes entries 1 to 23 and the second goes on at the top. Index 22 gives
        // row 23 in column 1; index 23 gives row 1 in column 40; the last, index 38, gives row 16.
        // Row 24 stays free for the message checked at the end.
        const int row = i < 23 ? static_cast<int>(i) + 1 : static_cast<int>(i) - 22;
        const int column = i < 23 ? 1 : 40;
        std::string expected = listed[i];
        // A cut can end in blanks, which ScreenCells does not return. For a text of blanks only,
        // the search gives npos, npos + 1 is 0, and the whole string is erased.
        expected.erase(expected.find_last_not_of(' ') + 1);
        EXPECT_EQ(result.ScreenCells(row, column, 35), expected) << "entry " << i + 1 << "\n"
                                                                 << result.Describe();
    }
    EXPECT_FALSE(result.ScreenHas("CopyPath")) << result.Describe();
    EXPECT_FALSE(result.ScreenHas("DirectoryProgram")) << result.Describe();
    EXPECT_EQ(result.ScreenRow(24), "Setting up for data collection...") << result.Describe();
}

TEST_F(TaloStartupTest, OptionsFileWithCrLfLineEndsReadsAsWithLf) {
    // A carriage return left in a value would show in the listing and would also spoil the name of
    // the log file, so both are checked.
    folder_.Write("TALO.OPT", StationOptions::Passing().Text("\r\n"));
    const RunResult result = Run({}, EndAtHandOver());
    EXPECT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    EXPECT_EQ(result.ScreenCells(1, 1, 35), "OperatingMode = Random  artificial")
        << result.Describe();
    EXPECT_EQ(result.ScreenCells(2, 1, 35), "StationName = Test Station") << result.Describe();
    // The log file name carries no carriage return.
    EXPECT_EQ(folder_.Read("TALO.LOG"), kStartedAndEnded);
}

// ---------------------------------------------------------------- missing options file

TEST_F(TaloStartupTest, MissingOptionsFileAnsweredWithANewName) {
    // Only OTHER.OPT exists, under a station name of its own, so the listing shows that the answer
    // was used.
    WriteOptions(StationOptions::Passing().Set("StationName", "Second choice"), "OTHER.OPT");
    // The wait comes after the typed name in the script, hence the shorter time. The log must
    // still show the usual two times: the question itself takes no time of the run's clock.
    const RunResult result = Run({}, "type OTHER.OPT\n" + EndAtHandOver(0.5));
    EXPECT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    // The listing is written over the rows of the question, which is not cleared.
    EXPECT_TRUE(result.ScreenRow(2).starts_with("StationName = Second choice"))
        << result.Describe();
    EXPECT_EQ(folder_.Read("TALO.LOG"), kStartedAndEnded);
    EXPECT_NE(result.tones.find("440 Hz"), std::string::npos) << result.Describe();
}

TEST_F(TaloStartupTest, MissingOptionsFileAnsweredEmptyEnds) {
    // "type" without text is an empty answer. It counts as the operator's wish to stop, so the
    // status is that of an ordinary end and not of an error.
    const RunResult result = Run({}, "type\n");
    EXPECT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    // The question begins with an empty row. Nothing may be logged either, because the log's
    // settings would have come from the file that was not found.
    ExpectRows(result, 1, {"", "Input file TALO.OPT not found", "Please enter a new file name:"});
    EXPECT_FALSE(folder_.Exists("TALO.LOG"));
}

// ---------------------------------------------------------------- activity log and date

TEST_F(TaloStartupTest, ActivityLogGetsTheStartLine) {
    // The value is given in lower case, which must switch the log on all the same.
    WriteOptions(StationOptions::Passing().Set("ActivityLog", "yes"));
    const RunResult result = Run({}, EndAtHandOver());
    EXPECT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    EXPECT_EQ(folder_.Read("TALO.LOG"), kStartedAndEnded);
}

TEST_F(TaloStartupTest, ActivityLogOnThePrinter) {
    // The printer's name, also in lower case, must be taken as the device. Otherwise the lines
    // would go to a file, and the printer's output would lack them.
    WriteOptions(StationOptions::Passing().Set("ActivityLogFile", "lpt1:"));
    const RunResult result = Run({}, EndAtHandOver());
    EXPECT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    EXPECT_NE(result.printer.find("03-27-2026 14:37:01 TALO Started"), std::string::npos)
        << result.printer;
    EXPECT_FALSE(folder_.Exists("TALO.LOG"));
}

TEST_F(TaloStartupTest, PcDateBefore1988WarnsForThreeSecondsAndContinues) {
    WriteOptions(StationOptions::Passing());
    RunOptions options;
    options.environment["TALO_CLOCK"] = "1987-06-01T10:00:00";
    // Three seconds of warning and one of the title put the last pause between 4 and 5 s, so F10
    // comes at 4.5 s.
    options.keyScript = EndAtHandOver(4.5);
    const RunResult result = Run(options);
    EXPECT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    // The tone carries the time at which the run began, so the warning comes before the title's
    // second and not after it.
    EXPECT_NE(result.tones.find("10:00:00 440 Hz"), std::string::npos) << result.Describe();
    // Three seconds of warning and the title's second pass before the log line.
    EXPECT_EQ(folder_.Read("TALO.LOG"),
              "06-01-1987 10:00:04 TALO Started\r\n06-01-1987 10:00:05 TALO Ended\r\n");
}

// ---------------------------------------------------------------- start-up checks

struct FailedCheck {
    const char* name;
    // Makes one entry of the passing station wrong, or the few that belong together. It works on a
    // fresh copy, so no case depends on the one before it.
    std::function<void(StationOptions&)> change;
    // The rows the message fills, one string for each, without their line ends.
    std::vector<std::string> message;
    // Whether the 440 Hz tone sounds. False is a check as well: the tone must then be absent.
    bool tone;
};

TEST_F(TaloStartupTest, EachFailedCheckShowsItsMessageAndEnds) {
    // The numeric cases lie just outside their limits where they can: 8001 against 8000, 78
    // against 77, and 0 against 1. This way a limit moved by one is noticed. The pattern
    // "yymmddhhtt" has 10 building block characters where 8 are allowed. Messages quote paths and
    // patterns in upper case, however the file has them.
    const std::vector<FailedCheck> cases = {
        {"save path that does not exist",
         [](StationOptions& o) { o.Set("SavePath", "c:\\nowhere\\"); },
         {"An error was found in options file TALO.OPT.",
          "The error was found in the entry for SavePath.",
          "The value you specified, \"C:\\NOWHERE\\\", is not a valid path or directory.",
          "Please create the directory (MD cmd), or change to a valid path or directory."},
         true},
        {"save path naming a plain file",
         [](StationOptions& o) { o.Set("SavePath", "TALO.OPT"); },
         {"An error was found in options file TALO.OPT.",
          "The error was found in the entry for SavePath.",
          "The value you specified, \"TALO.OPT\", is not a valid path or directory.",
          "Please create the directory (MD cmd), or change to a valid path or directory."},
         true},
        {"temporary buffer too large",
         [](StationOptions& o) { o.Set("TemporaryBufferSize", "8001"); },
         {"Temporary buffer size cannot be greater than 8000"},
         false},
        {"temporary buffer empty",
         [](StationOptions& o) { o.Set("TemporaryBufferSize", "0"); },
         {"Temporary buffer size cannot be less than 1"},
         false},
        {"file-name pattern too long",
         [](StationOptions& o) { o.Add("FileNamePattern = yymmddhhtt"); },
         {"File name pattern \"YYMMDDHHTT\" has too many building block characters",
          "Filename must be <= 8 characters, extension <= 3."},
         false},
        {"two seismometers without the O block",
         [](StationOptions& o) {
             // Passing has one seismometer. The second address makes it two, and only then does
             // the pattern need the O block.
             o.Set("SecondSeismometerAddress", "&H310").Add("FileNamePattern = YYJJJHT.III");
         },
         {"File name pattern \"YYJJJHT.III\" does not contain \"O\" building block.",
          "The \"O\" building block is required when more than one device is monitored."},
         false},
        {"more display lines than the frame holds",
         [](StationOptions& o) { o.Set("DisplayLines", "78"); },
         {"Display lines cannot be greater than 77"},
         false},
        {"display time compression below 1",
         [](StationOptions& o) { o.Add("DisplayTimeCompression = 0"); },
         {"Display time compression cannot be less than 1"},
         false},
        {"an integer outside 16 bits",
         [](StationOptions& o) { o.Set("FirstSeismometerAddress", "40000"); },
         {"The value 40000 of FirstSeismometerAddress is outside the range -32768 to 32767.",
          "Please fix the options file and try again."},
         false},
    };
    for (const FailedCheck& c : cases) {
        SCOPED_TRACE(c.name);
        StationOptions options = StationOptions::Passing();
        c.change(options);
        WriteOptions(options);
        const RunResult result = Run();
        // No keys are given, so a check that let its case through would not end with this status.
        EXPECT_EQ(result.status, kErrorEnd) << result.Describe();
        std::string message;
        for (const std::string& line : c.message) message += line + "\n";
        EXPECT_NE(result.screen.find(message), std::string::npos) << result.Describe();
        // Comparing two truth values catches both a missing tone and one too many.
        EXPECT_EQ(result.tones.find("440 Hz") != std::string::npos, c.tone) << result.Describe();
        EXPECT_FALSE(result.ScreenHas("Setting up for data collection...")) << result.Describe();
    }
}

// Every end on an error says its message on standard error too, where a
// headless run (or a terminal given back) keeps it; the screen has it as ever.
TEST_F(TaloStartupTest, ErrorEndsSayTheirMessageOnStandardError) {
    // Serves two cases. In the one where /O lacks its value the bad folder must not be reported,
    // since the command line is refused first.
    const std::string missingSavePath =
        StationOptions::Passing().Set("SavePath", "c:\\nowhere\\").Text();
    const std::string naming = StationOptions::Naming().Text();
    // `errors` is all of standard error and not a part of it. The rows of a screen message are
    // joined by blanks into a single line that begins with "talo: ". The last three cases have
    // TALO_FAULTS fail the writing of an event file: 62 leads to the error report, 61 to the disk
    // dialog. Their scripts wait 400 s first, so that the keys meant for these screens do not come
    // before there is an event to write.
    const struct {
        const char* name;
        std::string options;
        std::vector<std::string> arguments;
        std::string keyScript;
        std::map<std::string, std::string> environment;
        std::string errors;
    } cases[] = {
        {"a save folder that does not exist",
         missingSavePath,
         {},
         "",
         {},
         "talo: An error was found in options file TALO.OPT. The error was found in the entry "
         "for SavePath. The value you specified, \"C:\\NOWHERE\\\", is not a valid path or "
         "directory. Please create the directory (MD cmd), or change to a valid path or "
         "directory.\n"},
        {"a file-name pattern too long",
         StationOptions::Passing().Add("FileNamePattern = yymmddhhtt").Text(),
         {},
         "",
         {},
         "talo: File name pattern \"YYMMDDHHTT\" has too many building block characters. "
         "Filename must be <= 8 characters, extension <= 3.\n"},
        {"an option without its value",
         missingSavePath,
         {"/W", "/O"},
         "",
         {},
         "talo: /O found on command line without subsequent parameter\n"},
        {"a line that is no entry",
         "OperatingMode=File\n" + naming,
         {},
         "",
         {},
         "talo: Syntax error in options file TALO.OPT at line 1: \"OperatingMode=File\" "
         "(an entry is: keyword = value)\n"},
        {"a required option missing",
         StationOptions::Passing().Remove("StationName").Text(),
         {},
         "",
         {},
         "talo: The following expected option(s) were not found in file TALO.OPT: StationName. "
         "A required option is missing or misspelled.  Please check the options file.\n"},
        {"the error report",
         naming,
         {},
         "wait 400\nkey x\n",
         {{"TALO_FAULTS", "write:62:1:*.ABC"}},
         "talo: Error 62 at line 3300, writing an event file\n"},
        {"the error report with no key left",
         naming,
         {},
         "wait 400\n",
         {{"TALO_FAULTS", "write:62:1:*.ABC"}},
         "talo: Error 62 at line 3300, writing an event file\n"},
        {"the disk dialog answered abort",
         naming,
         {},
         "wait 400\nkey x\ntype 4\n",
         {{"TALO_FAULTS", "write:61:1:*.ABC"}},
         "talo: Disk full writing file: QUAKES\\26086OSZ.ABC; ended by answer 4 (abort)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each case, as the folder is shared. Logs and event files of earlier
        // cases remain in it, so only the status and standard error are compared.
        folder_.Write("TALO.OPT", c.options);
        RunOptions run;
        run.arguments = c.arguments;
        run.keyScript = c.keyScript;
        run.environment = c.environment;
        const RunResult result = Run(run);
        // This holds for the report with no key left too: the error already reported decides the
        // status, not the script that ran out, so it is kErrorEnd and not kNoKeysLeft.
        EXPECT_EQ(result.status, kErrorEnd) << result.Describe();
        EXPECT_EQ(result.errors, c.errors) << result.Describe();
    }
}

TEST_F(TaloStartupTest, SettingsThatPassTheChecksHandOverAndEndOrdinarily) {
    StationOptions options = StationOptions::Passing();
    // The accepted side of the limits: 8000 is the largest buffer, no display lines at all are
    // allowed, and a drive without a folder is a valid path.
    options.Set("TemporaryBufferSize", "8000").Set("DisplayLines", "0").Set("SavePath", "c:");
    // YY, MM, DD and HH make exactly the 8 characters allowed, and III the 3 of the extension. The
    // brackets and signs between them do not count.
    options.Add("FileNamePattern = (YY)-(MM)/DD+HH.III");
    WriteOptions(options);
    const RunResult result = Run({}, EndAtHandOver());
    EXPECT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    EXPECT_EQ(result.ScreenRow(24), "Setting up for data collection...") << result.Describe();
}

// ---------------------------------------------------------------- notices

TEST_F(TaloStartupTest, WaitAfterListingWaitsForAKeyTypedAfterTheListing) {
    WriteOptions(StationOptions::Passing());
    // The listing is done well before 5 s, so Enter answers the wait. F10 then ends the run at the
    // hand-over.
    RunResult result = Run({"/W"}, "wait 5\nkey Enter\nkey F10\n");
    EXPECT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    // The prompt is still on row 24 at the end, although the run went on past it.
    EXPECT_EQ(result.ScreenRow(24), "*** Press any key to continue...") << result.Describe();

    // A key typed before the listing was done does not count: the program
    // still waits, and ends when the key script has nothing left.
    result = Run({"/W"}, "key x\n");
    EXPECT_EQ(result.status, kNoKeysLeft) << result.Describe();
    EXPECT_EQ(result.ScreenRow(24), "*** Press any key to continue...") << result.Describe();
}

// A wait for a key with none to come says what to do, in one line: a run
// without a terminal or a desktop never had a key script to run out of.
TEST_F(TaloStartupTest, WaitWithNoKeyToComeSaysWhatToDo) {
    WriteOptions(StationOptions::Passing());
    // The same wait is reached in three ways. Status and screen are alike for all of them; only
    // the advice on standard error differs, by where the keys should have come from.
    const struct {
        const char* name;
        std::map<std::string, std::string> environment;
        std::string keyScript;
        std::string errors;
    } cases[] = {
        {"no terminal and no desktop",
         {{"TALO_DISPLAY", ""}},
         "",
         "talo: The program waits for a key, but there is no terminal to read one from "
         "(standard input or output is not one) and no desktop answers: run talo in a "
         "terminal, or headless with a key script (TALO_DISPLAY=headless TALO_KEYS=FILE; see "
         "talo(1)).\n"},
        {"headless without a key script",
         {},
         "",
         "talo: The program waits for a key, but a headless run takes its keys from a key "
         "script and TALO_KEYS names none. Set TALO_KEYS to a key script (see talo(1)).\n"},
        {"a key script used up",
         {},
         "key x\n",
         "talo: The program waits for a key, but the key script (TALO_KEYS) has nothing left. "
         "Add the keys it needs to the script.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunOptions run;
        run.arguments = {"/W"};
        run.environment = c.environment;
        // The x of the last case is typed before the listing is done, so it does not answer the
        // wait, and the script is then used up.
        run.keyScript = c.keyScript;
        const RunResult result = Run(run);
        EXPECT_EQ(result.status, kNoKeysLeft) << result.Describe();
        // Compared whole, so that nothing else may stand beside the one line of advice.
        EXPECT_EQ(result.errors, c.errors) << result.Describe();
        EXPECT_EQ(result.ScreenRow(24), "*** Press any key to continue...") << result.Describe();
    }
}

TEST_F(TaloStartupTest, FirstTimeNoteShowsWhileTheFileHasNoFileFormatEntry) {
    // FileFormat may be absent without an error: the entry is asked for by this note and not by
    // the report of missing options.
    WriteOptions(StationOptions::Passing().Remove("FileFormat"));
    // Without a key the note stays on the screen, and the run ends waiting.
    RunResult result = Run();
    EXPECT_EQ(result.status, kNoKeysLeft) << result.Describe();
    ExpectRows(result, 1,
               {"Special note to first-time TALO V6.1f Users:", "",
                "Your options file (TALO.OPT) currently does not contain an entry for"});
    // The note fills the screen down to row 23, where it asks for the key.
    ExpectRows(result, 21,
               {"      FileFormat = New         (definitely recommended) or",
                "      FileFormat = Old         (until you get PLOTTA 6.00+ or "
                "DRUMVIEW 1.6+)",
                "Press any key to continue..."});

    // A key goes on: the screen is cleared and start-up hands over.
    result = Run({}, "key Enter\nkey F10\n");
    EXPECT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    EXPECT_FALSE(result.ScreenHas("Special note")) << result.Describe();

    // Any FileFormat entry, Old too, keeps the note away.
    WriteOptions(StationOptions::Passing().Set("FileFormat", "Old"));
    // No key is given for the note here. If it were shown, the F10 meant for the hand-over would
    // be its answer, and the run would not end ordinarily.
    result = Run({}, EndAtHandOver());
    EXPECT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    EXPECT_FALSE(result.ScreenHas("Special note")) << result.Describe();
}

}  // namespace
