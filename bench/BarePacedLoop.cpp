// The bare paced loop: a process that only sleeps to each scheduled
// conversion time, at RATE conversions a second for SECONDS, and does
// nothing else; the reference of the paced station's processor time.
//   talo_bare_paced_loop RATE SECONDS

#include <time.h>

#include <cstdint>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const double rate_hz = std::atof(argv[1]);
    const double seconds = std::atof(argv[2]);
    if (!(rate_hz > 0) || !(seconds > 0)) return 2;
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const std::int64_t start_ns = std::int64_t{start.tv_sec} * 1'000'000'000 + start.tv_nsec;
    const auto conversions = static_cast<std::int64_t>(rate_hz * seconds);
    for (std::int64_t n = 1; n <= conversions; ++n) {
        const std::int64_t due_ns =
            start_ns + static_cast<std::int64_t>(static_cast<double>(n) * 1e9 / rate_hz);
        const timespec due{static_cast<time_t>(due_ns / 1'000'000'000),
                           static_cast<long>(due_ns % 1'000'000'000)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) != 0) {
        }
    }
    return 0;
}
