// The FDSN web services against an archive of day files: dataselect sends
// the whole records that overlap the window byte for byte, by GET and POST;
// availability tells the spans and extents the records hold; station
// describes the one station to the level asked; and one table of bad and
// hostile queries gets the FDSN answer codes.

#include "talo/web/FdsnServices.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <string>
#include <vector>

#include "TemporaryFolder.h"
#include "seedlink/SeedLinkRecords.h"

namespace talo::web {
namespace {

namespace fs = std::filesystem;
using seedlink::testing::kStart_ns;

// What an answer sends: its body, or its stream read to the end.
std::string Sent(HttpAnswer& answer) {
    // Error answers and short texts have no stream, so the same helper serves for both kinds of
    // answer.
    if (!answer.stream) return answer.body;
    std::string bytes;
    std::vector<char> piece(4096);
    // Each call fills the buffer with the next piece and returns its size; 0 means the end.
    // Reading uses the stream up, so an answer can be compared once.
    while (const std::size_t got = answer.stream(piece.data(), piece.size())) {
        bytes.append(piece.data(), got);
    }
    return bytes;
}

// Builds a small archive on disk and keeps the same records in memory, so that expected bytes come
// from records_ and not from the service under test. Members are destroyed in reverse order, so
// services_ goes before the folder it reads from.
class FdsnServicesTest : public ::testing::Test {
  protected:
    FdsnServicesTest() {
        // Two minutes of HHZ and HHN, records of a second; HHZ lacks 60 to 69 s.
        for (int second = 0; second < 120; ++second) {
            for (const std::string channel : {"HHZ", "HHN"}) {
                // Leaves HHN with 120 records and HHZ with 110, in two runs: 0 to 59 and 70 to
                // 119.
                if (channel == "HHZ" && second >= 60 && second < 70) continue;
                // Second 10, for example, gets number 11 and starts 10 s after kStart_ns. The
                // product is made in 64 bits, because 3 * 1,000,000,000 already overflows a 32-bit
                // int.
                const archive::Record record = seedlink::testing::MakeRecord(
                    static_cast<std::uint32_t>(second + 1), channel,
                    kStart_ns + std::int64_t{second} * 1'000'000'000, 100, second * 100);
                seedlink::testing::Archive(folder_.Path(), record);
                records_[channel].push_back(record);
            }
        }
        FdsnSettings settings;
        settings.archiveRoot = folder_.Path();
        settings.identity.codes = seedlink::testing::kCodes;
        settings.identity.channels = {{0, "HHZ", 100.0, "Z"}, {1, "HHN", 100.0, "N"}};
        // The two factors give the channel scale that the station test expects: 28.8 * 400,000 =
        // 11,520,000. Changing either one changes that test's text and XML.
        settings.metadata = stationmeta::ReadStationMetadata(
            "[station]\nelevation = 408\n[digitiser]\ncounts-per-volt = 400000\n"
            "[seismometer 1]\nsensitivity = 28.8\n",
            "TALO.STA");
        settings.facts = {"Test Station", 47.5, 8.5, -2048, 2047};
        // Room for 100 records of 512 bytes. The largest answer asked for below takes 92 of them
        // (51 of HHN and 41 of HHZ), while the whole archive has 230, which is what the huge
        // window runs into.
        settings.mostBytes = 100 * 512;
        services_ = std::make_unique<FdsnServices>(settings);
    }

    // The empty optional marks a request without a body. The last argument is the address as a
    // client would have asked it, and it keeps its "?" even when the query is empty.
    HttpAnswer Get(const std::string& path, const std::string& query = {}) {
        return services_->Answer(path, query, std::nullopt, "/fdsnws/" + path + "?" + query);
    }
    // A post has its selection in the body, so the query is left empty.
    HttpAnswer Post(const std::string& path, const std::string& body) {
        return services_->Answer(path, {}, body, "/fdsnws/" + path);
    }
    // The records of a channel from second `first` to `last`, as the day files hold them.
    std::string Records(const std::string& channel, int first, int last) const {
        // Both ends are inclusive and count from kStart_ns. Seconds missing from the archive add
        // nothing: HHZ from 50 to 100 gives 41 records, not 51.
        std::string bytes;
        for (const archive::Record& record : records_.at(channel)) {
            const std::int64_t second = (record.start_ns - kStart_ns) / 1'000'000'000;
            if (second >= first && second <= last)
                bytes.append(record.bytes.begin(), record.bytes.end());
        }
        return bytes;
    }

    test_support::TemporaryFolder folder_{"talo-fdsn"};
    std::map<std::string, std::vector<archive::Record>> records_;
    std::unique_ptr<FdsnServices> services_;
};

TEST_F(FdsnServicesTest, DataselectSendsTheWholeRecordsThatOverlapTheWindowByGetAndPost) {
    // 14:37:10.5 to 14:37:12.2: the records that start at 10, 11 and 12 s.
    HttpAnswer answer = Get("dataselect/1/query",
                            "net=XX&sta=TALO&loc=--&cha=HH?&starttime=2026-03-27T14:37:10.5&"
                            "endtime=2026-03-27T14:37:12.2");
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(answer.contentType, "application/vnd.fdsn.mseed");
    // The order matters as well as the content: all of HHN comes before HHZ, although the records
    // overlap in time.
    const std::string expected = Records("HHN", 10, 12) + Records("HHZ", 10, 12);
    EXPECT_EQ(answer.streamBytes, expected.size());
    // Compared inside EXPECT_TRUE so that a failure does not print kilobytes of binary records.
    EXPECT_TRUE(Sent(answer) == expected);

    // The same request as a post: parameters first as name=value, then a line for each selection
    // with network, station, location, channel, start and end. "--" stands for the blank location.
    HttpAnswer posted =
        Post("dataselect/1/query",
             "quality=B\nXX TALO -- HHN 2026-03-27T14:37:10.5 2026-03-27T14:37:12.2\n"
             "XX TALO -- HHZ 2026-03-27T14:37:10.5 2026-03-27T14:37:12.2\n");
    ASSERT_EQ(posted.status, 200) << posted.body;
    EXPECT_TRUE(Sent(posted) == expected);
}

// minimumlength and longestonly choose among each channel's continuous
// segments of the records that overlap the window: from 14:37:50 to
// 14:38:40 HHN is one of 51 s, HHZ one of 10 s (50 to 59) and, after its gap,
// one of 31 s (70 to 100).
TEST_F(FdsnServicesTest, DataselectKeepsTheSegmentsMinimumlengthAndLongestonlyAskFor) {
    // The end lies half a second past 14:38:40, inside the record that starts at second 100, so
    // that record overlaps the window and is expected whole.
    const std::string window =
        "net=XX&sta=TALO&loc=--&starttime=2026-03-27T14:37:50&endtime=2026-03-27T14:38:40.5";
    struct Case {
        const char* name;
        std::string query;
        std::string expected;  // nothing: 204
    };
    // The bound of minimumlength is inclusive, and a segment lasts until its last sample ends:
    // records 50 to 59 make 10 s and pass minimumlength=10, though first to last sample is 9.99 s.
    // With both choices the longest HHZ segment, 31 s, is still below 40, so nothing is left. The
    // value of longestonly is taken in capitals too.
    const std::vector<Case> cases = {
        {"no choice", "&cha=HH?", Records("HHN", 50, 100) + Records("HHZ", 50, 100)},
        {"at least 15 s", "&cha=HH?&minimumlength=15",
         Records("HHN", 50, 100) + Records("HHZ", 70, 100)},
        {"at least 10 s, as long as the shorter", "&cha=HHZ&minimumlength=10",
         Records("HHZ", 50, 100)},
        {"at least 40 s", "&cha=HH?&minimumlength=40", Records("HHN", 50, 100)},
        {"the longest of each channel", "&cha=HH?&longestonly=true",
         Records("HHN", 50, 100) + Records("HHZ", 70, 100)},
        {"the longest, at least 40 s", "&cha=HHZ&longestonly=TRUE&minimumlength=40", ""},
        {"longestonly false", "&cha=HHZ&longestonly=false", Records("HHZ", 50, 100)},
    };
    for (const Case& c : cases) {
        HttpAnswer answer = Get("dataselect/1/query", window + c.query);
        // An empty selection is answered by its status alone, so there is no stream to compare.
        if (c.expected.empty()) {
            EXPECT_EQ(answer.status, 204) << c.name;
            continue;
        }
        ASSERT_EQ(answer.status, 200) << c.name << ": " << answer.body;
        EXPECT_EQ(answer.streamBytes, c.expected.size()) << c.name;
        EXPECT_TRUE(Sent(answer) == c.expected) << c.name;
    }
}

TEST_F(FdsnServicesTest, AvailabilityTellsTheSpansAndExtentsTheRecordsHold) {
    // No channel is named, so both are reported, in the order HHN, HHZ that the indexes below rely
    // on.
    HttpAnswer extent = Get("availability/1/extent", "format=json");
    ASSERT_EQ(extent.status, 200) << extent.body;
    const boost::json::value json = boost::json::parse(extent.body);
    EXPECT_EQ(json.at("version").to_number<double>(), 1.0);
    const boost::json::array& sources = json.at("datasources").as_array();
    ASSERT_EQ(sources.size(), 2u) << extent.body;
    EXPECT_EQ(sources[0].at("channel"), "HHN");
    EXPECT_EQ(sources[0].at("earliest"), "2026-03-27T14:37:00.000000Z");
    // 120 records of 100 samples at 100 a second start their last sample 119.99 s after 14:37:00.
    EXPECT_EQ(sources[0].at("latest"), "2026-03-27T14:38:59.990000Z");  // the last sample's time
    EXPECT_EQ(sources[0].at("timespanCount"), 1);
    // The missing ten seconds split HHZ into two spans, while its extent stays a single entry.
    EXPECT_EQ(sources[1].at("timespanCount"), 2);
    EXPECT_EQ(sources[1].at("samplerate").to_number<double>(), 100);

    // Without a format the answer is the plain text one, with columns parted by spaces and "--"
    // for the blank location. The first span ends at 59.99 s, the last sample before the gap.
    const HttpAnswer spans = Get("availability/1/query", "cha=HHZ");
    EXPECT_EQ(spans.body,
              "#Network Station Location Channel Quality SampleRate Earliest Latest\n"
              "XX TALO -- HHZ D 100 2026-03-27T14:37:00.000000Z 2026-03-27T14:37:59.990000Z\n"
              "XX TALO -- HHZ D 100 2026-03-27T14:38:10.000000Z 2026-03-27T14:38:59.990000Z\n");
    // The gap (10.01 s from the last sample to the next) is none to mergegaps=11; a
    // window cuts the spans.
    const HttpAnswer merged = Get("availability/1/query",
                                  "cha=HHZ&mergegaps=11&format=geocsv&"
                                  "starttime=2026-03-27T14:37:30&endtime=2026-03-27T14:38:30");
    // 10.01 s is less than 11, so the two spans become one, and the window then cuts it at both
    // ends. GeoCSV leaves the blank location empty between its delimiters instead of writing "--".
    EXPECT_EQ(merged.body,
              "#dataset: GeoCSV 2.0\n#delimiter: |\n"
              "#field_unit: unitless|unitless|unitless|unitless|unitless|hertz|ISO_8601|ISO_8601\n"
              "#field_type: string|string|string|string|string|float|datetime|datetime\n"
              "Network|Station|Location|Channel|Quality|SampleRate|Earliest|Latest\n"
              "XX|TALO||HHZ|D|100|2026-03-27T14:37:30.000000Z|2026-03-27T14:38:30.000000Z\n");
}

TEST_F(FdsnServicesTest, StationDescribesTheOneStationToTheLevelAsked) {
    const HttpAnswer channels = Get("station/1/query", "level=channel&format=text&cha=HHZ");
    ASSERT_EQ(channels.status, 200) << channels.body;
    // The row brings the settings together: elevation from the station metadata, position from the
    // facts, dip -90 for the vertical channel, and the scale 28.8 * 400,000. EndTime is empty, as
    // the station has no end.
    EXPECT_EQ(channels.body,
              "#Network|Station|Location|Channel|Latitude|Longitude|Elevation|Depth|Azimuth|Dip|"
              "SensorDescription|Scale|ScaleFreq|ScaleUnits|SampleRate|StartTime|EndTime\n"
              "XX|TALO||HHZ|47.5|8.5|408|0|0|-90||11520000|1|M/S|100|"
              "2026-03-27T00:00:00.000000Z|\n");
    // No channel is asked for, so the HHN element must be there as well as the scale value.
    const HttpAnswer xml = Get("station/1/query", "level=response");
    EXPECT_EQ(xml.contentType, "application/xml");
    EXPECT_NE(xml.body.find("<Value>11520000</Value>"), std::string::npos) << xml.body;
    EXPECT_NE(xml.body.find("<Channel code=\"HHN\""), std::string::npos);
    // A coarser level must leave out what lies below it, so a station element here would be an
    // error.
    EXPECT_EQ(Get("station/1/query", "level=network").body.find("<Station"), std::string::npos);
    EXPECT_EQ(Get("station/1/version").body, "1.1.0\n");
    EXPECT_NE(Get("dataselect/1/application.wadl").body.find("<application"), std::string::npos);
}

struct Asked {
    const char* name;
    const char* path;
    const char* query;
    int status;
    const char* says;  // in the answer's body
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Asked.
// Without it a failing case would be shown as raw bytes.
void PrintTo(const Asked& asked, std::ostream* out) {
    *out << asked.name;
}

// Joins the archive fixture to the parameter, so each query runs against a freshly written
// archive.
class FdsnQueries : public FdsnServicesTest, public ::testing::WithParamInterface<Asked> {};

TEST_P(FdsnQueries, GetTheFdsnAnswerCodes) {
    const Asked& c = GetParam();
    HttpAnswer answer = Get(c.path, c.query);
    EXPECT_EQ(answer.status, c.status) << answer.body;
    // The answer may be a stream, so it is read through Sent. An empty "says" is found in any
    // text, which leaves the status as the whole check for those cases.
    EXPECT_NE(Sent(answer).find(c.says), std::string::npos) << answer.body;
}

// Several cases rest on the fixture's values: the station lies at latitude 47.5, below minlat=50;
// its epoch begins on 2026-03-27, after an endtime in 2020; and the window from 1970 to 2100 takes
// in all 230 records against a limit of 100. "%2F" is a slash once decoded, which no station code
// may hold.
const Asked kAsked[] = {
    {"UnknownParameter", "dataselect/1/query", "net=XX&colour=red", 400,
     "Error 400: Bad Request\n\nunknown parameter \"colour\""},
    {"BadTime", "dataselect/1/query", "starttime=yesterday", 400,
     "starttime \"yesterday\" is no time"},
    {"ReversedWindow", "availability/1/query",
     "starttime=2026-03-27T15:00:00&endtime=2026-03-27T14:00:00", 400, "the window ends before"},
    {"HugeWindowPastTheLimit", "dataselect/1/query", "starttime=1970-01-01&endtime=2100-01-01", 413,
     "Error 413: Request Entity Too Large"},
    {"WildcardsEverywhere", "dataselect/1/query",
     "net=*&sta=*&loc=*&cha=H?Z&starttime=2026-03-27T14:37:00&endtime=2026-03-27T14:37:05", 200,
     ""},
    {"NothingMatches", "dataselect/1/query", "cha=BHZ", 204, ""},
    {"NothingMatchesSaid404", "availability/1/extent", "sta=NONE&nodata=404", 404,
     "Error 404: Not Found\n\nNo data matches the selection"},
    {"BeforeTheEpoch", "station/1/query", "endtime=2020-01-01", 204, ""},
    {"OutsideTheBox", "station/1/query", "minlat=50", 204, ""},
    {"AParameterOfAnotherService", "station/1/query", "mergegaps=1", 400, "unknown parameter"},
    {"NoCode", "station/1/query", "sta=A%2FB", 400, "holds no code"},
    {"BadFormat", "station/1/query", "format=json", 400, "format \"json\" is not served"},
    {"GivenTwice", "station/1/query", "net=XX&network=XX", 400, "network is given twice"},
    {"NoSuchMethod", "station/1/queries", "", 404, "No such method"},
    {"NoSuchService", "event/1/query", "", 404, "No such service"},
};

// The names become part of the test names, so each must be unique and made of letters, digits or
// underscores, as GoogleTest demands.
INSTANTIATE_TEST_SUITE_P(Queries, FdsnQueries, ::testing::ValuesIn(kAsked),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(FdsnServicesTest, APostOfTenThousandCodesIsAnsweredAndOneOfMoreLinesThanServedIsRefused) {
    std::string body;
    // Selects S0 to S9999, none of which is in the archive, so the one real selection added after
    // them has to be found past 10,000 that match nothing.
    for (int n = 0; n < 10'000; ++n) {
        body += "XX S" + std::to_string(n) + " -- HHZ 2026-03-27T14:37:00 2026-03-27T14:37:02\n";
    }
    body += "XX TALO -- HHZ 2026-03-27T14:37:00 2026-03-27T14:37:02\n";
    HttpAnswer answer = Post("dataselect/1/query", body);
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_TRUE(Sent(answer) == Records("HHZ", 0, 1));  // the window ends as the third begins

    std::string tooMany;
    // The loop runs to and including kMostSelections, which makes one line more than is served.
    // The lines are identical, so the count that is refused is of lines, not of different
    // selections.
    for (std::size_t n = 0; n <= kMostSelections; ++n) tooMany += "XX TALO -- HHZ * *\n";
    EXPECT_EQ(Post("availability/1/query", tooMany).status, 413);
    // Parameters alone, with no selection line after them, make no valid post.
    EXPECT_EQ(Post("station/1/query", "level=channel\n").status, 400);
    // Here the parameter follows a selection line, whereas the post accepted in the dataselect
    // test has it in front.
    EXPECT_EQ(Post("dataselect/1/query", "XX TALO -- HHZ 2026-03-27 *\nquality=B\n").status, 400);
}

TEST(FdsnTime, ReadsTheFormsTheServicesTake) {
    EXPECT_EQ(ParseFdsnTime("2026-03-27T14:37:00"), kStart_ns);
    EXPECT_EQ(ParseFdsnTime("2026-03-27T14:37:00.000000Z"), kStart_ns);
    // A fraction is scaled by its place, not read as a count: .25 is 250,000,000 ns.
    EXPECT_EQ(ParseFdsnTime("2026-03-27T14:37:00.25"), kStart_ns + 250'000'000);
    EXPECT_EQ(ParseFdsnTime("2026-03-27T14:37"), kStart_ns);
    // A date alone means its midnight, which is 14 h 37 min, or 52,620 s, before kStart_ns. The LL
    // suffix keeps the product in 64 bits.
    EXPECT_EQ(ParseFdsnTime("2026-03-27"), kStart_ns - (14 * 3600 + 37 * 60) * 1'000'000'000LL);
    // Among these, 2026 is no leap year, 24 is no hour, a point needs digits after it, and ten
    // decimals are finer than a nanosecond. The last one has a good beginning, so it checks that
    // the whole text must be consumed.
    for (const char* bad : {"", "2026-3-27", "2026-02-29", "2026-03-27 14:37:00",
                            "2026-03-27T24:00:00", "2026-03-27T14:37:00.",
                            "2026-03-27T14:37:00.1234567890", "20260327", "2026-03-27T14:37:0x"}) {
        EXPECT_FALSE(ParseFdsnTime(bad)) << bad;
    }
    // "?" stands for exactly one character and "*" for any run, even an empty one. What follows a
    // "*" must still match at the end, which is why H*N refuses HHZ.
    EXPECT_TRUE(MatchesPattern("H?Z", "HHZ"));
    EXPECT_TRUE(MatchesPattern("*", ""));
    EXPECT_TRUE(MatchesPattern("*Z", "EHZ"));
    EXPECT_FALSE(MatchesPattern("?", ""));
    EXPECT_FALSE(MatchesPattern("H*N", "HHZ"));
}

}  // namespace
}  // namespace talo::web
