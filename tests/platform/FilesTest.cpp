/*
 * Exercises DOS-style file access, the drive map and the printer against a real folder on the
 * host. The fixture maps drive C: to a temporary folder; tests prepare files there by host path,
 * call Files with DOS paths, and look at the folder again by host path. Failures come back as
 * DosError numbers, which ErrorNumberOf turns into plain values to compare. A fault hook makes
 * chosen operations fail, so that clean-up after an error can be checked as well.
 */
#include "platform/Files.h"

#include "platform/DosError.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TemporaryFolder.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace platform {
namespace {

namespace fs = std::filesystem;

// A fresh folder that stands for drive C:, removed after the test.
class FilesTest : public ::testing::Test {
  protected:
    // Runs before the fixture's members are destroyed, so the process has left the temporary
    // folder by the time folder_ removes it. An empty savedFolder_ means EnterRoot was not called.
    void TearDown() override {
        if (!savedFolder_.empty()) {
            fs::current_path(savedFolder_);
        }
    }

    // Files with drive C: at the temporary folder and the printer at `printerTarget`.
    Files MakeFiles(std::string printerTarget = "|cat >/dev/null") const {
        DriveMap drives;
        drives.Set('C', root_);
        // A target that begins with "|" is a command that receives the printed lines; the default
        // one discards them, so a test that does not care about the printer leaves no file behind.
        return Files(drives, Printer(std::move(printerTarget)));
    }

    // Makes the temporary folder the current folder until the end of the test.
    void EnterRoot() {
        // The old folder has to be saved before the change, since current_path() gives the new one
        // afterwards.
        savedFolder_ = fs::current_path();
        fs::current_path(root_);
    }

    void Write(const fs::path& relative, const std::string& content) const {
        // Makes missing parent folders first, so a test can write "quakes/x" into an empty root,
        // or into a root it has just removed.
        fs::create_directories((root_ / relative).parent_path());
        // The stream is a temporary that closes at the end of the statement, so the content is in
        // the file when the call returns. Binary mode keeps line ends as given.
        std::ofstream(root_ / relative, std::ios::binary) << content;
    }

    std::string Read(const fs::path& relative) const {
        // A missing file also reads as an empty string, so a test that expects a file to exist
        // compares content or lists names.
        std::ifstream stream(root_ / relative, std::ios::binary);
        return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    }

    std::vector<std::string> NamesIn(const fs::path& relative) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(root_ / relative)) {
            names.push_back(entry.path().filename().string());
        }
        // The host returns entries in no fixed order. Sorting by character code puts "$" before
        // digits and upper case before lower case, which the expected lists follow.
        std::sort(names.begin(), names.end());
        return names;
    }

    static std::vector<std::uint8_t> Bytes(std::string_view text) {
        return {text.begin(), text.end()};
    }

    // Must stay ahead of root_, which is initialised from its path; members are initialised in the
    // order of declaration.
    test_support::TemporaryFolder folder_{"talo-files"};
    fs::path root_ = folder_.Path();
    fs::path savedFolder_;
};

// Runs `operation` and returns the DosError number it raised, or -1 when it raised none.
template <typename Operation>
int ErrorNumberOf(Operation operation) {
    // Only DosError is caught; any other exception goes on and fails the test. The value -1 lets a
    // table of cases list success beside the error numbers.
    try {
        operation();
    } catch (const DosError& error) {
        return error.Number();
    }
    return -1;
}

std::vector<std::string> NamesOf(Files::Search search) {
    std::vector<std::string> names;
    // Next() gives an empty optional when the entries run out, which ends the loop. Folders are
    // marked with a trailing "/" to tell them from files in the expected lists.
    while (const std::optional<FoundEntry> entry = search.Next()) {
        names.push_back(entry->name + (entry->isDirectory ? "/" : ""));
    }
    return names;
}

// ---------------------------------------------------------------- paths

TEST_F(FilesTest, FindsAnUpperCaseDosPathInLowerCaseFolders) {
    Write("quakes/93086az.abc", "event");
    const Files files = MakeFiles();

    EXPECT_EQ(files.Resolve("C:\\QUAKES\\93086AZ.ABC"), root_ / "quakes" / "93086az.abc");
    // Case is ignored in the folder and in the file name, "/" separates as well as "\", and a path
    // straight after "c:" starts at the drive's folder.
    EXPECT_EQ(files.Resolve("c:Quakes/93086Az.Abc"), root_ / "quakes" / "93086az.abc");
    EXPECT_TRUE(files.CanOpen("C:\\QUAKES\\93086AZ.ABC"));
    EXPECT_EQ(files.ReadWhole("C:\\QUAKES\\93086AZ.ABC"), Bytes("event"));
}

TEST_F(FilesTest, CreatesANewFileWithTheCaseItIsGiven) {
    fs::create_directory(root_ / "quakes");
    const Files files = MakeFiles();

    // The existing folder is found as "quakes" whatever case is asked for, while a name that does
    // not exist yet is created exactly as spelled.
    files.WriteWhole("C:\\QUAKES\\$QUAKES.BAT", {});
    files.WriteWholeAtomic("C:\\QUAKES\\93086AZ.ABC", Bytes("data"));

    EXPECT_EQ(NamesIn("quakes"), (std::vector<std::string>{"$QUAKES.BAT", "93086AZ.ABC"}));
    EXPECT_EQ(Read("quakes/93086AZ.ABC"), "data");
}

TEST_F(FilesTest, ResolvesDrivesHostPathsDotsAndTrailingSeparators) {
    // Two folders that differ only in case: "DATA" equals neither, so the first in sorted order is
    // taken, and "Data" sorts before "data".
    fs::create_directories(root_ / "Data");
    fs::create_directories(root_ / "data");
    fs::create_directories(root_ / "quakes");
    const Files files = MakeFiles();

    // An exact match wins; otherwise the first match in sorted order.
    EXPECT_EQ(files.Resolve("C:\\data"), root_ / "data");
    EXPECT_EQ(files.Resolve("C:\\DATA"), root_ / "Data");
    // The drive root, and ".." that cannot climb above it.
    EXPECT_EQ(files.Resolve("C:\\"), root_ / "");
    // Without a separator the result has none either. The comparison sees the difference, because
    // a path ending in a separator is not equal to one without it.
    EXPECT_EQ(files.Resolve("C:"), root_);
    // The first ".." goes from quakes to the root, and the other two stay there, so NEW lands
    // directly in the root.
    EXPECT_EQ(files.Resolve("C:\\QUAKES\\..\\..\\..\\NEW"), root_ / "NEW");
    EXPECT_EQ(files.Resolve("C:\\.\\QUAKES\\.\\X"), root_ / "quakes" / "X");
    // A trailing separator names a folder.
    EXPECT_EQ(files.Resolve("C:\\QUAKES\\"), root_ / "quakes" / "");
    // Missing components keep their case, and so do those below them.
    EXPECT_EQ(files.Resolve("C:\\NEW\\Sub\\x.DAT"), root_ / "NEW" / "Sub" / "x.DAT");
    // A host path is used as it is, with the case lookup.
    EXPECT_EQ(files.Resolve((root_ / "QUAKES").string()), root_ / "quakes");
}

TEST_F(FilesTest, PathsWithoutADriveStartAtTheCurrentFolder) {
    fs::create_directories(root_ / "quakes");
    fs::create_directories(root_ / "other");
    // Drive C: elsewhere: a path without a letter must not use it.
    DriveMap drives;
    drives.Set('C', root_ / "other");
    const Files files(drives, Printer("|cat >/dev/null"));
    EnterRoot();
    // Asked from the system instead of using root_, because the current folder is reported with
    // links resolved and could be spelled differently.
    const fs::path here = fs::current_path();

    EXPECT_EQ(files.Resolve("QUAKES\\93086AZ.ABC"), here / "quakes" / "93086AZ.ABC");
    // A leading backslash without a drive letter also starts at the current folder, not at the
    // host's root.
    EXPECT_EQ(files.Resolve("\\QUAKES\\"), here / "quakes" / "");
    EXPECT_EQ(files.Resolve("ARCLEN.DAT"), here / "ARCLEN.DAT");
}

TEST_F(FilesTest, DriveMapReadsTheEnvironment) {
    fs::create_directories(root_ / "d");
    ::setenv("TALO_DRIVE_D", (root_ / "d/").c_str(), 1);
    // The map is filled here and keeps the folder after the variable is unset. A trailing slash in
    // the variable is dropped, the letter may be lower case, and a drive without a variable stands
    // for the current folder.
    const DriveMap drives = DriveMap::FromEnvironment();
    ::unsetenv("TALO_DRIVE_D");

    EXPECT_EQ(drives.FolderOf('d'), root_ / "d");
    EXPECT_EQ(drives.FolderOf('E'), fs::current_path());
}

// ---------------------------------------------------------------- text files

TEST_F(FilesTest, ReadsTextLinesWithEitherLineEnd) {
    const struct {
        const char* name;
        std::string content;
        std::vector<std::string> lines;
    } cases[] = {
        {"CR LF", "One\r\nTwo\r\n", {"One", "Two"}},
        {"LF", "One\nTwo\n", {"One", "Two"}},
        {"mixed, last line without end", "One\r\nTwo\nThree", {"One", "Two", "Three"}},
        {"empty lines kept", "One\r\n\r\n\nFour\r\n", {"One", "", "", "Four"}},
        {"lone CR at the end", "One\r", {"One"}},
        {"CR inside a line kept", "A\rB\r\n", {"A\rB"}},
        {"Ctrl-Z ends the text",
         "One\r\nTwo\x1A"
         "Lost\r\n",
         {"One", "Two"}},
        {"Ctrl-Z on a line of its own", "One\r\n\x1A", {"One"}},
        {"empty file", "", {}},
    };
    const Files files = MakeFiles();
    for (const auto& c : cases) {
        Write("TALO.OPT", c.content);
        TextReader reader = files.OpenText("C:\\talo.opt");
        std::vector<std::string> lines;
        std::string line;
        while (!reader.AtEnd()) {
            // AtEnd() being false promises one more line. In "One\r\n\x1A" a byte is still left
            // after the first line, yet AtEnd() must already be true, or an extra empty line would
            // appear.
            ASSERT_TRUE(reader.ReadLine(line)) << c.name << ": AtEnd was false";
            lines.push_back(line);
        }
        // Reading past the end returns false and raises nothing.
        EXPECT_FALSE(reader.ReadLine(line)) << c.name;
        EXPECT_EQ(lines, c.lines) << c.name;
    }
}

TEST_F(FilesTest, OpeningFailuresCarryTheDosNumbers) {
    fs::create_directories(root_ / "quakes");
    const Files files = MakeFiles();
    const struct {
        const char* path;
        int number;
    } cases[] = {
        {"C:\\QUAKES\\MISSING.OPT", dos_error::kFileNotFound},
        {"C:\\NOFOLDER\\TALO.OPT", dos_error::kPathNotFound},
        {"C:\\QUAKES", dos_error::kPathFileAccessError},
        {"", dos_error::kBadFileName},
    };
    // Both readers must raise the same number for the same path, while CanOpen answers false for
    // each of these failures instead of raising. A missing file and a missing folder have
    // different numbers.
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorNumberOf([&] { files.OpenText(c.path); }), c.number) << c.path;
        EXPECT_EQ(ErrorNumberOf([&] { files.ReadWhole(c.path); }), c.number) << c.path;
        EXPECT_FALSE(files.CanOpen(c.path)) << c.path;
    }
    // Writing and appending do not create missing folders.
    EXPECT_EQ(ErrorNumberOf([&] { files.WriteWhole("C:\\NOFOLDER\\X.ABC", {}); }),
              dos_error::kPathNotFound);
    EXPECT_EQ(ErrorNumberOf([&] { files.AppendLine("C:\\NOFOLDER\\TALO.LOG", "x"); }),
              dos_error::kPathNotFound);
}

TEST_F(FilesTest, MessagesNameThePath) {
    const Files files = MakeFiles();
    try {
        files.OpenText("C:\\TALO.OPT");
        FAIL() << "a missing file opened";
    } catch (const DosError& error) {
        // The message shows the host path the name resolved to, not the DOS path that was passed
        // in.
        EXPECT_EQ(std::string(error.what()), "File not found: " + (root_ / "TALO.OPT").string());
    }
}

// ---------------------------------------------------------------- writing

TEST_F(FilesTest, AppendLineCreatesTheFileAndEndsEachLineWithCrLf) {
    const Files files = MakeFiles();
    files.AppendLine("C:\\TALO.LOG", "03-27-1993 14:37:00 TALO Started");
    // The lower-case name finds the file made by the first call, so both lines end up in one file,
    // which keeps its first spelling.
    files.AppendLine("C:\\talo.log", "03-27-1993 14:38:00 TALO Ended");

    EXPECT_EQ(NamesIn(""), std::vector<std::string>{"TALO.LOG"});
    EXPECT_EQ(Read("TALO.LOG"),
              "03-27-1993 14:37:00 TALO Started\r\n03-27-1993 14:38:00 TALO Ended\r\n");
    EXPECT_EQ(ErrorNumberOf([&] { files.AppendLine("", "x"); }), dos_error::kBadFileName);
}

TEST_F(FilesTest, AppendLineToLpt1GoesToThePrinter) {
    // The printer's target is a plain file here, so the line can be read back; the folder listing
    // then shows that no file was made under the device's name.
    const Files files = MakeFiles((root_ / "printer.out").string());
    files.AppendLine("lpt1:", "TALO Started");

    EXPECT_EQ(Read("printer.out"), "TALO Started\r\n");
    EXPECT_EQ(NamesIn(""), std::vector<std::string>{"printer.out"});
}

TEST_F(FilesTest, WriteWholeReplacesTheContent) {
    Write("X.ABC", "a much longer old content");
    const Files files = MakeFiles();
    // The new content is shorter than the old, so any tail left from the old content would show.
    // The file keeps its upper-case name although it was asked for in lower case.
    files.WriteWhole("C:\\x.abc", Bytes("new"));
    EXPECT_EQ(Read("X.ABC"), "new");
}

TEST_F(FilesTest, AtomicWriteReplacesTheContentAndLeavesNoTemporaryFile) {
    Write("quakes/93086AZ.ABC", "old event");
    const Files files = MakeFiles();

    files.WriteWholeAtomic("C:\\QUAKES\\93086az.abc", Bytes("new event"));

    EXPECT_EQ(Read("quakes/93086AZ.ABC"), "new event");
    EXPECT_EQ(NamesIn("quakes"), std::vector<std::string>{"93086AZ.ABC"});
}

TEST_F(FilesTest, AtomicWriteFailureRemovesTheTemporaryFileAndKeepsTheOldOne) {
    Write("quakes/93086AZ.ABC", "old event");
    // The two faults strike at different stages: at kWrite the new content is not yet in the
    // temporary file, at kRename only the replacement is left to do. In both cases the old event
    // must stay whole.
    for (const FileOperation failing : {FileOperation::kWrite, FileOperation::kRename}) {
        Files files = MakeFiles();
        std::vector<fs::path> seenTemporary;
        // The hook is called as an operation is about to run: a number makes it fail with that
        // DosError, and nothing lets it go ahead. This one also lists the folder each time, which
        // is how the temporary file is seen before it is removed.
        files.SetFaultHook([&](FileOperation operation, const fs::path&) -> std::optional<int> {
            // The temporary file exists by the time of the write and of the rename.
            for (const std::string& name : NamesIn("quakes")) {
                if (name != "93086AZ.ABC") {
                    seenTemporary.push_back(name);
                }
            }
            if (operation == failing) {
                return dos_error::kDiskFull;
            }
            return std::nullopt;
        });

        EXPECT_EQ(ErrorNumberOf([&] {
                      files.WriteWholeAtomic("C:\\QUAKES\\93086AZ.ABC", Bytes("new event"));
                  }),
                  dos_error::kDiskFull);

        ASSERT_FALSE(seenTemporary.empty()) << "no temporary file was made";
        // rfind with position 0 matches only at the start, so this checks that the temporary name
        // is the target's name followed by ".tmp-".
        EXPECT_EQ(seenTemporary.front().string().rfind("93086AZ.ABC.tmp-", 0), 0u);
        EXPECT_EQ(NamesIn("quakes"), std::vector<std::string>{"93086AZ.ABC"});
        EXPECT_EQ(Read("quakes/93086AZ.ABC"), "old event");
    }
}

TEST_F(FilesTest, InjectedFaultsReachEveryOperation) {
    Write("quakes/A.ABC", "x");
    Files files = MakeFiles();
    std::vector<FileOperation> seen;
    // Every operation fails at once, so each call below records just its first step. Both writers
    // therefore stop at kCreate and never reach the write or the rename.
    files.SetFaultHook([&](FileOperation operation, const fs::path&) -> std::optional<int> {
        seen.push_back(operation);
        return dos_error::kDeviceIoError;
    });
    const std::vector<std::uint8_t> bytes = Bytes("x");

    EXPECT_EQ(ErrorNumberOf([&] { files.OpenText("C:\\QUAKES\\A.ABC"); }), 57);
    EXPECT_EQ(ErrorNumberOf([&] { files.ReadWhole("C:\\QUAKES\\A.ABC"); }), 57);
    // CanOpen goes through the hook too, but turns the fault into false.
    EXPECT_FALSE(files.CanOpen("C:\\QUAKES\\A.ABC"));
    EXPECT_EQ(ErrorNumberOf([&] { files.WriteWhole("C:\\QUAKES\\B.ABC", bytes); }), 57);
    EXPECT_EQ(ErrorNumberOf([&] { files.WriteWholeAtomic("C:\\QUAKES\\B.ABC", bytes); }), 57);
    EXPECT_EQ(ErrorNumberOf([&] { files.AppendLine("C:\\TALO.LOG", "x"); }), 57);
    EXPECT_EQ(ErrorNumberOf([&] { files.DeleteMatching("C:\\QUAKES\\*"); }), 57);
    EXPECT_EQ(ErrorNumberOf([&] { files.FindFirst("C:\\QUAKES\\*", false); }), 57);

    using enum FileOperation;
    EXPECT_EQ(seen, (std::vector<FileOperation>{kOpenRead, kOpenRead, kOpenRead, kCreate, kCreate,
                                                kAppend, kDelete, kSearch}));
    EXPECT_EQ(NamesIn("quakes"), std::vector<std::string>{"A.ABC"});
}

// ---------------------------------------------------------------- hostile names

TEST_F(FilesTest, WritesReplaceALinkAtTheNameAndLeaveItsTargetAlone) {
    using Writer = void (Files::*)(std::string_view, std::span<const std::uint8_t>) const;
    // Pointers to members let both writers run through the same checks, since they share one
    // signature.
    const struct {
        const char* name;
        Writer write;
    } writers[] = {{"WriteWhole", &Files::WriteWhole},
                   {"WriteWholeAtomic", &Files::WriteWholeAtomic}};
    for (const auto& writer : writers) {
        // Each writer starts from an empty tree. Writing old.abc afterwards makes the root and the
        // quakes folder again, which the links below need.
        fs::remove_all(root_);
        Write("quakes/old.abc", "");
        Write("outside/victim", "precious");
        fs::create_symlink(root_ / "outside" / "victim", root_ / "quakes" / "LINKED.ABC");
        fs::create_symlink(root_ / "outside" / "created", root_ / "quakes" / "DANGLING.ABC");
        fs::create_hard_link(root_ / "outside" / "victim", root_ / "quakes" / "HARD.ABC");
        const Files files = MakeFiles();

        // The three names are a link to a file, a link to a missing target, and a second hard link
        // to the victim. Writing in place would change "victim" through the first and the last,
        // and create "created" through the second.
        for (const char* name : {"LINKED.ABC", "DANGLING.ABC", "HARD.ABC"}) {
            (files.*writer.write)(std::string("C:\\QUAKES\\") + name, Bytes("new"));
            const fs::path path = root_ / "quakes" / name;
            // symlink_status does not follow links, so a link still standing at the name would be
            // seen as a link and not as the file it leads to.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)))
                << writer.name << " " << name;
            EXPECT_EQ(Read(fs::path("quakes") / name), "new") << writer.name << " " << name;
        }
        EXPECT_EQ(Read("outside/victim"), "precious") << writer.name;
        EXPECT_EQ(NamesIn("outside"), std::vector<std::string>{"victim"}) << writer.name;
    }
}

TEST_F(FilesTest, AppendLineRefusesALinkAtTheLogNameAndAppendsToAPlainFile) {
    Write("outside/victim", "precious");
    fs::create_symlink(root_ / "outside" / "victim", root_ / "LINKED.LOG");
    fs::create_symlink(root_ / "outside" / "created", root_ / "DANGLING.LOG");
    Write("TALO.LOG", "first\r\n");
    const Files files = MakeFiles();

    // Unlike the writers above, which replace a link, appending raises an error at one, and
    // neither the target nor a new file behind the dangling link is touched.
    for (const char* name : {"C:\\LINKED.LOG", "C:\\DANGLING.LOG"}) {
        EXPECT_EQ(ErrorNumberOf([&] { files.AppendLine(name, "x"); }),
                  dos_error::kPathFileAccessError)
            << name;
    }
    files.AppendLine("C:\\TALO.LOG", "second");
    EXPECT_EQ(Read("outside/victim"), "precious");
    EXPECT_EQ(NamesIn("outside"), std::vector<std::string>{"victim"});
    EXPECT_EQ(Read("TALO.LOG"), "first\r\nsecond\r\n");
}

TEST_F(FilesTest, ReadersRefuseFoldersPipesAndDevicesWithoutWaiting) {
    fs::create_directories(root_ / "quakes" / "FOLDER.DAT");
    ASSERT_EQ(::mkfifo((root_ / "quakes" / "PIPE.DAT").c_str(), 0600), 0);
    // Reading follows a link, so the refusal has to depend on what is opened in the end, not on
    // the name itself being a link.
    fs::create_symlink("/dev/zero", root_ / "quakes" / "ZERO.DAT");
    const Files files = MakeFiles();
    const struct {
        const char* path;
        const char* kind;
    } cases[] = {
        {"C:\\QUAKES\\FOLDER.DAT", "a folder"},
        {"C:\\QUAKES\\PIPE.DAT", "a named pipe"},  // no writer: a blocking open waits for ever
        {"C:\\QUAKES\\ZERO.DAT", "a device"},      // reads without end
    };
    for (const auto& c : cases) {
        // Returns the kind named by the error, or "no error" when the read went through. Only
        // NotAFileError is caught, so a plain DosError would fail the test.
        auto kindOf = [&](auto read) -> std::string {
            try {
                read();
            } catch (const NotAFileError& error) {
                EXPECT_EQ(error.Number(), dos_error::kPathFileAccessError) << c.path;
                return error.Kind();
            }
            return "no error";
        };
        EXPECT_EQ(kindOf([&] { files.OpenText(c.path); }), c.kind) << c.path;
        EXPECT_EQ(kindOf([&] { files.ReadWhole(c.path); }), c.kind) << c.path;
        EXPECT_EQ(kindOf([&] { files.ReadAtMost(c.path, 7); }), c.kind) << c.path;
        EXPECT_FALSE(files.CanOpen(c.path)) << c.path;
    }
}

TEST_F(FilesTest, ReadAtMostReadsOnlyWhatIsAskedOfALargeFile) {
    fs::create_directories(root_ / "quakes");
    {
        // The literal is split after \xFD because the letters a to f would otherwise be taken as
        // more digits of the hexadecimal escape.
        std::ofstream(root_ / "quakes" / "BIG.DAT", std::ios::binary) << "\xFD"
                                                                         "abcdefgh";
    }
    fs::resize_file(root_ / "quakes" / "BIG.DAT", 300'000'000);  // sparse: no disk used
    const Files files = MakeFiles();
    // Seven of the 300,000,000 bytes are asked for: the byte 0xFD and the six letters that follow.
    // The "g" and "h" stay unread.
    EXPECT_EQ(files.ReadAtMost("C:\\QUAKES\\BIG.DAT", 7), Bytes("\xFD"
                                                                "abcdef"));
    EXPECT_EQ(files.ReadAtMost("C:\\QUAKES\\BIG.DAT", 100'000).size(), 100'000U);
    // Size() reports the whole length of the file, however little of it has been read.
    EXPECT_EQ(files.OpenText("C:\\QUAKES\\BIG.DAT").Size(), 300'000'000U);
}

TEST_F(FilesTest, AWrittenNameMustEndInAFileNameAndNothingLandsBesideTheFolder) {
    fs::create_directories(root_ / "quakes");
    const Files files = MakeFiles();
    // Each of these paths ends in a folder, a dot name or nothing at all, so there is no file name
    // to write to. Both writers must refuse before they create anything.
    for (const char* path : {"C:\\QUAKES\\.", "C:\\QUAKES\\..", "C:\\QUAKES\\", "C:", "C:\\"}) {
        EXPECT_EQ(ErrorNumberOf([&] { files.WriteWholeAtomic(path, Bytes("x")); }),
                  dos_error::kBadFileName)
            << path;
        EXPECT_EQ(ErrorNumberOf([&] { files.WriteWhole(path, Bytes("x")); }),
                  dos_error::kBadFileName)
            << path;
    }
    // A temporary file for such a path could have landed in the root, beside quakes, so the root
    // is listed as well as the folder.
    EXPECT_EQ(NamesIn(""), std::vector<std::string>{"quakes"});
    EXPECT_TRUE(fs::is_empty(root_ / "quakes"));
}

TEST_F(FilesTest, TemporaryFileNamesHaveOneExactForm) {
    // The form is a name of at least one character, then ".tmp-" in lower case, then exactly six
    // letters or digits; an underscore does not count as one.
    const struct {
        const char* name;
        bool temporary;
    } cases[] = {
        {"26086OSZ.ABC.tmp-a1B2c3", true},
        {"$QUAKES.BAT.tmp-ZZZZZZ", true},
        {"X.tmp-000000", true},
        {".tmp-abcdef", false},               // no name before the mark
        {"26086OSZ.ABC.tmp-a1B2c", false},    // 5 characters
        {"26086OSZ.ABC.tmp-a1B2c3d", false},  // 7 characters
        {"26086OSZ.ABC.tmp-a1B2_3", false},
        {"26086OSZ.ABC.TMP-a1B2c3", false},
        {"26086OSZ.ABC.tmpxa1B2c3", false},
        {"26086OSZ.ABC", false},
        {"notes.tmp", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsTemporaryFileName(c.name), c.temporary) << c.name;
}

TEST_F(FilesTest, RemoveTemporaryFilesTakesOnlyTheStationsOwnPlainFiles) {
    // Only the first two names have the exact form. "A.tmp-1234567" has seven characters after the
    // mark, and "notes.tmp" has no mark at all.
    for (const char* name : {"quakes/26086OSZ.ABC.tmp-a1B2c3", "quakes/26086OSN.ABC.tmp-XyZ789",
                             "quakes/26086OSZ.ABC", "quakes/notes.tmp", "quakes/A.tmp-1234567"}) {
        Write(name, "x");
    }
    // The word "folder" has six letters, so this name does have the temporary form; it is kept
    // only because the entry is a folder.
    fs::create_directories(root_ / "quakes" / "KEEP.tmp-folder");
    Write("outside/victim.tmp-abcdef", "precious");
    // The link's name has the form as well. It must be left in place, and the file it leads to
    // must be left too.
    fs::create_symlink(root_ / "outside" / "victim.tmp-abcdef",
                       root_ / "quakes" / "LINK.ABC.tmp-abcdef");
    const Files files = MakeFiles();

    EXPECT_EQ(files.RemoveTemporaryFiles("C:\\quakes\\"), 2);
    EXPECT_EQ(NamesIn("quakes"),
              (std::vector<std::string>{"26086OSZ.ABC", "A.tmp-1234567", "KEEP.tmp-folder",
                                        "LINK.ABC.tmp-abcdef", "notes.tmp"}));
    EXPECT_EQ(Read("outside/victim.tmp-abcdef"), "precious");
    // A missing folder counts as nothing to remove and raises no error.
    EXPECT_EQ(files.RemoveTemporaryFiles("C:\\NOFOLDER\\"), 0);
}

// ---------------------------------------------------------------- searching and deleting

TEST_F(FilesTest, FindFirstListsMatchingEntriesByName) {
    Write("quakes/b.abc", "");
    Write("quakes/A.ABC", "");
    Write("quakes/c.txt", "");
    fs::create_directories(root_ / "quakes" / "sub.abc");
    const Files files = MakeFiles();

    // Without folders asked for, sub.abc is left out even though "*.*" matches its name; the next
    // search passes true and gets it.
    EXPECT_EQ(NamesOf(files.FindFirst("C:\\QUAKES\\*.*", false)),
              (std::vector<std::string>{"A.ABC", "b.abc", "c.txt"}));
    EXPECT_EQ(NamesOf(files.FindFirst("C:\\QUAKES\\*.ABC", true)),
              (std::vector<std::string>{"A.ABC", "b.abc", "sub.abc/"}));
    // A folder found by its name, as the save path check asks.
    EXPECT_EQ(NamesOf(files.FindFirst("C:\\QUAKES", true)), std::vector<std::string>{"quakes/"});
    EXPECT_TRUE(NamesOf(files.FindFirst("C:\\QUAKES", false)).empty());
    // Searching in a missing folder finds nothing and raises no error, while DeleteMatching raises
    // kPathNotFound for the same kind of path.
    EXPECT_TRUE(NamesOf(files.FindFirst("C:\\NOFOLDER\\*.*", true)).empty());
    // After the trailing separator there is no name left to match, so the folder itself is not
    // found this way.
    EXPECT_TRUE(NamesOf(files.FindFirst("C:\\QUAKES\\", true)).empty());
}

TEST_F(FilesTest, DeleteMatchingDeletesPlainFilesOnly) {
    Write("quakes/93086AZ.ABC", "");
    Write("quakes/93086AN.ABC", "");
    Write("quakes/93086BZ.ABC", "");
    fs::create_directories(root_ / "quakes" / "keep");
    const Files files = MakeFiles();

    // One event's files, one per seismometer.
    EXPECT_EQ(files.DeleteMatching("C:\\QUAKES\\93086A*.ABC"), 2);
    EXPECT_EQ(NamesIn("quakes"), (std::vector<std::string>{"93086BZ.ABC", "keep"}));

    EXPECT_EQ(files.DeleteMatching("C:\\QUAKES\\*"), 1);
    EXPECT_EQ(NamesIn("quakes"), std::vector<std::string>{"keep"});
    // Only the folder "keep" is left. It does not count as a match, so the call raises an error
    // instead of returning 0.
    EXPECT_EQ(ErrorNumberOf([&] { files.DeleteMatching("C:\\QUAKES\\*"); }),
              dos_error::kFileNotFound);
    EXPECT_EQ(ErrorNumberOf([&] { files.DeleteMatching("C:\\NOFOLDER\\*.*"); }),
              dos_error::kPathNotFound);
}

// ---------------------------------------------------------------- printer

TEST_F(FilesTest, PrinterAppendsToAFile) {
    // A target without "|" is a file path. Lines are added to it with CR LF, while a command gets
    // them with LF alone.
    const Printer printer((root_ / "lpt1.txt").string());
    printer.PrintLine("first");
    printer.PrintLine("second");
    EXPECT_EQ(Read("lpt1.txt"), "first\r\nsecond\r\n");
}

TEST_F(FilesTest, PrinterPipesEachLineToTheCommand) {
    {
        const Printer printer("|cat >> '" + (root_ / "piped.txt").string() + "'");
        printer.PrintLine("first");
        printer.PrintLine("second");
    }  // the command has its input ended and has finished
    // Both lines are in the file whether the command runs once or once per line, because it
    // appends.
    EXPECT_EQ(Read("piped.txt"), "first\nsecond\n");
}

TEST_F(FilesTest, PrinterFailuresCarryTheDeviceNumbers) {
    const struct {
        std::string target;
        int number;
    } cases[] = {
        {"|exit 3", dos_error::kDeviceFault},
        {"|no-such-printer-command-here 2>/dev/null", dos_error::kDeviceFault},
        // Ends without reading: the station must survive the broken pipe.
        {"|exec 0<&-; sleep 0.2; exit 1", dos_error::kDeviceFault},
        {"|exec 0<&-; sleep 0.2", -1},
        {(root_ / "nofolder" / "lpt1.txt").string(), dos_error::kDeviceUnavailable},
        {"", dos_error::kDeviceUnavailable},
    };
    // Longer than a pipe holds, so that the write meets the closed pipe for sure.
    const std::string line(1 << 20, 'x');
    // The code -1 marks the case that succeeds: a command that reads nothing but exits with 0 is
    // no failure, even though the line could not be delivered. An exit status other than 0 is a
    // device fault, and a target that cannot be opened is an unavailable device.
    for (const auto& c : cases) {
        const Printer printer(c.target);
        // Only PrintLine runs inside ErrorNumberOf, so the command's exit status has to be known,
        // and raised, before that call returns.
        EXPECT_EQ(ErrorNumberOf([&] { printer.PrintLine(line); }), c.number) << c.target;
    }
}

TEST_F(FilesTest, PrinterCommandOutputStaysOffTheScreen) {
    // Standard output of the command must not reach the station's own.
    testing::internal::CaptureStdout();
    // The Printer is a temporary destroyed at the end of this statement, so the command has
    // finished before the captured output is read. The capture works on the process's standard
    // output itself, which a child command would inherit.
    Printer("|echo request id is 1").PrintLine("line");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
}  // namespace platform
