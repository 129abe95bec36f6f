/*
 * Checks how a setting such as "sine:2.5" becomes a signal source, and with what message a setting
 * is refused. Good settings are checked by casting the source to its expected class and reading
 * back its seed, frequency or component name; bad ones go through Refusal, which turns the
 * exception into text to compare. The recordings are written into a temporary folder by the tests
 * that need them. The last test reads the setting through MachineSettings::FromEnvironment, with
 * ScopedVariable changing TALO_SIGNAL for the whole process and putting it back afterwards.
 */
#include "platform/signals/SignalSetting.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "MiniSeedFiles.h"
#include "TemporaryFolder.h"
#include "platform/Machine.h"
#include "platform/signals/MiniSeedSignal.h"
#include "platform/signals/QuakesSignal.h"
#include "platform/signals/SineSignal.h"

namespace platform {
namespace {

// The advice that ends the refusals of an unknown kind, a bad seed and a bad frequency. Those
// tests compare whole messages, so a change of wording in the program has to be made here too.
constexpr const char* kForms =
    "use quakes, quakes:SEED (a whole number), quakes:SEED:noise (its background without "
    "the quakes), sine:HZ (a frequency above 0) or mseed:FILE (a miniSEED recording).";

// Gives the message of the std::invalid_argument that the setting raises. An accepted setting
// gives "(accepted)", which equals no expected message, so the comparison fails and shows why; an
// exception of another type escapes and fails the test.
std::string Refusal(const std::string& setting) {
    try {
        MakeSignalSource(setting);
    } catch (const std::invalid_argument& error) {
        return error.what();
    }
    return "(accepted)";
}

TEST(SignalSetting, MakesTheSourceItNames) {
    test_support::TemporaryFolder folder("talo-signal");
    const auto file = folder.Path() / "z.mseed";
    signals::test::WriteMiniSeed(file, {{"HHZ", 10, 0, {0, 1, 0, -1}}});

    auto quakes = MakeSignalSource("quakes");
    // Stops the test on a null or wrong source, before the next line dereferences it. The
    // reference casts below need no such check for a wrong class: they throw std::bad_cast, which
    // fails the test.
    ASSERT_NE(dynamic_cast<signals::QuakesSignal*>(quakes.get()), nullptr);
    EXPECT_EQ(dynamic_cast<signals::QuakesSignal&>(*quakes).Seed(),
              signals::QuakesSignal::kDefaultSeed);
    // 2^64 - 1, the largest seed 64 bits hold; the refusals below try the number one above it.
    auto seeded = MakeSignalSource("quakes:18446744073709551615");
    EXPECT_EQ(dynamic_cast<signals::QuakesSignal&>(*seeded).Seed(), 18446744073709551615ULL);
    // The unnamed source lives until the end of the full expression, long enough for Seed() to be
    // read from it.
    EXPECT_EQ(dynamic_cast<signals::QuakesSignal&>(*MakeSignalSource("quakes:0")).Seed(), 0u);
    EXPECT_TRUE(dynamic_cast<signals::QuakesSignal&>(*seeded).Parameters().withQuakes);
    auto noise = MakeSignalSource("quakes:4:noise");
    EXPECT_EQ(dynamic_cast<signals::QuakesSignal&>(*noise).Seed(), 4u);
    EXPECT_FALSE(dynamic_cast<signals::QuakesSignal&>(*noise).Parameters().withQuakes);
    auto sine = MakeSignalSource("sine:2.5");
    EXPECT_EQ(dynamic_cast<signals::SineSignal&>(*sine).Frequency_hz(), 2.5);
    EXPECT_EQ(dynamic_cast<signals::SineSignal&>(*MakeSignalSource("sine:1e-3")).Frequency_hz(),
              0.001);
    auto recorded = MakeSignalSource("mseed:" + file.string());
    // Network, station, location and channel joined by dots: WriteMiniSeed sets XX and TEST and
    // leaves the location unset, hence the two dots together.
    EXPECT_EQ(dynamic_cast<signals::MiniSeedSignal&>(*recorded).Components()[0].name,
              "XX.TEST..HHZ");
    // A file name may hold colons: all after the first one is the name.
    const auto colons = folder.Path() / "a:b.mseed";
    signals::test::WriteMiniSeed(colons, {{"HHZ", 10, 0, {0, 1, 0, -1}}});
    EXPECT_NE(
        dynamic_cast<signals::MiniSeedSignal*>(MakeSignalSource("mseed:" + colons.string()).get()),
        nullptr);
}

TEST(SignalSetting, RefusesWhatItCannotMakeSayingWhatToDo) {
    struct Case {
        std::string setting;
        std::string message;
    };
    // The seed is judged before what follows it: "quakes::noise" is refused for its empty seed,
    // not its suffix. All after the second colon is one suffix, so "quakes:4:noise:1" is refused
    // for "noise:1". Case and spaces count, as "Quakes" and "quakes:7 " show.
    const Case cases[] = {
        {"", "TALO_SIGNAL is \"\": the kind \"\" is unknown; " + std::string(kForms)},
        {"noise",
         "TALO_SIGNAL is \"noise\": the kind \"noise\" is unknown; " + std::string(kForms)},
        {"Quakes",
         "TALO_SIGNAL is \"Quakes\": the kind \"Quakes\" is unknown; " + std::string(kForms)},
        {"sin:5", "TALO_SIGNAL is \"sin:5\": the kind \"sin\" is unknown; " + std::string(kForms)},
        {"quakes:",
         "TALO_SIGNAL is \"quakes:\": the seed \"\" is not a whole number from 0 to "
         "18446744073709551615; " +
             std::string(kForms)},
        {"quakes:x1",
         "TALO_SIGNAL is \"quakes:x1\": the seed \"x1\" is not a whole number from 0 "
         "to 18446744073709551615; " +
             std::string(kForms)},
        {"quakes:-1",
         "TALO_SIGNAL is \"quakes:-1\": the seed \"-1\" is not a whole number from 0 "
         "to 18446744073709551615; " +
             std::string(kForms)},
        {"quakes:1.5",
         "TALO_SIGNAL is \"quakes:1.5\": the seed \"1.5\" is not a whole number "
         "from 0 to 18446744073709551615; " +
             std::string(kForms)},
        {"quakes:18446744073709551616",
         "TALO_SIGNAL is \"quakes:18446744073709551616\": the seed \"18446744073709551616\" is "
         "not a whole number from 0 to 18446744073709551615; " +
             std::string(kForms)},
        {"quakes:4:",
         "TALO_SIGNAL is \"quakes:4:\": \"\" after the seed is not noise; " + std::string(kForms)},
        {"quakes:4:Noise",
         "TALO_SIGNAL is \"quakes:4:Noise\": \"Noise\" after the seed is not noise; " +
             std::string(kForms)},
        {"quakes:4:noise:1",
         "TALO_SIGNAL is \"quakes:4:noise:1\": \"noise:1\" after the seed is not noise; " +
             std::string(kForms)},
        {"quakes::noise",
         "TALO_SIGNAL is \"quakes::noise\": the seed \"\" is not a whole number from 0 to "
         "18446744073709551615; " +
             std::string(kForms)},
        {"quakes:noise",
         "TALO_SIGNAL is \"quakes:noise\": the seed \"noise\" is not a whole number from 0 "
         "to 18446744073709551615; " +
             std::string(kForms)},
        {"quakes:7 ",
         "TALO_SIGNAL is \"quakes:7 \": the seed \"7 \" is not a whole number from "
         "0 to 18446744073709551615; " +
             std::string(kForms)},
    };
    for (const Case& c : cases) EXPECT_EQ(Refusal(c.setting), c.message) << c.setting;

    // Besides zero, negatives and plain text, these try a unit after the number, infinity, NaN, a
    // number too large for a double (1e999) and a leading space.
    for (const std::string setting : {"sine", "sine:", "sine:0", "sine:-2", "sine:abc", "sine:3Hz",
                                      "sine:inf", "sine:nan", "sine:1e999", "sine: 5"}) {
        const std::size_t colon = setting.find(':');
        // Rebuilds the value the message quotes: "sine" has no colon and "sine:" nothing after it,
        // so both give "", while "sine:3Hz" gives "3Hz".
        const std::string value = colon == std::string::npos ? "" : setting.substr(colon + 1);
        EXPECT_EQ(Refusal(setting), "TALO_SIGNAL is \"" + setting + "\": the frequency \"" + value +
                                        "\" is not a number of hertz above 0, as in sine:1.5; " +
                                        kForms);
    }
    // With no file named, the message gives its own example in place of kForms.
    for (const std::string setting : {"mseed", "mseed:"}) {
        EXPECT_EQ(Refusal(setting), "TALO_SIGNAL is \"" + setting +
                                        "\": no file is named; name a miniSEED file, as in "
                                        "mseed:/data/quake.mseed.");
    }
}

TEST(SignalSetting, RefusesAFileItCannotPlaySayingWhy) {
    test_support::TemporaryFolder folder("talo-signal");
    const auto path = [&](const char* name) { return (folder.Path() / name).string(); };
    folder.Write("empty.mseed", "");
    folder.Write("text.mseed", std::string(600, 'x'));
    folder.MakeFolder("folder.mseed");
    signals::test::WriteLogRecord(folder.Path() / "log.mseed");
    signals::test::WriteMiniSeed(folder.Path() / "locked.mseed", {{"HHZ", 10, 0, {1, 2}}});
    std::filesystem::permissions(folder.Path() / "locked.mseed", std::filesystem::perms::none);
    const bool root = ::geteuid() == 0;  // root reads it all the same

    struct Case {
        std::string file;
        // Only the start of the reason. The text.mseed case stops inside an open parenthesis, so
        // whatever follows there is not compared.
        std::string why;
    };
    std::vector<Case> cases = {
        {path("missing.mseed"),
         "the file " + path("missing.mseed") + " cannot be read: No such file or directory"},
        {path("empty.mseed"), "the file " + path("empty.mseed") + " is empty: it holds no samples"},
        {path("folder.mseed"), "the file " + path("folder.mseed") + " is a folder"},
        {path("text.mseed"), "the file " + path("text.mseed") +
                                 " is not miniSEED that libmseed reads (No SEED data detected"},
        {path("log.mseed"), "the file " + path("log.mseed") + " holds no samples"},
    };
    if (!root) {
        cases.push_back({path("locked.mseed"), "the file " + path("locked.mseed") +
                                                   " cannot be read: Permission denied"});
    }
    for (const Case& c : cases) {
        const std::string message = Refusal("mseed:" + c.file);
        // rfind from position 0 can match only at the very start, so 0 means that the message
        // begins with this text; otherwise it gives npos.
        EXPECT_EQ(message.rfind("TALO_SIGNAL is \"mseed:" + c.file + "\": " + c.why, 0), 0u)
            << message;
        EXPECT_TRUE(message.ends_with("; name a readable miniSEED file that has samples."))
            << message;
    }
}

// Sets an environment variable for the scope of a test (nullptr removes it).
class ScopedVariable {
  public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        // Copied before the change below, since setenv and unsetenv may invalidate the pointer
        // that getenv returned.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedVariable() {
        if (old_.empty()) {
            ::unsetenv(name_);
        } else {
            ::setenv(name_, old_.c_str(), 1);
        }
    }

  private:
    // Kept as a pointer, not a copy: the name must outlive this object, as a string literal does.
    const char* name_;
    std::string old_;
};

TEST(MachineSettings, SignalIsQuakesUnlessTaloSignalNamesAnotherThatCanBeMade) {
    {
        // Removes a value the caller's environment may hold, so that the default shows.
        ScopedVariable signal("TALO_SIGNAL", nullptr);
        EXPECT_EQ(MachineSettings::FromEnvironment().signal, "quakes");
    }
    {
        // An empty variable counts as unset here, although MakeSignalSource refuses an empty
        // setting.
        ScopedVariable signal("TALO_SIGNAL", "");
        EXPECT_EQ(MachineSettings::FromEnvironment().signal, "quakes");
    }
    {
        ScopedVariable signal("TALO_SIGNAL", "sine:3");
        EXPECT_EQ(MachineSettings::FromEnvironment().signal, "sine:3");
    }
    // An unknown kind, a bad value and a missing file: the setting is tried in full when the
    // environment is read, down to opening the recording.
    for (const char* bad : {"noise", "sine:0", "mseed:/nonexistent/quake.mseed"}) {
        ScopedVariable signal("TALO_SIGNAL", bad);
        try {
            MachineSettings::FromEnvironment();
            // Records the failure without leaving the loop, so the remaining settings are still
            // tried.
            ADD_FAILURE() << bad << " must be refused";
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(std::string(error.what()).rfind("TALO_SIGNAL is \"" + std::string(bad), 0),
                      0u)
                << error.what();
        }
    }
}

}  // namespace
}  // namespace platform
