#include "talo/startup/CommandLine.h"

#include <array>
#include <string>

#include <gtest/gtest.h>

namespace talo::startup {
namespace {

struct ValueCase {
    const char* commandLine;
    const char* option;
    // An empty value alone is ambiguous: when /O is looked up, the lines "/W", "/O /W" and "/O"
    // all give one, and only the last sets missingParameter.
    const char* value;
    bool missingParameter;
};

TEST(FindCommandLineValueTest, FollowsTheValueRules) {
    const ValueCase cases[] = {
        {"/O STATION.OPT", "/O", "STATION.OPT", false},
        {"/OSTATION.OPT", "/O", "STATION.OPT", false},  // no blank needed
        {"/O   STATION.OPT /W", "/O", "STATION.OPT", false},
        {"/W /O STATION.OPT", "/O", "STATION.OPT", false},
        {"/O A/B.OPT", "/O", "A", false},  // the value ends before "/"
        {"/O STATION.OPT/W", "/O", "STATION.OPT", false},
        {"/O /W", "/O", "", false},  // followed by another option
        {"/O/W", "/O", "", false},
        {"/W", "/O", "", false},  // absent
        {"", "/O", "", false},
        {"/O", "/O", "", true},  // the option ends the line
        {"/W /O", "/O", "", true},
        {"/W /O ", "/O", "", true},  // the option and one blank
        {"/P", "/P", "", true},
        {"/I", "/I", "", false},  // /I may stand alone
        {"/I ", "/I", "", false},
        {"/O X.OPT /I", "/I", "", false},
        {"/W", "/W", "", false},
        {"/NUMCONV 5", "/NUMCONV", "5", false},
        {"/NUMCONV5", "/NUMCONV", "5", false},
        {"/NUMCONV", "/NUMCONV", "", true},
        {"/OA/", "/O", "A/", false},                     // the last character belongs to it
        {"/O  ", "/O", " ", false},                      // so does a final blank
        {"/o station.opt", "/O", "station.opt", false},  // letter case ignored in the search
        {"/O FIRST.OPT /O SECOND.OPT", "/O", "FIRST.OPT", false},  // the first occurrence
    };
    for (const ValueCase& c : cases) {
        const CommandLineValue found = FindCommandLineValue(c.commandLine, c.option);
        // The cases have no names, so a failure prints the line and the option. The quotes make
        // blanks at the end of the line visible.
        EXPECT_EQ(found.value, c.value) << "\"" << c.commandLine << "\" " << c.option;
        EXPECT_EQ(found.missingParameter, c.missingParameter)
            << "\"" << c.commandLine << "\" " << c.option;
    }
}

TEST(BuildCommandLineTest, JoinsWithBlanksDropsLeadingBlanksAndUpperCases) {
    const std::array<const char*, 3> arguments = {"  /o", "station.opt", "/w"};
    EXPECT_EQ(BuildCommandLine(arguments), "/O STATION.OPT /W");
    EXPECT_EQ(BuildCommandLine({}), "");
}

TEST(HasOptionTest, FindsTheOptionAnywhereWithoutRegardToCase) {
    // The option text is searched for as given, so "?" is found without a slash before it.
    EXPECT_TRUE(HasOption("/O X.OPT ?", "?"));
    EXPECT_TRUE(HasOption("/o x.opt /skel", "/SKEL"));
    EXPECT_FALSE(HasOption("/O X.OPT", "/W"));
}

// The original 21 rows stand as they were; /P, /NUMCONV and the manual page
// follow them, within the 24 rows a screen shows without scrolling.
TEST(HelpScreenTest, NamesTheVersionThenTheOptionsAddedAndTheManualPage) {
    const std::vector<std::string> lines = HelpScreenLines("V6.1f");
    ASSERT_EQ(lines.size(), 22U);
    EXPECT_EQ(lines[0], "       T A L O S C O P E");
    EXPECT_EQ(lines[1], "Seismic Data Acquisition System for the IBM PC, version V6.1f");
    EXPECT_EQ(lines[19], "   /W  Wait after displaying OPT file values");
    EXPECT_EQ(lines[20], "");
    // /P and /NUMCONV are told in the manual page, which the last line names.
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("/P"), std::string::npos) << line;
        EXPECT_EQ(line.find("/NUMCONV"), std::string::npos) << line;
    }
    EXPECT_TRUE(lines[21].ends_with("manual page talo(1)")) << lines[21];
    for (const std::string& line : lines) EXPECT_LE(line.size(), 80U) << line;
}

}  // namespace
}  // namespace talo::startup
