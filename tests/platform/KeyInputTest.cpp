/*
 * Plays scripted keys through the input chain and checks what a program would see. ParseKeyScript
 * turns text into items that hold a wait, keys or a screen name; HeadlessBackend releases them
 * into a Keyboard once a virtual Clock reaches their time, and screen items write dumps instead.
 * Clock and Keyboard belong to the test and are handed to Pump on each call, so both carry state
 * between calls. Pump's last argument picks who moves time: with true it may jump the clock to the
 * next item, with false the test has to call Advance first.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "TemporaryFolder.h"
#include "platform/Clock.h"
#include "platform/DisplayState.h"
#include "platform/HeadlessBackend.h"
#include "platform/KeyScript.h"
#include "platform/Keyboard.h"
#include "platform/ProgramEnd.h"

namespace platform {
namespace {

TEST(KeyScript, ParsesItemsAndComments) {
    auto items = ParseKeyScript(
        "# start\nwait 2.5\nkey F10\n  key AltE  # comment\ntype a, b #x\nkey #\ntype\n"
        "screen after_F5-2  # the dump\nkey Ctrl+C\nkey Ctrl+z\n",
        "s");
    // The opening comment line yields no item, so the nine are the wait, three named keys, two
    // type lines, the screen and two Ctrl keys.
    ASSERT_EQ(items.size(), 9u);
    EXPECT_DOUBLE_EQ(items[0].waitSeconds, 2.5);
    EXPECT_TRUE(items[0].keys.empty());
    EXPECT_EQ(items[1].keys, (std::vector<KeyPress>{{Key::kF10, 0}}));
    EXPECT_EQ(items[2].keys, (std::vector<KeyPress>{{Key::kAltE, 0}}));
    // After type the rest of the line is text, so its # starts no comment as it does after key
    // AltE. The seven characters a, comma, space, b, space, # and x fill indexes 0 to 6, and the
    // added Enter makes eight.
    ASSERT_EQ(items[3].keys.size(), 8u);  // "a, b #x" and Enter
    EXPECT_EQ(items[3].keys[6].character, 'x');
    EXPECT_EQ(items[3].keys.back().key, Key::kEnter);
    EXPECT_EQ(items[4].keys, (std::vector<KeyPress>{{Key::kCharacter, '#'}}));
    // A bare type is an empty answer: just the Enter.
    EXPECT_EQ(items[5].keys, (std::vector<KeyPress>{{Key::kEnter, 0}}));
    EXPECT_EQ(items[6].screenName, "after_F5-2");
    EXPECT_TRUE(items[6].keys.empty());
    // Ctrl with a letter becomes the letter's place in the alphabet, in either case: C gives 3 and
    // z gives 26.
    EXPECT_EQ(items[7].keys, (std::vector<KeyPress>{{Key::kCharacter, 3}}));
    EXPECT_EQ(items[8].keys, (std::vector<KeyPress>{{Key::kCharacter, 26}}));
}

TEST(KeyScript, NamesTheLineOfABadItem) {
    // Lines count from 1 and the name passed to the parser leads the message. The longest wait,
    // 2678400 seconds, is 31 days; nan and inf must be refused as well as numbers out of range. A
    // screen name becomes part of a file name, hence no dots or slashes, and the 33 characters of
    // the last case are one over the limit.
    struct Case {
        const char* script;
        // Only a part of the message, matched with find, so a case may stop after the words that
        // matter to it.
        const char* expected;
    } cases[] = {
        {"key F1\nkey F11\n", "keys.txt:2: unknown key name \"F11\""},
        {"wait soon\n", "keys.txt:1: wait needs a number of seconds"},
        {"wait nan\n", "keys.txt:1: wait needs a number of seconds from 0 to 2678400, not \"nan\""},
        {"key F1\nwait inf\n", "keys.txt:2: wait needs a number of seconds"},
        {"wait 1e300\n", "keys.txt:1: wait needs a number of seconds"},
        {"wait -1\n", "keys.txt:1: wait needs a number of seconds"},
        {"press F1\n", "keys.txt:1: unknown item \"press\""},
        {"key Ctrl+1\n", "keys.txt:1: unknown key name \"Ctrl+1\""},
        {"key Ctrl+CC\n", "keys.txt:1: unknown key name \"Ctrl+CC\""},
        {"key F5\nscreen\n", "keys.txt:2: screen needs a name of letters, digits"},
        {"screen ../x\n",
         "keys.txt:1: screen needs a name of letters, digits, \"-\" and \"_\" (at "
         "most 32), not \"../x\""},
        {"screen a b\n", "keys.txt:1: screen needs a name"},
        {"screen abcdefghijklmnopqrstuvwxyz0123456\n", "keys.txt:1: screen needs a name"},
    };
    for (const Case& c : cases) {
        try {
            ParseKeyScript(c.script, "keys.txt");
            // Reached only when the parser accepted the script; it records a failure and lets the
            // remaining cases run.
            ADD_FAILURE() << c.script;
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
        }
    }
}

TEST(Keyboard, TrappedKeysBecomePendingAndNeverReachTheBuffer) {
    Keyboard keyboard;
    keyboard.SetTrap(TrapKey::kF3, true);
    keyboard.Press({Key::kF3, 0});
    keyboard.Press({Key::kF3, 0});
    keyboard.Press({Key::kF4, 0});  // trap off: an ordinary key
    EXPECT_TRUE(keyboard.Pending(TrapKey::kF3));
    EXPECT_FALSE(keyboard.Pending(TrapKey::kF4));
    ASSERT_TRUE(keyboard.HasKey());
    EXPECT_EQ(keyboard.TakeKey()->key, Key::kF4);
    EXPECT_FALSE(keyboard.TakeKey());
    // Pending is a flag and not a count: F3 was pressed twice, yet one clear leaves nothing
    // pending.
    keyboard.ClearPending(TrapKey::kF3);
    EXPECT_FALSE(keyboard.AnyPending());
}

TEST(HeadlessBackend, DeliversKeysWhenTheVirtualClockReachesThem) {
    Clock clock = Clock::Virtual({2026, 3, 27, 14, 37, 0});
    Keyboard keyboard;
    HeadlessBackend backend(ParseKeyScript("key a\nwait 5\nkey b\n", "s"));

    backend.Pump(keyboard, clock, false);
    EXPECT_EQ(keyboard.TakeKey()->character, 'a');
    // The wait before b holds it back, and a Pump with false returns without moving the clock to
    // it.
    backend.Pump(keyboard, clock, false);
    EXPECT_FALSE(keyboard.HasKey());  // b is due 5 s later
    // Exactly five seconds is enough: an item is due at its time, not after it.
    clock.Advance(std::chrono::seconds(5));
    backend.Pump(keyboard, clock, false);
    EXPECT_EQ(keyboard.TakeKey()->character, 'b');
}

TEST(HeadlessBackend, WaitingMovesTheVirtualClockThenEndsWhenTheScriptIsEmpty) {
    Clock clock = Clock::Virtual({2026, 3, 27, 14, 37, 0});
    Keyboard keyboard;
    HeadlessBackend backend(ParseKeyScript("wait 30\nkey Enter\n", "s"));

    // With true the Pump crosses the wait by itself, taking the clock from 14:37:00 to 14:37:30
    // before it delivers Enter.
    backend.Pump(keyboard, clock, true);
    EXPECT_EQ(keyboard.TakeKey()->key, Key::kEnter);
    EXPECT_EQ(clock.TimeText(), "14:37:30");
    try {
        // Waiting with nothing left to play could not end, so ProgramEnd is thrown with a status
        // and a message for the host.
        backend.Pump(keyboard, clock, true);
        ADD_FAILURE() << "an empty script must end the program";
    } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.status, kExitNoInput);
        EXPECT_NE(end.hostMessage.find("TALO_KEYS"), std::string::npos);
    }
}

// Found by fuzzing: a thousand waits of under four months each moved the
// virtual clock past what its count of nanoseconds holds (an overflow).
TEST(HeadlessBackend, RefusesWaitsThatAddUpPastAnyRunAndPlaysLongOnesBelow) {
    std::string tooLong;
    // Each wait is the longest a single item may have, so only the sum can be the reason for the
    // refusal: 1200 times 31 days.
    for (int wait = 0; wait < 1200; ++wait) tooLong += "wait 2678400\n";
    tooLong += "key Enter\n";
    try {
        HeadlessBackend refused(ParseKeyScript(tooLong, "s"));
        ADD_FAILURE() << "waits of 101 years in all must be refused";
    } catch (const std::invalid_argument& error) {
        EXPECT_NE(std::string(error.what()).find("TALO_KEYS"), std::string::npos);
        EXPECT_NE(std::string(error.what()).find("shorten them"), std::string::npos);
    }

    std::string justBelow;  // 117 waits of the longest one, 31 days: 9.9 years
    for (int wait = 0; wait < 117; ++wait) justBelow += "wait 2678400\n";
    justBelow += "key Enter\n";
    Clock clock = Clock::Virtual({2026, 3, 27, 14, 37, 0});
    Keyboard keyboard;
    HeadlessBackend backend(ParseKeyScript(justBelow, "s"));
    // One waiting Pump passes all 117 waits in a row and stops at the key.
    backend.Pump(keyboard, clock, true);
    EXPECT_EQ(keyboard.TakeKey()->key, Key::kEnter);
    // 117 times 2678400 is 313372800, a whole number that a double holds exactly, so plain
    // equality is right here.
    EXPECT_EQ(clock.ElapsedSeconds(), 313372800.0);
}

TEST(Clock, VirtualClockKeepsDosTextsAndMovesOnlyWhenTold) {
    auto clock = Clock::FromSetting("1996-12-31T23:59:58");
    ASSERT_TRUE(clock);
    EXPECT_TRUE(clock->IsVirtual());
    EXPECT_EQ(clock->DateText(), "12-31-1996");
    EXPECT_EQ(clock->TimeText(), "23:59:58");
    // Three seconds from 23:59:58 cross midnight, and the day, month and year must roll over with
    // the time.
    clock->PauseSeconds(3);
    EXPECT_EQ(clock->DateText(), "01-01-1997");
    EXPECT_EQ(clock->TimeText(), "00:00:01");
    // The clock now stands at 1.999 seconds past midnight; the text cuts the fraction off and does
    // not round up to 00:00:02.
    clock->Advance(std::chrono::milliseconds(999));
    EXPECT_EQ(clock->TimeText(), "00:00:01");

    // FromSetting gives an empty result for text that is no date, for month 13 and for anything
    // left over after the seconds.
    EXPECT_FALSE(Clock::FromSetting("tomorrow"));
    EXPECT_FALSE(Clock::FromSetting("2026-13-01T00:00:00"));
    EXPECT_FALSE(Clock::FromSetting("2026-01-01T00:00:00x"));
    EXPECT_FALSE(Clock::FromSetting("real")->IsVirtual());
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

TEST(HeadlessBackend, LongTypedAnswersWaitForRoomInsteadOfBeingLost) {
    Clock clock = Clock::Virtual({2026, 3, 27, 14, 37, 0});
    Keyboard keyboard;
    const std::string answer = "C:\\A\\LONG\\SAVE\\PATH\\";  // longer than the buffer
    HeadlessBackend backend(ParseKeyScript("type " + answer + "\n", "s"));

    std::string typed;
    // The loop must stop once Enter, the 21st key, has arrived, because another waiting Pump on
    // the finished script would end the program. The limit of 10 keeps a lost key from looping on.
    for (int i = 0; i < 10 && typed.size() <= answer.size(); ++i) {
        backend.Pump(keyboard, clock, true);
        while (auto press = keyboard.TakeKey()) {
            typed += press->key == Key::kEnter ? '\n' : press->character;
        }
    }
    EXPECT_EQ(typed, answer + "\n");
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

TEST(HeadlessBackend, ATrappedKeyGoesOnTimeBehindKeysWaitingForRoom) {
    // The program reads no keys (it is monitoring): the typed keys fill the
    // buffer and wait, but the F10 after them still reaches its trap.
    Clock clock = Clock::Virtual({2026, 3, 27, 14, 37, 0});
    Keyboard keyboard;
    keyboard.SetTrap(TrapKey::kF10, true);
    HeadlessBackend backend(ParseKeyScript("type ABCDEFGHIJKLMNOPQ\nkey F10\ntype Y\n", "s"));

    backend.Pump(keyboard, clock, false);
    EXPECT_TRUE(keyboard.Pending(TrapKey::kF10));
    EXPECT_TRUE(keyboard.BufferFull());

    // Reading on, the waiting keys follow in their order.
    std::string typed;
    // Taking one key makes room, and the Pump after it lets a waiting key move up. Twenty keys
    // reach the buffer in all, 17 letters, Enter, Y and Enter, so 30 rounds are enough; F10 went
    // to its trap and does not show in the text.
    for (int i = 0; i < 30 && keyboard.HasKey(); ++i) {
        auto press = keyboard.TakeKey();
        typed += press->key == Key::kEnter ? '\n' : press->character;
        backend.Pump(keyboard, clock, false);
    }
    EXPECT_EQ(typed, "ABCDEFGHIJKLMNOPQ\nY\n");
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

TEST(HeadlessBackend, ScreenItemsDumpTheScreenAsItIsThenAGraphicsScreenWithItsPicture) {
    test_support::TemporaryFolder folder;
    const std::filesystem::path dump = folder.Path() / "screen.txt";
    // A dump lands beside the base path with the item's name added, as in screen.txt.first.
    const auto named = [&](const std::string& name) {
        return std::filesystem::path(dump.string() + "." + name);
    };
    Clock clock = Clock::Virtual({2026, 3, 27, 14, 37, 0});
    Keyboard keyboard;
    DisplayState screen;
    HeadlessBackend backend(
        ParseKeyScript("screen first\nwait 1\nkey a\nscreen text\nwait 1\nscreen picture\n", "s"),
        dump.string());
    screen.Print("before");
    // Present is called just once, yet later dumps show what is printed afterwards: the backend
    // reads the live screen, which therefore has to outlive its Pump calls.
    backend.Present(screen);

    backend.Pump(keyboard, clock, false);
    // The dump has 25 lines, the first with the text and 24 empty ones.
    EXPECT_EQ(test_support::ReadFile(named("first")), "before\n" + std::string(24, '\n'));
    EXPECT_FALSE(std::filesystem::exists(named("text"))) << "due a second later";

    screen.Print(" and after");
    clock.Advance(std::chrono::seconds(1));
    backend.Pump(keyboard, clock, false);
    EXPECT_EQ(keyboard.TakeKey()->character, 'a');
    EXPECT_EQ(test_support::ReadFile(named("text")), screen.Dump());
    EXPECT_FALSE(std::filesystem::exists(named("text.png"))) << "a text screen has no picture";

    screen.SetMode(DisplayMode::kGraphics);
    screen.Pixels().Rectangle(210, 20, 635, 109, true);
    clock.Advance(std::chrono::seconds(1));
    backend.Pump(keyboard, clock, false);
    EXPECT_TRUE(std::filesystem::exists(named("picture")));
    EXPECT_TRUE(std::filesystem::exists(named("picture.png")));
    EXPECT_FALSE(std::filesystem::exists(dump)) << "the dump of the end is the program's";
}

// The refusal comes from the constructor, as no Pump is called, so a run fails before its first
// key and not halfway at the screen item. The message names both the item and the setting it
// needs.
TEST(HeadlessBackend, AScriptWithScreenItemsNeedsTheScreenDump) {
    try {
        HeadlessBackend backend(ParseKeyScript("key F5\nscreen asked\n", "s"), "");
        ADD_FAILURE() << "a screen item without TALO_SCREEN_DUMP must be refused";
    } catch (const std::invalid_argument& error) {
        EXPECT_NE(std::string(error.what()).find("screen asked"), std::string::npos)
            << error.what();
        EXPECT_NE(std::string(error.what()).find("TALO_SCREEN_DUMP"), std::string::npos);
    }
}

}  // namespace
}  // namespace platform
