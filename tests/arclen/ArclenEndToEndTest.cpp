// The built arclen, run as a script runs it: answers piped into standard
// input, the screen read back from standard output.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ProgramRun.h"

namespace arclen_test {

using ProgramRun = e2e::RunResult;
namespace {

const std::string kTitle =
    "\n"
    "                             ARCLEW V6.1\n"
    "ARCLEN computes the great-circle-arc distance between two points\n"
    "on the surface of the earth given the latitude and longitude of each.\n"
    "\n"
    "\n";

const std::string kFirstPrompts =
    "         Please enter lat/long of two locations.\n"
    "         Use NEGATIVE values for SOUTH latitude or WEST longitude.\n"
    "\n";

// Unlike kFirstPrompts, this block also appears when the first location came from a file.
const std::string kSecondPrompts =
    "         Please enter lat/long of SECOND location.\n"
    "         Use NEGATIVE values for SOUTH latitude or WEST longitude.\n"
    "\n";

// The prompts end without a line break. Input is piped, so no terminal echoes it: the answers in
// the expected screens are written by the program itself.
const std::string kLatFirst = "What is the LATitude  of the FIRST location, in degrees? ? ";
const std::string kLongFirst = "What is the LONGitude of the FIRST location, in degrees? ? ";
const std::string kLatSecond = "What is the LATitude  of the SECOND location, in degrees? ? ";
const std::string kLongSecond = "What is the LONGitude of the SECOND location, in degrees? ? ";

// Compared to the byte and without kTitle before it, so a change of wording in the program's help
// has to be made here too.
const std::string kHelp =
    "ARCLEN computes the great-circle-arc distance between two points\n"
    "on the surface of the earth given the latitude and longitude of each.\n"
    "\n"
    "\n"
    "Please use NEGATIVE values for SOUTH latitude or WEST longitude.\n"
    "\n"
    "You can enter both locations manually.  Just type ARCLEN for prompts.\n"
    "\n"
    "If one location is usually constant, you can avoid typing it in each time\n"
    "by creating a file called ARCLEN.DAT  The format of this\n"
    "file must be exactly as follows:\n"
    "   Line 1 - Comment describing location 1 - Ex: Varnholt\n"
    "   Line 2 - Latitude of location 1\n"
    "   Line 3 - Longitude of location 1\n"
    "\n"
    "Command syntax:  ARCLEN [options]\n"
    "\n"
    "Options:\n"
    "  ?   gives help for running the program\n"
    "  /m  bypasses ARCLEN.DAT even if it exists\n"
    "\n"
    "The manual page arclen(1) tells the rest.\n";

// Name, latitude and longitude, one a line. The CR LF ends are deliberate test data: a CR left on
// the name or a number would show up in the compared screen.
const std::string kGreenwich = "Greenwich\r\n51.5\r\n0\r\n";

// The screen of a run whose first location comes from `fileName` holding kGreenwich.
std::string GreenwichScreen(const std::string& fileName) {
    // The answers 40.7 and -74 are fixed in this text, so a test that compares with it must pipe
    // in exactly those two.
    return kTitle + "\n" + "         Data from file " + fileName +
           " is being used for first location\n" +
           "\n"
           "First location name is:           Greenwich\n"
           "First location latitude is:        51.5 \n"
           "First location longitude is:       0 \n"
           "\n" +
           kSecondPrompts + kLatSecond + "40.7\n" + kLongSecond + "-74\n" + "\n" +
           "Great Circle distance is  50.18 degrees    3467 miles    5579 km\n";
}

// The screen of a run that asks for both locations.
std::string TypedScreen(const std::string& lat1, const std::string& long1, const std::string& lat2,
                        const std::string& long2, const std::string& result) {
    // The answers and the result are passed without line ends, which are added here.
    return kTitle + kFirstPrompts + kLatFirst + lat1 + "\n" + kLongFirst + long1 + "\n" + "\n" +
           kSecondPrompts + kLatSecond + lat2 + "\n" + kLongSecond + long2 + "\n" + "\n" + result +
           "\n";
}

// The last line without its line end, or an empty text when there is no output. For "ab\ncd\n" end
// is 5, the search back from 4 finds the break at 2, and the two characters from 3 give "cd".
std::string LastLine(const std::string& output) {
    if (output.empty()) return {};
    const std::size_t end = output.back() == '\n' ? output.size() - 1 : output.size();
    // The search starts before the final line break, which would otherwise be found itself. With
    // no earlier break the result is npos and the line starts at 0.
    const std::size_t start = output.rfind('\n', end == 0 ? 0 : end - 1);
    return output.substr(start == std::string::npos ? 0 : start + 1,
                         end - (start == std::string::npos ? 0 : start + 1));
}

// A fresh, empty current folder for each run of the program.
class ArclenEndToEndTest : public ::testing::Test {
  protected:
    void Write(const std::string& name, const std::string& text) const {
        folder_.Write(name, text);
    }

    // Starts the program once in the test's folder. A signal or a timeout is reported here for all
    // tests, but as a non-fatal failure, so the caller still gets the run; the exit status is left
    // to the caller because some tests expect 3.
    ProgramRun Run(const std::vector<std::string>& arguments, const std::string& input) const {
        e2e::RunOptions options;
        options.arguments = arguments;
        options.input = input;
        ProgramRun run = e2e::RunProgram(ARCLEN_PROGRAM, folder_, options);
        EXPECT_EQ(run.signal, 0) << "arclen was ended by a signal; output:\n" << run.output;
        EXPECT_FALSE(run.timedOut) << "arclen hung; output:\n" << run.output;
        return run;
    }

    // GoogleTest builds the fixture anew for each test, so the folder is new per test. Several
    // runs within one test share it, and files from an earlier run stay until the test removes
    // them.
    e2e::RunFolder folder_;
};

TEST_F(ArclenEndToEndTest, BothLocationsTypedShowTheWholeScreen) {
    const ProgramRun run = Run({}, "0\n0\n0\n90\n");
    EXPECT_EQ(run.output,
              TypedScreen("0", "0", "0", "90",
                          "Great Circle distance is  90.00 degrees    6218 miles   10008 km"));
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.status, 0);
}

// Compares the last line and the status alone, since the full screen is covered by the test above.
TEST_F(ArclenEndToEndTest, ResultsOfTypedLocations) {
    struct Case {
        const char* what;
        const char* input;
        const char* result;
    };
    // The unchecked angles are used as typed: latitude 91 lies one degree past the pole and gives
    // an arc of 91, while longitude 270 is the same meridian as -90 and gives 90.
    const Case cases[] = {
        {"London to New York", "51.5\n0\n40.7\n-74\n",
         "Great Circle distance is  50.18 degrees    3467 miles    5579 km"},
        {"all four zero", "0\n0\n0\n0\n",
         "Great Circle distance is   0.00 degrees       0 miles       0 km"},
        {"identical points", "37.3\n-121.9\n37.3\n-121.9\n",
         "Great Circle distance is   0.00 degrees       0 miles       0 km"},
        {"exactly opposite points", "-85\n-150\n85\n30\n",
         "Great Circle distance is 180.00 degrees   12437 miles   20015 km"},
        {"latitude 91 unchecked", "91\n0\n0\n0\n",
         "Great Circle distance is  91.00 degrees    6287 miles   10119 km"},
        {"longitude 270 unchecked, answers with blanks and CR LF", " 0 \r\n0\r\n0\r\n  270\r\n",
         "Great Circle distance is  90.00 degrees    6218 miles   10008 km"},
    };
    for (const Case& c : cases) {
        const ProgramRun run = Run({}, c.input);
        EXPECT_EQ(LastLine(run.output), c.result) << c.what;
        EXPECT_EQ(run.status, 0) << c.what;
    }
}

// Two answers are enough because the file supplies the first location. Were it asked for as well,
// the input would run out and the status would be 3.
TEST_F(ArclenEndToEndTest, FirstLocationFromArclenDat) {
    Write("ARCLEN.DAT", kGreenwich);
    const ProgramRun run = Run({}, "40.7\n-74\n");
    EXPECT_EQ(run.output, GreenwichScreen("ARCLEN.DAT"));
    EXPECT_EQ(run.status, 0);
}

TEST_F(ArclenEndToEndTest, FirstLocationFromArclenLocWhenThereIsNoDat) {
    Write("ARCLEN.LOC", kGreenwich);
    const ProgramRun run = Run({}, "40.7\n-74\n");
    EXPECT_EQ(run.output, GreenwichScreen("ARCLEN.LOC"));
    EXPECT_EQ(run.status, 0);
}

TEST_F(ArclenEndToEndTest, DatIsPreferredWhenBothExist) {
    Write("ARCLEN.DAT", kGreenwich);
    // A different name and position, so that reading this file instead would change the screen.
    Write("ARCLEN.LOC", "Elsewhere\n10\n10\n");
    const ProgramRun run = Run({}, "40.7\n-74\n");
    EXPECT_EQ(run.output, GreenwichScreen("ARCLEN.DAT"));
}

TEST_F(ArclenEndToEndTest, LocationFileFoundWithoutRegardToCaseShowsItsStoredName) {
    Write("arclen.dat", kGreenwich);
    const ProgramRun run = Run({}, "40.7\n-74\n");
    EXPECT_EQ(run.output, GreenwichScreen("arclen.dat"));

    // The DAT file has to go first, because it is preferred over a LOC file and the second half
    // would then test the same name again.
    std::filesystem::remove(folder_.Work() / "arclen.dat");
    Write("Arclen.Loc", kGreenwich);
    EXPECT_EQ(Run({}, "40.7\n-74\n").output, GreenwichScreen("Arclen.Loc"));
}

TEST_F(ArclenEndToEndTest, SlashMInEitherCaseBypassesTheLocationFile) {
    // The file is there so that ignoring it can be seen: if it were read, the first two zeros
    // would answer the prompts for the second location.
    Write("ARCLEN.DAT", kGreenwich);
    for (const char* option : {"/m", "/M"}) {
        const ProgramRun run = Run({option}, "0\n0\n0\n90\n");
        EXPECT_EQ(run.output,
                  TypedScreen("0", "0", "0", "90",
                              "Great Circle distance is  90.00 degrees    6218 miles   10008 km"))
            << option;
        EXPECT_EQ(run.status, 0) << option;
    }
}

// The mark counts inside a longer argument ("help?") and wins over /m. The input is empty, so a
// prompt would end the run with status 3 instead of 0.
TEST_F(ArclenEndToEndTest, QuestionMarkAnywhereShowsHelpAndAsksNothing) {
    Write("ARCLEN.DAT", kGreenwich);
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"?"}, std::vector<std::string>{"/m", "help?"},
          std::vector<std::string>{"--help"}, std::vector<std::string>{"-H"}}) {
        const ProgramRun run = Run(arguments, "");
        EXPECT_EQ(run.output, kHelp) << arguments.back();
        EXPECT_EQ(run.errors, "") << arguments.back();
        EXPECT_EQ(run.status, 0) << arguments.back();
    }
}

TEST_F(ArclenEndToEndTest, VersionIsOneLine) {
    const ProgramRun run = Run({"--version"}, "");
    EXPECT_EQ(run.output, "arclen V6.1\n");
    EXPECT_EQ(run.status, 0);
}

// Six lines serve four answers: "north" and "12abc" are refused, and just the question at hand is
// repeated, with earlier answers kept. "12abc" shows that a number followed by letters is not
// taken as 12.
TEST_F(ArclenEndToEndTest, AnAnswerThatIsNotANumberIsAskedAgain) {
    const ProgramRun run = Run({}, "north\n0\n0\n0\n12abc\n90\n");
    const std::string expected =
        kTitle + kFirstPrompts + kLatFirst + "north\n" + "Redo from start\n" + kLatFirst + "0\n" +
        kLongFirst + "0\n" + "\n" + kSecondPrompts + kLatSecond + "0\n" + kLongSecond + "12abc\n" +
        "Redo from start\n" + kLongSecond + "90\n" + "\n" +
        "Great Circle distance is  90.00 degrees    6218 miles   10008 km\n";
    EXPECT_EQ(run.output, expected);
    EXPECT_EQ(run.status, 0);
}

TEST_F(ArclenEndToEndTest, AnAnswerThatOverflowsIsAskedAgain) {
    // Beyond the double range (read as infinity), or an angle whose radians
    // overflow single precision: none of them may reach the formula.
    const std::string hugeDigits(400, '9');
    // The last value fits a double, but 1e300 degrees are about 1.7e298 radians, far above the
    // single-precision limit of about 3.4e38.
    for (const std::string& huge :
         {std::string("1e400"), std::string("-1D999"), hugeDigits, std::string("1e300")}) {
        const ProgramRun run = Run({"/m"}, huge + "\n0\n0\n0\n90\n");
        const std::string expected =
            kTitle + kFirstPrompts + kLatFirst + huge + "\n" + "Redo from start\n" + kLatFirst +
            "0\n" + kLongFirst + "0\n" + "\n" + kSecondPrompts + kLatSecond + "0\n" + kLongSecond +
            "90\n" + "\n" + "Great Circle distance is  90.00 degrees    6218 miles   10008 km\n";
        // Cut to ten characters so that the 400 digits do not flood a failure message.
        EXPECT_EQ(run.output, expected) << huge.substr(0, 10);
        EXPECT_EQ(run.status, 0) << huge.substr(0, 10);
    }
}

TEST_F(ArclenEndToEndTest, InputEndingEarlyEndsWithStatusThreeAndAMessage) {
    // No answer at all, then three of four, with and without a line end after the third. In the
    // last two the missing one is the second longitude.
    for (const char* input : {"", "51.5\n0\n40.7\n", "51.5\n0\n40.7"}) {
        const ProgramRun run = Run({}, input);
        EXPECT_EQ(run.status, 3) << '"' << input << '"';
        EXPECT_NE(run.errors.find("arclen: the input ended before all answers were given"),
                  std::string::npos)
            << run.errors;
        // No distance may be shown from incomplete answers.
        EXPECT_EQ(run.output.find("Great Circle distance"), std::string::npos) << run.output;
    }
}

// A bad location file does not end the run: the message takes the place of the file's data, both
// locations are asked for, and the status is still 0.
TEST_F(ArclenEndToEndTest, AFileThatCannotBeUsedIsNamedAndTheFirstLocationAsked) {
    struct Case {
        const char* fileName;
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"ARCLEN.DAT", "Greenwich\n51.5\n",
         "ARCLEN.DAT line 3: missing, where the longitude in degrees belongs; the first "
         "location will be asked for."},
        {"arclen.loc", "Greenwich\nabc\n0\n",
         "arclen.loc line 2: \"abc\" is not the latitude in degrees; the first location will be "
         "asked for."},
        {"ARCLEN.DAT", "",
         "ARCLEN.DAT line 1: missing, where the location name belongs; the first location will "
         "be asked for."},
    };
    for (const Case& c : cases) {
        // The cases share one folder. Without this the ARCLEN.DAT of the first case would be
        // preferred over the arclen.loc of the second, and the wrong message would appear.
        for (const auto& entry : std::filesystem::directory_iterator(folder_.Work())) {
            std::filesystem::remove(entry.path());
        }
        Write(c.fileName, c.text);
        const ProgramRun run = Run({}, "0\n0\n0\n90\n");
        const std::string expected =
            kTitle + c.message + "\n\n" + kFirstPrompts + kLatFirst + "0\n" + kLongFirst + "0\n" +
            "\n" + kSecondPrompts + kLatSecond + "0\n" + kLongSecond + "90\n" + "\n" +
            "Great Circle distance is  90.00 degrees    6218 miles   10008 km\n";
        EXPECT_EQ(run.output, expected) << c.fileName << ": " << c.text;
        EXPECT_EQ(run.status, 0);
    }
}

// In the file a blank or a comma ends the number: "51.5 99" gives 51.5 and "0, 12" gives 0. The
// distance is then the same 50.18 degrees as from kGreenwich; using 99 or 12 would change it.
TEST_F(ArclenEndToEndTest, ASecondNumberOnALineIsIgnored) {
    Write("ARCLEN.DAT", "Greenwich\n51.5 99\n0, 12\n");
    const ProgramRun run = Run({}, "40.7\n-74\n");
    EXPECT_EQ(LastLine(run.output),
              "Great Circle distance is  50.18 degrees    3467 miles    5579 km");
}

}  // namespace
}  // namespace arclen_test
