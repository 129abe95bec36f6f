// The running station's SeedLink 4 through seisplotjs's own SeedLink 4
// client over WebSocket: the live records in miniSEED 3 (each of one UTC
// second at most, their CRC-32C right, their numbers consecutive, and their
// samples the archive's with no gap in any channel), then the station's
// records in miniSEED 2 from the first (each the archive's record of its
// number, the numbers consecutive). Each live record tells the clock's
// quality as the archive's record does, in its extra header FDSN.Time.Quality.
// With a metadata file TALO.STA, SeedLink 3.1 and 4 serve the codes of the
// station's one identity that the archive writes.

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HttpClient.h"
#include "SeedLinkStation.h"
#include "common/miniseed/MiniSeedRecords.h"

#ifndef TALO_JS_DIR
#error "TALO_JS_DIR must name tests/js; the e2e_tests target defines it"
#endif

namespace {

namespace fs = std::filesystem;
using e2e::RunResult;

// A packet as the client printed it.
struct Got {
    std::uint64_t number = 0;
    char format = 0;
    std::string id;
    std::int64_t start_ns = 0;  // miniSEED 3's header, exactly
    double rate_hz = 0;
    std::string crc;
    std::string flags;  // miniSEED 3's header flags
    std::string extra;  // the extra headers, as seisplotjs reads them
    std::vector<std::int32_t> samples;
};

std::vector<Got> Parse(const std::string& output) {
    std::vector<Got> packets;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        Got got;
        std::string start;
        fields >> got.number >> got.format >> got.id >> start >> got.rate_hz >> got.crc >>
            got.flags >> got.extra;
        if (!fields) continue;
        if (start != "-") {
            int year = 0, day = 0, hour = 0, minute = 0, second = 0;
            long long nanosecond = 0;
            std::sscanf(start.c_str(), "%d,%d,%d,%d,%d,%lld", &year, &day, &hour, &minute, &second,
                        &nanosecond);
            using namespace std::chrono;
            const auto days =
                (sys_days(std::chrono::year(year) / January / 1) + std::chrono::days(day - 1))
                    .time_since_epoch()
                    .count();
            got.start_ns =
                (((static_cast<std::int64_t>(days) * 24 + hour) * 60 + minute) * 60 + second) *
                    1'000'000'000 +
                nanosecond;
        }
        for (std::int32_t value = 0; fields >> value;) got.samples.push_back(value);
        packets.push_back(got);
    }
    return packets;
}

std::string RunClient(std::uint16_t port, const std::string& station, const std::string& format,
                      int count, const std::string& data = "") {
    const std::string command =
        e2e::FindProgram("node").string() + " --experimental-websocket --no-warnings " +
        std::string(TALO_JS_DIR) + "/seedlink4-client.mjs " + std::to_string(port) + " " + station +
        " " + format + " " + std::to_string(count) + " " + data + " 2>&1";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::array<char, 65536> buffer{};
        while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) output += buffer.data();
        EXPECT_EQ(pclose(pipe), 0) << output.substr(0, 2000);
    }
    return output;
}

std::vector<char> ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A channel's samples in the archive: its day files read as one series.
struct Series {
    std::int64_t start_ns = 0;
    double rate_hz = 0;
    std::vector<std::int32_t> samples;
};

class SeedLink4Test : public e2e::SeedLinkStationTest {};

TEST_F(SeedLink4Test, SeisplotjsGetsLiveSecondsInMiniSeed3AndTheRecordsInMiniSeed2) {
    if (e2e::FindProgram("node").empty()) {
        GTEST_SKIP() << "node is missing: scripts/setup nodejs npm installs it";
    }
    if (!fs::exists(fs::path(TALO_JS_DIR) / "node_modules" / "seisplotjs")) {
        GTEST_SKIP() << "seisplotjs is missing: make js-readers installs it";
    }
    const std::uint16_t port = test_support::FreePort();
    RunResult result;
    e2e::RunOptions run = Station(folder_, port, 18);
    run.environment["TALO_CLOCK_STATE"] = "synced:250";  // timing quality 90
    std::jthread station([&] { result = RunTalo(run); });
    // Its station ID is the network XX and the first letters of its name.
    const std::string live = RunClient(port, "XX_*", "3", 36);
    const std::string records = RunClient(port, "XX_*", "2", 4, "1");
    station.join();
    ASSERT_EQ(result.status, kOrdinaryEnd) << result.Describe();

    // The archive: each record by number, each channel's series.
    const auto archive = CheckArchive(folder_);
    std::map<std::string, Series> series;
    std::map<std::uint32_t, std::vector<std::int32_t>> byNumber;
    for (const auto& entry : fs::recursive_directory_iterator(Archive(folder_))) {
        if (!entry.is_regular_file() || entry.path().filename().string().starts_with(".")) continue;
        const std::vector<char> bytes = ReadBytes(entry.path());
        const miniseed::TraceGroup group = miniseed::ReadRecords(bytes);
        ASSERT_EQ(group->numtraces, 1) << entry.path();
        const MSTrace& trace = *group->traces;
        Series& one = series[trace.channel];
        one.start_ns = static_cast<std::int64_t>(trace.starttime) * 1000;
        one.rate_hz = trace.samprate;
        for (std::int64_t i = 0; i < trace.numsamples; ++i) {
            one.samples.push_back(static_cast<std::int32_t>(miniseed::SampleAt(trace, i)));
        }
        for (std::size_t at = 0; at + 512 <= bytes.size(); at += 512) {
            const miniseed::TraceGroup record =
                miniseed::ReadRecords(std::span<const char>(bytes.data() + at, 512));
            std::vector<std::int32_t>& samples =
                byNumber[static_cast<std::uint32_t>(std::stoul(std::string(bytes.data() + at, 6)))];
            for (std::int64_t i = 0; i < record->traces->numsamples; ++i) {
                samples.push_back(
                    static_cast<std::int32_t>(miniseed::SampleAt(*record->traces, i)));
            }
        }
    }
    ASSERT_EQ(series.size(), 3U);

    // The live seconds: miniSEED 3, consecutive, each within its second, the archive's samples.
    const std::vector<Got> seconds = Parse(live);
    ASSERT_EQ(seconds.size(), 36U) << live.substr(0, 2000);
    std::map<std::string, std::int64_t> nextIndex;  // a channel's next sample in its series
    for (std::size_t i = 0; i < seconds.size(); ++i) {
        const Got& got = seconds[i];
        const std::string at = "live record " + std::to_string(got.number);
        EXPECT_EQ(got.format, '3') << at;
        EXPECT_EQ(got.crc, "1") << at << ": seisplotjs's CRC-32C differs";
        EXPECT_EQ(got.flags, "4") << at << ": the clock is not said to be locked";
        EXPECT_EQ(got.extra, R"({"FDSN":{"Time":{"Quality":90}}})") << at;
        if (i > 0) {
            EXPECT_EQ(got.number, seconds[i - 1].number + 1) << at;
        }
        // FDSN:XX_STA__B_S_SS: no location, the channel's three letters.
        std::vector<std::string> parts;
        std::istringstream split(got.id);
        for (std::string part; std::getline(split, part, '_');) parts.push_back(part);
        ASSERT_EQ(parts.size(), 6U) << got.id;
        EXPECT_EQ(parts[0], "FDSN:XX") << got.id;
        EXPECT_EQ(parts[2], "") << got.id;
        const std::string channel = parts[3] + parts[4] + parts[5];
        ASSERT_TRUE(series.count(channel)) << got.id;
        const Series& archived = series.at(channel);
        EXPECT_DOUBLE_EQ(got.rate_hz, archived.rate_hz) << at;
        ASSERT_FALSE(got.samples.empty()) << at;
        EXPECT_LE(static_cast<double>(got.samples.size()), got.rate_hz) << at;
        const std::int64_t last_ns =
            got.start_ns +
            std::llround(static_cast<double>(got.samples.size() - 1) * 1e9 / got.rate_hz);
        // Within its second to the microsecond, the precision of the station's times.
        EXPECT_EQ(got.start_ns / 1'000'000'000, (last_ns - 1000) / 1'000'000'000)
            << at << ": over a second (" << got.samples.size() << " samples at " << got.rate_hz
            << " Hz from " << got.start_ns << ")";
        const std::int64_t index = std::llround(
            static_cast<double>(got.start_ns - archived.start_ns) * archived.rate_hz / 1e9);
        if (nextIndex.count(channel)) {
            EXPECT_EQ(index, nextIndex[channel]) << at << ": a gap";
        }
        nextIndex[channel] = index + static_cast<std::int64_t>(got.samples.size());
        ASSERT_GE(index, 0) << at;
        ASSERT_LE(index + static_cast<std::int64_t>(got.samples.size()),
                  static_cast<std::int64_t>(archived.samples.size()))
            << at;
        EXPECT_EQ(got.samples,
                  std::vector<std::int32_t>(archived.samples.begin() + index,
                                            archived.samples.begin() + index +
                                                static_cast<std::int64_t>(got.samples.size())))
            << at;
    }

    // The station's records: miniSEED 2 from number 1, each the archive's.
    const std::vector<Got> kept = Parse(records);
    ASSERT_EQ(kept.size(), 4U) << records.substr(0, 2000);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(kept[i].format, '2');
        EXPECT_EQ(kept[i].number, i + 1);
        ASSERT_TRUE(archive.count(static_cast<std::uint32_t>(kept[i].number)));
        EXPECT_EQ(kept[i].samples, byNumber.at(static_cast<std::uint32_t>(kept[i].number)));
    }
}

// The codes of TALO.STA, none of them the defaults, in everything both
// protocols tell and send, and in the archive's day files.
TEST_F(SeedLink4Test, BothProtocolsServeTheStationsOneIdentity) {
    folder_.Write("TALO.STA",
                  "[station]\nnetwork = ZZ\nstation = KEZ\nlocation = 00\n"
                  "[seismometer 1]\nchannel = HHZ\n[seismometer 2]\nchannel = HH1\n"
                  "[seismometer 3]\nchannel = HH2\n");
    const std::uint16_t port = test_support::FreePort();
    RunResult result;
    std::jthread station([&] { result = RunTalo(Station(folder_, port, 12)); });
    constexpr std::chrono::seconds kWait(20);

    // SeedLink 3.1: HELLO, CAT and a record's fixed header.
    std::string three;
    {
        e2e::SeedLinkClient client(port);
        ASSERT_TRUE(client.Connected());
        client.Send("HELLO\r");
        EXPECT_TRUE(client.ReceiveUntil("Taloscope station ZZ.KEZ\r\n", three, kWait)) << three;
        three.clear();
        client.Send("CAT\r");
        EXPECT_TRUE(client.ReceiveUntil("END\r\n", three, kWait)) << three;
        EXPECT_EQ(three, "ZZ KEZ   Taloscope station ZZ.KEZ\r\nEND\r\n");
        three.clear();
        client.Send("STATION KEZ ZZ\rDATA\rEND\r");
        EXPECT_TRUE(client.ReceiveUntil("OK\r\nOK\r\n", three, kWait)) << three;
        while (three.size() < 8 + e2e::kSeedLinkPacketBytes) {
            const std::optional<std::string> more = client.Receive();
            if (!more) break;
            three += *more;
        }
    }
    ASSERT_GE(three.size(), 8 + e2e::kSeedLinkPacketBytes);
    const std::string record = three.substr(8 + 8, e2e::kSeedLinkRecordBytes);
    // Station (5), location (2), channel (3), network (2) from offset 8.
    EXPECT_EQ(record.substr(8, 7), "KEZ  00") << record.substr(0, 20);
    EXPECT_EQ(record.substr(15, 2), "HH") << record.substr(0, 20);
    EXPECT_EQ(record.substr(18, 2), "ZZ") << record.substr(0, 20);

    // SeedLink 4: INFO's station and streams, and a live record's source identifier.
    std::string four;
    {
        e2e::SeedLinkClient client(port);
        ASSERT_TRUE(client.Connected());
        client.Send("SLPROTO 4.0\rINFO STREAMS\r");
        EXPECT_TRUE(client.ReceiveUntil("\"id\":\"00_H_H_2\"", four, kWait)) << four;
        EXPECT_NE(four.find("\"id\":\"ZZ_KEZ\""), std::string::npos) << four;
        EXPECT_NE(four.find("\"id\":\"00_H_H_Z\""), std::string::npos) << four;
        four.clear();
        client.Send("STATION ZZ_KEZ\rSELECT *.3D\rDATA\rEND\r");
        EXPECT_TRUE(client.ReceiveUntil("FDSN:ZZ_KEZ_00_H_H_1", four, kWait));
        EXPECT_NE(four.find("ZZ_KEZ"), std::string::npos);
    }
    station.join();
    ASSERT_EQ(result.status, kOrdinaryEnd) << result.Describe();

    std::set<std::string> channels;
    for (const auto& entry : fs::recursive_directory_iterator(Archive(folder_))) {
        if (entry.is_regular_file() && !entry.path().filename().string().starts_with(".")) {
            channels.insert(entry.path().filename().string().substr(0, 16));
        }
    }
    EXPECT_EQ(channels,
              (std::set<std::string>{"ZZ.KEZ.00.HH1.D.", "ZZ.KEZ.00.HH2.D.", "ZZ.KEZ.00.HHZ.D."}));
}

}  // namespace
