/*
 * Checks how the arguments become one command line and which options are found in it, without
 * running the program.
 */
#include "arclen/Arclen.h"

#include <vector>

#include <gtest/gtest.h>

namespace arclen {
namespace {

TEST(ArclenCommandLineTest, ArgumentsJoinedUpperCasedWithoutLeadingBlanks) {
    const std::vector<const char*> arguments = {"  /m", "x?"};
    EXPECT_EQ(CommandLineFrom(arguments), "/M X?");
    EXPECT_EQ(CommandLineFrom({}), "");
}

TEST(ArclenCommandLineTest, OptionsAreFoundAnywhere) {
    struct Case {
        const char* commandLine;
        bool help;
        bool bypassFile;
    };
    // Options match as plain text, so "/M" counts even inside "XYZ/MQ", while "/ M" does not, as
    // the two characters must touch. Both options can hold at once.
    const Case cases[] = {
        {"", false, false},   {"?", true, false},  {"/M", false, true},   {"XYZ/MQ", false, true},
        {"/M ?", true, true}, {"M", false, false}, {"/ M", false, false}, {"HELP?", true, false},
    };
    for (const Case& c : cases) {
        const CommandLineOptions options = ParseCommandLine(c.commandLine);
        EXPECT_EQ(options.help, c.help) << '"' << c.commandLine << '"';
        EXPECT_EQ(options.bypassFile, c.bypassFile) << '"' << c.commandLine << '"';
    }
}

}  // namespace
}  // namespace arclen
