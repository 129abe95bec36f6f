/*
 * Feeds a SeedLink session one client line at a time and checks what comes back: the messages,
 * whether the transfer starts and whether the connection closes. Identity() and State() supply a
 * fixed station, and Play() hands scripted steps to one Session, which carries its state from step
 * to step, so their order matters. The tests then read the transfer request that the accepted
 * lines built up. InfoText() unpacks INFO answers with libmseed and joins the records' text back
 * into XML. A last test covers the form of the packet header.
 */
#include "talo/seedlink/Session.h"

#include <gtest/gtest.h>
#include <libmseed.h>

#include "talo/seedlink/Packets.h"

namespace talo::seedlink {
namespace {

constexpr std::string_view kOk = "OK\r\n";
constexpr std::string_view kError = "ERROR\r\n";
const std::string kHello =
    "SeedLink v4.0 (Taloscope 6.1) :: SLPROTO:3.1 SLPROTO:4.0 WS:13 TIME\r\nTaloscope station "
    "TALO\r\n";

// The codes put the network XX before the station TALO, while the STATION command names them the
// other way round. started_ns is 2026-03-27 14:37:00 UTC, which the TIME commands and the XML's
// started attribute spell out.
ServerIdentity Identity() {
    ServerIdentity identity;
    identity.codes = {"XX", "TALO", ""};
    identity.organisation = "Taloscope station TALO";
    identity.started_ns = 1'774'622'220'000'000'000;
    return identity;
}

// Names repeat past 26 streams, because the last letter comes from i % 26: with 40 streams, i = 26
// gives HHA again and i = 39 gives HHN. Tests that pass 40 need only a long list.
StationState State(int streams = 2) {
    StationState state;
    state.beginSequence = 0x10;
    state.endSequence = 0x2F;
    for (int i = 0; i < streams; ++i) {
        state.streams.push_back({"", "HH" + std::string(1, static_cast<char>('A' + i % 26)),
                                 1'774'622'220'000'000'000, 1'774'622'280'000'000'000});
    }
    // The figures agree with each other: sequences 0x10 to 0x2F are 32 packets, and 32 times 520
    // bytes is 16640.
    state.connections.push_back({"127.0.0.1", 40000, 1'774'622'220'000'000'000, 0x2F, 32, 16640,
                                 true, false, 3, 0x2F, '2', "slinktool/4.3"});
    return state;
}

// The clock of a session whose INFO records' time is not looked at.
std::int64_t Now() {
    return 1'774'622'280'000'000'000;
}

// The XML of INFO packets, checking their headers on the way.
std::string InfoText(const std::vector<std::string>& packets) {
    std::string xml;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        EXPECT_EQ(packets[i].size(), kPacketBytes);
        // The asterisk tells the client that more packets follow, so only the last one has a blank
        // in its place.
        EXPECT_EQ(packets[i].substr(0, 8), i + 1 < packets.size() ? "SLINFO *" : "SLINFO  ");
        std::string record = packets[i].substr(8);
        MSRecord* msr = nullptr;
        // msr starts as null, so msr_unpack allocates it. The flag 1 asks for the samples too,
        // which in these log records are the characters of the XML.
        EXPECT_EQ(msr_unpack(record.data(), static_cast<int>(record.size()), &msr, 1, 0),
                  MS_NOERROR);
        // EXPECT_EQ does not leave the function, so a failed unpack must return here before msr is
        // dereferenced.
        if (msr == nullptr) return xml;
        EXPECT_STREQ(msr->station, "TALO");
        EXPECT_STREQ(msr->channel, "LOG");
        xml.append(static_cast<const char*>(msr->datasamples),
                   static_cast<std::size_t>(msr->numsamples));
        msr_free(&msr);
    }
    return xml;
}

// One client line and what it must cause. With the defaults, a step that gives only line and
// messages also demands that no transfer starts and the connection stays open.
struct Step {
    std::string line;
    std::vector<std::string> messages;  // "INFO" for INFO packets
    bool start = false;
    bool close = false;
};

void Play(Session& session, const std::vector<Step>& steps) {
    for (const Step& step : steps) {
        const Outcome outcome = session.Handle(step.line);
        // The single word INFO is a marker, not an expected message: the packets must unpack to
        // some text, whose content other tests check. Any other list must match message for
        // message, and an empty one demands silence.
        if (step.messages == std::vector<std::string>{"INFO"}) {
            EXPECT_FALSE(outcome.messages.empty()) << step.line;
            EXPECT_FALSE(InfoText(outcome.messages).empty()) << step.line;
        } else {
            EXPECT_EQ(outcome.messages, step.messages) << step.line;
        }
        EXPECT_EQ(outcome.startTransfer, step.start) << step.line;
        EXPECT_EQ(outcome.close, step.close) << step.line;
    }
}

TEST(SeedLinkSession, MultiStationHandshakeEveryCommandAnswered) {
    const ServerIdentity identity = Identity();
    Session session(
        identity, [] { return State(); }, Now);
    const std::string ok(kOk);
    const std::string error(kError);
    // The refused STATION OTHER XX leaves no station chosen, so SELECT, DATA and END are errors
    // until STATION TALO XX. A TIME whose end lies a minute before its start is refused. After END
    // a bad INFO level, answered with ERROR during the handshake, gets no answer.
    Play(session, {
                      {"HELLO", {kHello}},
                      {"CAT", {"XX TALO  Taloscope station TALO\r\nEND\r\n"}},
                      {"", {}},
                      {"INFO ID", {"INFO"}},
                      {"INFO NONSENSE", {error}},
                      {"STATION OTHER XX", {error}},
                      {"SELECT HHZ", {error}},  // no station of this server chosen
                      {"DATA", {error}},
                      {"END", {error}},
                      {"STATION TALO YY", {error}},
                      {"STATION TALO XX", {ok}},
                      {"SELECT HH?.D", {ok}},
                      {"SELECT !HHN", {ok}},
                      {"SELECT HH*", {error}},
                      {"SELECT", {ok}},  // clears the selectors
                      {"SELECT 00HHZ", {ok}},
                      {"DATA NOTHEX", {error}},
                      {"DATA 1 2026,03,27,14,37,00 extra", {error}},
                      {"DATA 1 yesterday", {error}},
                      {"TIME", {error}},
                      {"TIME 2026,03,27,14,37,00 2026,03,27,14,36,00", {error}},
                      {"FOO BAR", {error}},
                      {"DATA 00001F 2026,03,27,14,37,00", {ok}},
                      {"END", {}, true},
                      // Transferring: only INFO and BYE are taken.
                      {"HELLO", {}},
                      {"INFO STREAMS", {"INFO"}},
                      {"INFO NONSENSE", {}},
                      {"BYE", {}, false, true},
                  });
    // The bare SELECT dropped HH?.D and !HHN, so 00HHZ stands alone, split into location 00 and
    // channel HHZ. The sequence 00001F was read as hexadecimal, 31.
    const TransferRequest& request = session.Request();
    EXPECT_EQ(request.mode, TransferMode::kRealTime);
    EXPECT_EQ(request.sequence, 0x1Fu);
    EXPECT_EQ(request.begin_ns, 1'774'622'220'000'000'000);
    ASSERT_EQ(request.selectors.size(), 1u);
    EXPECT_EQ(request.selectors[0].location, "00");
    EXPECT_EQ(request.selectors[0].channel, "HHZ");
}

TEST(SeedLinkSession, UniStationDataFetchAndTimeStartAtOnceWithoutAnswer) {
    struct Case {
        std::string command;
        TransferMode mode;
        // An empty optional means the command gave no such argument; the request must show that as
        // unset, not as zero.
        std::optional<std::uint32_t> sequence;
        std::optional<std::int64_t> begin_ns;
        std::optional<std::int64_t> end_ns;
    };
    // With no STATION line before it, the command itself starts the transfer. Letter case does not
    // matter and six digits are not required: data f423f gives 0xF423F, which is 999999.
    const std::vector<Case> cases = {
        {"DATA", TransferMode::kRealTime, std::nullopt, std::nullopt, std::nullopt},
        {"data f423f", TransferMode::kRealTime, 999'999u, std::nullopt, std::nullopt},
        {"FETCH 000001", TransferMode::kDialUp, 1u, std::nullopt, std::nullopt},
        {"TIME 2026,03,27,14,37,00", TransferMode::kWindow, std::nullopt, 1'774'622'220'000'000'000,
         std::nullopt},
        {"TIME 2026,03,27,14,37,00 2026,03,27,14,38,00", TransferMode::kWindow, std::nullopt,
         1'774'622'220'000'000'000, 1'774'622'280'000'000'000},
    };
    for (const Case& c : cases) {
        const ServerIdentity identity = Identity();
        Session session(
            identity, [] { return State(); }, Now);
        Play(session,
             {{"HELLO", {kHello}}, {"SELECT HHZ", {std::string(kOk)}}, {c.command, {}, true}});
        const TransferRequest& request = session.Request();
        EXPECT_TRUE(session.Transferring()) << c.command;
        EXPECT_EQ(request.mode, c.mode) << c.command;
        EXPECT_EQ(request.sequence, c.sequence) << c.command;
        EXPECT_EQ(request.begin_ns, c.begin_ns) << c.command;
        EXPECT_EQ(request.end_ns, c.end_ns) << c.command;
        EXPECT_EQ(request.selectors.size(), 1u) << c.command;
    }
}

TEST(SeedLinkSession, WrongArgumentsInUniStationModeAreAnsweredAndTheHandshakeGoesOn) {
    const ServerIdentity identity = Identity();
    Session session(identity, {}, Now);
    // The refused DATA neither starts the transfer nor ends the session. END then starts it, and
    // the request is real-time although no DATA was accepted.
    Play(session, {{"DATA ZZZ", {std::string(kError)}}, {"END", {}, true}});
    EXPECT_EQ(session.Request().mode, TransferMode::kRealTime);
}

TEST(SeedLinkSession, SelectorsPastTheMostAreRefusedAndTheKeptOnesServe) {
    // Uni-station mode, and multi-station mode, where a STATION starts a
    // request afresh.
    struct Case {
        std::vector<std::string> before;
        std::string start;
    };
    const std::vector<Case> cases = {
        {{}, "DATA"},
        {{"STATION TALO XX"}, "END"},
    };
    const std::string ok(kOk);
    const std::string error(kError);
    constexpr int kFlood = 100'000;
    for (const Case& c : cases) {
        const ServerIdentity identity = Identity();
        Session session(identity, {}, Now);
        const std::string mode = c.before.empty() ? "uni-station" : "multi-station";
        for (const std::string& line : c.before) session.Handle(line);
        // Fills the list exactly to its limit. Only two texts alternate here, so a repeated
        // selector takes up a place of its own.
        for (std::size_t i = 0; i < kMostSelectors; ++i) {
            ASSERT_EQ(session.Handle(i % 2 == 0 ? "SELECT ?HZ" : "SELECT !00HHN.D").messages,
                      std::vector<std::string>{ok})
                << mode << ", selector " << i;
        }
        int refused = 0;
        for (int i = 0; i < kFlood; ++i) {
            // The comparison adds 1 or 0, so a fault is reported once after the loop instead of up
            // to 100000 times.
            refused += session.Handle("SELECT ?HZ").messages == std::vector<std::string>{error};
        }
        EXPECT_EQ(refused, kFlood) << mode;
        EXPECT_EQ(session.Request().selectors.size(), kMostSelectors) << mode;
        // SELECT alone clears them, and the client may choose again.
        EXPECT_EQ(session.Handle("SELECT").messages, std::vector<std::string>{ok}) << mode;
        EXPECT_EQ(session.Handle("SELECT HHZ").messages, std::vector<std::string>{ok}) << mode;
        EXPECT_EQ(session.Request().selectors.size(), 1u) << mode;
        if (!c.before.empty()) {
            // Only HHZ is in the list by now, so the flood fills it again. The repeated STATION
            // must then empty it without a bare SELECT.
            for (int i = 0; i < kFlood; ++i) session.Handle("SELECT ?HZ");
            EXPECT_EQ(session.Handle(c.before[0]).messages, std::vector<std::string>{ok});
            EXPECT_TRUE(session.Request().selectors.empty()) << mode;
            EXPECT_EQ(session.Handle("SELECT HHZ").messages, std::vector<std::string>{ok}) << mode;
        }
        EXPECT_TRUE(session.Handle(c.start).startTransfer) << mode;
        ASSERT_EQ(session.Request().selectors.size(), 1u) << mode;
        EXPECT_EQ(session.Request().selectors[0].channel, "HHZ") << mode;
    }
}

TEST(SeedLinkSession, InfoLevelsAsXmlInLogRecords) {
    const ServerIdentity identity = Identity();
    const StationState state = State();
    struct Case {
        std::string level;
        std::vector<std::string> contains;
    };
    const std::vector<Case> cases = {
        {"ID",
         {"<seedlink software=\"SeedLink v3.1 (Taloscope 6.1)\"",
          "organization=\"Taloscope station TALO\"", "started=\"2026/03/27 14:37:00.0000\""}},
        {"STATIONS",
         {"<station name=\"TALO\" network=\"XX\"", "begin_seq=\"000010\"", "end_seq=\"00002F\""}},
        {"STREAMS",
         {"<stream location=\"\" seedname=\"HHA\" type=\"D\"",
          "end_time=\"2026/03/27 14:38:00.0000\"", "</station>"}},
        {"CONNECTIONS",
         {"<connection host=\"127.0.0.1\" port=\"40000\"", "current_seq=\"00002F\"",
          "txcount=\"32\""}},
        {"CAPABILITIES", {"<capability name=\"dialup\"/>"}},
        {"ALL", {"<stream ", "<connection ", "<capability "}},
    };
    for (const Case& c : cases) {
        const std::optional<std::string> xml = InfoXml(identity, state, c.level);
        ASSERT_TRUE(xml) << c.level;
        EXPECT_EQ(xml->rfind("<?xml version=\"1.0\"?>\n<seedlink ", 0), 0u) << c.level;
        for (const std::string& text : c.contains) {
            EXPECT_NE(xml->find(text), std::string::npos) << c.level << ": " << text << "\n"
                                                          << *xml;
        }
        // Cutting the XML into records and joining it again must give back the same text, with no
        // padding in it.
        EXPECT_EQ(InfoText(InfoPackets(identity, *xml, identity.started_ns)), *xml) << c.level;
    }
    EXPECT_FALSE(InfoXml(identity, state, "GARBAGE"));
}

TEST(SeedLinkSession, InfoRecordsAreStampedWithTheSessionsClock) {
    // In the handshake and during a transfer, each INFO record starts at the
    // time the clock gives when INFO is answered, to the header's 100 us.
    struct Case {
        std::vector<std::string> before;
        // The expected times are rounded to the nearest 100 us: 123456.789 us becomes 123500, and
        // 31.999 us becomes 0.
        std::int64_t now_ns;
        hptime_t starttime_us;
    };
    const std::vector<Case> cases = {
        {{}, 1'774'622'280'000'000'000, 1'774'622'280'000'000},
        {{}, 1'774'622'280'123'456'789, 1'774'622'280'123'500},
        {{"DATA"}, 946'684'800'000'031'999, 946'684'800'000'000},
    };
    for (const Case& c : cases) {
        const ServerIdentity identity = Identity();
        // The clock reads this variable by reference. It stays 0 until the earlier lines are
        // handled, so a time taken before INFO would show up in the records.
        std::int64_t now_ns = 0;
        Session session(
            identity, [] { return State(40); }, [&now_ns] { return now_ns; });
        for (const std::string& line : c.before) session.Handle(line);
        now_ns = c.now_ns;
        const std::vector<std::string> packets = session.Handle("INFO STREAMS").messages;
        ASSERT_GT(packets.size(), 1u) << c.now_ns;
        for (const std::string& packet : packets) {
            std::string record = packet.substr(8);
            MSRecord* msr = nullptr;
            // The flag 0 leaves the samples packed, since only the header's time is needed.
            // ASSERT_EQ ends the test before a null msr could be used.
            ASSERT_EQ(msr_unpack(record.data(), static_cast<int>(record.size()), &msr, 0, 0),
                      MS_NOERROR)
                << c.now_ns;
            EXPECT_EQ(msr->starttime, c.starttime_us) << c.now_ns;
            msr_free(&msr);
        }
    }
}

TEST(SeedLinkSession, LongInfoSpansRecordsTheLastMarkedAsLast) {
    const ServerIdentity identity = Identity();
    const StationState state = State(40);
    const std::optional<std::string> xml = InfoXml(identity, state, "STREAMS");
    ASSERT_TRUE(xml);
    const std::vector<std::string> packets = InfoPackets(identity, *xml, identity.started_ns);
    EXPECT_GT(packets.size(), 5u);
    EXPECT_EQ(InfoText(packets), *xml);
}

TEST(SeedLinkPackets, HeaderIsSlAndSixHexDigits) {
    const std::array<std::uint8_t, 512> record{};
    // 999999 is 0xF423F, so the header needs a leading zero to fill its six digits.
    const std::string packet = DataPacket(999'999, record);
    EXPECT_EQ(packet.size(), kPacketBytes);
    EXPECT_EQ(packet.substr(0, 8), "SL0F423F");
    EXPECT_EQ(PacketSequence(packet), 999'999u);
    EXPECT_EQ(DataPacket(1, record).substr(0, 8), "SL000001");
    EXPECT_FALSE(PacketSequence("SLINFO *"));
}

}  // namespace
}  // namespace talo::seedlink
