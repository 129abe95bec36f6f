// The web monitor behind TLS: the nginx example (examples/nginx/talo.conf),
// with a certificate made here, passes nginx -t as it stands; given this
// test's loopback ports, nginx runs it in front of the running station and
// serves the page and the API over https, upgrades /seedlink/ to the
// station's SeedLink WebSocket (subprotocols SeedLink4.0 and SeedLink3.1),
// where seisplotjs's SeedLink 4 client, as the page's live trace, gets live
// records in miniSEED 3 over wss, and sends plain http to https. Skipped,
// with a line saying why, when nginx, openssl or curl is missing (make test
// installs them); the SeedLink 4 client only when node or seisplotjs is.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HttpClient.h"
#include "StationTest.h"

#ifndef TALO_EXAMPLES_DIR
#error "TALO_EXAMPLES_DIR must name the examples folder; the e2e_tests target defines it"
#endif

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::RunOptions;
using e2e::RunResult;
using e2e::StationOptions;

// `text` with every `from` replaced by `to`; fails the test when there is none.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << "the example has no \"" << from << "\"";
    for (; at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// `text` without its lines that hold `part`.
std::string WithoutLines(const std::string& text, const std::string& part) {
    std::string kept;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start + 1);
        if (line.find(part) == std::string::npos) kept += line;
        start = end + 1;
    }
    return kept;
}

class ReverseProxyTest : public e2e::StationTest {
  protected:
    // nginx's main file in the test's folder, for `site`: everything nginx
    // writes stays there.
    fs::path NginxConf(const std::string& name, const std::string& site) const {
        const fs::path root = folder_.Root();
        test_support::WriteFile(root / (name + ".site"), site);
        const std::string r = root.string();
        const fs::path conf = root / (name + ".conf");
        test_support::WriteFile(
            conf, "daemon off;\nmaster_process off;\npid " + r + "/" + name + ".pid;\nerror_log " +
                      r + "/" + name + ".log;\nevents {}\nhttp {\n" +
                      "    access_log off;\n    client_body_temp_path " + r +
                      "/body;\n    proxy_temp_path " + r + "/proxy;\n    fastcgi_temp_path " + r +
                      "/fastcgi;\n    uwsgi_temp_path " + r + "/uwsgi;\n    scgi_temp_path " + r +
                      "/scgi;\n    include " + r + "/" + name + ".site;\n}\n");
        return conf;
    }
    e2e::CommandResult Run(const std::vector<std::string>& arguments, const std::string& name,
                           std::chrono::milliseconds timeout = 10s) const {
        return e2e::RunCommand(arguments, {}, folder_.Root() / (name + ".out"), timeout);
    }
    std::vector<std::string> Nginx(const fs::path& conf) const {
        return {nginx_.string(),
                "-p",
                folder_.Root().string(),
                "-e",
                (folder_.Root() / "startup.log").string(),
                "-c",
                conf.string()};
    }

    fs::path nginx_;
};

TEST_F(ReverseProxyTest, TheNginxExampleServesTheMonitorAndItsLiveFeedOverTls) {
    nginx_ = e2e::FindProgram("nginx");
    if (nginx_.empty() && fs::exists("/usr/sbin/nginx")) nginx_ = "/usr/sbin/nginx";
    const fs::path openssl = e2e::FindProgram("openssl");
    const fs::path curl = e2e::FindProgram("curl");
    if (nginx_.empty() || openssl.empty() || curl.empty()) {
        GTEST_SKIP() << "nginx, openssl or curl is missing: scripts/setup's test tools (make "
                        "test) install them";
    }
    const fs::path cert = folder_.Root() / "cert.pem";
    const fs::path key = folder_.Root() / "key.pem";
    ASSERT_EQ(Run({openssl.string(), "req", "-x509", "-newkey", "ec", "-pkeyopt",
                   "ec_paramgen_curve:prime256v1", "-nodes", "-subj", "/CN=localhost", "-days", "2",
                   "-keyout", key.string(), "-out", cert.string()},
                  "openssl")
                  .status,
              0);

    // The example as it stands, its certificate this test's.
    std::string site = test_support::ReadFile(fs::path(TALO_EXAMPLES_DIR) / "nginx" / "talo.conf");
    ASSERT_FALSE(site.empty());
    site = Replaced(site, "/etc/ssl/certs/talo.pem", cert.string());
    site = Replaced(site, "/etc/ssl/private/talo.key", key.string());
    std::vector<std::string> check = Nginx(NginxConf("check", site));
    check.push_back("-t");
    const e2e::CommandResult checked = Run(check, "check");
    ASSERT_EQ(checked.status, 0) << checked.output
                                 << test_support::ReadFile(folder_.Root() / "startup.log");

    // On this test's loopback ports, in front of the running station.
    const std::uint16_t https = test_support::FreePort();
    const std::uint16_t http = test_support::FreePort();
    const std::uint16_t monitor = test_support::FreePort();
    const std::uint16_t seedlink = test_support::FreePort();
    site = WithoutLines(site, "[::]:");
    site = Replaced(site, "listen 443 ssl;", "listen 127.0.0.1:" + std::to_string(https) + " ssl;");
    site = Replaced(site, "listen 80;", "listen 127.0.0.1:" + std::to_string(http) + ";");
    site = Replaced(site, "127.0.0.1:8080", "127.0.0.1:" + std::to_string(monitor));
    site = Replaced(site, "127.0.0.1:18000", "127.0.0.1:" + std::to_string(seedlink));
    const fs::path conf = NginxConf("proxy", site);

    folder_.Write("TALO.OPT", StationOptions::Random().Text(e2e::kDosLineEnd));
    RunOptions run;
    run.environment = {{"TALO_CLOCK", "real"},
                       {"TALO_RATE", "100"},
                       {"TALO_HTTP", "127.0.0.1:" + std::to_string(monitor)},
                       {"TALO_SEEDLINK", "127.0.0.1:" + std::to_string(seedlink)}};
    run.timeout = 60s;
    run.signals = {{SIGTERM, "STOP", 0ms}};
    RunResult result;
    std::thread station([&] { result = RunTalo(run); });
    e2e::CommandResult served;
    std::thread proxy([&] { served = Run(Nginx(conf), "proxy", 40s); });

    const std::string base = "https://127.0.0.1:" + std::to_string(https);
    const auto fetch = [&](const std::vector<std::string>& more, const std::string& url) {
        // A WebSocket upgraded stays open: curl gives up on it after 2 s.
        std::vector<std::string> arguments = {curl.string(), "-k", "-s", "-i", "--max-time", "2"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        arguments.push_back(url);
        return Run(arguments, "curl", 5s).output;
    };
    std::string health;
    for (int i = 0; i < 100 && health.find("HTTP/1.1 200") == std::string::npos; ++i) {
        health = fetch({}, base + "/api/health");
        if (health.find("HTTP/1.1 200") == std::string::npos) std::this_thread::sleep_for(100ms);
    }
    EXPECT_NE(health.find("\"ready\":true"), std::string::npos) << health;
    EXPECT_NE(fetch({}, base + "/").find("<title>"), std::string::npos);
    // Over https the page takes its live trace from /seedlink/ of the same address.
    EXPECT_NE(fetch({}, base + "/app.js").find("/seedlink/"), std::string::npos);
    for (const std::string subprotocol : {"SeedLink4.0", "SeedLink3.1"}) {
        const std::string upgrade = fetch(
            {"--http1.1", "-H", "Connection: Upgrade", "-H", "Upgrade: websocket", "-H",
             "Sec-WebSocket-Version: 13", "-H", "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==", "-H",
             "Sec-WebSocket-Protocol: " + subprotocol},
            base + "/seedlink/");
        EXPECT_NE(upgrade.find("HTTP/1.1 101"), std::string::npos) << subprotocol << upgrade;
        EXPECT_NE(upgrade.find("Sec-WebSocket-Protocol: " + subprotocol), std::string::npos)
            << upgrade;
    }
    // The page's live trace: SeedLink 4's live records through nginx, over wss.
    const fs::path node = e2e::FindProgram("node");
    const fs::path js = fs::path(TALO_JS_DIR);
    std::string live;
    if (!node.empty() && fs::exists(js / "node_modules" / "seisplotjs")) {
        // The certificate is this test's own, as curl's -k takes it.
        const e2e::CommandResult got = e2e::RunCommand(
            {node.string(), "--experimental-websocket", "--no-warnings",
             (js / "seedlink4-client.mjs").string(),
             "wss://127.0.0.1:" + std::to_string(https) + "/seedlink/", "XX_*", "3", "3"},
            {{"NODE_TLS_REJECT_UNAUTHORIZED", "0"}}, folder_.Root() / "live.out", 30s);
        EXPECT_EQ(got.status, 0) << got.output;
        live = got.output;
    } else {
        std::cerr << "node or seisplotjs is missing (make js-readers): no live records over wss\n";
    }
    const std::string plain = fetch({}, "http://127.0.0.1:" + std::to_string(http) + "/api/health");
    EXPECT_NE(plain.find("301"), std::string::npos) << plain;

    std::vector<std::string> quit = Nginx(conf);
    quit.insert(quit.end(), {"-s", "quit"});
    Run(quit, "quit");
    proxy.join();
    folder_.Write("STOP", "");
    station.join();
    EXPECT_EQ(served.status, 0) << test_support::ReadFile(folder_.Root() / "proxy.log");
    EXPECT_EQ(result.status, 128 + SIGTERM) << result.Describe();
    // The station on loopback, without TALO_ALLOW, lets nginx in and says nothing of it.
    EXPECT_EQ(result.errors.find("refused"), std::string::npos) << result.errors;
    EXPECT_EQ(result.errors.find("lets in"), std::string::npos) << result.errors;
    if (live.empty()) return;
    // A line a record: "NUMBER 3 FDSN:XX_... START RATE CRC ...", miniSEED 3, the CRC right.
    std::istringstream lines(live);
    std::size_t records = 0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string number, format, id, start, rate, crc;
        if (!(fields >> number >> format >> id >> start >> rate >> crc)) continue;
        ++records;
        EXPECT_EQ(format, "3") << line;
        EXPECT_EQ(id.substr(0, 8), "FDSN:XX_") << line;
        EXPECT_EQ(crc, "1") << "seisplotjs's CRC-32C differs: " << line;
    }
    EXPECT_EQ(records, 3U) << live;
}

}  // namespace
