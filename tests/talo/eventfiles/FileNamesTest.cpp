// Event file names: the building blocks, the choice of a free name with its
// sequence numbers and fallback names, and the date helpers.

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StationFixture.h"
#include "platform/ProgramEnd.h"
#include "talo/eventfiles/FileNames.h"
#include "talo/services/TextHelpers.h"
#include "talo/startup/OptionValues.h"

namespace talo {
namespace {

using eventfiles::NameInputs;
using eventfiles::NamingState;
using talo_test::Station;
using talo_test::TemporaryFolder;

// The blocks of a pattern as the options make them: "." becomes a block "*",
// the separators / - + . split.
std::vector<std::string> Blocks(const std::string& pattern) {
    // The dot is both a separator and part of the name, so it is widened to ".*." before the split
    // and survives as a block of its own: "YY-O.III" becomes "YY-O.*.III" and splits into YY, O, *
    // and III.
    std::array<std::string, kBuildingBlockSlots> words{};
    const int last = services::SplitWords(services::ReplaceAll(pattern, ".", ".*."), "/-+.", words);
    // SplitWords returns the index of the last word it filled, not a count, hence the + 1 for the
    // end of the range; without it the last block would be lost.
    return {words.begin(), words.begin() + last + 1};
}

// 27 March 1993, 14:37, orientation Z, station ABC.
NameInputs Inputs(std::string orientation = "Z") {
    NameInputs inputs;
    // The expected names follow from these values: the day of the year is 31 + 28 + 27 = 086, hour
    // 14 is the letter O (A is 0), and minute 37 is S, since two minutes share a letter: 37 / 2 =
    // 18.
    inputs.date = {"03-27-1993", 1993, 3, 27};
    inputs.hour = 14;
    inputs.minute = 37;
    inputs.orientation = std::move(orientation);
    inputs.stationId = "ABC";
    return inputs;
}

// Expands with a throwaway NamingState, so what the blocks write there cannot reach a later call;
// the tests of those side effects call ExpandBuildingBlocks directly. With the default sequence
// number 2, S gives B and SS gives 02.
std::string Expand(const std::string& pattern, const NameInputs& inputs, int sequence = 2) {
    NamingState naming;
    eventfiles::Expansion expansion =
        eventfiles::ExpandBuildingBlocks(Blocks(pattern), inputs, sequence, naming);
    EXPECT_FALSE(expansion.unrecognisedBlock) << pattern;
    return expansion.name;
}

TEST(DateTextTest, DigitTextsAndDays) {
    EXPECT_EQ(eventfiles::TwoDigitText(0), "00");
    EXPECT_EQ(eventfiles::TwoDigitText(7), "07");
    EXPECT_EQ(eventfiles::TwoDigitText(99), "99");
    EXPECT_EQ(eventfiles::TwoDigitText(100), "%%");
    EXPECT_EQ(eventfiles::TwoDigitText(-1), "%%");
    EXPECT_EQ(eventfiles::ThreeDigitText(5), "005");
    EXPECT_EQ(eventfiles::ThreeDigitText(42), "042");
    EXPECT_EQ(eventfiles::ThreeDigitText(366), "366");
    EXPECT_EQ(eventfiles::DayOfYear(1, 1), 1);
    // DayOfYear is given no year and counts February as 28 days: 31 + 28 + 1 = 60. For a date
    // after February in a leap year LeapDay has to be added separately.
    EXPECT_EQ(eventfiles::DayOfYear(3, 1), 60);
    EXPECT_EQ(eventfiles::DayOfYear(12, 31), 365);
    EXPECT_EQ(eventfiles::DayOfYear(13, 5), 5);  // no such month adds nothing
    EXPECT_EQ(eventfiles::LeapDay(1996), 1);
    EXPECT_EQ(eventfiles::LeapDay(1900), 1);  // no century rule
    EXPECT_EQ(eventfiles::LeapDay(1993), 0);
}

TEST(ExpandBuildingBlocksTest, PatternsGiveTheirNames) {
    struct Case {
        std::string pattern;
        std::string expected;
    };
    // The number of letters in a block sets its width: with sequence number 2, S gives B, SS gives
    // 02 and SSS gives 002, and II takes the first two letters of ABC. The separators / - + leave
    // nothing in the name.
    const std::vector<Case> cases = {
        {"YY-JJJ-H-T-O.III", "93086OSZ.ABC"},
        {"MM-DD-HH-TT.SS", "03271437.02"},
        {"YY-(Q)-S.III", "93QB.ABC"},
        {"YY-MM-DD-O-SS.III", "930327Z02.ABC"},
        {"II-SSS+O", "AB002Z"},
        {"(ab)-()-O", "ABZ"},  // text in upper case; () adds nothing
        {"YY/MM/DD", "930327"},
    };
    for (const Case& c : cases) EXPECT_EQ(Expand(c.pattern, Inputs()), c.expected) << c.pattern;
}

TEST(ExpandBuildingBlocksTest, DayOfYearCountsTheLeapDayAfterFebruary) {
    struct Case {
        CycleDate date;
        std::string day;
    };
    // The leap day counts from 1 March on: 1 March 2000 is 60 + 1 = 061, while 29 February 1996 is
    // 31 + 29 = 060 with nothing added, the same number as 1 March 1993.
    const std::vector<Case> cases = {
        {{"01-01-2005", 2005, 1, 1}, "001"}, {{"12-31-1996", 1996, 12, 31}, "366"},
        {{"03-01-2000", 2000, 3, 1}, "061"}, {{"02-29-1996", 1996, 2, 29}, "060"},
        {{"03-01-1993", 1993, 3, 1}, "060"},
    };
    for (const Case& c : cases) {
        NameInputs inputs = Inputs();
        inputs.date = c.date;
        EXPECT_EQ(Expand("JJJ", inputs), c.day) << c.date.text;
    }
}

TEST(ExpandBuildingBlocksTest, HourAndMinuteLetters) {
    struct Case {
        int hour, minute;
        std::string expected;
    };
    // Minutes go in pairs over an alphabet that continues with digits after Z: 50 and 51 give 25,
    // the letter Z; 52 gives 26, which is 0; 59 gives 29, which is 3.
    const std::vector<Case> cases = {{0, 0, "AA"},  {0, 1, "AA"},  {23, 50, "XZ"},
                                     {1, 51, "BZ"}, {2, 52, "C0"}, {3, 59, "D3"}};
    for (const Case& c : cases) {
        NameInputs inputs = Inputs();
        inputs.hour = c.hour;
        inputs.minute = c.minute;
        EXPECT_EQ(Expand("H-T", inputs), c.expected) << c.hour << ":" << c.minute;
    }
}

TEST(ExpandBuildingBlocksTest, SideEffectsOfOrientationAndSequenceBlocks) {
    struct Case {
        std::string pattern;
        int limit;
        int orientationPosition;  // 0: unchanged from the start value
    };
    // The limit is the highest sequence number the block can hold: 36 letters and digits for S, 99
    // for SS, 999 for SSS, and 0 without such a block. The position counts from 1 in the finished
    // name: 93AZ has its Z at 4. With two O blocks the last one stands, so ZZ001 gives 2.
    const std::vector<Case> cases = {
        {"YY-JJJ-H-T-O.III", 0, 8}, {"YY-S-O", 36, 4}, {"SS-(X)", 99, 0}, {"O-O-SSS", 999, 2}};
    for (const Case& c : cases) {
        // The state must be new for each case: a pattern without O leaves the position alone, so a
        // shared state would carry the 4 of YY-S-O into SS-(X), which expects 0.
        NamingState naming;
        eventfiles::ExpandBuildingBlocks(Blocks(c.pattern), Inputs(), 1, naming);
        EXPECT_EQ(naming.HasSequenceBlock, c.limit > 0) << c.pattern;
        EXPECT_EQ(naming.SequenceLimit, c.limit) << c.pattern;
        EXPECT_EQ(naming.OrientationPosition, c.orientationPosition) << c.pattern;
    }
    // A longer orientation ends further on.
    NamingState naming;
    eventfiles::ExpandBuildingBlocks(Blocks("YY-O.III"), Inputs("BHZ"), 1, naming);
    EXPECT_EQ(naming.OrientationPosition, 5);
}

TEST(ExpandBuildingBlocksTest, NamesTheFirstBlockItDoesNotKnow) {
    // The ZZ behind the block is unknown as well, so the check also shows that the first one is
    // reported. A single M is no block although MM is, and a bracket left open is no literal text.
    for (const std::string block : {"(", "X", "YYMMDD", "M", "(Q"}) {
        NamingState naming;
        const eventfiles::Expansion expansion =
            eventfiles::ExpandBuildingBlocks(Blocks("YY-" + block + "-ZZ"), Inputs(), 1, naming);
        ASSERT_TRUE(expansion.unrecognisedBlock) << block;
        EXPECT_EQ(*expansion.unrecognisedBlock, block);
    }
}

// A name search over a set of names that exist, recording the row-23 messages.
struct SearchFixture {
    std::vector<std::string> blocks;
    std::set<std::string> existing;
    std::vector<std::string> messages;
    // naming and sequenceNumber last from one Choose to the next, as they do over the seismometers
    // of an event and over later events. A test that needs a fresh search has to reset them
    // itself.
    NamingState naming;
    int sequenceNumber = 1;
    std::array<std::string, 3> orientations{"N", "E", "Z"};

    explicit SearchFixture(const std::string& pattern) : blocks(Blocks(pattern)) {}

    std::string Choose(int seismometer) {
        const std::string orientation = orientations[static_cast<std::size_t>(seismometer)];
        // The callbacks build the name for a sequence number, ask whether a name exists, and take
        // a message. The first writes to the same naming that ChooseFreeName is given, so the
        // search can see the sequence limit and orientation position of the name just built.
        eventfiles::NameSearch search{
            [&](int sequence) {
                return eventfiles::ExpandBuildingBlocks(blocks, Inputs(orientation), sequence,
                                                        naming)
                    .name;
            },
            [&](const std::string& name) { return existing.count(name) > 0; },
            [&](const std::string& message) { messages.push_back(message); },
        };
        return eventfiles::ChooseFreeName(seismometer, orientation, "ABC", sequenceNumber, naming,
                                          search);
    }
};

TEST(ChooseFreeNameTest, TwoSeismometersShareTheSequenceNumberWhenBothAreFree) {
    SearchFixture f("YY-MM-DD-O-SS.III");
    EXPECT_EQ(f.Choose(0), "930327N01.ABC");
    EXPECT_EQ(f.Choose(1), "930327E01.ABC");
    EXPECT_TRUE(f.messages.empty());
}

TEST(ChooseFreeNameTest, AnExistingNameTakesTheNextSequenceNumber) {
    SearchFixture f("YY-MM-DD-O-SS.III");
    f.existing = {"930327E01.ABC"};
    // Seismometer 0 has its name before the clash is met, so it keeps 01 while seismometer 1 gets
    // 02: the files of one event can differ in number.
    EXPECT_EQ(f.Choose(0), "930327N01.ABC");
    EXPECT_EQ(f.Choose(1), "930327E02.ABC");
    EXPECT_EQ(f.sequenceNumber, 2);
    EXPECT_EQ(f.messages, std::vector<std::string>{
                              "930327E01.ABC already exists!  Trying next sequence number..."});
}

TEST(ChooseFreeNameTest, LetterSequenceRunsOutIntoTheFallbackName) {
    SearchFixture f("YY-(Q)-S.III");
    for (char letter : std::string(kNameAlphabet))
        f.existing.insert(std::string("93Q") + letter + ".ABC");
    f.existing.erase("93QB.ABC");
    EXPECT_EQ(f.Choose(0), "93QB.ABC");  // A exists, B is free

    f.existing.insert("93QB.ABC");
    // The call above moved the number on to B. Back at 1 the search runs through the full
    // alphabet, which the count of 36 messages relies on.
    f.sequenceNumber = 1;
    f.messages.clear();
    EXPECT_EQ(f.Choose(0), "QDATA01N.ABC");
    EXPECT_EQ(f.naming.FallbackCounter, 1);
    EXPECT_EQ(f.naming.OrientationPosition, 8);
    ASSERT_EQ(f.messages.size(), 36U);  // 35 tries of the next letter, then the fallback
    EXPECT_EQ(f.messages[34], "93Q8.ABC already exists!  Trying next sequence number...");
    EXPECT_EQ(f.messages[35], "Reached end of alphabet!  Trying QDATA01N.ABC...");
}

TEST(ChooseFreeNameTest, NoSequenceBlockGoesStraightToTheFallbackName) {
    SearchFixture f("YY-JJJ-H-T-O.III");
    f.existing = {"93086OSN.ABC", "QDATA01N.ABC"};
    EXPECT_EQ(f.Choose(0), "QDATA02N.ABC");
    EXPECT_EQ(f.messages,
              (std::vector<std::string>{"Reached end of alphabet!  Trying QDATA01N.ABC...",
                                        "Reached end of alphabet!  Trying QDATA02N.ABC..."}));
    // Seismometer 1 reuses the counter of seismometer 0.
    f.existing.insert("93086OSE.ABC");
    // A step of the counter would give QDATA03E; with the 2 unchanged, both files of the event
    // carry one number.
    EXPECT_EQ(f.Choose(1), "QDATA02E.ABC");
    EXPECT_EQ(f.naming.FallbackCounter, 2);
}

TEST(ChooseFreeNameTest, FallbackCounterStopsAt99AndTheOverflowNamesTakeOver) {
    SearchFixture f("YY-JJJ-H-T-O.III");
    f.existing = {"93086OSN.ABC", "QDATA99N.ABC"};
    // Set by hand in place of 99 fallback names. The counter cannot step any further, so QDATA99N
    // is tried once more, exists, and the search goes on with numbers from 100. QD00100N is as
    // long as QDATA99N, so the orientation stays in place 8.
    f.naming.FallbackCounter = 99;
    EXPECT_EQ(f.Choose(0), "QD00100N.ABC");
    EXPECT_EQ(f.naming.FallbackCounter, 99);
    EXPECT_EQ(f.naming.OrientationPosition, 8);
    EXPECT_EQ(f.messages.back(), "QDATA99N.ABC already exists!  Trying QD00100N.ABC...");

    // The next event's seismometer 0 takes a new overflow number; seismometer 1,
    // whose reused fallback name exists as well, starts from that number.
    f.existing.insert({"QD00100N.ABC", "93086OSE.ABC", "QDATA99E.ABC"});
    EXPECT_EQ(f.Choose(0), "QD00101N.ABC");
    // QD00100E is free, yet 101 is expected: the search starts from the counter's present value
    // and not again from 100, so both files of this event carry 101.
    EXPECT_EQ(f.Choose(1), "QD00101E.ABC");
}

TEST(ChooseFreeNameTest, ReusedFallbackNameOfALaterSeismometerFindsAWayOut) {
    // Without the overflow names this search would try QDATA01E.ABC for ever.
    SearchFixture f("YY-JJJ-H-T-O.III");
    f.existing = {"93086OSN.ABC", "93086OSE.ABC", "QDATA01E.ABC", "QD00100E.ABC", "QD00101E.ABC"};
    // This leaves the fallback counter at 1, which seismometer 1 reuses. With QDATA01E taken it
    // goes on to the overflow numbers, where 100 and 101 are taken too, hence 102.
    EXPECT_EQ(f.Choose(0), "QDATA01N.ABC");
    EXPECT_EQ(f.Choose(1), "QD00102E.ABC");
    EXPECT_EQ(f.naming.OverflowCounter, 102);
}

TEST(ChooseEventFileNameTest, TestsTheSavePathWithoutRegardToCase) {
    TemporaryFolder folder;
    folder.Write("93086osz.abc", "");  // as another program may have stored it
    Station station;
    Talo& talo = *station.talo;
    startup::SetFileNamePattern(talo.settings, "YY-JJJ-H-T-O-SS.III");
    talo.settings.SavePath = folder.Path().string() + "/";
    talo.settings.StationID = "ABC";
    talo.settings.SequenceNumber = 1;
    talo.slots[0].Orientation = "Z";
    talo.acquisition.cycleDate = {"03-27-1993", 1993, 3, 27};
    talo.acquisition.cycleTime = {14, 37, 0, "14:37:00"};
    // This is the name for sequence number 1, so the first try clashes and the number goes to 02,
    // which is expected in the settings as well.
    folder.Write("93086OSZ01.ABC", "");

    eventfiles::ChooseEventFileName(talo, 0);
    EXPECT_EQ(talo.naming.EventFileNames[0], "93086OSZ02.ABC");
    EXPECT_EQ(talo.naming.CandidateName, "93086OSZ02.ABC");
    EXPECT_EQ(talo.settings.SequenceNumber, 2);
    EXPECT_EQ(station.machine->Screen().RowText(23), "");  // the message line is blank again
}

TEST(ChooseEventFileNameTest, StationTextsCannotLeadANameOutOfTheSaveFolder) {
    // A StationID with a folder in it once named an existing file outside the
    // save folder at every try, and the search never ended.
    TemporaryFolder folder;
    folder.Write("X", "");
    Station station;
    Talo& talo = *station.talo;
    startup::SetFileNamePattern(talo.settings, "YY-JJJ-O.III");
    talo.settings.SavePath = (folder.Path() / "QUAKES").string() + "/";
    // Read as a path below QUAKES, the two steps up lead to the X written above.
    talo.settings.StationID = "A\\..\\..\\X";
    talo.settings.SequenceNumber = 1;
    talo.slots[0].Orientation = "C:/";
    talo.acquisition.cycleDate = {"03-27-1993", 1993, 3, 27};
    talo.acquisition.cycleTime = {14, 37, 0, "14:37:00"};

    eventfiles::ChooseEventFileName(talo, 0);
    EXPECT_EQ(talo.naming.EventFileNames[0], "93086C__.A_.._.._X");
}

TEST(ChooseEventFileNameTest, NamesThatAreNoNamesBecomeNamesOrTakeTheFallbackName) {
    // A name that comes out empty, "." or ".." is replaced by the fallback name with the usual
    // extension. For III with "..", that is QDATA01Z, the dot and the station's "..", so three
    // dots in a row.
    const struct {
        const char* pattern;
        const char* stationId;
        const char* orientation;
        const char* name;
    } cases[] = {
        {"YY-JJJ-O.III", "A*B?", "Z", "93086Z.A_B_"},  // wildcards of StationID
        {"YY-O.III", "ABC", "?*", "93__.ABC"},         // and of an orientation
        {"(Q*)-(?)-O.III", "ABC", "Z", "Q__Z.ABC"},    // and of a literal block
        {".", "ABC", "Z", "QDATA01Z.ABC"},             // exactly "."
        {"..", "ABC", "Z", "QDATA01Z.ABC"},            // exactly ".."
        {"III", "..", "Z", "QDATA01Z..."},             // ".." from StationID
        {"O", "ABC", ".", "QDATA01..ABC"},             // "." from the orientation
        {"()", "ABC", "Z", "QDATA01Z.ABC"},            // nothing at all
        {"S-*", "ABC", "Z", "A."},                     // a name that merely ends in "."
    };
    for (const auto& c : cases) {
        TemporaryFolder folder;
        Station station;
        Talo& talo = *station.talo;
        startup::SetFileNamePattern(talo.settings, c.pattern);
        talo.settings.SavePath = folder.Path().string() + "/";
        talo.settings.StationID = c.stationId;
        talo.settings.SequenceNumber = 1;
        talo.slots[0].Orientation = c.orientation;
        talo.acquisition.cycleDate = {"03-27-1993", 1993, 3, 27};
        talo.acquisition.cycleTime = {14, 37, 0, "14:37:00"};
        // The end of the program is an exception here. Caught inside the loop, it is reported with
        // the message from row 1, and the remaining patterns still run.
        try {
            eventfiles::ChooseEventFileName(talo, 0);
        } catch (const platform::ProgramEnd&) {
            ADD_FAILURE() << c.pattern << ": " << station.machine->Screen().RowText(1);
            continue;
        }
        EXPECT_EQ(talo.naming.EventFileNames[0], c.name)
            << c.pattern << " with " << c.stationId << " and " << c.orientation;
    }
}

TEST(ExpandFileNamePatternTest, UnrecognisedBlockEndsTheProgramWithItsMessage) {
    Station station;
    Talo& talo = *station.talo;
    startup::SetFileNamePattern(talo.settings, "YY-JJJ-H-M-O.III");
    try {
        eventfiles::ExpandFileNamePattern(talo, 0, 1);
        FAIL() << "the block M must end the program";
    } catch (const platform::ProgramEnd& end) {
        EXPECT_EQ(end.status, platform::kExitError);
    }
    const platform::DisplayState& screen = station.machine->Screen();
    EXPECT_EQ(screen.RowText(1),
              "Error in FileNamePattern.  I do not recognize the building block \"M\"");
    EXPECT_EQ(screen.RowText(2), "Please correct the error and try again.");
}

}  // namespace
}  // namespace talo
