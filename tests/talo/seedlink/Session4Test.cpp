// SeedLink 4 without sockets: its handshake command by command, the transfer
// each way of asking makes, SLPROTO's place, the INFO items in JSON, and its
// patterns, numbers and times.

#include "talo/seedlink/Session4.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "talo/seedlink/Info4.h"
#include "talo/seedlink/Packets.h"
#include "talo/seedlink/Selectors.h"

namespace talo::seedlink {
namespace {

namespace json = boost::json;

// Commands go in without a line end, but the answers are compared with their CR LF included.
const std::string kOk = "OK\r\n";
const std::string kHello =
    "SeedLink v4.0 (Taloscope 6.1) :: SLPROTO:3.1 SLPROTO:4.0 WS:13 TIME\r\nTaloscope station "
    "TALO\r\n";
// Nanoseconds since 1970. The live record numbers in State() are the same instant in milliseconds,
// so kStart_ns / 1'000'000 is 1'774'622'220'000, the value of liveBegin.
constexpr std::int64_t kStart_ns = 1'774'622'220'000'000'000;  // 2026-03-27 14:37:00 UTC

ServerIdentity Identity() {
    ServerIdentity identity;
    identity.codes = {"XX", "TALO", ""};
    identity.organisation = "Taloscope station TALO";
    return identity;
}

// The station as the INFO tests see it, with two separate ranges of record numbers: 0x10 to 0x2F,
// and the live ones counted in milliseconds. Both ends name the last record itself, which is why
// INFO is expected to report them plus one.
StationState State() {
    StationState state;
    state.beginSequence = 0x10;
    state.endSequence = 0x2F;
    // The second time is that of the last sample, not the end of the data. At 100 samples a second
    // the data ends 10 ms later, and the end_time checked below depends on that.
    state.streams = {{"", "HHZ", kStart_ns, kStart_ns + 60'000'000'000, 100},
                     {"", "HHN", kStart_ns, kStart_ns + 60'000'000'000, 100}};
    state.liveBegin = 1'774'622'220'000;
    state.liveEnd = 1'774'622'220'119;
    // Only HHZ is live, so INFO STREAMS must list three entries: two from streams and this one. A
    // stream added to either list changes that count and the indexes used in the checks.
    state.liveStreams = {{"", "HHZ", kStart_ns, kStart_ns + 39'990'000'000, 100}};
    ConnectionState client;
    client.host = "127.0.0.1";
    client.port = 40000;
    client.protocol = 4;
    client.number = 1'774'622'220'119;
    client.format = '3';
    client.userAgent = "seisplotjs/3.2.2";
    state.connections.push_back(client);
    return state;
}

// Builds the SeedLink 4 form of a refusal, a code and a reason on one line. A session still
// speaking protocol 3 answers a bare ERROR, so the tests of that spell it out instead.
std::string Error(const std::string& code, const std::string& why) {
    return "ERROR " + code + " " + why + "\r\n";
}

// The JSON of an INFO packet, its format and subformat checked.
json::object InfoJson(const std::string& packet, char subformat = 'I') {
    const std::optional<SePacketParts> parts = ReadSePacket(packet);
    // ASSERT_TRUE can't be used in a function that returns a value, so the failure is recorded
    // here and an empty object is returned. A caller's at() then throws on the missing key, which
    // fails the test as well.
    EXPECT_TRUE(parts);
    if (!parts) return {};
    // The size read from the packet must cover the whole message, so nothing may follow the one
    // packet.
    EXPECT_EQ(parts->size, packet.size());
    EXPECT_EQ(parts->format, 'J');
    EXPECT_EQ(parts->subformat, subformat);
    return json::parse(parts->payload).as_object();
}

// One line sent and all that must come back. Left out, messages means that no answer is expected,
// and the two flags that the session neither starts a transfer nor closes.
struct Step {
    std::string line;
    std::vector<std::string> messages;  // "INFO" for an INFO packet
    bool start = false;
    bool close = false;
};

// Plays the steps in order on one session, so each step depends on what the earlier ones left
// behind. The ASSERT inside ends only this function: the test that called it goes on with its own
// checks.
void Play(Session& session, const std::vector<Step>& steps) {
    for (const Step& step : steps) {
        const Outcome outcome = session.Handle(step.line);
        // A lone "INFO" is a marker, not text to compare: the packet is parsed and only its
        // organisation is checked, which every INFO answer played here carries.
        if (step.messages == std::vector<std::string>{"INFO"}) {
            ASSERT_EQ(outcome.messages.size(), 1u) << step.line;
            EXPECT_EQ(InfoJson(outcome.messages[0]).at("organization"), "Taloscope station TALO")
                << step.line;
        } else {
            EXPECT_EQ(outcome.messages, step.messages) << step.line;
        }
        EXPECT_EQ(outcome.startTransfer, step.start) << step.line;
        EXPECT_EQ(outcome.close, step.close) << step.line;
    }
}

TEST(SeedLink4Session, EveryCommandIsAnsweredOkOrWithItsErrorCode) {
    const ServerIdentity identity = Identity();
    // The clock always gives kStart_ns, so nothing in the test depends on when it runs.
    Session session(identity, State, [] { return kStart_ns; });
    const std::string noStation = Error("UNEXPECTED", "no STATION before chose a station");
    // The order matters. SELECT and DATA are refused until STATION has chosen a station, and a
    // second STATION is refused after that. The pattern xx_t?l* shows that case is ignored.
    // *_H_H_?.3D settles the format as miniSEED 3, so *_N:native is refused after it, while !*_N
    // names no format and is taken. Once END has started the transfer, SELECT gets no answer at
    // all.
    Play(
        session,
        {
            {"HELLO", {kHello}},
            {"SLPROTO 4.0", {kOk}},
            {"SLPROTO 3.1", {Error("UNEXPECTED", "this session speaks SeedLink 4.0")}},
            {"USERAGENT seisplotjs/3.2.2 (seisplotjs/3.2.2)", {kOk}},
            {"GETCAPABILITIES", {"SLPROTO:3.1 SLPROTO:4.0 WS:13 TIME\r\n"}},
            {"CAT",
             {Error("UNSUPPORTED", "CAT is SeedLink 3's: INFO STATIONS lists the stations")}},
            {"SELECT *", {noStation}},
            {"DATA", {noStation}},
            {"END", {Error("UNEXPECTED", "no STATION chose a station of this server")}},
            {"STATION YY_TALO",
             {Error("ARGUMENTS", "no station here matches YY_TALO (this server has XX_TALO)")}},
            {"STATION XX_TALO GE",
             {Error("ARGUMENTS", "STATION takes one station ID or pattern, as XX_TALO or XX_*")}},
            {"STATION xx_t?l*", {kOk}},
            {"SELECT", {Error("ARGUMENTS", "SELECT takes one pattern, as *_E_H_? or *.3D")}},
            {"SELECT *_Z.9D",
             {Error("ARGUMENTS", "no stream of format 9D (the station's are 2D and 3D)")}},
            {"SELECT !*_Z:3",
             {Error(
                 "ARGUMENTS",
                 "no stream pattern: !*_Z:3 (LOC_B_S_SS, then .FORMAT or :FILTER, as *_H_Z.3D)")}},
            {"SELECT *_H_H_?.3D", {kOk}},
            {"SELECT *_N:native",
             {Error("UNSUPPORTED", "one data format a connection: miniSEED 3 was chosen")}},
            {"SELECT !*_N", {kOk}},
            {"DATA 12x",
             {Error("ARGUMENTS", "a sequence number is decimal, or -1 for the next record: 12x")}},
            {"DATA 5 2026-03-27T14:37:00Z 2026-03-27T14:36:00Z",
             {Error("ARGUMENTS", "the window ends before it begins")}},
            {"DATA 5 2026,03,27,14,37,00",
             {Error("ARGUMENTS", "a time is UTC, as 2026-03-27T14:37:00.5Z: 2026,03,27,14,37,00")}},
            {"DATA 1774622220007 2026-03-27T14:37:00.25Z", {kOk}},
            {"TIME 2026-03-27T14:37:00Z",
             {Error("UNSUPPORTED", "TIME is SeedLink 3's: DATA -1 BEGIN END asks a window")}},
            {"AUTH USERPASS someone secret",
             {Error("UNSUPPORTED", "this station asks no authentication")}},
            {"FROBNICATE", {Error("UNSUPPORTED", "no such command")}},
            {"STATION XX_TALO", {Error("UNEXPECTED", "XX_TALO was chosen before")}},
            {"INFO ID", {"INFO"}},
            {"END", {}, true},
            // Transferring: only INFO and BYE are taken.
            {"SELECT *", {}},
            {"INFO STREAMS", {"INFO"}},
            {"BYE", {}, false, true},
        });
    // What the accepted lines add up to. The refused ones must leave no trace, so these checks
    // also guard against a command that changes the request before it finds its error.
    const TransferRequest& request = session.Request();
    EXPECT_EQ(session.Protocol(), 4);
    EXPECT_EQ(session.UserAgent(), "seisplotjs/3.2.2 (seisplotjs/3.2.2)");
    EXPECT_EQ(request.format, PacketFormat::kMiniSeed3);
    // The ID is the station's own, not the pattern xx_t?l* that chose it.
    EXPECT_EQ(request.stationId, "XX_TALO");
    EXPECT_EQ(request.mode, TransferMode::kRealTime);
    // With miniSEED 3 the number asked for goes to number and sequence stays empty. With miniSEED
    // 2 it is the other way round.
    EXPECT_EQ(request.number, 1'774'622'220'007u);
    EXPECT_FALSE(request.sequence);
    // The .25 s of the DATA line is 250'000'000 ns. A begin without an end leaves the mode at real
    // time; the window case in the next test gives both.
    EXPECT_EQ(request.begin_ns, kStart_ns + 250'000'000);
    // Two SELECT lines were taken, and the refused ones and the one sent after END add nothing.
    // ASSERT stops the test here, before the indexing below could run past the end.
    ASSERT_EQ(request.streams.size(), 2u);
    // The pattern is kept without its .3D, which went into the request's format.
    EXPECT_EQ(request.streams[0].stream, "*_H_H_?");
    EXPECT_TRUE(request.streams[1].negative);
}

TEST(SeedLink4Session, TheFormatTheNumbersAndTheModeEachWayOfAsking) {
    struct Case {
        std::vector<std::string> lines;  // after SLPROTO 4.0 and STATION XX_TALO
        PacketFormat format;
        // For miniSEED 2 only. If this and number are both empty, no record number was asked for,
        // as with DATA -1, DATA ALL or no DATA at all.
        std::optional<std::uint32_t> sequence;
        std::optional<std::uint64_t> number;
        TransferMode mode;
    };
    // Without a format in SELECT the transfer is miniSEED 2. Dial-up comes from either end of the
    // exchange: DATA closed by ENDFETCH, or FETCH closed by END. The last case sends no DATA, and
    // its three patterns name the same format in different ways or leave it open, so none of them
    // conflicts.
    const std::vector<Case> cases = {
        {{"SELECT *", "DATA 42", "END"},
         PacketFormat::kMiniSeed2,
         42u,
         {},
         TransferMode::kRealTime},
        {{"DATA -1", "ENDFETCH"}, PacketFormat::kMiniSeed2, {}, {}, TransferMode::kDialUp},
        {{"SELECT *:3", "FETCH 7", "END"}, PacketFormat::kMiniSeed3, {}, 7u, TransferMode::kDialUp},
        {{"SELECT *.3", "DATA", "END"}, PacketFormat::kMiniSeed3, {}, {}, TransferMode::kRealTime},
        // Past the station's numbers: the next record.
        {{"DATA 1000000", "END"}, PacketFormat::kMiniSeed2, {}, {}, TransferMode::kRealTime},
        {{"DATA ALL 2026-03-27T14:37:00Z 2026-03-27T14:38:00Z", "END"},
         PacketFormat::kMiniSeed2,
         {},
         {},
         TransferMode::kWindow},
        {{"SELECT *.2", "SELECT *_Z.*", "SELECT *:native", "END"},
         PacketFormat::kMiniSeed2,
         {},
         {},
         TransferMode::kRealTime},
    };
    for (const Case& c : cases) {
        const ServerIdentity identity = Identity();
        Session session(identity, {}, [] { return kStart_ns; });
        const std::string what = c.lines.front();
        EXPECT_EQ(session.Handle("SLPROTO 4.0").messages, std::vector<std::string>{kOk});
        EXPECT_EQ(session.Handle("STATION XX_TALO").messages, std::vector<std::string>{kOk});
        for (const std::string& line : c.lines) {
            const Outcome outcome = session.Handle(line);
            // rfind from position 0 can match only at the start, so this is a prefix test that
            // takes both END and ENDFETCH. Those lines start the transfer, where the others must
            // be answered OK.
            if (line.rfind("END", 0) == 0) {
                EXPECT_TRUE(outcome.startTransfer) << what;
            } else {
                EXPECT_EQ(outcome.messages, std::vector<std::string>{kOk}) << what << ": " << line;
            }
        }
        const TransferRequest& request = session.Request();
        EXPECT_EQ(request.format, c.format) << what;
        EXPECT_EQ(request.sequence, c.sequence) << what;
        EXPECT_EQ(request.number, c.number) << what;
        EXPECT_EQ(request.mode, c.mode) << what;
    }
}

TEST(SeedLink4Session, Slproto40ComesBeforeAnyCommandButHello) {
    struct Case {
        std::vector<std::string> before;
        std::string answer;
        int protocol;
    };
    const std::vector<Case> cases = {
        {{}, kOk, 4},
        {{"HELLO", "INFO ID"}, kOk, 4},
        {{"SELECT HHZ"}, "ERROR\r\n", 3},
        {{"CAT"}, "ERROR\r\n", 3},
    };
    for (const Case& c : cases) {
        const ServerIdentity identity = Identity();
        Session session(identity, {}, [] { return kStart_ns; });
        // The answers are ignored on purpose: what counts is whether the line settled the
        // protocol.
        for (const std::string& line : c.before) session.Handle(line);
        EXPECT_EQ(session.Handle("SLPROTO 4.0").messages, std::vector<std::string>{c.answer});
        EXPECT_EQ(session.Protocol(), c.protocol);
    }
    // 3.1 and 3.0 are the protocol a client spoke already; 4.1 is none.
    const ServerIdentity identity = Identity();
    Session session(identity, {}, [] { return kStart_ns; });
    EXPECT_EQ(session.Handle("SLPROTO 3.1").messages, std::vector<std::string>{kOk});
    EXPECT_EQ(session.Handle("SLPROTO 4.1").messages, std::vector<std::string>{"ERROR\r\n"});
    // The same line that a fresh session accepts is refused here, because SLPROTO 3.1 was accepted
    // first.
    EXPECT_EQ(session.Handle("SLPROTO 4.0").messages, std::vector<std::string>{"ERROR\r\n"});
    EXPECT_EQ(session.Protocol(), 3);
    EXPECT_EQ(session.Handle("CAT").messages.size(), 1u);
}

TEST(SeedLink4Info, EachItemInJson) {
    const ServerIdentity identity = Identity();
    const StationState state = State();
    // The live flag chooses which range of record numbers the answer reports. The packet must have
    // subformat I, InfoJson's default, so this serves only requests that succeed.
    const auto info = [&](const std::vector<std::string>& arguments, bool live = false) {
        return InfoJson(InfoPacket4(identity, state, arguments, live));
    };
    const json::object id = info({"ID"});
    EXPECT_EQ(id.at("software"),
              "SeedLink v4.0 (Taloscope 6.1) :: SLPROTO:3.1 SLPROTO:4.0 WS:13 TIME");
    EXPECT_FALSE(id.contains("station"));
    // The item's name is taken in lower case too. The object is copied out because the one info()
    // returns is gone at the end of the statement.
    const json::object formats = info({"formats"}).at("format").as_object();
    EXPECT_EQ(formats.at("2").at("mimetype"), "application/vnd.fdsn.mseed");
    EXPECT_EQ(formats.at("3").at("mimetype"), "application/vnd.fdsn.mseed3");
    EXPECT_EQ(formats.at("J").at("subformat").at("I"), "seedlink-info");

    const json::object station = info({"STATIONS"}).at("station").at(0).as_object();
    EXPECT_EQ(station.at("id"), "XX_TALO");
    EXPECT_EQ(station.at("begin_seq"), 16);
    // One past the last record: 0x2F is 47, so 48. The live range below follows the same rule, 119
    // giving 120.
    EXPECT_EQ(station.at("end_seq"), 48);
    EXPECT_FALSE(station.contains("stream"));
    const json::object live = info({"STATIONS"}, true).at("station").at(0).as_object();
    EXPECT_EQ(live.at("begin_seq"), 1'774'622'220'000);
    EXPECT_EQ(live.at("end_seq"), 1'774'622'220'120);
    // A well-formed pattern that matches nothing gives an empty list. Only a malformed one, such
    // as XX_<TALO> below, is an error.
    EXPECT_TRUE(info({"STATIONS", "YY_*"}).at("station").as_array().empty());

    const json::array streams = info({"STREAMS"}).at("station").at(0).at("stream").as_array();
    ASSERT_EQ(streams.size(), 3u);
    // The empty location code still leaves its underscore at the front, and HHZ is split into its
    // three letters.
    EXPECT_EQ(streams[0].at("id"), "_H_H_Z");
    EXPECT_EQ(streams[0].at("format"), "2");
    EXPECT_EQ(streams[0].at("origin"), "native");
    EXPECT_EQ(streams[0].at("begin_time"), "2026-03-27T14:37:00.000000Z");
    // The end: where a record after the last would begin.
    EXPECT_EQ(streams[0].at("end_time"), "2026-03-27T14:38:00.010000Z");
    EXPECT_EQ(streams[2].at("format"), "3");
    EXPECT_EQ(streams[2].at("origin"), "converted");
    const json::array chosen =
        info({"STREAMS", "XX_TALO", "*_Z.3"}).at("station").at(0).at("stream").as_array();
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].at("format"), "3");

    const json::object client = info({"CONNECTIONS"}).at("connection").at(0).as_object();
    EXPECT_EQ(client.at("useragent"), "seisplotjs/3.2.2");
    EXPECT_EQ(client.at("protocol"), "4.0");
    // Unlike end_seq, this is the connection's number as it stands, with nothing added.
    EXPECT_EQ(client.at("current_seq"), 1'774'622'220'119);

    // In turn: no item, an unknown item, a character no pattern may have, a filter where only a
    // format is allowed, and too many arguments. The lists have 0 to 4 entries, so the size
    // printed on failure tells which one it was.
    for (const std::vector<std::string>& wrong :
         std::vector<std::vector<std::string>>{{},
                                               {"GAPS"},
                                               {"STATIONS", "XX_<TALO>"},
                                               {"STREAMS", "*", "*:3"},
                                               {"ID", "a", "b", "c"}}) {
        // Errors travel in the same kind of packet with subformat E, and still carry the fields
        // that name the server.
        const json::object error = InfoJson(InfoPacket4(identity, state, wrong, false), 'E');
        EXPECT_EQ(error.at("error").at("code"), "ARGUMENTS") << wrong.size();
        EXPECT_TRUE(error.contains("software"));
    }
}

TEST(SeedLink4Commands, NumbersAndTimes) {
    // -1 is the only negative number taken, since DATA uses it for the next record. The largest
    // 64-bit value passes, and one more is refused rather than wrapped round.
    EXPECT_EQ(ParseNumber("-1"), -1);
    EXPECT_EQ(ParseNumber("0"), 0);
    EXPECT_EQ(ParseNumber("9223372036854775807"), 9'223'372'036'854'775'807);
    for (const char* wrong : {"", "-2", "+5", "1e3", "0x10", "9223372036854775808", " 1"}) {
        EXPECT_FALSE(ParseNumber(wrong)) << wrong;
    }
    struct Case {
        const char* text;
        std::optional<std::int64_t> ns;
    };
    // A fraction has one to nine digits and counts as if filled with zeros to nine: .5 is
    // 500'000'000 ns and .000000001 is 1 ns. The refused texts each break one rule: the closing Z,
    // the T, two-digit fields, a day and hour that exist, a fraction neither empty nor too long,
    // and no time before 1970.
    const std::vector<Case> cases = {
        {"2026-03-27T14:37:00Z", kStart_ns},
        {"2026-03-27T14:37:00.5Z", kStart_ns + 500'000'000},
        {"2026-03-27T14:37:00.000000001Z", kStart_ns + 1},
        {"2026-03-27T14:37:00.123456Z", kStart_ns + 123'456'000},
        {"1970-01-01T00:00:00Z", 0},
        {"2026-03-27T14:37:00", std::nullopt},
        {"2026-03-27T14:37:00+00:00", std::nullopt},
        {"2026-03-27 14:37:00Z", std::nullopt},
        {"2026-02-30T14:37:00Z", std::nullopt},
        {"2026-03-27T24:00:00Z", std::nullopt},
        {"2026-03-27T14:37:00.Z", std::nullopt},
        {"2026-03-27T14:37:00.1234567890Z", std::nullopt},
        {"1969-12-31T23:59:59Z", std::nullopt},
        {"2026-3-27T14:37:00Z", std::nullopt},
    };
    // Comparing optionals keeps 1970-01-01, which is 0, apart from a text that doesn't parse,
    // which is no value.
    for (const Case& c : cases) EXPECT_EQ(ParseIsoTime(c.text), c.ns) << c.text;
    // The digits past microseconds are cut off, not rounded: 123'456'789 ns gives .123456, where
    // rounding would give .123457.
    EXPECT_EQ(IsoTime(kStart_ns + 123'456'789), "2026-03-27T14:37:00.123456Z");
}

TEST(SeedLink4Selectors, StreamPatternsFormatsAndFilters) {
    struct Case {
        const char* text;
        bool parses;
        std::vector<std::pair<std::string, std::string>> takes;  // stream ID, format
        std::vector<std::pair<std::string, std::string>> leaves;
    };
    // A pattern must match the whole ID, so *_Z leaves _E_Z_H, and _E_H_Z with an empty location
    // leaves 00_E_H_Z. The format may be shortened, .3 working as .3D, and case is ignored. A
    // negative pattern can't carry a filter.
    const std::vector<Case> cases = {
        {"*", true, {{"_E_H_Z", "2D"}, {"00_E_H_N", "3D"}}, {}},
        {"_E_H_Z", true, {{"_E_H_Z", "3D"}}, {{"00_E_H_Z", "2D"}, {"_E_H_N", "2D"}}},
        {"*_Z", true, {{"_E_H_Z", "2D"}}, {{"_E_Z_H", "2D"}}},
        {"*.3D", true, {{"_E_H_Z", "3D"}}, {{"_E_H_Z", "2D"}}},
        {"*.3", true, {{"_E_H_Z", "3D"}}, {{"_E_H_Z", "2D"}}},
        {"00_?_H_?.2D", true, {{"00_E_H_N", "2D"}}, {{"_E_H_N", "2D"}}},
        {"*_h_z:3", true, {{"_E_H_Z", "3D"}}, {}},
        {"", false, {}, {}},
        {"*.", false, {}, {}},
        {"*:4", false, {}, {}},
        {"!*:native", false, {}, {}},
        {"*_H_Z;", false, {}, {}},
        {"*_E H_Z", false, {}, {}},
    };
    for (const Case& c : cases) {
        const std::optional<StreamSelector> selector = ParseStreamSelector(c.text);
        // Checked before the lists, because a selector that failed to parse can't be dereferenced
        // below.
        ASSERT_EQ(selector.has_value(), c.parses) << c.text;
        if (!selector) continue;
        for (const auto& [id, format] : c.takes) {
            EXPECT_TRUE(SelectsStream({*selector}, id, format)) << c.text << " " << id << format;
        }
        for (const auto& [id, format] : c.leaves) {
            EXPECT_FALSE(SelectsStream({*selector}, id, format)) << c.text << " " << id << format;
        }
    }
    EXPECT_FALSE(ParseStreamSelector(std::string(65, '*')));
    // Positive and negative together, and IDs of the station's codes.
    const std::vector<StreamSelector> both = {*ParseStreamSelector("*"),
                                              *ParseStreamSelector("!*_N")};
    EXPECT_TRUE(SelectsStream(both, "_E_H_Z", "2D"));
    // _E_H_N matches both patterns, and the negative one wins.
    EXPECT_FALSE(SelectsStream(both, "_E_H_N", "2D"));
    EXPECT_EQ(StationId("XX", "TALO"), "XX_TALO");
    EXPECT_EQ(StreamId("", "EHZ"), "_E_H_Z");
    // A channel code of one letter still gives all the separators, with the two parts after it
    // empty.
    EXPECT_EQ(StreamId("00", "L"), "00_L__");
}

TEST(SeedLink4Selectors, ManyStarsMatchInFewSteps) {
    // A pattern that makes a matcher by recursion try every split of the code.
    const std::string stars(60, '*');
    // Thirty pairs of *? and an X need at least 31 characters ending in X. The text has 35 but
    // ends in Z, so the match fails only at the very end, and a matcher that backtracks through
    // every star would retry the many ways of sharing out the characters.
    std::string pattern;
    for (int i = 0; i < 30; ++i) pattern += "*?";
    pattern += "X";
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 1000; ++i) {
        EXPECT_FALSE(CodeMatches(pattern, "00_E_H_Z_ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
        EXPECT_TRUE(CodeMatches(stars + "Z", "00_E_H_Z"));
    }
    // A wide limit for 2000 matches, about 1 ms each, so that a slow machine passes while a
    // matcher whose work explodes does not.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_TRUE(CodeMatches("X*_T?L*", "XX_TALO"));
    // Without the closing star the final O of TALO is left over, and a match must use up the whole
    // text.
    EXPECT_FALSE(CodeMatches("X*_T?L", "XX_TALO"));
    EXPECT_TRUE(CodeMatches("*", ""));
    // A star may stand for nothing, but a question mark needs exactly one character.
    EXPECT_FALSE(CodeMatches("?", ""));
}

}  // namespace
}  // namespace talo::seedlink
