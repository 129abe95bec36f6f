// The station as a data centre: talo runs headless in RANDOM mode on the
// real clock with its archive, its web monitor and a station metadata file
// TALO.STA, and clients nobody here wrote read it: seisplotjs's fdsnstation,
// fdsndataselect and fdsnavailability (tests/js, under Node), and xmllint
// with the FDSN StationXML schema. One event has the same codes and first
// sample time in the archive, the web monitor's download, talofile export
// and the StationXML; the download's records tell the clock's state as the
// archive's do.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <libmseed.h>
#include <boost/json.hpp>

#include "HttpClient.h"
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

class DataCentreTest : public e2e::StationTest {};

TEST_F(DataCentreTest, ClientsNobodyHereWroteReadTheStationAndEveryOutputHasOneIdentity) {
    const std::uint16_t port = test_support::FreePort();
    folder_.Write("TALO.OPT", StationOptions::Random().Text(e2e::kDosLineEnd));
    folder_.Write("TALO.STA", kMetadata);
    RunOptions run;
    run.environment = {{"TALO_CLOCK", "real"},
                       {"TALO_RATE", "2000"},
                       {"TALO_ARCHIVE", "archive"},
                       {"TALO_HTTP", "127.0.0.1:" + std::to_string(port)},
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
    const auto* all = static_cast<const std::int32_t*>(series.datasamples);
    const auto* points = static_cast<const std::int32_t*>(trace.datasamples);
    const auto* found = std::search(all, all + series.numsamples, points, points + 200);
    ASSERT_NE(found, all + series.numsamples) << "the event's points are not in the archive";
    const double archiveStart = static_cast<double>(series.starttime) +
                                static_cast<double>(found - all) * 1e6 / series.samprate;
    EXPECT_NEAR(static_cast<double>(trace.starttime), archiveStart, 1.0);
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
    EXPECT_EQ(TracesOf(folder_.Read("bare/" + eventName + ".mseed")).front().substr(0, 14),
              "XX.KEZ.00.EHZ ");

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
