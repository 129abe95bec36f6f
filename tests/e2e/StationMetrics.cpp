// What a running station's /metrics tell the tests.

#include "StationMetrics.h"

#include <cstdlib>
#include <thread>

#include "HttpClient.h"

namespace e2e {

std::optional<double> Metric(const std::string& page, const std::string& name) {
    // The newline before the name and the blank after it make this match a whole name at the start
    // of a line, so a longer name or a comment line is passed over.
    const std::size_t at = page.find("\n" + name + " ");
    if (at == std::string::npos) return std::nullopt;
    // The 2 steps over that newline and blank. Text that is no number reads as 0.
    return std::atof(page.c_str() + at + name.size() + 2);
}

double LoopRate(std::uint16_t port, double from_s, std::chrono::seconds most) {
    struct Reading {
        double worked = 0, uptime_s = 0;
    };
    std::optional<Reading> first, last;
    const auto deadline = std::chrono::steady_clock::now() + most;
    while (std::chrono::steady_clock::now() < deadline) {
        const test_support::HttpReply reply = test_support::Get(port, "/metrics");
        const auto taken = Metric(reply.body, "talo_points_taken_total");
        const auto waiting = Metric(reply.body, "talo_backlog_points");
        const auto uptime = Metric(reply.body, "talo_uptime_seconds");
        if (reply.status == 200 && taken && waiting && uptime) {
            const Reading reading{*taken - *waiting, *uptime};
            // `first` stays at the earliest reading from from_s on, while `last` moves with each
            // one.
            if (!first && *uptime >= from_s) first = reading;
            last = reading;
        } else if (last) {
            break;  // it ended
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    // Equal uptimes would divide by zero. From 1000 points at 10 s to 6000 at 60 s the rate is
    // 100.
    if (!first || !last || last->uptime_s <= first->uptime_s) return 0;
    return (last->worked - first->worked) / (last->uptime_s - first->uptime_s);
}

}  // namespace e2e
