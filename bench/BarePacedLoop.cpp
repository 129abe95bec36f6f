// The bare paced loop: a process that only sleeps to each scheduled
// conversion time, at RATE conversions a second for SECONDS, and does
// nothing else; the reference of the paced station's processor time. With
// "realtime" it sleeps as the sampler's own thread does (a real-time
// priority, no timer slack) and prints how late it woke at the latest, the
// reference of that thread's timing:
//   talo_bare_paced_loop RATE SECONDS [realtime]

#include <sched.h>
#include <sys/prctl.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::int64_t Now_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) return 2;
    const double rate_hz = std::atof(argv[1]);
    const double seconds = std::atof(argv[2]);
    const bool realTime = argc == 4 && std::strcmp(argv[3], "realtime") == 0;
    if (!(rate_hz > 0) || !(seconds > 0) || (argc == 4 && !realTime)) return 2;
    if (realTime) {
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        sched_param priority{};
        priority.sched_priority = 20;
        if (sched_setscheduler(0, SCHED_FIFO, &priority) != 0) {
            std::perror("no real-time priority");
            return 1;
        }
    }
    const std::int64_t start_ns = Now_ns();
    const auto conversions = static_cast<std::int64_t>(rate_hz * seconds);
    std::int64_t latest_ns = 0;
    std::int64_t overMillisecond = 0;
    for (std::int64_t n = 1; n <= conversions; ++n) {
        const std::int64_t due_ns =
            start_ns + static_cast<std::int64_t>(static_cast<double>(n) * 1e9 / rate_hz);
        const timespec due{static_cast<time_t>(due_ns / 1'000'000'000),
                           static_cast<long>(due_ns % 1'000'000'000)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) != 0) {
        }
        if (realTime) {
            const std::int64_t late_ns = Now_ns() - due_ns;
            if (late_ns > latest_ns) latest_ns = late_ns;
            if (late_ns > 1'000'000) ++overMillisecond;
        }
    }
    if (realTime) {
        std::printf("latest %.3f ms, %lld more than 1 ms late\n",
                    static_cast<double>(latest_ns) / 1e6, static_cast<long long>(overMillisecond));
    }
    return 0;
}
