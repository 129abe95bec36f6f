// seisplotjs's SeedLink client (tests/js, installed by make test) against the
// server: live records over WebSocket, and a resume after a disconnect that
// the archive's day files serve, with no gap and the archive's samples.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "SeedLinkRecords.h"
#include "TemporaryFolder.h"
#include "talo/seedlink/Server.h"

namespace talo::seedlink {
namespace {

namespace fs = std::filesystem;

// The first folder that has node wins; an empty result makes the test skip itself.
std::string Node() {
    for (const char* folder : {"/usr/bin", "/usr/local/bin"}) {
        const fs::path node = fs::path(folder) / "node";
        if (fs::exists(node)) return node.string();
    }
    return {};
}

// Every record of the day files under `root`: its samples by sequence number.
std::map<std::uint32_t, std::vector<std::int32_t>> ArchivedSamples(const fs::path& root) {
    std::map<std::uint32_t, std::vector<std::int32_t>> samples;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string record(archive::kRecordBytes, '\0');
        // A read that meets the end of the file before a whole record fails, so a partial tail is
        // left out.
        while (in.read(record.data(), archive::kRecordBytes)) {
            // A miniSEED 2 record begins with its sequence number as six decimal digits, so
            // "000123" becomes 123. If a number occurs twice, the record read later replaces the
            // earlier one.
            const std::uint32_t sequence =
                static_cast<std::uint32_t>(std::stoul(record.substr(0, 6)));
            samples[sequence] = testing::Samples(record);
        }
    }
    return samples;
}

TEST(SeedLinkSeisplotjs, LiveOverWebSocketAndAResumeFromTheArchiveWithoutAGap) {
    const std::string node = Node();
    if (node.empty()) GTEST_SKIP() << "node is missing: scripts/setup nodejs npm installs it";
    if (!fs::exists(fs::path(TALO_JS_DIR) / "node_modules" / "seisplotjs")) {
        GTEST_SKIP() << "seisplotjs is missing: make js-readers installs it";
    }
    test_support::TemporaryFolder folder;
    ServerSettings settings;
    // Port 0 lets the system choose a free port, which the client script is then told through
    // server.Port().
    settings.port = 0;
    // At 5 ms a record, 30 records cover about 150 ms of the feed.
    settings.ringRecords = 30;  // the pause outlasts the ring: the resume needs the archive
    settings.archiveRoot = folder.Path();
    ServerIdentity identity;
    identity.codes = testing::kCodes;
    identity.organisation = "Taloscope station XX.TALO";
    Server server(settings, identity);
    server.Start();

    // The station: a record every 5 ms, archived, then handed to the server.
    std::atomic<bool> running = true;
    std::thread station([&] {
        std::uint32_t sequence = 1;
        // The bound stops the feed after 4000 rounds of three records even if running stays true.
        for (int second = 0; running && second < 4000; ++second) {
            for (const std::string channel : {"HHZ", "HHN", "HHE"}) {
                // The samples start at 1000 times the sequence number and span 100 values, so no
                // two records share samples and a mixed-up record shows in the comparison.
                const archive::Record record = testing::MakeRecord(
                    sequence, channel, testing::kStart_ns + std::int64_t{second} * 1'000'000'000,
                    100, static_cast<std::int32_t>(sequence) * 1000);
                // Archiving comes first, so a record that the server has taken is already in a day
                // file when the ring lets go of it.
                testing::Archive(folder.Path(), record);
                server.Sink().Take(record);
                sequence = archive::NextSequence(sequence);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
    });
    // The script's error output is merged into its standard output, so the failure messages below
    // can show it.
    const std::string command = node + " --experimental-websocket --no-warnings " +
                                std::string(TALO_JS_DIR) + "/seedlink-client.mjs " +
                                std::to_string(server.Port()) + " 60 1000 2>&1";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        // A line longer than the buffer arrives in pieces, which the appending joins again.
        std::array<char, 4096> buffer{};
        while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) output += buffer.data();
        EXPECT_EQ(pclose(pipe), 0) << output.substr(0, 2000);
    }
    // The thread uses the folder, the server and the flag by reference, so it is joined before the
    // server stops and before the day files are read. No ASSERT stands between its start and the
    // join, as an early return would destroy a running thread.
    running = false;
    station.join();
    server.Stop();

    const auto archived = ArchivedSamples(folder.Path());
    std::istringstream lines(output);
    std::string line;
    std::uint32_t expected = 1;
    int records = 0;
    while (std::getline(lines, line)) {
        // The script prints a record as its sequence number, its codes and then its samples,
        // separated by spaces.
        std::istringstream fields(line);
        std::uint32_t sequence = 0;
        std::string codes;
        fields >> sequence >> codes;
        std::vector<std::int32_t> samples;
        for (std::int32_t value = 0; fields >> value;) samples.push_back(value);
        EXPECT_EQ(sequence, expected) << line.substr(0, 80);
        EXPECT_EQ(codes.substr(0, 8), "XX.TALO.");
        // This has to be an ASSERT: at() below throws for a missing number.
        ASSERT_TRUE(archived.count(sequence)) << sequence;
        EXPECT_EQ(samples, archived.at(sequence)) << sequence;
        // Counting on from the number received, not the one expected, makes a single gap fail once
        // instead of on each later line.
        expected = sequence + 1;
        ++records;
    }
    EXPECT_EQ(records, 120) << output.substr(0, 2000);
}

}  // namespace
}  // namespace talo::seedlink
