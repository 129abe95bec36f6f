// The station as a data centre: talo runs headless in RANDOM mode on the
// real clock with its archive, its web monitor, its SeedLink server and a
// station metadata file TALO.STA, and clients nobody here wrote read it:
// seisplotjs's fdsnstation, fdsndataselect and fdsnavailability (tests/js,
// under Node), and xmllint with the FDSN StationXML schema. One event has
// the same codes and first sample time in the archive, the web monitor's
// download, talofile export with the archive, SeedLink 3.1 and SeedLink 4
// (its 512-byte records; its live records in miniSEED 3 the same codes, on
// the archive's sample times) and the StationXML; talofile export of the
// bare event file the same codes at the header's whole second, said on
// standard error. The download's records tell the clock's state as the
// archive's do.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <libmseed.h>
#include <boost/json.hpp>

#include "HttpClient.h"
#include "SeedLinkStation.h"
#include "StationTest.h"
#include "common/miniseed/MiniSeedRecords.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::RunOptions;
using e2e::RunResult;
using e2e::StationOptions;

constexpr const char* kMetadata =
    "[station]\nnetwork = XX\nstation = KEZ\nlocation = 00\nelevation = 408\nsite = Kez\n"
    "[digitiser]\nvolts = -10 10\n"
    "[seismometer 1]\nchannel = EHZ\nnatural-frequency = 4.5\ndamping = 0.7\n"
    "generator-constant = 28.8\n";

fs::path Schema() {
    const char* given = std::getenv("TALO_STATIONXML_SCHEMA");
    return given ? fs::path(given)
                 : fs::path(TALO_SOURCE_DIR) / ".." / "shared" / "schemas" / "fdsn-station-1.2.xsd";
}

// "NET.STA.LOC.CHA START" of each trace of a miniSEED file, START in
// microseconds since 1970.
std::vector<std::string> TracesOf(const std::string& bytes) {
    std::vector<std::string> traces;
    const miniseed::TraceGroup group = miniseed::ReadRecords(bytes);
    for (const MSTrace* t = group->traces; t != nullptr; t = t->next) {
        traces.push_back(miniseed::NameOf(*t) + " " + std::to_string(t->starttime));
    }
    return traces;
}

// The time of the first of `points` (the first 200 of them) in a series, in
// microseconds since 1970; nothing when they are not in it.
std::optional<double> TimeOfPoints(const MSTrace& series, const MSTrace& points) {
    const auto* all = static_cast<const std::int32_t*>(series.datasamples);
    const auto* first = static_cast<const std::int32_t*>(points.datasamples);
    const auto* end = all + series.numsamples;
    const std::int64_t count = std::min<std::int64_t>(points.numsamples, 200);
    const auto* found = std::search(all, end, first, first + count);
    if (found == end) return std::nullopt;
    return static_cast<double>(series.starttime) +
           static_cast<double>(found - all) * 1e6 / series.samprate;
}

// What a dial-up transfer sent until its END: the bytes after the
// commands' "OK" answers.
std::string Fetch(std::uint16_t port, const std::string& commands, int answers) {
    e2e::SeedLinkClient client(port);
    EXPECT_TRUE(client.Connected());
    client.Send(commands);
    std::string read;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::optional<std::string> more = client.Receive();
        if (!more) break;  // the station closed the connection after END
        read += *more;
    }
    for (int i = 0; i < answers && read.starts_with("OK\r\n"); ++i) read.erase(0, 4);
    EXPECT_TRUE(read.ends_with("END")) << read.substr(0, 200);
    return read;
}

// The 512-byte records of SeedLink 3.1's packets ("SL", six digits, the record).
std::string RecordsOfSeedLink3(const std::string& bytes) {
    std::string records;
    std::size_t at = 0;
    for (; at + e2e::kSeedLinkPacketBytes <= bytes.size() && bytes.compare(at, 2, "SL") == 0;
         at += e2e::kSeedLinkPacketBytes) {
        records += bytes.substr(at + 8, e2e::kSeedLinkRecordBytes);
    }
    EXPECT_EQ(bytes.substr(at), "END");
    return records;
}

// The payloads of SeedLink 4's SE packets: "SE", format, subformat, the
// payload's length (4 bytes, little-endian), the number (8), the station
// ID's length (1), the ID, the payload.
std::vector<std::string> PayloadsOfSeedLink4(const std::string& bytes) {
    std::vector<std::string> payloads;
    std::size_t at = 0;
    const auto byte = [&bytes](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i]));
    };
    while (at + 17 <= bytes.size() && bytes.compare(at, 2, "SE") == 0) {
        const std::uint32_t length =
            byte(at + 4) | byte(at + 5) << 8 | byte(at + 6) << 16 | byte(at + 7) << 24;
        const std::size_t payload = at + 17 + byte(at + 16);
        if (payload + length > bytes.size()) break;
        payloads.push_back(bytes.substr(payload, length));
        at = payload + length;
    }
    EXPECT_EQ(bytes.substr(at), "END");
    return payloads;
}

// A miniSEED 3 record's source identifier and first sample's time
// (microseconds since 1970): nanoseconds at 4 (4 bytes), year at 8 (2),
// day of the year at 10 (2), hour, minute and second at 12, 13 and 14, the
// identifier's length at 33 and the identifier at 40; little-endian.
struct Header3 {
    std::string id;
    double start_us = 0;
};
std::optional<Header3> ReadHeader3(const std::string& record) {
    if (record.size() < 40 || record.compare(0, 3, "MS\3") != 0) return std::nullopt;
    const auto byte = [&record](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(record[i]));
    };
    const std::uint32_t nanoseconds = byte(4) | byte(5) << 8 | byte(6) << 16 | byte(7) << 24;
    const int year = static_cast<int>(byte(8) | byte(9) << 8);
    const int day = static_cast<int>(byte(10) | byte(11) << 8);
    using namespace std::chrono;
    const auto days = (sys_days(std::chrono::year(year) / January / 1) + std::chrono::days(day - 1))
                          .time_since_epoch()
                          .count();
    const std::int64_t seconds =
        ((static_cast<std::int64_t>(days) * 24 + byte(12)) * 60 + byte(13)) * 60 + byte(14);
    if (record.size() < 40 + byte(33)) return std::nullopt;
    return Header3{record.substr(40, byte(33)),
                   static_cast<double>(seconds) * 1e6 + static_cast<double>(nanoseconds) / 1e3};
}

class DataCentreTest : public e2e::StationTest {};

TEST_F(DataCentreTest, ClientsNobodyHereWroteReadTheStationAndEveryOutputHasOneIdentity) {
    const std::uint16_t port = test_support::FreePort();
    const std::uint16_t seedlink = test_support::FreePort();
    folder_.Write("TALO.OPT", StationOptions::Random().Text(e2e::kDosLineEnd));
    folder_.Write("TALO.STA", kMetadata);
    RunOptions run;
    run.environment = {{"TALO_CLOCK", "real"},
                       {"TALO_RATE", "2000"},
                       {"TALO_ARCHIVE", "archive"},
                       {"TALO_HTTP", "127.0.0.1:" + std::to_string(port)},
                       {"TALO_SEEDLINK", "127.0.0.1:" + std::to_string(seedlink)},
                       {"TALO_CLOCK_STATE", "synced:250"}};
    run.timeout = 60s;
    run.signals = {{SIGTERM, "STOP", 0ms}};
    RunResult result;
    std::thread station([&] { result = RunTalo(run); });

    // An event saved, and the archive past its end (records fill in some seconds).
    std::string eventName;
    for (int i = 0; i < 300 && eventName.empty(); ++i) {
        const auto events = test_support::Get(port, "/api/events");
        const std::size_t at = events.body.find("\"name\":\"");
        if (events.status == 200 && at != std::string::npos) {
            eventName = events.body.substr(at + 8, events.body.find('"', at + 8) - at - 8);
        }
        std::this_thread::sleep_for(100ms);
    }
    std::this_thread::sleep_for(4s);
    const auto xml = test_support::Get(port, "/fdsnws/station/1/query?level=response");
    const auto download = test_support::Get(port, "/events/" + eventName + ".mseed");
    const auto extent = test_support::Get(port, "/fdsnws/availability/1/extent?format=json");
    // Everything SeedLink 3.1 and 4 hold from the first record (the
    // archive's, then the ring's), and SeedLink 4's live records.
    const std::string three =
        Fetch(seedlink, "STATION KEZ XX\rSELECT 00EHZ.D\rFETCH 000001\rEND\r", 3);
    const std::string four =
        Fetch(seedlink, "SLPROTO 4.0\rSTATION XX_KEZ\rSELECT 00_E_H_Z.2D\rFETCH 1\rENDFETCH\r", 4);
    const std::string live =
        Fetch(seedlink, "SLPROTO 4.0\rSTATION XX_KEZ\rSELECT 00_E_H_Z.3D\rFETCH 0\rENDFETCH\r", 4);
    std::string clients;
    const fs::path js = fs::path(TALO_JS_DIR);
    const bool haveJs = fs::exists("/usr/bin/node") &&
                        fs::exists(js / "node_modules" / "seisplotjs") &&
                        fs::exists(js / "node_modules" / "@xmldom" / "xmldom");
    std::string window[2];
    if (extent.status == 200) {
        const boost::json::value json = boost::json::parse(extent.body);
        const auto& source = json.at("datasources").at(0);
        window[0] = std::string(source.at("earliest").as_string());
        window[1] = std::string(source.at("latest").as_string());
    }
    if (haveJs && !window[0].empty()) {
        RunOptions node;
        node.arguments = {(js / "fdsn-clients.mjs").string(),
                          std::to_string(port),
                          "XX",
                          "KEZ",
                          "00",
                          "EHZ",
                          window[0],
                          window[1],
                          (folder_.Work() / "clients.json").string()};
        node.environment = {{"NODE_PATH", (js / "node_modules").string()}};
        node.timeout = 30s;
        const RunResult read = e2e::RunProgram("/usr/bin/node", folder_, node);
        EXPECT_EQ(read.status, 0) << read.Describe();
        clients = folder_.Read("clients.json");
    }
    folder_.Write("STOP", "");
    station.join();
    ASSERT_FALSE(eventName.empty()) << result.Describe();
    EXPECT_EQ(result.status, 128 + SIGTERM) << result.Describe();

    // The archive's Z channel: its codes and samples are the file's identity.
    std::string archived;
    for (const auto& entry : fs::recursive_directory_iterator(folder_.Work() / "archive")) {
        if (entry.is_regular_file() &&
            entry.path().filename().string().starts_with("XX.KEZ.00.EHZ")) {
            archived += folder_.Read(fs::relative(entry.path(), folder_.Work()).string());
        }
    }
    ASSERT_FALSE(archived.empty()) << "no day file of XX.KEZ.00.EHZ";
    const miniseed::TraceGroup archive = miniseed::ReadRecords(archived);
    ASSERT_EQ(archive->numtraces, 1);
    const MSTrace& series = *archive->traces;

    // The download of the event: the archive's codes, and the archive's time
    // of the event's first point (found by its points in the series).
    ASSERT_EQ(download.status, 200) << download.body;
    const miniseed::TraceGroup event = miniseed::ReadRecords(download.body);
    ASSERT_EQ(event->numtraces, 1);
    const MSTrace& trace = *event->traces;
    EXPECT_EQ(miniseed::NameOf(trace), "XX.KEZ.00.EHZ");
    const std::optional<double> archiveStart = TimeOfPoints(series, trace);
    ASSERT_TRUE(archiveStart) << "the event's points are not in the archive";
    EXPECT_NEAR(static_cast<double>(trace.starttime), *archiveStart, 1.0);
    EXPECT_EQ(trace.samprate, series.samprate);
    // Blockette 1001 holds the microseconds and the clock's state (250 us: quality 90).
    for (std::size_t at = 0; at + 512 <= download.body.size(); at += 512) {
        std::string record = download.body.substr(at, 512);
        MSRecord* read = nullptr;
        ASSERT_EQ(msr_unpack(record.data(), 512, &read, 0, 0), MS_NOERROR) << at;
        ASSERT_NE(read->Blkt1001, nullptr) << "the download's record at " << at;
        EXPECT_EQ(read->Blkt1001->timing_qual, 90) << at;
        EXPECT_NE(read->fsdh->io_flags & 0x20, 0) << at << ": not clock locked";
        msr_free(&read);
    }

    // talofile export with the archive: the same; without it, whole seconds, said.
    RunOptions exporting;
    exporting.arguments = {"export",  "--format", "mseed",    "--archive",
                           "archive", "--out",    "exported", "QUAKES/" + eventName};
    RunResult exported = e2e::RunProgram(TALOFILE_PROGRAM, folder_, exporting);
    ASSERT_EQ(exported.status, 0) << exported.Describe();
    EXPECT_EQ(exported.errors, "");
    EXPECT_EQ(TracesOf(folder_.Read("exported/" + eventName + ".mseed")), TracesOf(download.body));
    exporting.arguments = {"export", "--format", "mseed", "--out", "bare", "QUAKES/" + eventName};
    exported = e2e::RunProgram(TALOFILE_PROGRAM, folder_, exporting);
    EXPECT_NE(exported.errors.find("its times are the header's whole seconds"), std::string::npos)
        << exported.errors;
    const miniseed::TraceGroup bare =
        miniseed::ReadRecords(folder_.Read("bare/" + eventName + ".mseed"));
    ASSERT_EQ(bare->numtraces, 1);
    EXPECT_EQ(miniseed::NameOf(*bare->traces), "XX.KEZ.00.EHZ");
    EXPECT_EQ(bare->traces->starttime % 1'000'000, 0) << "not a whole second";
    EXPECT_NEAR(static_cast<double>(bare->traces->starttime), std::floor(*archiveStart / 1e6) * 1e6,
                1.0);

    // SeedLink 3.1 and 4: the archive's records, the same codes and times.
    const auto* all = static_cast<const std::int32_t*>(series.datasamples);
    std::string four2;
    for (const std::string& payload : PayloadsOfSeedLink4(four)) four2 += payload;
    for (const auto& [protocol, records] :
         {std::pair<std::string, std::string>{"SeedLink 3.1", RecordsOfSeedLink3(three)},
          {"SeedLink 4", four2}}) {
        ASSERT_FALSE(records.empty()) << protocol;
        const miniseed::TraceGroup got = miniseed::ReadRecords(records);
        ASSERT_EQ(got->numtraces, 1) << protocol;
        EXPECT_EQ(miniseed::NameOf(*got->traces), "XX.KEZ.00.EHZ") << protocol;
        EXPECT_EQ(got->traces->starttime, series.starttime) << protocol;
        EXPECT_EQ(got->traces->samprate, series.samprate) << protocol;
        const std::optional<double> start = TimeOfPoints(*got->traces, trace);
        ASSERT_TRUE(start) << protocol << ": the event's points are not in what it sent";
        EXPECT_NEAR(*start, *archiveStart, 1.0) << protocol;
        const auto* sent = static_cast<const std::int32_t*>(got->traces->datasamples);
        ASSERT_LE(got->traces->numsamples, series.numsamples) << protocol;
        EXPECT_TRUE(std::equal(sent, sent + got->traces->numsamples, all)) << protocol;
    }
    // The live records: the codes, and their first samples on the archive's times.
    const std::vector<std::string> lives = PayloadsOfSeedLink4(live);
    ASSERT_FALSE(lives.empty());
    for (const std::string& record : lives) {
        const std::optional<Header3> header = ReadHeader3(record);
        ASSERT_TRUE(header) << "a live record that is no miniSEED 3";
        EXPECT_EQ(header->id, "FDSN:XX_KEZ_00_E_H_Z");
        const double points =
            (header->start_us - static_cast<double>(series.starttime)) * series.samprate / 1e6;
        EXPECT_NEAR(points, std::round(points), 1e-3)
            << "a live record between the archive's points";
    }

    // The StationXML: valid, and the same codes.
    ASSERT_EQ(xml.status, 200) << xml.body;
    EXPECT_NE(xml.body.find("<Network code=\"XX\""), std::string::npos);
    EXPECT_NE(xml.body.find("<Station code=\"KEZ\""), std::string::npos);
    EXPECT_NE(xml.body.find("<Channel code=\"EHZ\""), std::string::npos);
    EXPECT_NE(xml.body.find("locationCode=\"00\""), std::string::npos);
    if (std::system("command -v xmllint > /dev/null") == 0 && fs::exists(Schema())) {
        folder_.Write("station.xml", xml.body);
        const std::string command = "xmllint --noout --schema '" + Schema().string() + "' '" +
                                    (folder_.Work() / "station.xml").string() + "' 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << xml.body;
    } else {
        std::cerr << "xmllint or the FDSN schema " << Schema() << " is missing: not validated\n";
    }

    // seisplotjs's clients read what the archive holds.
    if (!haveJs) GTEST_SKIP() << "node, seisplotjs or @xmldom/xmldom is missing: make js-readers";
    ASSERT_FALSE(clients.empty());
    const boost::json::value read = boost::json::parse(clients);
    EXPECT_EQ(read.at("network"), "XX");
    EXPECT_EQ(read.at("station"), "KEZ");
    EXPECT_EQ(read.at("elevation").to_number<double>(), 408);
    const auto& channel = read.at("channels").at(0);
    EXPECT_EQ(channel.at("code"), "EHZ");
    EXPECT_EQ(channel.at("location"), "00");
    // 28.8 V per m/s at 22.5 Hz times 4095 counts over 20 V.
    EXPECT_NEAR(channel.at("sensitivity").to_number<double>(), 28.8 * 204.75, 1e-6);
    const auto& data = read.at("series").as_array();
    ASSERT_EQ(data.size(), 1u) << clients.substr(0, 400);
    const auto& samples = data.at(0).at("samples").as_array();
    // The window of the extent asked while the station ran: the archive's first samples.
    ASSERT_GT(samples.size(), 1000u);
    ASSERT_LE(static_cast<std::int64_t>(samples.size()), series.numsamples);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        ASSERT_EQ(samples[i].to_number<std::int64_t>(), all[i]) << "sample " << i;
    }
    const auto& extents = read.at("availability").as_array();
    ASSERT_EQ(extents.size(), 1u);
    EXPECT_EQ(std::string(extents.at(0).at("start").as_string()).substr(0, 23),
              window[0].substr(0, 23));
}

}  // namespace
