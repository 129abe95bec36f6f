/*
 * Checks how environment variables become MachineSettings and how such settings pick a backend.
 * The settings tests put a variable in place through a scoped guard, call
 * MachineSettings::FromEnvironment, and compare either a field or the text of the
 * std::invalid_argument it throws. The backend tests fill a MachineSettings by hand and look at
 * what MakeBackend returns or throws. The environment belongs to the whole process, so a guard has
 * to live across the call it serves and be gone before the next case sets the same name.
 */
#include "platform/BackendFactory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "TemporaryFolder.h"
#include "platform/Clock.h"
#include "platform/Keyboard.h"
#include "platform/Machine.h"

namespace platform {
namespace {

// Sets an environment variable for the scope of a test ("" removes it).
class ScopedVariable {
  public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        // The old value is copied into old_ before the change, because the pointer from getenv may
        // no longer hold once setenv or unsetenv has run.
        if (const char* old = std::getenv(name)) old_ = old;
        // Since "" means removal, the tables below can use "" for a variable that is not set.
        if (*value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedVariable() {
        // An empty old_ stands for nothing to put back, so the variable is removed.
        if (old_.empty()) {
            ::unsetenv(name_);
        } else {
            ::setenv(name_, old_.c_str(), 1);
        }
    }

  private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* name_;
    std::string old_;
};

TEST(MachineSettings, GraphicsSettingIsNoYesOrTheBackendsAnswer) {
    struct Case {
        const char* value;
        bool graphics;
    };
    for (const Case c : {Case{"", true}, Case{"yes", true}, Case{"no", false}}) {
        // Declared inside the loop body, so the variable is put back before the next value is
        // tried.
        ScopedVariable graphics("TALO_GRAPHICS", c.value);
        EXPECT_EQ(MachineSettings::FromEnvironment().graphics, c.graphics) << c.value;
    }
    // The match is exact: another case of a valid word, or a valid word with more text behind it,
    // is refused and not read as the default.
    for (const char* bad : {"No", "0", "off", "yes please"}) {
        ScopedVariable graphics("TALO_GRAPHICS", bad);
        try {
            MachineSettings::FromEnvironment();
            // Reached only when nothing was thrown. It records the failure without leaving the
            // test, so the remaining values are still tried.
            ADD_FAILURE() << bad << " must be refused";
        } catch (const std::invalid_argument& error) {
            // The message must name the variable and quote the value as given; for "off" the text
            // sought is TALO_GRAPHICS is "off, without the closing quote.
            EXPECT_NE(std::string(error.what()).find("TALO_GRAPHICS is \"" + std::string(bad)),
                      std::string::npos)
                << error.what();
        }
    }
}

TEST(MachineSettings, HardwareSettingIsSimulatedBoardsOrTheMachinesPorts) {
    struct Case {
        const char* value;
        HardwareKind hardware;
    };
    for (const Case c : {Case{"", HardwareKind::kSimulated}, Case{"sim", HardwareKind::kSimulated},
                         Case{"ports", HardwareKind::kPorts}}) {
        ScopedVariable hardware("TALO_HARDWARE", c.value);
        EXPECT_EQ(MachineSettings::FromEnvironment().hardware, c.hardware) << c.value;
    }
    // "port" is one letter short of "ports", so the start of a valid word does not pass for it.
    for (const char* bad : {"SIM", "real", "port"}) {
        ScopedVariable hardware("TALO_HARDWARE", bad);
        try {
            MachineSettings::FromEnvironment();
            ADD_FAILURE() << bad << " must be refused";
        } catch (const std::invalid_argument& error) {
            EXPECT_NE(std::string(error.what()).find("TALO_HARDWARE is \"" + std::string(bad)),
                      std::string::npos)
                << error.what();
        }
    }
}

// TALO_CLOCK_STATE is refused in one line saying what to give; a file it
// names must hold a state when the machine starts.
TEST(MachineSettings, ClockStateSettingIsRefusedWithWhatToGive) {
    test_support::TemporaryFolder folder("talo-clock-setting");
    const std::string file = (folder.Path() / "CLOCK.TXT").string();
    // The file exists but holds no state, which the second case needs; the same file is rewritten
    // with a valid state at the end of the test.
    test_support::WriteFile(file, "sometimes\n");
    struct Case {
        std::string value;
        std::string said;
    };
    // Three ways to fail: a malformed value in the setting itself, a file that can be read but
    // holds no state, and a file that is not there. The file's path appears twice in its message,
    // once in the quoted setting and once as the file at fault.
    const std::vector<Case> cases = {
        {"synced:-1",
         "TALO_CLOCK_STATE is \"synced:-1\"; use kernel, synced:MICROSECONDS, "
         "unsynced or file:PATH (a file that holds one of the two), for tests."},
        {"file:" + file, "TALO_CLOCK_STATE is \"file:" + file + "\": " + file +
                             " holds neither synced[:MICROSECONDS] nor unsynced; write "
                             "synced:MICROSECONDS or unsynced in it."},
        {"file:" + file + ".gone", "TALO_CLOCK_STATE is \"file:" + file + ".gone\": " + file +
                                       ".gone cannot be read; write synced:MICROSECONDS or "
                                       "unsynced in it."},
    };
    for (const Case& c : cases) {
        ScopedVariable clockState("TALO_CLOCK_STATE", c.value.c_str());
        try {
            MachineSettings::FromEnvironment();
            ADD_FAILURE() << c.value << " must be refused";
        } catch (const std::invalid_argument& error) {
            // The whole message is compared here, not just a part, so a change to its wording must
            // be made in the table too.
            EXPECT_EQ(error.what(), c.said);
        }
    }
    test_support::WriteFile(file, "synced:40\n");
    ScopedVariable clockState("TALO_CLOCK_STATE", ("file:" + file).c_str());
    // The setting keeps the path without its "file:" prefix.
    EXPECT_EQ(MachineSettings::FromEnvironment().clockState.file, file);
}

TEST(MachineSettings, DisplaySettingNamesTheKind) {
    struct Case {
        const char* value;
        DisplayKind kind;
    };
    for (const Case c :
         {Case{"", DisplayKind::kAutomatic}, Case{"window", DisplayKind::kWindow},
          Case{"terminal", DisplayKind::kTerminal}, Case{"headless", DisplayKind::kHeadless}}) {
        ScopedVariable display("TALO_DISPLAY", c.value);
        EXPECT_EQ(MachineSettings::FromEnvironment().display, c.kind) << c.value;
    }
    // An unknown kind is refused and does not fall back to the automatic choice.
    ScopedVariable display("TALO_DISPLAY", "vga");
    EXPECT_THROW(MachineSettings::FromEnvironment(), std::invalid_argument);
}

// A service has no screen and no keyboard: it runs headless, and a setting
// that would give it either is refused, naming it.
TEST(MachineSettings, AServiceRunsHeadlessWithoutAKeyScript) {
    struct Case {
        const char* service;
        const char* display;
        const char* keys;
        bool isService;
        DisplayKind kind;
        const char* refused;  // the start of the refusal; nullptr: taken
    };
    // In the rows with a refusal, isService and kind are not compared, since no settings come
    // back; only the refusal text counts there.
    const Case cases[] = {
        {"", "", "", false, DisplayKind::kAutomatic, nullptr},
        {"no", "terminal", "", false, DisplayKind::kTerminal, nullptr},
        {"yes", "", "", true, DisplayKind::kHeadless, nullptr},
        {"yes", "headless", "", true, DisplayKind::kHeadless, nullptr},
        {"yes", "window", "", false, DisplayKind::kWindow, "TALO_DISPLAY is \"window\" with"},
        {"yes", "terminal", "", false, DisplayKind::kTerminal, "TALO_DISPLAY is \"terminal\" with"},
        {"yes", "", "keys.txt", false, DisplayKind::kHeadless, "TALO_KEYS is set with"},
        {"1", "", "", false, DisplayKind::kAutomatic, "TALO_SERVICE is \"1\"; use yes"},
        {"YES", "", "", false, DisplayKind::kAutomatic, "TALO_SERVICE is \"YES\"; use yes"},
    };
    for (const Case& c : cases) {
        // The three variables are set together because the refusals depend on their combination:
        // "terminal" is taken with service "no" and refused with "yes".
        ScopedVariable service("TALO_SERVICE", c.service);
        ScopedVariable display("TALO_DISPLAY", c.display);
        ScopedVariable keys("TALO_KEYS", c.keys);
        const std::string name = std::string(c.service) + "/" + c.display + "/" + c.keys;
        if (c.refused == nullptr) {
            const MachineSettings settings = MachineSettings::FromEnvironment();
            EXPECT_EQ(settings.service, c.isService) << name;
            EXPECT_EQ(settings.display, c.kind) << name;
            continue;
        }
        try {
            MachineSettings::FromEnvironment();
            ADD_FAILURE() << name << " must be refused";
        } catch (const std::invalid_argument& error) {
            // Only the start is compared, enough to show which variable the message blames; the
            // rest of its wording may change freely.
            EXPECT_TRUE(std::string(error.what()).starts_with(c.refused)) << error.what();
        }
    }
}

TEST(BackendFactory, HeadlessOffersGraphicsUnlessTheSettingSaysNo) {
    test_support::TemporaryFolder folder;
    folder.Write("keys.txt", "key F10\n");
    MachineSettings settings;
    settings.display = DisplayKind::kHeadless;
    settings.keyScript = (folder.Path() / "keys.txt").string();
    for (const bool graphics : {true, false}) {
        settings.graphics = graphics;
        // A new backend is made on each pass, so the script plays from its first key both times.
        const auto backend = MakeBackend(settings);
        EXPECT_EQ(backend->GraphicsAvailable(), graphics);
        // Without graphics it is the same backend otherwise: its script plays.
        Keyboard keyboard;
        // A virtual clock set to a fixed moment keeps the run independent of the time of day.
        Clock clock = Clock::Virtual({2026, 3, 27, 14, 37, 0});
        backend->Pump(keyboard, clock, false);
        // ASSERT leaves the test here when no key has come, because the next line dereferences the
        // result of TakeKey.
        ASSERT_TRUE(keyboard.HasKey()) << graphics;
        EXPECT_EQ(keyboard.TakeKey()->key, Key::kF10);
    }
}

TEST(BackendFactory, AKeyScriptThatCannotBeReadIsABadSetting) {
    MachineSettings settings;
    settings.display = DisplayKind::kHeadless;
    settings.keyScript = "/nonexistent/keys.txt";
    // The missing file raises the same exception type as a bad environment value, so a caller can
    // handle both in one place.
    EXPECT_THROW(MakeBackend(settings), std::invalid_argument);
}

TEST(BackendFactory, WithoutAWindowTheDefaultOffTerminalsIsHeadless) {
    // The tests run without terminals on standard input and output.
    if (::isatty(0) && ::isatty(1)) GTEST_SKIP() << "run on a terminal";
    MachineSettings settings;
    // The automatic choice is tested only when standard input and output are not both terminals;
    // with just one of them a terminal, the test still runs.
    settings.display = DisplayKind::kAutomatic;
    const auto backend = MakeBackend(settings);
    EXPECT_TRUE(backend->GraphicsAvailable());  // the headless backend's answer
    // No window opens until the window backend is built in.
    EXPECT_EQ(OpenWindowBackend(settings), nullptr);
}

}  // namespace
}  // namespace platform
