// The web monitor's answers against a save folder and an archive of files:
// the events listed newest first with their peaks, downloads byte for byte,
// and nothing served that is no event file of the save folder or no day
// file of the archive.

#include "talo/web/WebAnswers.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include "TemporaryFolder.h"
#include "common/eventexport/ExportTrace.h"
#include "common/eventformat/EventFormat.h"

namespace {

namespace fs = std::filesystem;
using talo::web::WebAnswers;

// An event file of one seismometer: its orientation, start time and peak.
std::string EventBytes(char orientation, int hour, int minute, std::int16_t peak,
                       const std::string& stationName = "Test Station") {
    // The encoded file is 12207 bytes: a prefix of 7, a header of 100 words of two bytes and 6000
    // points of two bytes. The cut lengths used further down are counted from these figures.
    eventformat::EventHeader header;
    header.Year = 2026;
    header.Month = 3;
    header.Day = 27;
    header.StartHour = static_cast<std::int16_t>(hour);
    header.StartMinute = static_cast<std::int16_t>(minute);
    header.EndHour = static_cast<std::int16_t>(hour);
    header.EndMinute = static_cast<std::int16_t>(minute + 1);
    header.OrientationCode = orientation;
    // The header's maximum is set by hand and the points stay below it: with a peak of 2047 the
    // highest point is 49 * 2047 / 50 = 2006. A listing that says 2047 has therefore taken its
    // peak from the header and not from the points.
    header.SeismometerMaximum = peak;
    header.SeismometerMinimum = static_cast<std::int16_t>(-peak / 2);
    header.AdcValueAtMaxVolts = 2047;
    header.AdcValueAtMinVolts = -2048;
    header.StationName = stationName;
    std::vector<std::int16_t> points(6000);
    // A sawtooth of 50 points a tooth, rising from 0 to 49/50 of the peak. The product is worked
    // out unsigned, as i is a size_t, so the peak given must not be negative.
    for (std::size_t i = 0; i < points.size(); ++i) {
        points[i] = static_cast<std::int16_t>((i % 50) * peak / 50);
    }
    const std::vector<std::uint8_t> bytes = eventformat::EncodeEvent(header, points);
    return {bytes.begin(), bytes.end()};
}

// What an answer sends: its body, or the file it sends from disk.
std::string Body(const talo::web::HttpAnswer& answer) {
    if (!answer.file) return answer.body;
    // The string is made as long as the file says it is, and pread fills it from offset 0 without
    // moving the descriptor's position. A failed read leaves an empty string and a short one a
    // shorter string, so a comparison with the expected bytes fails instead of passing on padding.
    std::string bytes(static_cast<std::size_t>(answer.file->Bytes()), '\0');
    const ssize_t got = ::pread(answer.file->Descriptor(), bytes.data(), bytes.size(), 0);
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
}

talo::web::AnswerSettings ArchiveAt(const fs::path& root) {
    talo::web::AnswerSettings settings;
    settings.archiveRoot = root;
    return settings;
}

// 2026-03-27 14:37:00 of the station clock.
constexpr std::int64_t kClock_ns = 1'774'622'220'000'000'000;

// A save folder, an archive and a published snapshot for the answers to work on. The order of the
// members matters: answers_ is built from state_ and from the folder's path, so both stand before
// it and outlive it. The files are written in the constructor's body, after answers_ exists, so an
// answer has to look at the disk when it is asked.
class WebAnswersTest : public ::testing::Test {
  protected:
    WebAnswersTest() {
        folder_.Write("QUAKES/26086OSZ.ABC", EventBytes('Z', 14, 37, 1000));
        folder_.Write("QUAKES/26086OSN.ABC", EventBytes('N', 14, 37, 2047));
        folder_.Write("QUAKES/26086PAZ.ABC", EventBytes('Z', 15, 2, 100));
        // With 300 bytes this text is longer than an event file's prefix and header together
        // (207), so being too short is not what keeps it out of the listing.
        folder_.Write("QUAKES/NOTES.TXT", std::string(300, 'x'));
        folder_.Write("TALO.OPT", "SavePath = QUAKES\\\n");
        folder_.Write("OUTSIDE.ABC", EventBytes('Z', 16, 0, 10));
        // The link's target is a well-formed event file, and the link's own name looks like one
        // too. Only its being a link can keep it from being listed and served.
        fs::create_symlink(folder_.Path() / "OUTSIDE.ABC", quakes() / "LINK.ABC");
        // The day files' bytes are no miniSEED at all: they are listed and served by their place
        // and name in the archive. Each has a letter of its own, so a download shows which of the
        // two was sent.
        folder_.Write("archive/2026/XX/ABC/EHZ.D/XX.ABC..EHZ.D.2026.086", std::string(512, 'm'));
        folder_.Write("archive/2026/XX/ABC/EHZ.D/XX.ABC..EHZ.D.2026.085", std::string(512, 'n'));
        talo::web::StationSnapshot station;
        station.stationName = "Test Station";
        station.stationId = "ABC";
        station.mode = "RANDOM";
        station.samplingRate = 100;
        station.savePath = "QUAKES\\";
        station.saveFolder = quakes().string();
        station.adcValueAtMaxVolts = 2047;
        station.temporaryBufferSize = 100;
        // 14:37:10, held by F4's prompt since 14:37:02, 250 points behind.
        station.clock_ns = kClock_ns + 10'000'000'000;
        // Half a second before the live clock, and with a fraction on purpose: 14:37:09.5 has to
        // be told as 14:37:09, cut to the second and not rounded up to 14:37:10, which would hide
        // the difference between the two clocks.
        station.loopClock_ns = kClock_ns + 9'500'000'000;
        station.holding = talo::web::LoopHold{"F4", "prompt", kClock_ns + 2'000'000'000,
                                              "F4 prompt open since 14:37:02"};
        station.conversionRate_hz = 500;
        station.seismometerCount = 3;
        station.backlogPoints = 250;
        station.backlogCapacity = 1 << 21;
        station.clockSynchronised = true;
        station.clockError_us = 250;
        state_.Publish(station);
    }
    fs::path quakes() const { return folder_.Path() / "QUAKES"; }
    talo::web::HttpAnswer Answer(const std::string& target) { return answers_.Answer(target); }

    test_support::TemporaryFolder folder_{"talo-web-answers"};
    talo::web::WebState state_;
    WebAnswers answers_{state_, ArchiveAt(folder_.Path() / "archive")};
};

// The answer is searched as text, so this test also fixes the order of neighbouring members and
// the way numbers are written, which a parsed comparison would not notice.
TEST_F(WebAnswersTest, ListsTheEventsNewestFirstGroupedWithTheirPeaks) {
    const auto answer = Answer("/api/events");
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(answer.contentType, "application/json");
    const std::string& json = answer.body;
    // The 15:02 event first, then the two files of the 14:37 event; the
    // link to a file outside, the text file and the options file are not listed.
    const std::size_t newer = json.find("\"time\":\"2026-03-27T15:02:00\"");
    const std::size_t older = json.find("\"time\":\"2026-03-27T14:37:00\"");
    ASSERT_NE(newer, std::string::npos) << json;
    ASSERT_NE(older, std::string::npos) << json;
    // Both positions were asserted to exist just before; the comparison means nothing if either is
    // npos.
    EXPECT_LT(newer, older);
    EXPECT_NE(json.find("\"name\":\"26086OSN.ABC\""), std::string::npos);
    EXPECT_NE(json.find("\"name\":\"26086OSZ.ABC\""), std::string::npos);
    for (const char* hidden : {"NOTES.TXT", "TALO.OPT", "LINK.ABC", "OUTSIDE.ABC"}) {
        EXPECT_EQ(json.find(hidden), std::string::npos) << hidden;
    }
    // The 14:37 event's peak is its N file's: 2047 counts, 100 % of the range.
    EXPECT_NE(
        json.find("\"time\":\"2026-03-27T14:37:00\",\"peakCounts\":2047,\"peakPercent\":100,"),
        std::string::npos)
        << json;
    // 100 of 2047 counts is 4.8851978505... percent, which the answer writes rounded to
    // 4.885197851. The text compared depends on that number of digits.
    EXPECT_NE(json.find("\"peakCounts\":100,\"peakPercent\":4.885197851"), std::string::npos)
        << json;
}

TEST_F(WebAnswersTest, ServesEventFilesByteForByteAndAsMiniSeedAndPicture) {
    const auto file = Answer("/events/26086OSZ.ABC");
    ASSERT_EQ(file.status, 200);
    EXPECT_TRUE(file.body.empty());  // sent from disk
    EXPECT_TRUE(Body(file) == folder_.Read("QUAKES/26086OSZ.ABC"));
    EXPECT_EQ(file.contentType, "application/octet-stream");

    const auto mseed = Answer("/events/26086OSZ.ABC.mseed");
    ASSERT_EQ(mseed.status, 200) << mseed.body;
    // An empty body would satisfy the remainder too; the next line rules that out, since substr
    // throws when its start lies beyond the end of the string.
    EXPECT_EQ(mseed.body.size() % 512, 0u);
    EXPECT_EQ(mseed.body.substr(6, 2), "D ");  // a data record's quality and reserved byte

    const auto picture = Answer("/events/26086OSZ.ABC.png");
    ASSERT_EQ(picture.status, 200) << picture.body;
    EXPECT_EQ(picture.contentType, "image/png");
    // The eight bytes every PNG begins with. The hex escape ends at the P because P is no hex
    // digit; a letter from A to F there would be read as part of the number.
    EXPECT_EQ(picture.body.substr(0, 8), "\x89PNG\r\n\x1a\n");

    const auto header = Answer("/api/events/26086OSN.ABC");
    ASSERT_EQ(header.status, 200);
    EXPECT_NE(header.body.find("\"OrientationCode\":\"N\""), std::string::npos) << header.body;
    // The closing quote is left out of the search, so whatever fills the field after the name does
    // not matter.
    EXPECT_NE(header.body.find("\"StationNameChars\":\"Test Station"), std::string::npos);
    EXPECT_NE(header.body.find("\"SeismometerMaximum\":2047"), std::string::npos);
}

// Each target breaks one rule: no event file, a link, a file outside the folder, a missing file.
// The slashes written as %2f keep the dots inside one part of the target until it is decoded. In
// the last one, four steps up from archive/2026/XX/ABC lead to the test's own folder, where
// TALO.OPT lies.
TEST_F(WebAnswersTest, ServesNothingButEventFilesOfTheSaveFolderAndDayFilesOfTheArchive) {
    for (const char* refused :
         {"/events/NOTES.TXT", "/events/LINK.ABC", "/events/LINK.ABC.mseed", "/events/TALO.OPT",
          "/events/..%2fTALO.OPT", "/events/..%2fOUTSIDE.ABC", "/api/events/LINK.ABC",
          "/events/MISSING.ABC.png", "/archive/2026/XX/ABC/EHZ.D/MISSING",
          "/archive/2026/XX/ABC/..%2f..%2f..%2f..%2fTALO.OPT/x"}) {
        const auto answer = Answer(refused);
        // Any status from 400 to 499 will do, as the reasons for refusing differ. The body is
        // looked at as well: SavePath is the text inside TALO.OPT, so finding it would mean that
        // the file's content went out under an error status.
        EXPECT_GE(answer.status, 400) << refused;
        EXPECT_LT(answer.status, 500) << refused;
        EXPECT_EQ(answer.body.find("SavePath"), std::string::npos) << refused;
    }
    const auto day = Answer("/archive/2026/XX/ABC/EHZ.D/XX.ABC..EHZ.D.2026.086");
    ASSERT_EQ(day.status, 200);
    EXPECT_EQ(Body(day), std::string(512, 'm'));
    const auto days = Answer("/api/archive");
    EXPECT_LT(days.body.find("2026.086"), days.body.find("2026.085")) << days.body;
    // The stream's name is network, station, location and channel joined by dots. The location is
    // empty here, hence the two dots in a row.
    EXPECT_NE(days.body.find("\"stream\":\"XX.ABC..EHZ\""), std::string::npos) << days.body;
}

// Only what needs the date fails. The conversion answers 422 with the file's name and the reason
// but without the folder's path, while the raw download still answers 200, because sending the
// bytes does not require understanding them.
TEST_F(WebAnswersTest, ADamagedEventFileIsSaidByNameAndTheServerGoesOn) {
    std::string bytes = EventBytes('Z', 14, 0, 10);
    // Offset 4 behind the prefix is a header word of two bytes; both are cleared, so the month is
    // 0 whatever it was before.
    bytes[eventformat::kImagePrefixBytes + 4] = 0;  // month 0: no date
    bytes[eventformat::kImagePrefixBytes + 5] = 0;
    folder_.Write("QUAKES/NODATE.ABC", bytes);
    const auto mseed = Answer("/events/NODATE.ABC.mseed");
    EXPECT_EQ(mseed.status, 422);
    EXPECT_NE(mseed.body.find("NODATE.ABC: the header's date"), std::string::npos) << mseed.body;
    EXPECT_EQ(mseed.body.find(folder_.Path().string()), std::string::npos) << mseed.body;
    EXPECT_EQ(Answer("/events/NODATE.ABC").status, 200);
}

// Files that begin as event files but are not whole: each is listed as
// damaged with what is wrong, its points as far as it holds them, and
// neither its picture nor its miniSEED is made; nothing of it reaches the
// station's standard error.
TEST_F(WebAnswersTest, AnEventFileThatIsNotWholeIsListedAsDamagedAndNotConverted) {
    const std::string whole = EventBytes('E', 13, 0, 500);  // 6000 points
    struct Case {
        std::string name;
        std::string bytes;
        int heldPoints;
        std::string problem;
    };
    // The points held are the whole words left after the 207 bytes of prefix and header. Of 1000
    // bytes 793 remain, which is 396 points and an odd byte that counts for nothing; of 207 none
    // remain. At 120 bytes only 56 header words are there, so the complaint is about the header.
    // With three bytes too many all 6000 points are held, yet the file still counts as damaged.
    const std::vector<Case> cases = {
        {"CUT.ABC", whole.substr(0, 1000), 396,
         "the file has 1000 bytes, fewer than the 12207 its ImageLength announces: cut short"},
        {"HEADER.ABC", whole.substr(0, 207), 0,
         "the file has 207 bytes, fewer than the 12207 its ImageLength announces: cut short"},
        {"HALFHEAD.ABC", whole.substr(0, 120), 0, "fewer than the 100 of the header"},
        {"TAIL.ABC", whole + "xyz", 6000, "the file has 3 bytes after the image"},
    };
    for (const Case& c : cases) folder_.Write("QUAKES/" + c.name, c.bytes);

    // All requests are made between the start and the end of the capture, and their answers are
    // kept to be checked afterwards. What is captured is then only what answering them wrote.
    testing::internal::CaptureStderr();
    const std::string events = Answer("/api/events").body;
    std::vector<std::pair<std::string, talo::web::HttpAnswer>> conversions;
    for (const Case& c : cases) {
        for (const char* kind : {".png", ".mseed"}) {
            conversions.emplace_back(c.name + kind, Answer("/events/" + c.name + kind));
        }
    }
    // This file is cut among its points, behind a complete header, so its header can still be
    // told, with the damage beside it.
    const std::string header = Answer("/api/events/CUT.ABC").body;
    const std::string errors = testing::internal::GetCapturedStderr();

    for (const Case& c : cases) {
        const std::size_t at = events.find("\"name\":\"" + c.name + "\"");
        // A missing file is reported and skipped rather than asserted, so the other cases are
        // still checked; going on with npos would make the substr below throw.
        if (at == std::string::npos) {
            ADD_FAILURE() << c.name << " is not listed\n" << events;
            continue;
        }
        // From the file's name to the next closing brace, so that the damage of one file is not
        // taken for another's. This relies on the members checked below following the name, with
        // no nested object closing before them.
        const std::string entry = events.substr(at, events.find('}', at) - at);
        // The comma belongs to the search: without it 396 would also be found in 3960, and 0 in
        // any number that begins with 0.
        EXPECT_NE(entry.find("\"points\":" + std::to_string(c.heldPoints) + ","), std::string::npos)
            << entry;
        EXPECT_NE(entry.find("\"damaged\":\""), std::string::npos) << entry;
        EXPECT_NE(entry.find(c.problem), std::string::npos) << entry;
        EXPECT_NE(entry.find("\"picture\":null"), std::string::npos) << entry;
        EXPECT_NE(entry.find("\"miniseed\":null"), std::string::npos) << entry;
    }
    for (const auto& [target, answer] : conversions) {
        EXPECT_EQ(answer.status, 422) << target;
        // Cutting at the last dot turns CUT.ABC.png into CUT.ABC, the name the message must give.
        // Searching backwards from position 0 can match at the very start only, so this is a test
        // of how the body begins.
        EXPECT_EQ(
            answer.body.rfind("Not converted: " + target.substr(0, target.rfind('.')) + ": ", 0),
            0u)
            << target << ": " << answer.body.substr(0, 100);
        EXPECT_EQ(answer.body.find(folder_.Path().string()), std::string::npos) << answer.body;
    }
    EXPECT_NE(header.find("\"damaged\":\"the file has 1000 bytes"), std::string::npos) << header;
    EXPECT_EQ(errors, "");
    // A whole file of the same event is listed as sound.
    EXPECT_NE(events.find("\"name\":\"26086OSZ.ABC\""), std::string::npos);
    // A sound file carries the member too, with null for a value, so a reader can tell sound from
    // damaged without testing whether the member exists.
    EXPECT_NE(events.find("\"damaged\":null"), std::string::npos) << events;
}

// The station's own temporary files (an atomic write's, or one a save cut
// short left) are no event files: not listed, not served.
TEST_F(WebAnswersTest, TheStationsTemporaryFilesAreNeitherListedNorServed) {
    // All four files have the same sound content, so the name alone decides. The two names that
    // nearly fit the temporary pattern must stay visible: a rule that hid everything containing
    // .tmp- would lose real event files.
    const std::string event = EventBytes('Z', 16, 30, 300);
    struct Case {
        std::string name;
        bool eventFile;
    };
    const std::vector<Case> cases = {
        {"27001SQZ.ABC.tmp-abcdef", false},
        {"27001SQN.ABC.tmp-A1b2C3", false},
        {"27001SQE.ABC.tmp-ab", true},      // no temporary name: six letters or digits
        {"27001SQU.ABC.tmp-abc_ef", true},  // nor with a character that is none
    };
    for (const Case& c : cases) folder_.Write("QUAKES/" + c.name, event);
    const std::string events = Answer("/api/events").body;
    for (const Case& c : cases) {
        EXPECT_EQ(events.find("\"name\":\"" + c.name + "\"") != std::string::npos, c.eventFile)
            << c.name << "\n"
            << events;
        // The three routes to one file have to agree with the listing: for an event file each
        // answers 200, for a temporary one none does.
        for (const std::string& target :
             {"/events/" + c.name, "/events/" + c.name + ".png", "/api/events/" + c.name}) {
            EXPECT_EQ(Answer(target).status == 200, c.eventFile) << target;
        }
    }
}

// The archive's listing holds only the plain day files inside it, each of
// which is served: no link (wherever it leads), nothing hidden.
TEST_F(WebAnswersTest, TheArchiveListsOnlyItsPlainDayFilesAndServesEachListed) {
    // Around the two plain day files of the fixture stands one example of each thing to leave out:
    // a link to a file outside, a link to a day file inside, a linked folder, a hidden file at the
    // top, a hidden day file, a day file in a hidden folder, a name with a space, and a folder
    // named as a day file is.
    const fs::path archive = folder_.Path() / "archive";
    const fs::path channel = archive / "2026/XX/ABC/EHZ.D";
    folder_.Write("SECRET", "the station's secret");
    fs::create_symlink(folder_.Path() / "SECRET", channel / "XX.ABC..EHZ.D.2026.084");
    fs::create_symlink(channel / "XX.ABC..EHZ.D.2026.085", channel / "XX.ABC..EHZ.D.2026.083");
    fs::create_directories(archive / "2026/XX/LNK");
    fs::create_directory_symlink(channel, archive / "2026/XX/LNK/EHZ.D");
    folder_.Write("archive/.sequence", "41\n");
    folder_.Write("archive/2026/XX/ABC/EHZ.D/.XX.ABC..EHZ.D.2026.082", std::string(512, 'h'));
    folder_.Write("archive/2026/XX/.ABC/EHZ.D/XX.ABC..EHZ.D.2026.081", std::string(512, 'h'));
    folder_.Write("archive/2026/XX/ABC/EHZ.D/XX ABC..EHZ.D.2026.080", std::string(512, 'h'));
    fs::create_directories(channel / "XX.ABC..EHZ.D.2026.079");  // a folder of that name

    const auto answer = Answer("/api/archive");
    ASSERT_EQ(answer.status, 200);
    static const std::regex path("\"path\":\"([^\"]+)\"");
    std::vector<std::string> listed;
    // The iterator keeps pointers to the pattern and into the body, so both must live as long as
    // the loop; neither may be a temporary.
    for (auto it = std::sregex_iterator(answer.body.begin(), answer.body.end(), path);
         it != std::sregex_iterator(); ++it) {
        listed.push_back((*it)[1]);
    }
    // The whole list is compared, so an extra entry, a double one or a changed order fails as much
    // as a missing one. The newer day, 086, comes first.
    EXPECT_EQ(listed,
              (std::vector<std::string>{"/archive/2026/XX/ABC/EHZ.D/XX.ABC..EHZ.D.2026.086",
                                        "/archive/2026/XX/ABC/EHZ.D/XX.ABC..EHZ.D.2026.085"}))
        << answer.body;
    EXPECT_EQ(answer.body.find("secret"), std::string::npos) << answer.body;
    for (const std::string& target : listed) EXPECT_EQ(Answer(target).status, 200) << target;
    // A link is not served either, even to a day file inside the archive.
    for (const char* link : {"/archive/2026/XX/ABC/EHZ.D/XX.ABC..EHZ.D.2026.084",
                             "/archive/2026/XX/ABC/EHZ.D/XX.ABC..EHZ.D.2026.083",
                             "/archive/2026/XX/LNK/EHZ.D/XX.ABC..EHZ.D.2026.086"}) {
        EXPECT_EQ(Answer(link).status, 404) << link;
    }
}

TEST_F(WebAnswersTest, TheStationAnswerSaysWhatThePageNeeds) {
    const auto answer = Answer("/api/station");
    ASSERT_EQ(answer.status, 200);
    for (const char* part :
         {"\"ready\":true", "\"stationName\":\"Test Station\"", "\"mode\":\"RANDOM\"",
          "\"savePath\":\"QUAKES\\\\\"", "\"seedlinkPort\":null", "\"archive\":true",
          "\"streams\":{\"network\":\"XX\",\"station\":\"ABC\"}"}) {
        EXPECT_NE(answer.body.find(part), std::string::npos) << part << "\n" << answer.body;
    }
    EXPECT_NE(answer.body.find("\"diskFreeBytes\":"), std::string::npos);
    // The snapshot's save folder exists on disk, so its free space can be read; null would mean
    // that the figure was not found.
    EXPECT_EQ(answer.body.find("\"diskFreeBytes\":null"), std::string::npos);
    // The live clock and the loop's, what holds the loop, the schedule's
    // own rate (500 conversions a second over three seismometers), the
    // backlog and how long it is.
    const boost::json::object state = boost::json::parse(answer.body).at("state").as_object();
    EXPECT_EQ(state.at("clock"), "2026-03-27T14:37:10");
    EXPECT_EQ(state.at("loopClock"), "2026-03-27T14:37:09");
    EXPECT_EQ(state.at("holding").at("text"), "F4 prompt open since 14:37:02");
    EXPECT_EQ(state.at("holding").at("by"), "F4");
    EXPECT_EQ(state.at("holding").at("since"), "2026-03-27T14:37:02");
    EXPECT_EQ(state.at("schedule").at("conversionsPerSecond"), 500);
    EXPECT_EQ(state.at("schedule").at("conversionsPerPoint"), 1);
    // 500 conversions shared by three seismometers are 166.666... points a second for each. The
    // fraction never ends and is rounded when written as text, hence a tolerance instead of
    // equality.
    EXPECT_NEAR(state.at("schedule").at("pointsPerSecond").to_number<double>(), 500.0 / 3, 1e-7);
    EXPECT_EQ(state.at("samplingRate"), 100) << "the panel's rate beside it";
    EXPECT_EQ(state.at("backlog").at("points"), 250);
    // The backlog's points are counted over all seismometers together, one conversion to a point:
    // 250 / 500 = 0.5 seconds. Dividing by the rate of a single seismometer would give 1.5.
    EXPECT_EQ(state.at("backlog").at("seconds"), 0.5);
    EXPECT_EQ(state.at("backlog").at("dropped"), 0);
    // The clock as the records tell it: synchronised within 250 us, timing quality 90.
    EXPECT_EQ(state.at("clockState"),
              boost::json::parse(R"({"synchronised":true,"estimatedErrorMicroseconds":250,)"
                                 R"("timingQuality":90})"));
    const auto page = Answer("/");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("<script src=\"/app.js\">"), std::string::npos);
    EXPECT_GT(Answer("/app.js").body.size(), 1000u);
}

// The header tells every field of the event format once, by a name of its
// own: word 41, the null again, as AdcValueAtZeroVoltsAgain.
TEST_F(WebAnswersTest, TheHeaderTellsEveryFieldOnceByItsOwnName) {
    std::string bytes = EventBytes('Z', 16, 50, 300);
    // Header words are two bytes with the low byte first, so word 41 starts 82 bytes behind the
    // prefix. Setting its low byte to 5 while the high byte stays 0 makes the word 5, and the
    // first null keeps its 0, which tells the two apart.
    bytes[eventformat::kImagePrefixBytes + 2 * 41] = 5;
    folder_.Write("QUAKES/26086TVZ.ABC", bytes);
    const std::string text = Answer("/api/events/26086TVZ.ABC").body;
    const boost::json::value header = boost::json::parse(text);
    const boost::json::object& fields = header.at("fields").as_object();
    // A name used for two fields would collapse into one member on parsing, and the count would
    // fall short of the format's number of fields.
    EXPECT_EQ(fields.size(), eventformat::kHeaderFields.size()) << text;
    EXPECT_EQ(fields.at("AdcValueAtZeroVolts"), 0) << text;
    EXPECT_EQ(fields.at("AdcValueAtZeroVoltsAgain"), 5) << text;
}

// The station's texts are in the PC's code page 437: its letters (0x84 is
// "ä", 0x94 "ö", 0xE1 "ß") reach the page as those letters in UTF-8, and a
// control byte as an escape, in every answer that tells them.
TEST_F(WebAnswersTest, TheStationsTextsGoOutInUtf8AsThePcShowedThem) {
    const std::string name = "M\x84kel\x84 \x94\xe1\x01";
    const std::string utf8 = "M\u00e4kel\u00e4 \u00f6\u00df\x01";
    folder_.Write("QUAKES/26086TUZ.ABC", EventBytes('\x84', 16, 45, 300, name));
    // The published snapshot is taken, altered and published again, so the save folder and the
    // other figures stay as the fixture set them and the event files are still found.
    talo::web::StationSnapshot station = state_.Snapshot();
    station.stationName = name;
    station.savePath = "QU\x8eKES\\";
    station.seismometers.push_back({1, "\x84", 0x300, 0, true});
    state_.Publish(station);
    state_.Note({0, "savePath", {}, 0, "QU\x8eKES\\"});

    const std::string stationText = Answer("/api/station").body;
    const boost::json::value answer = boost::json::parse(stationText);
    EXPECT_EQ(answer.at("settings").at("stationName").as_string(), utf8) << stationText;
    EXPECT_EQ(answer.at("settings").at("seismometers").at(0).at("orientation").as_string(),
              "\u00e4");
    EXPECT_EQ(answer.at("state").at("savePath").as_string(), "QU\u00c4KES\\");
    EXPECT_EQ(answer.at("recent").at(0).at("savePath").as_string(), "QU\u00c4KES\\");
    // Parsing turns the escape back into the byte, so the comparison above cannot show that it was
    // escaped. Only the unparsed text can.
    EXPECT_NE(stationText.find("\\u0001"), std::string::npos) << stationText;

    const std::string headerText = Answer("/api/events/26086TUZ.ABC").body;
    const boost::json::value header = boost::json::parse(headerText);
    EXPECT_EQ(header.at("orientation").as_string(), "\u00e4") << headerText;
    EXPECT_EQ(header.at("fields").at("OrientationCode").as_string(), "\u00e4");
    EXPECT_TRUE(
        std::string_view(header.at("fields").at("StationNameChars").as_string()).starts_with(utf8))
        << headerText;
    const boost::json::value events = boost::json::parse(Answer("/api/events").body);
    // Index 0 is the file just written: at 16:45 it is later than the fixture's own events, the
    // latest of which is at 15:02.
    EXPECT_EQ(events.at("events").at(0).at("files").at(0).at("orientation").as_string(), "\u00e4");
}

// The two files of an event at 100 points a second, 14:37:00 to 14:37:30:
// noise of up to 10 counts, and on Z from point `onset` a 5 Hz sine of 400
// counts (its peak 400 + 10 at most); N is noise alone.
std::string BurstBytes(char orientation, int onset) {
    eventformat::EventHeader header;
    header.Year = 2026;
    header.Month = 3;
    header.Day = 27;
    header.StartHour = header.EndHour = 14;
    header.StartMinute = header.EndMinute = 37;
    // The header holds no rate for this; 3000 points over the 30 seconds between start and end
    // give the 100 points a second that the summaries are expected to find. Another number of
    // points would need another end time.
    header.EndSecond = 30;
    header.OrientationCode = orientation;
    header.AdcValueAtMaxVolts = 2047;
    header.AdcValueAtMinVolts = -2048;
    header.StationName = "Test Station";
    std::vector<std::int16_t> points(3000);
    // The noise starts from the orientation's character, so Z and N differ from each other while
    // the same call gives the same bytes in every run. The archive test depends on that when it
    // makes the Z file's points a second time.
    std::uint32_t seed = orientation;
    for (std::size_t i = 0; i < points.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        // The upper 16 bits modulo 21 give 0 to 20, and less 10 that is -10 to 10. The
        // multiplication above may overflow: unsigned arithmetic wraps by definition.
        double value = static_cast<int>(seed >> 16) % 21 - 10;
        // A negative onset means no burst. At 100 points a second a 5 Hz cycle is 20 points long:
        // the sine is 0 at the onset itself and reaches its full 400 counts five points later.
        if (onset >= 0 && i >= static_cast<std::size_t>(onset)) {
            value +=
                400 * std::sin(2 * 3.14159265358979 * 5 * static_cast<double>(i - onset) / 100.0);
        }
        points[i] = static_cast<std::int16_t>(std::lround(value));
    }
    // Here the header's extremes are those of the points themselves, because the summary's peak is
    // compared with the burst's known size.
    header.SeismometerMaximum = *std::max_element(points.begin(), points.end());
    header.SeismometerMinimum = *std::min_element(points.begin(), points.end());
    const std::vector<std::uint8_t> bytes = eventformat::EncodeEvent(header, points);
    return {bytes.begin(), bytes.end()};
}

// A station of two geophones (5896.8 counts per m/s each, as the demo's) whose
// event files are summarised.
class WebSummaryTest : public ::testing::Test {
  protected:
    WebSummaryTest() {
        folder_.Write("QUAKES/26086OSZ.ABC", BurstBytes('Z', 1234));
        folder_.Write("QUAKES/26086OSN.ABC", BurstBytes('N', -1));
        talo::web::StationSnapshot station;
        station.stationId = "ABC";
        // As a station on a virtual clock measures it, against the real clock:
        // the files' own rate (their header's times) is 100.
        station.samplingRate = 634.5;
        station.saveFolder = (folder_.Path() / "QUAKES").string();
        station.adcValueAtMaxVolts = 2047;
        state_.Publish(station);
    }
    static talo::web::AnswerSettings Settings() {
        talo::web::AnswerSettings settings;
        settings.identity.codes = {"XX", "ABC", ""};
        settings.identity.channels = {{0, "EHZ", 100, "Z"}, {1, "EHN", 100, "N"}};
        // The figures behind the 5896.8 counts: 4095 steps from -2048 to 2047 over the 20 volts
        // from -10 to 10 are 204.75 counts a volt, and 28.8 volts per m/s times 204.75 is 5896.8.
        // Changing the volts, the generator constant or the header's ADC limits changes the
        // velocity expected below.
        settings.metadata = stationmeta::ReadStationMetadata(
            "[digitiser]\nvolts = -10 10\n[seismometer 1]\nnatural-frequency = 4.5\n"
            "damping = 0.7\ngenerator-constant = 28.8\n[seismometer 2]\n"
            "natural-frequency = 4.5\ndamping = 0.7\ngenerator-constant = 28.8\n",
            "TALO.STA");
        return settings;
    }

    test_support::TemporaryFolder folder_{"talo-web-summary"};
    talo::web::WebState state_;
    WebAnswers answers_{state_, Settings()};
};

TEST_F(WebSummaryTest, EachEventCarriesItsSummary) {
    const boost::json::value events = boost::json::parse(answers_.Answer("/api/events").body);
    const boost::json::value& summary = events.at("events").at(0).at("summary");
    // The burst begins at point 1234, which at 100 points a second is 12.34 seconds after the
    // start. Had the snapshot's rate of 634.5 been used, it would come out near 1.94.
    EXPECT_DOUBLE_EQ(summary.at("firstOnset").to_number<double>(), 12.34) << summary;
    EXPECT_EQ(summary.at("times").as_string(), "whole-second");
    EXPECT_EQ(summary.at("firstOnsetTime").as_string(), "2026-03-27T14:37:12.34Z");
    ASSERT_EQ(summary.at("seismometers").as_array().size(), 2u);
    // By the files' names: N, then Z.
    const boost::json::value& n = summary.at("seismometers").at(0);
    const boost::json::value& z = summary.at("seismometers").at(1);
    EXPECT_EQ(n.at("file").as_string(), "26086OSN.ABC");
    EXPECT_TRUE(n.at("onset").is_null());
    EXPECT_EQ(n.at("method").as_string(), "none");
    EXPECT_EQ(z.at("channel").as_string(), "EHZ");
    EXPECT_EQ(z.at("rate").as_int64(), 100);
    EXPECT_DOUBLE_EQ(z.at("onset").to_number<double>(), 12.34);
    const auto peak = static_cast<double>(z.at("peakCounts").as_int64());
    // The sine's 400 counts plus noise of at most 10 either way bound the peak at 410. Over the
    // many cycles of the burst some crest falls on favourable noise, so the lower bound can stand
    // close to 400.
    EXPECT_GE(peak, 395);
    EXPECT_LE(peak, 410);
    // The peak in counts divided by the counts per m/s: 405 counts, for example, are about 0.0687
    // m/s. The tolerance is one part in ten thousand of the value.
    EXPECT_NEAR(z.at("peakVelocity").to_number<double>(), peak / 5896.8, 1e-4 * peak / 5896.8);
    EXPECT_FALSE(summary.at("duration").is_null());
}

TEST_F(WebSummaryTest, TheArchivesExactTimesComeWhenItHoldsThePoints) {
    // The archive of the Z file's points, its first at 14:37:00.25 UTC, at 100 Hz.
    const fs::path archive = folder_.Path() / "archive";
    // The fixture's own answers are given no archive, so this test builds a second set on the same
    // state, with the archive's root added.
    talo::web::AnswerSettings settings = Settings();
    settings.archiveRoot = archive;
    WebAnswers answers(state_, settings);
    const auto summary = [&] {
        return boost::json::parse(answers.Answer("/api/events").body)
            .at("events")
            .at(0)
            .at("summary");
    };
    // Not yet in the archive (it writes the last points some seconds after the save).
    EXPECT_EQ(summary().at("times").as_string(), "whole-second");
    const std::string z = BurstBytes('Z', 1234);
    const auto image = eventformat::DecodeEventImage(
        std::span(reinterpret_cast<const std::uint8_t*>(z.data()), z.size()));
    eventexport::Trace trace;
    trace.network = "XX";
    trace.station = "ABC";
    trace.channel = "EHZ";
    // The start of the event in whole seconds since 1970, with the quarter second in the next
    // field. The event file's header knows only 14:37:00, so the .25 can come from nowhere but the
    // archive.
    trace.startSeconds = 1'774'622'220;
    trace.startMicroseconds = 250'000;
    trace.rate = 100;
    trace.samples.assign(image->Points().begin(), image->Points().end());
    const std::vector<std::uint8_t> records = eventexport::EncodeMiniSeed({trace});
    folder_.Write("archive/2026/XX/ABC/EHZ.D/XX.ABC..EHZ.D.2026.086",
                  std::string(records.begin(), records.end()));
    // Asked again within the first wait: the summary kept, not worked out anew.
    EXPECT_EQ(summary().at("times").as_string(), "whole-second");
    // Somewhat longer than the first wait, after which the next request looks into the archive
    // again. If that wait is lengthened, this pause has to grow with it.
    std::this_thread::sleep_for(std::chrono::milliseconds(5200));
    const boost::json::value exact = summary();
    EXPECT_EQ(exact.at("times").as_string(), "exact") << exact;
    // The archive's start at 14:37:00.25 plus the onset at 12.34 seconds is 14:37:12.59; with the
    // header's whole second it was 14:37:12.34.
    EXPECT_EQ(exact.at("firstOnsetTime").as_string(), "2026-03-27T14:37:12.59Z");
}

TEST_F(WebSummaryTest, ASummaryIsWorkedOutOnceAFileNotOnceARequest) {
    talo::web::EventFolder folder;
    int made = 0;
    const talo::web::SummaryMaker count = [&](const fs::path&, const eventformat::EventImage&,
                                              talo::web::EventFileEntry& entry) {
        ++made;
        entry.summary = eventsummary::SeismometerSummary{};
    };
    const fs::path quakes = folder_.Path() / "QUAKES";
    for (int i = 0; i < 3; ++i) folder.Files(quakes, 2047, count, true);
    // Three passes over two files make two summaries: the first pass makes both and the others
    // find them kept in the folder object, which must therefore live across the calls.
    EXPECT_EQ(made, 2);
    // A file written anew is summarised anew; a file that is not whole not at all.
    folder_.Write("QUAKES/26086OSN.ABC", BurstBytes('N', 500).substr(0, 4000));
    // The N file has shrunk from 6207 bytes to 4000 and is no longer whole, so its old summary is
    // dropped and none is made in its place. Z is unchanged and keeps the one it had.
    const auto files = folder.Files(quakes, 2047, count, true);
    EXPECT_EQ(made, 2);
    for (const auto& file : files)
        EXPECT_EQ(file.summary.has_value(), file.name.ends_with("Z.ABC"));
    folder_.Write("QUAKES/26086OSN.ABC", BurstBytes('N', 500));
    folder.Files(quakes, 2047, count, true);
    // Only the N file, whole again, was worked out; Z still has its summary from the first pass.
    EXPECT_EQ(made, 3);
}

TEST_F(WebSummaryTest, TheStreamsMessageOfASavedEventIsTheEventAsListed) {
    talo::web::WebEvent saved;
    saved.time_ns = kClock_ns + 31'000'000'000;
    saved.kind = "saved";
    // The event names its files as the station writes them, with a backslash path; the answer has
    // to find them in the save folder by their last part.
    saved.files = {"QUAKES\\26086OSN.ABC", "QUAKES\\26086OSZ.ABC"};
    const std::string message = answers_.EventMessage(saved);
    ASSERT_TRUE(message.starts_with("event: saved\ndata: {")) << message;
    ASSERT_TRUE(message.ends_with("}\n\n")) << message;
    // The newlines are those ending the event line and the data line, and the empty line that
    // closes the message. A line break within the JSON would split the data, so it has to be
    // written on one line.
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 3) << "one line of data";
    const boost::json::value data = boost::json::parse(message.substr(message.find('{')));
    EXPECT_EQ(data.at("kind").as_string(), "saved");
    EXPECT_EQ(data.at("clock").as_string(), "2026-03-27T14:37:31");
    EXPECT_EQ(data.at("event").at("time").as_string(), "2026-03-27T14:37:00");
    EXPECT_DOUBLE_EQ(data.at("event").at("summary").at("firstOnset").to_number<double>(), 12.34);
    EXPECT_EQ(data.at("event").at("files").at(1).at("name").as_string(), "26086OSZ.ABC");

    // The file may be gone by the time the message is made. The message still goes out, with null
    // in place of the event, so a reader must allow for that.
    saved.files = {"QUAKES\\GONE.ABC"};
    const std::string gone = answers_.EventMessage(saved);
    EXPECT_TRUE(boost::json::parse(gone.substr(gone.find('{'))).at("event").is_null());
    talo::web::WebEvent alarm;
    alarm.kind = "alarm";
    alarm.time_ns = kClock_ns;
    // Compared as a whole, which also shows that an event without files carries no event member at
    // all, rather than a null one.
    EXPECT_EQ(answers_.EventMessage(alarm),
              "event: alarm\ndata: {\"kind\":\"alarm\",\"clock\":\"2026-03-27T14:37:00\"}\n\n");
    talo::web::WebEvent pending;
    pending.kind = "pending";
    pending.time_ns = kClock_ns;
    // For a pending event the text goes out under the name trigger.
    pending.text = "classic";
    EXPECT_EQ(answers_.EventMessage(pending),
              "event: pending\ndata: {\"kind\":\"pending\",\"clock\":\"2026-03-27T14:37:00\","
              "\"trigger\":\"classic\"}\n\n");
    // The route itself only marks its answer as a stream and gives the content type; the messages
    // are those made by EventMessage.
    const auto stream = answers_.Answer("/api/events/stream");
    EXPECT_TRUE(stream.eventStream);
    EXPECT_EQ(stream.contentType, "text/event-stream");
}

}  // namespace
