// The clock's state: the kernel's answer read as adjtimex gives it, the
// texts that stand for it in tests, and the watch that looks once a minute
// and tells in a notice what changed.

#include "platform/ClockState.h"

#include <sys/timex.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TemporaryFolder.h"
#include "platform/Clock.h"
#include "platform/ClockWatch.h"

namespace platform {
namespace {

// The condition stands for what adjtimex returns and the status for its flag bits. Either can deny
// synchronisation: a condition of TIME_ERROR or -1, or STA_UNSYNC among the flags.
TEST(ClockState, TheKernelsAnswerIsSynchronisedOnlyWithoutAnErrorOrTheUnsyncBit) {
    struct Case {
        const char* name;
        int condition;
        int status;
        long error_us;
        ClockState expected;
    };
    // A pending leap second (TIME_INS) is no error, so that clock still counts as synchronised.
    // The estimated error is kept even when the clock is not synchronised, as the 16'000'000
    // shows, but a negative one becomes 0: -3 gives 0.
    const std::vector<Case> cases = {
        {"in step", TIME_OK, STA_PLL, 250, {true, 250}},
        {"a leap second ahead", TIME_INS, 0, 40, {true, 40}},
        {"the unsync bit", TIME_OK, STA_PLL | STA_UNSYNC, 16'000'000, {false, 16'000'000}},
        {"the clock's error condition", TIME_ERROR, 0, 500, {false, 500}},
        {"the call refused", -1, 0, 0, {false, 0}},
        {"a negative error", TIME_OK, 0, -3, {true, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ClockStateFromKernel(c.condition, c.status, c.error_us), c.expected) << c.name;
    }
}

TEST(ClockState, TextsThatStandForTheKernelReadBackAndOthersAreRefused) {
    struct Case {
        std::string text;
        std::optional<ClockState> expected;
    };
    // Blanks and line ends around the text are passed over, and "synced" alone means an error of
    // 0. After the colon only digits will do, and a number too large for 64 bits is refused, not
    // cut down or wrapped round.
    const std::vector<Case> cases = {
        {"synced:250", ClockState{true, 250}},
        {"synced", ClockState{true, 0}},
        {"  synced:0\n", ClockState{true, 0}},
        {"unsynced\r\n", ClockState{false, 0}},
        {"synced:", std::nullopt},
        {"synced:-5", std::nullopt},
        {"synced:12x", std::nullopt},
        {"synced:99999999999999999999", std::nullopt},
        {"synced;250", std::nullopt},
        {"Synced", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseClockState(c.text), c.expected) << '"' << c.text << '"';
        if (c.expected) {
            // Writing a state and reading it back must give the same state; "synced" may come back
            // as a longer text with the same meaning.
            EXPECT_EQ(ParseClockState(ClockStateText(*c.expected)), c.expected);
        }
    }
}

TEST(ClockState, TheSettingNamesItsSourceAndTheFileIsReadAtEveryLook) {
    using Source = ClockStateSetting::Source;
    EXPECT_EQ(ParseClockStateSetting("")->source, Source::kAutomatic);
    EXPECT_EQ(ParseClockStateSetting("kernel")->source, Source::kKernel);
    EXPECT_EQ(ParseClockStateSetting("unsynced")->source, Source::kFixed);
    EXPECT_EQ(ParseClockStateSetting("synced:7")->fixed, (ClockState{true, 7}));
    EXPECT_EQ(ParseClockStateSetting("file:/x")->file, "/x");
    // A path is required after "file:", and a bad state is refused when the setting is parsed, not
    // at the first look.
    for (const char* bad : {"file:", "real", "synced:a"}) {
        EXPECT_FALSE(ParseClockStateSetting(bad)) << bad;
    }

    // The virtual clock is its own source; the real one asks the kernel, which answers.
    const ClockStateSetting automatic;
    // The second argument tells whether the clock is virtual; with the automatic source a virtual
    // clock counts as synchronised with no error.
    EXPECT_EQ(ReadClockState(automatic, true).state, (ClockState{true, 0}));
    // Only the failure text is checked, because the kernel's state differs from one machine to the
    // next.
    EXPECT_EQ(ReadClockState(automatic, false).failure, "");

    test_support::TemporaryFolder folder("talo-clock");
    const std::string file = (folder.Path() / "CLOCK.TXT").string();
    // Parsed once and used for the looks below, so a changed answer can come only from reading the
    // file again.
    const ClockStateSetting fromFile = *ParseClockStateSetting("file:" + file);
    test_support::WriteFile(file, "synced:900\n");
    // A named file outranks the virtual clock's own answer: {true, 900} comes back, not {true, 0}.
    EXPECT_EQ(ReadClockState(fromFile, true).state, (ClockState{true, 900}));
    test_support::WriteFile(file, "unsynced");
    EXPECT_EQ(ReadClockState(fromFile, true).state, (ClockState{false, 0}));
    // Blanks around a state are accepted, but not without limit: "synced" behind 300 of them is
    // refused like any other text.
    for (const std::string& content : {std::string("maybe"), std::string(300, ' ') + "synced"}) {
        test_support::WriteFile(file, content);
        const ClockReading reading = ReadClockState(fromFile, true);
        // A failed reading carries a state too, and it is the cautious one: not synchronised.
        EXPECT_FALSE(reading.state.synchronised);
        EXPECT_EQ(reading.failure, file + " holds neither synced[:MICROSECONDS] nor unsynced");
    }
    std::filesystem::remove(file);
    EXPECT_EQ(ReadClockState(fromFile, true).failure, file + " cannot be read");
}

TEST(ClockState, TheSharedWordHoldsTheStateWhole) {
    SharedClockState shared;
    // Before the first Store the state reads as not synchronised, so an early reader does not take
    // the clock for locked.
    EXPECT_EQ(shared.Load(), (ClockState{false, 0}));
    // The error of 2^61 checks that a very large value survives beside the flag. It is shifted as
    // std::int64_t because 1 << 61 would overflow an int.
    for (const ClockState state : {ClockState{true, 250}, ClockState{false, 16'000'000},
                                   ClockState{true, std::int64_t{1} << 61}}) {
        shared.Store(state);
        EXPECT_EQ(shared.Load(), state);
    }
}

TEST(ClockState, AnErrorIsToldInItsUnit) {
    EXPECT_EQ(ClockErrorText(0), "0 us");
    EXPECT_EQ(ClockErrorText(250), "250 us");
    // 12'500 us divided by 1000 is 12.5 ms. Trailing zeros are dropped, so 16'000'000 us is "16
    // s", and at most three decimals are kept: 1.234567 s rounds to "1.235 s".
    EXPECT_EQ(ClockErrorText(12'500), "12.5 ms");
    EXPECT_EQ(ClockErrorText(16'000'000), "16 s");
    EXPECT_EQ(ClockErrorText(1'234'567), "1.235 s");
}

// ---------------------------------------------------------------- the watch

class ClockWatchTest : public ::testing::Test {
  protected:
    // The file must hold a state before a ClockWatch is made, since the watch takes its first look
    // in its constructor.
    ClockWatchTest() { test_support::WriteFile(file_, "synced:250\n"); }

    ClockStateSetting Setting() const { return *ParseClockStateSetting("file:" + file_); }
    // The kernel's next answer, and a look a minute on; the notices it wrote.
    std::string LookAfterAMinute(ClockWatch& watch, const std::string& answer) {
        // The answer is written before the time moves, so the look at the full minute finds it.
        test_support::WriteFile(file_, answer);
        clock_.Advance(std::chrono::seconds(59));
        // The capture starts before the first Due, so a notice written too early would show up in
        // the returned text as well.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(watch.Due(clock_)) << "before the minute is up";
        clock_.Advance(std::chrono::seconds(1));
        EXPECT_TRUE(watch.Due(clock_));
        watch.Look(clock_);
        // Look starts the next minute; without that the watch would be due again at once.
        EXPECT_FALSE(watch.Due(clock_));
        return testing::internal::GetCapturedStderr();
    }

    test_support::TemporaryFolder folder_{"talo-clock-watch"};
    // Built from folder_, so it must stay declared after it: members are initialised in the order
    // of their declaration.
    std::string file_ = (folder_.Path() / "CLOCK.TXT").string();
    Clock clock_ = Clock::At(1'798'070'400'000'000'000);
};

TEST_F(ClockWatchTest, TellsTheLossAndTheReturnOfSynchronisationOnceEach) {
    testing::internal::CaptureStderr();
    ClockWatch watch(Setting(), clock_);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the first look tells nothing";
    // The state is shared as soon as the constructor returns, without a call to Look.
    EXPECT_EQ(watch.Shared().Load(), (ClockState{true, 250}));

    EXPECT_EQ(LookAfterAMinute(watch, "synced:300"), "");
    // A change of the error alone writes no notice, yet the shared state must still follow it.
    EXPECT_EQ(watch.Shared().Load(), (ClockState{true, 300}));
    const std::string lost = LookAfterAMinute(watch, "unsynced");
    EXPECT_NE(lost.find("Z clock: lost its synchronisation: the records from now on say the clock "
                        "is not locked, timing quality 0, until it is synchronised again"),
              std::string::npos)
        << lost;
    EXPECT_EQ(watch.Shared().Load(), (ClockState{false, 0}));
    EXPECT_EQ(LookAfterAMinute(watch, "unsynced"), "") << "told once";
    const std::string back = LookAfterAMinute(watch, "synced:1500");
    EXPECT_NE(back.find("Z clock: synchronised (estimated error 1.5 ms): the records say the "
                        "clock is locked again\n"),
              std::string::npos)
        << back;
}

TEST_F(ClockWatchTest, TellsAStepOfTheClockButNotItsSlewing) {
    ClockWatch watch(Setting(), clock_);
    // The amount is in nanoseconds: 90'000'000 is 0.09 s, too little to be told as a step.
    clock_.SetStationTimeOn(90'000'000);  // within the limit: a time service slews so
    EXPECT_EQ(LookAfterAMinute(watch, "synced:250"), "");
    // Back by 3600.25 s, the figure the notice gives. The watch still comes due one minute later,
    // so its minute is counted by elapsed time and not by the station time that was set back.
    clock_.SetStationTimeOn(-3'600'250'000'000);
    const std::string stepped = LookAfterAMinute(watch, "synced:250");
    EXPECT_NE(stepped.find("Z clock: stepped by -3600.25 s against the time elapsed since the last "
                           "look"),
              std::string::npos)
        << stepped;
    // A look measures against the one before it, so the old step does not show again.
    EXPECT_EQ(LookAfterAMinute(watch, "synced:250"), "") << "the step is told once";
}

TEST_F(ClockWatchTest, AStateThatCannotBeReadCountsAsUnsynchronisedAndIsToldOnce) {
    ClockWatch watch(Setting(), clock_);
    // One look writes two notices here: why the state cannot be read, and the loss of
    // synchronisation that follows from it.
    const std::string broken = LookAfterAMinute(watch, "garbled");
    EXPECT_NE(broken.find("clock: its state cannot be read (" + file_ +
                          " holds neither synced[:MICROSECONDS] nor unsynced); the records count "
                          "it as not synchronised"),
              std::string::npos)
        << broken;
    EXPECT_NE(broken.find("clock: lost its synchronisation"), std::string::npos) << broken;
    EXPECT_FALSE(watch.Shared().Load().synchronised);
    EXPECT_EQ(LookAfterAMinute(watch, "garbled"), "");
    // A readable state ends the failure, and the return is told as after an ordinary loss.
    EXPECT_NE(LookAfterAMinute(watch, "synced:10").find("clock: synchronised"), std::string::npos);
}

}  // namespace
}  // namespace platform
