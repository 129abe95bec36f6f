/*
 * Checks how a site's name, latitude and longitude are read from a three-line text file. A table
 * of line lists goes straight to ParseLocationLines, without a disk, while the folder tests write
 * real files and read them through ReadLocationFile. Both calls return a LocationFileReading, in
 * which the found name, the optional location and the problem text together tell a usable file
 * from a faulty one and from none at all. The folder tests change the current folder of the whole
 * process for the time of a read.
 */
#include "arclen/LocationFile.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TemporaryFolder.h"

namespace arclen {
namespace {

struct ParseCase {
    const char* what;
    std::vector<std::string> lines;
    // Compared exactly, so the parser has to give the same double as the compiler does for a
    // literal such as 40.7.
    double latitude_deg;  // when usable
    double longitude_deg;
    const char* problem;  // empty when the file is usable
};

const ParseCase kParseCases[] = {
    {"three good lines", {"Varnholt", "51.5", "-0.25"}, 51.5, -0.25, ""},
    {"leading blanks before the numbers", {"Site", "   40.7", "\t-74"}, 40.7, -74, ""},
    {"a second number on a line is ignored", {"Site", "12 34", "5, 6"}, 12, 5, ""},
    {"text after the number is ignored", {"Site", "45.5N", "7.25 east"}, 45.5, 7.25, ""},
    {"an empty file",
     {},
     0,
     0,
     "ARCLEN.DAT line 1: missing, where the location name belongs; the first location will be "
     "asked for."},
    {"no longitude line",
     {"Site", "12"},
     0,
     0,
     "ARCLEN.DAT line 3: missing, where the longitude in degrees belongs; the first location "
     "will be asked for."},
    {"no number for the latitude",
     {"Site", "abc", "12"},
     0,
     0,
     "ARCLEN.DAT line 2: \"abc\" is not the latitude in degrees; the first location will be "
     "asked for."},
    {"a latitude that overflows",
     {"Site", "1e400", "12"},
     0,
     0,
     "ARCLEN.DAT line 2: \"1e400\" is not the latitude in degrees; the first location will be "
     "asked for."},
    {"a longitude too large to be an angle",
     {"Site", "12", "-1e300"},
     0,
     0,
     "ARCLEN.DAT line 3: \"-1e300\" is not the longitude in degrees; the first location will "
     "be asked for."},
    {"an empty longitude line",
     {"Site", "12", ""},
     0,
     0,
     "ARCLEN.DAT line 3: \"\" is not the longitude in degrees; the first location will be "
     "asked for."},
};

TEST(LocationFileTest, ParsesTheThreeLinesOrNamesTheLineThatFails) {
    for (const ParseCase& c : kParseCases) {
        const LocationFileReading reading = ParseLocationLines("ARCLEN.DAT", c.lines);
        EXPECT_EQ(reading.foundFileName, "ARCLEN.DAT") << c.what;
        EXPECT_EQ(reading.problem, c.problem) << c.what;
        if (std::string(c.problem).empty()) {
            // ASSERT rather than EXPECT, because the next lines dereference the optional. A
            // failure here ends the whole test, so later cases are not run.
            ASSERT_TRUE(reading.first.has_value()) << c.what;
            EXPECT_EQ(reading.first->name, c.lines[0]) << c.what;
            EXPECT_EQ(reading.first->location.latitude_deg, c.latitude_deg) << c.what;
            EXPECT_EQ(reading.first->location.longitude_deg, c.longitude_deg) << c.what;
        } else {
            EXPECT_FALSE(reading.first.has_value()) << c.what;
        }
    }
}

// A fresh folder for the location files of one test.
class LocationFolderTest : public ::testing::Test {
  protected:
    void Write(const std::string& name, const std::string& text) { temporary_.Write(name, text); }
    platform::Files FilesHere() const {
        return platform::Files(platform::DriveMap(folder_), platform::Printer("|cat"));
    }
    // The location file is looked for in the current folder, so the test moves there.
    LocationFileReading ReadHere(const platform::Files& files) const {
        // The current folder belongs to the process, so it is put back after the read; later tests
        // would otherwise start in this test's folder.
        const std::filesystem::path previous = std::filesystem::current_path();
        std::filesystem::current_path(folder_);
        LocationFileReading reading = ReadLocationFile(files);
        std::filesystem::current_path(previous);
        return reading;
    }
    LocationFileReading ReadHere() const { return ReadHere(FilesHere()); }

    test_support::TemporaryFolder temporary_{"arclen-location"};
    // Initialised from temporary_, so it has to stay declared after it: members are initialised in
    // the order of declaration.
    std::filesystem::path folder_ = temporary_.Path();
};

TEST_F(LocationFolderTest, DatIsPreferredOverLoc) {
    // Each file has a name and numbers of its own, so the checks below show whose content was read
    // and not only whose name was reported. The name is expected without the carriage return of
    // its line end.
    Write("ARCLEN.LOC", "Loc site\r\n1\r\n2\r\n");
    Write("ARCLEN.DAT", "Dat site\r\n3\r\n4\r\n");
    const LocationFileReading reading = ReadHere();
    EXPECT_EQ(reading.foundFileName, "ARCLEN.DAT");
    ASSERT_TRUE(reading.first.has_value());
    EXPECT_EQ(reading.first->name, "Dat site");
    EXPECT_EQ(reading.first->location.latitude_deg, 3);
}

TEST_F(LocationFolderTest, FoundWithoutRegardToCaseAndNamedAsStored) {
    // Has bare line feeds and no line end after the last number, which must still be read as the
    // longitude.
    Write("arclen.Loc", "Lower case\n-33.9\n18.4");
    const LocationFileReading reading = ReadHere();
    EXPECT_EQ(reading.foundFileName, "arclen.Loc");
    ASSERT_TRUE(reading.first.has_value());
    EXPECT_EQ(reading.first->location.longitude_deg, 18.4);
}

TEST_F(LocationFolderTest, NoFileAndFoldersOfTheNameAreNotALocationFile) {
    // A folder under the wanted name must be passed over, and the result is that of no file: no
    // name, no location and no problem either.
    std::filesystem::create_directory(folder_ / "ARCLEN.DAT");
    const LocationFileReading reading = ReadHere();
    EXPECT_EQ(reading.foundFileName, "");
    EXPECT_FALSE(reading.first.has_value());
    EXPECT_EQ(reading.problem, "");
}

TEST_F(LocationFolderTest, AFileThatCannotBeOpenedIsReportedNotFatal) {
    Write("ARCLEN.DAT", "Site\n1\n2\n");
    platform::Files files = FilesHere();
    files.SetFaultHook(
        [](platform::FileOperation operation, const std::filesystem::path&) -> std::optional<int> {
            // Only opening for reading fails; for other operations the hook returns no error.
            if (operation == platform::FileOperation::kOpenRead) return 75;  // access denied
            return std::nullopt;
        });
    const LocationFileReading reading = ReadHere(files);
    EXPECT_FALSE(reading.first.has_value());
    // rfind with position 0 can match only at the start, so this tests a prefix and leaves the
    // reason in the brackets open.
    EXPECT_EQ(reading.problem.rfind("ARCLEN.DAT could not be read (", 0), 0u) << reading.problem;
}

}  // namespace
}  // namespace arclen
