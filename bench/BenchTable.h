#pragma once
// The benchmark table: every figure the project keeps a goal for, beside the
// reference it is measured against in the same run. `make bench` runs every
// benchmark, then prints this table; docs/PERFORMANCE.md keeps the latest one.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace bench {

// One row: a counter of one benchmark, and what it is read against: another
// benchmark's counter of the same run, or a fixed goal.
struct TableRow {
    const char* figure;     // what the row measures, in words
    const char* benchmark;  // the benchmark's name
    const char* counter;    // its counter holding the value
    const char* unit;       // the counter's unit
    const char* reference;  // the reference benchmark; nullptr for a fixed goal
    const char* referenceCounter;
    double goal;           // value / reference at least this (or value at most, below); NaN: none
    bool goalIsAtMost;     // the value must stay at or below `goal` (a cost)
    const char* goalText;  // the goal in words
};

// Keeps every run for the table, while the console shows them as usual.
class TableReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override;
    const std::vector<Run>& Runs() const { return runs_; }

  private:
    std::vector<Run> runs_;
};

// The table in Markdown, one line per row whose benchmark ran; false when a
// goal is missed.
bool PrintTable(const std::vector<benchmark::BenchmarkReporter::Run>& runs,
                const std::vector<TableRow>& rows, std::string& table);

}  // namespace bench
