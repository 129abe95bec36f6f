#pragma once
// The measuring loop of the conversion benchmarks: `convert` (one conversion,
// its value) called again and again, the count as millions per second.

#include <benchmark/benchmark.h>

#include <cstdint>

namespace bench {

template <class Convert>
void MeasureConversions(benchmark::State& state, Convert convert) {
    std::int64_t conversions = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(convert());
        ++conversions;
    }
    state.counters["Mconversions/s"] =
        benchmark::Counter(static_cast<double>(conversions) / 1e6, benchmark::Counter::kIsRate);
}

}  // namespace bench
