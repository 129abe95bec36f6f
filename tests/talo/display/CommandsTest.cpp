// The key commands at the check points: the holding rules, F6, F7, F10,
// F1, Alt+E and the alarm timer.

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StationFixture.h"
#include "platform/ProgramEnd.h"
#include "talo/display/Commands.h"
#include "talo/display/Screen.h"
#include "talo/events/PointFeed.h"

namespace talo {
namespace {

using platform::Key;
using platform::TrapKey;
using talo_test::Station;
using talo_test::TemporaryFolder;

// A station with its key traps installed, its activity log in a temporary folder.
struct CommandStation {
    // Declared before station so that it is destroyed after it: the station's activity log lies in
    // this folder.
    TemporaryFolder folder;
    Station station;
    // Refers to the object that station holds, so it must come after station in the member order.
    Talo& talo;

    // The key script supplies input when a prompt asks for it; a prompt that finds it empty ends
    // the program with kExitNoInput. Press below puts in a key at once instead.
    explicit CommandStation(const std::string& keyScript = {})
        : station(keyScript), talo(*station.talo) {
        StationSettings& settings = talo.settings;
        settings.ActivityLog = "YES";
        settings.ActivityLogFile = (folder.Path() / "TALO.LOG").string();
        settings.SavePath = "QUAKES\\";
        settings.SavePathAsGiven = "QUAKES\\";
        // Without the traps the function keys and Alt+E would land in the key buffer as ordinary
        // input and no check point would run their commands.
        display::InstallKeyTraps(talo);
    }
    platform::Keyboard& Keys() { return station.machine->Keys(); }
    platform::DisplayState& Screen() { return station.machine->Screen(); }
    void Press(Key key) { Keys().Press({key, 0}); }
    void CheckPoint() { station.machine->CheckPoint(); }
    // A check point of the loop after the machine has polled, which is when
    // it notices the timer.
    void PollAndCheckPoint() {
        station.machine->Poll();
        station.machine->CheckPoint();
    }
    void Advance(double seconds) {
        station.machine->GetClock().Advance(
            std::chrono::nanoseconds(static_cast<std::int64_t>(seconds * 1e9)));
    }
    int Bells() const {
        int bells = 0;
        // A bell is recorded as a tone of frequency 0, which keeps it apart from the alarm's tones
        // of 1320 and 880.
        for (const auto& tone : station.machine->Tones()) bells += tone.frequency_hz == 0 ? 1 : 0;
        return bells;
    }
    std::vector<int> Frequencies() const {
        std::vector<int> frequencies;
        for (const auto& tone : station.machine->Tones()) frequencies.push_back(tone.frequency_hz);
        return frequencies;
    }
    // The messages of the activity log, without date and time.
    std::vector<std::string> LogMessages() const {
        std::vector<std::string> messages;
        const std::string text = folder.Read("TALO.LOG");
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find("\r\n", start);
            // A last line without CR LF runs to the end of the text; start then moves past the end
            // and the loop stops.
            if (end == std::string::npos) end = text.size();
            // The first 20 characters are the date and time, so this relies on lines being at
            // least that long.
            messages.push_back(text.substr(start + 20, end - start - 20));
            start = end + 2;
        }
        return messages;
    }
    // Runs the check point; the exit status when a command ended the program.
    std::optional<int> CheckPointEnding() {
        // A command ends the program by throwing ProgramEnd out of the check point, so a normal
        // return means that the station goes on.
        try {
            CheckPoint();
        } catch (const platform::ProgramEnd& end) {
            return end.status;
        }
        return std::nullopt;
    }
};

// ---------------------------------------------------------------- holding rules

TEST(HoldingRulesTest, PendingKeysRunUnlessTheirOwnCommandOrTheErrorHandlerHoldsThem) {
    // A row sets up who is running when the press is made, and says whether the first check point
    // may run its command.
    struct Case {
        const char* name;
        bool pressed;
        bool ownRunning;
        bool otherRunning;
        bool handlerActive;
        // True exactly when the key is pressed, its own command is not running and the error
        // handler is not active. Another running command does not hold the press back.
        bool runs;
    };
    const std::vector<Case> cases = {
        {"pressed, nothing running", true, false, false, false, true},
        {"pressed while its own command runs", true, true, false, false, false},
        {"pressed while another command runs", true, false, true, false, true},
        {"pressed while the error handler runs", true, false, false, true, false},
        {"own command and error handler", true, true, false, true, false},
        {"another command and error handler", true, false, true, true, false},
        {"not pressed", false, false, false, false, false},
    };
    // These two keys are used because their commands ask nothing and leave a trace: Alt+E a bell,
    // F7 a switch request.
    struct Observed {
        TrapKey trap;
        Key key;
    };
    for (const Observed observed :
         {Observed{TrapKey::kAltE, Key::kAltE}, Observed{TrapKey::kF7, Key::kF7}}) {
        for (const Case& c : cases) {
            // A new station for each case, because bells add up and the switch request stays set
            // once made.
            CommandStation station;
            Talo& talo = station.talo;
            // Asked twice, before and after the hold ends. For Alt+E it wants exactly one bell, so
            // a press that ran at once and then ran again would fail the second check.
            auto ran = [&] {
                return observed.trap == TrapKey::kAltE ? station.Bells() == 1
                                                       : talo.settings.MonitorSwitchRequest;
            };
            const std::string name =
                std::string(c.name) + (observed.trap == TrapKey::kAltE ? " (Alt+E)" : " (F7)");
            if (c.pressed) station.Press(observed.key);
            // Setting the bits directly imitates a command that is still running, without having
            // to stop one halfway. The bits are indexed by trap key, and F10 plays the other
            // command.
            talo.commands.running.set(static_cast<std::size_t>(observed.trap), c.ownRunning);
            talo.commands.running.set(static_cast<std::size_t>(TrapKey::kF10), c.otherRunning);
            talo.errorHandlerActive = c.handlerActive;

            talo.machine.CheckPointIfDue();
            EXPECT_EQ(ran(), c.runs) << name;
            // A held press must stay pending, and one that has run must be gone.
            EXPECT_EQ(station.Keys().Pending(observed.trap), c.pressed && !c.runs) << name;

            // A held press is remembered and runs once the hold ends.
            talo.commands.running.reset();
            talo.errorHandlerActive = false;
            station.CheckPoint();
            // After the hold the expected result depends on the press alone: the held cases run
            // now, the others have run already, and the case without a press still shows nothing.
            EXPECT_EQ(ran(), c.pressed) << name << ", after the hold";
            EXPECT_FALSE(station.Keys().AnyPending()) << name << ", after the hold";
        }
    }
}

// The script is read while the first F6 waits for its answer. Alt+E runs inside that prompt and
// rings once. The two F6 presses are held because their own command is running, and they count as
// one: after c:\one is entered F6 asks once more and takes d:\two.
TEST(HoldingRulesTest, InsideAPromptOtherKeysRunAndTheOwnKeyRunsOnceMoreAfterwards) {
    // While the first F6 asks, Alt+E and two more F6 presses arrive.
    CommandStation station("key AltE\nkey F6\nkey F6\ntype c:\\one\ntype d:\\two\n");
    station.Press(Key::kF6);
    station.CheckPoint();  // a third prompt would find the script empty and end the run

    EXPECT_EQ(station.Bells(), 1);
    // The second message shows what the first answer left behind: the old path is logged as
    // stored, with its closing backslash, and the new one as answered, in capitals.
    EXPECT_EQ(station.LogMessages(),
              (std::vector<std::string>{"File save path changed from QUAKES\\ to C:\\ONE",
                                        "File save path changed from C:\\ONE\\ to D:\\TWO"}));
    EXPECT_EQ(station.talo.settings.SavePath, "D:\\TWO\\");
    EXPECT_FALSE(station.Keys().AnyPending());
    // A bit left set here would hold that key's later presses for good.
    EXPECT_TRUE(station.talo.commands.running.none());
}

// Shows the order through the log: the path change must stand before the end of the program, with
// the answer a unharmed by the F10 that came before Enter.
TEST(HoldingRulesTest, KeysPressedWhileAnAnswerIsTypedWaitForTheAnswer) {
    // F10 comes between two keys of the F6 answer: it runs once the answer is
    // complete (at F6's next check point), not in the middle of the typing.
    CommandStation station("key a\nkey F10\nkey Enter\n");
    station.Press(Key::kF6);
    try {
        station.CheckPoint();
        // Reached only if the check point returns, so a run that never ends is reported too.
        ADD_FAILURE() << "F10 must end the program";
    } catch (const platform::ProgramEnd& end) {
        EXPECT_EQ(end.status, platform::kExitOrdinary);
    }
    EXPECT_EQ(
        station.LogMessages(),
        (std::vector<std::string>{"File save path changed from QUAKES\\ to A", "TALO Ended"}));
}

// No file is recorded or marked, so neither command has anything to work on. The presses must
// still be used up, neither left pending nor passed on to the key buffer.
TEST(UserCommandTest, WithAnEmptyListTheKeysAreTakenAndDoNothing) {
    CommandStation station;
    // A command without a placeholder would still need a marked file.
    station.talo.settings.UserCommand1 = "touch RAN1";
    station.talo.settings.UserCommand2 = "touch RAN2";
    for (Key key : {Key::kF8, Key::kF9}) {
        station.Press(key);
    }
    station.CheckPoint();
    EXPECT_FALSE(station.Keys().AnyPending());
    EXPECT_FALSE(station.Keys().HasKey());
    EXPECT_TRUE(station.station.machine->Tones().empty());
    // The dump of an untouched screen is 25 empty rows, each closed by a newline, so this also
    // rules out a message to the user.
    EXPECT_EQ(station.Screen().Dump(), std::string(25, '\n'));
}

// ---------------------------------------------------------------- F6

TEST(SavePathCommandTest, AnswersBecomeTheUpperCaseSavePath) {
    struct Case {
        std::string answer;
        // savePath is the form that file names are appended to, and asGiven is the answer in
        // capitals, which the legend and the log show. A backslash is added to c:\quakes2, giving
        // C:\QUAKES2\, but not to the bare drive d: or to e:\data\, which already ends in one.
        std::string savePath, asGiven, legend;
        std::vector<std::string> log;
    };
    const std::vector<Case> cases = {
        {"c:\\quakes2",
         "C:\\QUAKES2\\",
         "C:\\QUAKES2",
         "F6 Save path: C:\\QUAKES2",
         {"File save path changed from QUAKES\\ to C:\\QUAKES2"}},
        {"d:", "D:", "D:", "F6 Save path: D:", {"File save path changed from QUAKES\\ to D:"}},
        {"e:\\data\\",
         "E:\\DATA\\",
         "E:\\DATA\\",
         "F6 Save path: E:\\DATA\\",
         {"File save path changed from QUAKES\\ to E:\\DATA\\"}},
        {"", "QUAKES\\", "QUAKES\\", "old legend", {}},
    };
    for (const Case& c : cases) {
        // For the empty answer this types Enter alone, which must leave path, legend and log as
        // they were.
        CommandStation station("type " + c.answer + "\n");
        // Row 10 holds the legend and row 23 the prompt. Both get old text first, so that the
        // checks can tell a rewritten row from an untouched one.
        station.Screen().Locate(10, 1);
        station.Screen().Print("old legend");
        station.Screen().Locate(23, 1);
        station.Screen().Print(std::string(80, 'x'));
        station.Press(Key::kF6);
        station.CheckPoint();
        const StationSettings& settings = station.talo.settings;
        EXPECT_EQ(settings.SavePath, c.savePath) << c.answer;
        EXPECT_EQ(settings.SavePathAsGiven, c.asGiven) << c.answer;
        EXPECT_EQ(station.Screen().RowText(10), c.legend) << c.answer;
        // The prompt line is blanked for 76 columns after the answer, so four of the 80 x's remain
        // at the right.
        EXPECT_EQ(station.Screen().RowText(23), std::string(76, ' ') + "xxxx") << c.answer;
        EXPECT_EQ(station.LogMessages(), c.log) << c.answer;
    }
}

TEST(SavePathCommandTest, InsideTheMessageWindowItAsksAtTheCursorAndLeavesTheLegend) {
    CommandStation station("type d:\\new\n");
    // With this flag set the question belongs at the cursor, here row 17, instead of on the prompt
    // line.
    station.talo.commands.MessageWindowOpen = true;
    station.Screen().Locate(17, 1);
    display::ChangeSavePath(station.talo);
    // The screen keeps the answer as typed, in small letters, although the stored path is in
    // capitals.
    EXPECT_EQ(station.Screen().RowText(17), "Enter new file save path: d:\\new");
    EXPECT_EQ(station.Screen().RowText(10), "");
    EXPECT_EQ(station.Screen().RowText(23), "");
    EXPECT_EQ(station.talo.settings.SavePath, "D:\\NEW\\");
}

TEST(ChangeSavePathTest, TheNewPathIsPublishedToSubscribers) {
    CommandStation station("type d:\\new\n");
    // Subscribed before the change, so that the event has a subscriber to reach when it is
    // published.
    auto subscription = station.talo.pointFeed.Subscribe();
    display::ChangeSavePath(station.talo);
    const std::optional<events::TakenEvent> changed = subscription->TakeEvent();
    // Must stop the test when no event came, since the optional is dereferenced next.
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->event.kind, events::StationEventKind::kSavePathChanged);
    EXPECT_EQ(changed->event.text, "D:\\NEW\\");
    // One change publishes one event; the queue is empty after it.
    EXPECT_FALSE(subscription->TakeEvent());
}

// ---------------------------------------------------------------- F10

TEST(SafeQuitTest, EndsOrAsksAsTheBufferAndPromptOnQuitSay) {
    // ends, discard and afterSave are the three ways of leaving that F10 can choose; with all
    // three false the station simply goes on.
    struct Case {
        const char* name;
        std::string promptOnQuit;
        // A and B stand for ordinary filling, Q for a quake being recorded, when leaving needs a
        // decision about the data.
        char buffer;
        // An empty script means that no question may be asked: a prompt would find no input and
        // end with the wrong status.
        std::string keys;
        bool ends;
        bool discard;
        bool afterSave;
        std::string promptRow;
    };
    const std::string question =
        "Ending while quake in progress - OK to throw away current data? (Y/N)";
    // The two questions judge answers differently. The first accepts y or Y but takes yes as a
    // refusal; the one during a recording accepts yes as well, treats n or keep as a wish to save,
    // and takes Enter alone as going on. In the last row Y passes the first question and keep
    // answers the second, so QuitAfterSave is set and the program does not end yet.
    const std::vector<Case> cases = {
        {"filling A", "", 'A', "", true, false, false, ""},
        {"filling B", "", 'B', "", true, false, false, ""},
        {"asked, Enter goes back", "YES", 'A', "type\n", false, false, false, ""},
        {"asked, y quits", "YES", 'B', "type y\n", true, false, false, ""},
        {"asked, yes is not Y", "YES", 'A', "type yes\n", false, false, false, ""},
        {"recording, Enter keeps recording", "", 'Q', "type\n", false, false, false, question},
        {"recording, Y discards", "", 'Q', "type Y\n", false, true, false, ""},
        {"recording, yes discards", "", 'Q', "type yes\n", false, true, false, ""},
        {"recording, n saves", "", 'Q', "type n\n", false, false, true, ""},
        {"asked, then recording saves", "YES", 'Q', "type Y\ntype keep\n", false, false, true, ""},
    };
    for (const Case& c : cases) {
        CommandStation station(c.keys);
        Talo& talo = station.talo;
        talo.settings.PromptOnQuit = c.promptOnQuit;
        talo.acquisition.BufferIndicator = c.buffer;
        station.Press(Key::kF10);
        const std::optional<int> status = station.CheckPointEnding();
        EXPECT_EQ(status.has_value(), c.ends) << c.name;
        if (status) {
            // A prompt without input also ends the program, so the value is needed to tell a real
            // quit from an empty script.
            EXPECT_EQ(*status, platform::kExitOrdinary) << c.name;
        }
        EXPECT_EQ(station.LogMessages(),
                  c.ends ? std::vector<std::string>{"TALO Ended"} : std::vector<std::string>{})
            << c.name;
        EXPECT_EQ(talo.settings.QuitDiscard, c.discard) << c.name;
        EXPECT_EQ(talo.settings.QuitAfterSave, c.afterSave) << c.name;
        if (!c.ends) {
            // The question remains on the row only when Enter alone keeps the recording going; the
            // other answers leave the row blank.
            EXPECT_EQ(station.Screen().RowText(23), c.promptRow) << c.name;
        }
    }
}

TEST(SafeQuitTest, QuitQuestionStandsOnThePromptLine) {
    // With no answer in the script the run ends while the question is shown.
    CommandStation station;
    station.talo.settings.PromptOnQuit = "YES";
    station.Press(Key::kF10);
    EXPECT_EQ(station.CheckPointEnding(), platform::kExitNoInput);
    EXPECT_EQ(station.Screen().RowText(23),
              "OK to QUIT?  Enter Y to quit, or just press Enter to return to TALO");
    // The program ended for lack of input and not through the quit command, so no end message is
    // logged.
    EXPECT_EQ(station.LogMessages(), std::vector<std::string>{});
}

// ---------------------------------------------------------------- F7 and Alt+E

TEST(MonitorSwitchTest, F7RequestsTheSwitchAndIsAnOrdinaryKeyUntilTheLoopHasSwitched) {
    CommandStation station;
    Talo& talo = station.talo;
    talo.settings.SeismometerCount = 3;
    talo.slots[0] = {.Address = 768, .Channel = 0, .Orientation = "Z"};
    talo.slots[1] = {.Address = 768, .Channel = 1, .Orientation = "N"};
    talo.slots[2] = {.Address = 768, .Channel = 2, .Orientation = "E"};

    station.Press(Key::kF7);
    station.CheckPoint();
    EXPECT_TRUE(talo.settings.MonitorSwitchRequest);
    EXPECT_EQ(talo.settings.MonitoredIndex, 0);  // the loop switches
    station.Press(Key::kF7);
    EXPECT_FALSE(station.Keys().AnyPending());
    // The second press is in the buffer, not pending for its trap.
    EXPECT_TRUE(station.Keys().HasKey());

    // With three seismometers the index goes from 0 to 1, 2 and back to 0. The blank after each
    // \x10 also ends the escape; a digit directly after it would be read as part of the number.
    const std::vector<std::pair<int, std::string>> switches = {
        {1, "Addr\x10 768 Chan\x10   1 Orient\x10 N"},
        {2, "Addr\x10 768 Chan\x10   2 Orient\x10 E"},
        {0, "Addr\x10 768 Chan\x10   0 Orient\x10 Z"},
    };
    for (const auto& [index, deviceLine] : switches) {
        // Moves on by one seismometer at each call. The request is already cleared after the first
        // pass, so the later calls show that the function does not look at it.
        display::CarryOutMonitorSwitch(talo);
        EXPECT_EQ(talo.settings.MonitoredIndex, index);
        // The device line is 29 characters long and starts at offset 50 of row 1, which is column
        // 51.
        EXPECT_EQ(station.Screen().RowCodes(1).substr(50, 29), deviceLine);
        EXPECT_FALSE(talo.settings.MonitorSwitchRequest);
        EXPECT_TRUE(station.Keys().TrapOn(TrapKey::kF7));
    }
}

TEST(MonitorSwitchTest, OneSeismometerStaysMonitored) {
    CommandStation station;
    station.talo.settings.SeismometerCount = 1;
    // The next index after 0 wraps to 0 again, so the switch must be harmless with a single
    // seismometer.
    display::CarryOutMonitorSwitch(station.talo);
    EXPECT_EQ(station.talo.settings.MonitoredIndex, 0);
}

// ---------------------------------------------------------------- alarm timer

TEST(AlarmTimerTest, SoundsEveryFifteenSecondsUntilAKeyReachesTheBuffer) {
    // On the virtual clock the tones come at 15 and 30 seconds. At 45 two keys wait in the buffer,
    // so the alarm stops instead of sounding.
    CommandStation station;
    Talo& talo = station.talo;
    display::StartAlarmTimer(talo);
    station.Advance(14.9);
    station.PollAndCheckPoint();
    EXPECT_TRUE(station.Frequencies().empty()) << "the first tones come after 15 seconds";

    station.Advance(0.1);
    station.PollAndCheckPoint();
    EXPECT_EQ(station.Frequencies(), (std::vector<int>{1320, 880}));
    EXPECT_EQ(station.station.machine->Tones()[0].ticks, 2);
    EXPECT_EQ(station.station.machine->Tones()[1].ticks, 2);
    EXPECT_TRUE(talo.commands.AlarmSounding);

    station.Advance(15);
    station.Press(Key::kF1);  // a trapped key does not stop the alarm
    station.PollAndCheckPoint();
    EXPECT_EQ(station.Frequencies().size(), 4U);

    // Untrapped keys go into the buffer, and a key there is what the alarm takes as the user's
    // answer.
    station.Keys().Press({Key::kCharacter, 'x'});
    station.Keys().Press({Key::kEnter, 0});
    station.Advance(15);
    station.PollAndCheckPoint();
    EXPECT_EQ(station.Frequencies().size(), 4U);
    EXPECT_FALSE(talo.commands.AlarmSounding);
    EXPECT_FALSE(talo.machine.TimerOn());
    EXPECT_FALSE(station.Keys().HasKey()) << "the waiting keys are discarded";

    // Four more intervals pass in silence, which shows that the timer is really off and not merely
    // skipped once.
    station.Advance(60);
    station.PollAndCheckPoint();
    EXPECT_EQ(station.Frequencies().size(), 4U);
}

TEST(AlarmTimerTest, ExpiriesDuringTheErrorHandlerWaitAndCountAsOne) {
    CommandStation station;
    Talo& talo = station.talo;
    display::StartAlarmTimer(talo);
    talo.errorHandlerActive = true;
    // Six intervals of 15 seconds fit into 100. The poll notices the expiry, but the handler holds
    // its tones back.
    station.Advance(100);
    station.PollAndCheckPoint();
    EXPECT_TRUE(station.Frequencies().empty());

    talo.errorHandlerActive = false;
    station.PollAndCheckPoint();
    // The second round would sound again if more than one expiry had been kept.
    station.PollAndCheckPoint();
    EXPECT_EQ(station.Frequencies().size(), 2U);
    // The interval is counted from 100 seconds, where the expiry was noticed. The next tones are
    // therefore due at 115, and 114.9 must still be silent; a count in multiples of 15 from the
    // start would have sounded at 105.
    station.Advance(14.9);
    station.PollAndCheckPoint();
    EXPECT_EQ(station.Frequencies().size(), 2U);
    station.Advance(0.1);
    station.PollAndCheckPoint();
    EXPECT_EQ(station.Frequencies().size(), 4U);
}

TEST(AlarmTimerTest, HandlerCalledDirectlySoundsOnceOrStopsOnAWaitingKey) {
    CommandStation station;
    Talo& talo = station.talo;
    // Called without a timer, the handler sounds once and does not start one.
    display::AlarmHandler(talo);
    EXPECT_EQ(station.Frequencies(), (std::vector<int>{1320, 880}));
    EXPECT_TRUE(talo.commands.AlarmSounding);
    EXPECT_FALSE(talo.machine.TimerOn());

    // The timer is started first, so that the check below can see the handler turn it off. The
    // waiting key also prevents the tones, so the count stays at 2.
    display::StartAlarmTimer(talo);
    station.Keys().Press({Key::kCharacter, 'q'});
    display::AlarmHandler(talo);
    EXPECT_EQ(station.Frequencies().size(), 2U);
    EXPECT_FALSE(talo.commands.AlarmSounding);
    EXPECT_FALSE(talo.machine.TimerOn());
}

// ---------------------------------------------------------------- F1

// The list closes up over the erased entry; a file that is already gone (the
// save path changed since) is no failure: the entry goes and the erase is
// logged all the same. With more than 18 recorded the first hidden entry
// comes into view.
TEST(EraseCommandTest, TheEntryGoesEvenWhenItsFileIsGone) {
    struct Case {
        const char* name;
        int recorded;
        // Entry numbers count from 1, as the list does.
        int marked;
        // In the last row 19 - 1 = 18 files remain and all of them fit, so the mark stays on 18,
        // which now holds the former entry 19. When the last of two is erased, the mark moves back
        // from 2 to 1.
        int shownAfter, markedAfter;
    };
    const std::vector<Case> cases = {
        {"two, the first", 2, 1, 1, 1},
        {"two, the last", 2, 2, 1, 1},
        {"nineteen recorded, eighteen shown", 19, 18, 18, 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Y answers the question that F1 asks before it erases.
        CommandStation station("type Y\n");
        Talo& talo = station.talo;
        // The path must end in a separator, because the file name is appended to it directly.
        talo.settings.SavePath = station.folder.Path().string() + "/";
        talo.settings.FileNameDisplay = std::string(kFileNameDisplayShort);
        // Becomes the extension: display name EV1 stands for the file EV1.ABC.
        talo.settings.StationID = "ABC";
        SavedFileList& list = talo.savedFiles;
        for (int entry = 1; entry <= c.recorded; ++entry) {
            list.entries[static_cast<std::size_t>(entry)].DisplayName =
                "EV" + std::to_string(entry);
            // Every file but the marked one's is on the disk.
            if (entry != c.marked) station.folder.Write("EV" + std::to_string(entry) + ".ABC", "x");
        }
        list.RecordedCount = c.recorded;
        // At most 18 entries are on view, so with 19 recorded the last one starts out hidden.
        list.ShownCount = std::min(c.recorded, kSavedFileListShown);
        list.MarkedEntry = c.marked;
        // Old contents, so that the check at the end can see that the erase cleared them.
        station.folder.Write("$QUAKES.BAT", "old");

        station.Press(Key::kF1);
        station.CheckPoint();

        EXPECT_EQ(station.LogMessages(),
                  (std::vector<std::string>{"Erased file(s) " + talo.settings.SavePath + "EV" +
                                            std::to_string(c.marked) + ".ABC"}));
        EXPECT_EQ(list.RecordedCount, c.recorded - 1);
        EXPECT_EQ(list.ShownCount, c.shownAfter);
        EXPECT_EQ(list.MarkedEntry, c.markedAfter);
        for (int entry = 1; entry < c.recorded; ++entry) {
            // Entries before the marked one keep their place and later ones move up by one. With
            // 19 recorded and 18 marked, entry 17 was 17 and entry 18 was 19.
            const int was = entry < c.marked ? entry : entry + 1;
            EXPECT_EQ(list.entries[static_cast<std::size_t>(entry)].DisplayName,
                      "EV" + std::to_string(was));
            // The files of the remaining entries must survive the erase.
            EXPECT_TRUE(station.folder.Exists("EV" + std::to_string(was) + ".ABC"));
        }
        // The place freed at the end is blanked, so that no name stands twice in the list.
        EXPECT_EQ(list.entries[static_cast<std::size_t>(c.recorded)].DisplayName, "");
        EXPECT_EQ(station.folder.Read("$QUAKES.BAT"), "");
    }
}

}  // namespace
}  // namespace talo
