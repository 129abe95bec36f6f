#include "platform/DisplayState.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace platform {
namespace {

TEST(DisplayState, PrintsAtTheCursorAndBreaksLines) {
    DisplayState screen;
    screen.Locate(23, 5);
    screen.Print("abc\nde");
    EXPECT_EQ(screen.RowText(23), "    abc");
    EXPECT_EQ(screen.RowText(24), "de");
    EXPECT_EQ(screen.CursorRow(), 24);
    EXPECT_EQ(screen.CursorColumn(), 3);
}

TEST(DisplayState, WrapsPastTheLastColumnWithoutAnEmptyRow) {
    DisplayState screen;
    screen.PrintLine(std::string(80, 'x'));
    screen.Print("next");
    EXPECT_EQ(screen.RowText(1), std::string(80, 'x'));
    EXPECT_EQ(screen.RowText(2), "next");

    screen.Locate(5, 79);
    screen.Print("abc");
    EXPECT_EQ(screen.RowText(5), std::string(78, ' ') + "ab");
    EXPECT_EQ(screen.RowText(6), "c");
}

TEST(DisplayState, ScrollsOnlyTheTextWindow) {
    DisplayState screen;
    screen.Locate(1, 1);
    screen.Print("header");
    screen.Locate(22, 1);
    screen.Print("below");
    screen.SetWindow(16, 21);
    for (int i = 0; i < 7; ++i) screen.PrintLine("line " + std::to_string(i));
    EXPECT_EQ(screen.RowText(1), "header");
    EXPECT_EQ(screen.RowText(16), "line 2");
    EXPECT_EQ(screen.RowText(20), "line 6");
    EXPECT_EQ(screen.RowText(21), "");
    EXPECT_EQ(screen.RowText(22), "below");

    screen.Clear();
    EXPECT_EQ(screen.RowText(16), "");
    EXPECT_EQ(screen.RowText(1), "header");
    EXPECT_EQ(screen.CursorRow(), 16);
}

TEST(DisplayState, PrintingOnTheLastRowScrollsTheWholeScreen) {
    DisplayState screen;
    screen.Locate(1, 1);
    screen.Print("top");
    screen.Locate(25, 1);
    screen.PrintLine("last");
    EXPECT_EQ(screen.RowText(1), "");
    EXPECT_EQ(screen.RowText(24), "last");
}

TEST(DisplayState, DumpShowsThePcCharacterSetAndDropsTrailingBlanks) {
    DisplayState screen;
    screen.Locate(2, 63);
    screen.Print("Current Buffer");
    screen.PutCode(0x10);
    std::string dump = screen.Dump();
    EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 25);
    EXPECT_NE(dump.find(std::string(62, ' ') + "Current Buffer\u25BA\n"), std::string::npos);
    EXPECT_EQ(dump.substr(0, 1), "\n");
}

}  // namespace
}  // namespace platform
