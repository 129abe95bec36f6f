// The picture of the screen dump: a headless run with graphics on leaves the
// 640 by 200 picture of its screen beside the text dump, as PNG; with
// TALO_GRAPHICS=no (the machine without the graphics adapter) it leaves none.

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StationTest.h"
#include "platform/CodePage.h"
#include "platform/Font.h"

namespace {

using e2e::RunOptions;
using e2e::RunResult;
using e2e::ScreenPicture;
using e2e::StationOptions;

// The character codes of one row of the text dump (UTF-8, the PC character set).
std::vector<std::uint8_t> RowCodes(const std::string& row) {
    std::map<std::string, std::uint8_t> codeOf;
    for (int code = 255; code >= 0; --code) {
        codeOf[std::string(platform::CodePageCharacter(static_cast<std::uint8_t>(code)))] =
            static_cast<std::uint8_t>(code);
    }
    codeOf[" "] = ' ';  // codes 0 and 255 show as blanks too
    std::vector<std::uint8_t> codes;
    for (std::size_t at = 0; at < row.size();) {
        std::size_t length = 1;
        const auto lead = static_cast<unsigned char>(row[at]);
        if (lead >= 0xF0) {
            length = 4;
        } else if (lead >= 0xE0) {
            length = 3;
        } else if (lead >= 0xC0) {
            length = 2;
        }
        codes.push_back(codeOf.at(row.substr(at, length)));
        at += length;
    }
    return codes;
}

// Whether cell (row, column) of the picture shows exactly the font's glyph of `code`.
bool CellShows(const ScreenPicture& picture, int row, int column, std::uint8_t code) {
    const platform::Glyph& glyph = platform::GlyphOf(code);
    for (int line = 0; line < 8; ++line) {
        for (int bit = 0; bit < 8; ++bit) {
            const bool lit = (glyph[static_cast<std::size_t>(line)] >> (7 - bit) & 1) != 0;
            if (picture.Lit(8 * (column - 1) + bit, 8 * (row - 1) + line) != lit) return false;
        }
    }
    return true;
}

class ScreenPictureTest : public e2e::StationTest {
  protected:
    // Runs the demo station for five seconds, then F10, with TALO_GRAPHICS as given
    // ("" leaves it unset).
    RunResult Run(const std::string& graphics,
                  const StationOptions& options = StationOptions::Demo()) {
        RunOptions run;
        run.keyScript = "wait 5\nkey F10\n";
        run.environment["TALO_GRAPHICS"] = graphics;
        return RunTalo(options, run, "\n");
    }

    // Expects the picture to be 640 by 200, black and white, and to show every
    // character of the text dump in its cell, drawn with the font.
    static void ExpectPictureOfTheText(const RunResult& result, const ScreenPicture& picture) {
        ASSERT_EQ(picture.width, 640);
        ASSERT_EQ(picture.height, 200);
        for (const std::uint8_t value : picture.pixels) ASSERT_TRUE(value == 0 || value == 255);
        int characters = 0;
        for (int row = 1; row <= 25; ++row) {
            const std::vector<std::uint8_t> codes = RowCodes(result.ScreenRow(row));
            for (std::size_t i = 0; i < codes.size(); ++i) {
                if (codes[i] == ' ') continue;
                const int column = static_cast<int>(i) + 1;
                EXPECT_TRUE(CellShows(picture, row, column, codes[i]))
                    << "row " << row << ", column " << column << " (code " << int{codes[i]} << ")";
                ++characters;
            }
        }
        EXPECT_GT(characters, 200) << result.Describe();
    }
};

TEST_F(ScreenPictureTest, GraphicsOnLeavesThePictureOfTheScreen) {
    for (const std::string graphics : {"", "yes"}) {
        SCOPED_TRACE("TALO_GRAPHICS=" + graphics);
        const RunResult result = Run(graphics);
        ASSERT_EQ(result.status, kOrdinaryEnd) << result.Describe();
        // The graphics screen: no text-mode notice.
        EXPECT_FALSE(result.ScreenHas("Graphics Adapter Not Installed")) << result.Describe();
        const auto picture = e2e::ReadScreenPicture(folder_);
        ASSERT_TRUE(picture) << "no " << e2e::ScreenPicturePath(folder_);
        ExpectPictureOfTheText(result, *picture);
        // The device line's triangles (code 0x10) are drawn, not blanks.
        EXPECT_EQ(result.ScreenCells(1, 51, 7), "Addr\u25BA");  // 7 bytes of UTF-8
        EXPECT_TRUE(CellShows(*picture, 1, 55, 0x10));
    }
}

TEST_F(ScreenPictureTest, DisplayLinesZeroGivesThePictureOfTheTextScreen) {
    const RunResult result = Run("", StationOptions::Demo().Set("DisplayLines", "0"));
    ASSERT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    EXPECT_EQ(result.ScreenCells(9, 38, 31), " Graphics Adapter Not Installed");
    const auto picture = e2e::ReadScreenPicture(folder_);
    ASSERT_TRUE(picture) << "no " << e2e::ScreenPicturePath(folder_);
    ExpectPictureOfTheText(result, *picture);
}

TEST_F(ScreenPictureTest, WithoutTheGraphicsAdapterNoPictureIsWritten) {
    const RunResult result = Run("no");
    ASSERT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    EXPECT_EQ(result.ScreenCells(9, 38, 31), " Graphics Adapter Not Installed");
    EXPECT_FALSE(e2e::ReadScreenPicture(folder_));
}

TEST_F(ScreenPictureTest, AnUnknownGraphicsSettingIsRefused) {
    const RunResult result = Run("maybe");
    EXPECT_EQ(result.status, kBadMachineSetting) << result.Describe();
    EXPECT_NE(result.errors.find("TALO_GRAPHICS is \"maybe\""), std::string::npos) << result.errors;
    EXPECT_FALSE(e2e::ReadScreenPicture(folder_));
}

}  // namespace
