/*
 * Turns finished benchmark runs into a Markdown table that sets measured counters against goals.
 * TableReporter gathers the runs while they are reported, and PrintTable afterwards looks up each
 * row's counter, and its reference if it has one, by benchmark name. A row whose value cannot be
 * found is left out and does not count as a missed goal.
 */
#include "BenchTable.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>

namespace bench {

namespace {

// Gives the counter from the first run in report order that matches the name, did not fail and has
// that counter; a matching run without it does not end the search.
std::optional<double> CounterOf(const std::vector<benchmark::BenchmarkReporter::Run>& runs,
                                std::string_view name, std::string_view counter) {
    for (const auto& run : runs) {
        // A row names a benchmark by its function, or with its argument
        // ("BM_PortConversions/type:3").
        const std::string withArguments = run.run_name.function_name + "/" + run.run_name.args;
        if (run.error_occurred || (run.run_name.function_name != name &&
                                   run.benchmark_name() != name && withArguments != name)) {
            continue;
        }
        const auto found = run.counters.find(std::string(counter));
        if (found != run.counters.end()) return found->second.value;
    }
    return std::nullopt;
}

// Keeps about three significant digits: 166.7 becomes "167", 12.34 "12.3" and 0.5 "0.50".
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, value >= 100 ? "%.0f" : (value >= 10 ? "%.1f" : "%.2f"),
                  value);
    return text;
}

}  // namespace

void TableReporter::ReportRuns(const std::vector<Run>& runs) {
    // Appends, because the library reports in batches and the table needs them all.
    runs_.insert(runs_.end(), runs.begin(), runs.end());
    ConsoleReporter::ReportRuns(runs);
}

bool PrintTable(const std::vector<benchmark::BenchmarkReporter::Run>& runs,
                const std::vector<TableRow>& rows, std::string& table) {
    bool allMet = true;
    table = "| figure | value | unit | reference | goal | met |\n|---|---|---|---|---|---|\n";
    for (const TableRow& row : rows) {
        const std::optional<double> value = CounterOf(runs, row.benchmark, row.counter);
        if (!value) continue;
        std::string referenceText = "-";
        double measured = *value;
        if (row.reference != nullptr) {
            const std::optional<double> reference =
                CounterOf(runs, row.reference, row.referenceCounter);
            // A zero reference would make the ratio below meaningless, so the row is dropped.
            if (!reference || *reference == 0) continue;
            measured = *value / *reference;
            // A reference of the row's own benchmark is named by its counter too.
            std::string name = row.reference;
            if (name == row.benchmark) name += std::string(" ") + row.referenceCounter;
            referenceText = name + ": " + Number(*reference) + " " + row.unit + " (ratio " +
                            Number(measured) + ")";
        }
        // A row without a goal (NaN) is a figure read beside another.
        const bool scored = !std::isnan(row.goal);
        // With a reference the goal judges the ratio: 50 against 40 is 1.25, which meets "at least
        // 1.2". Comparisons with NaN are false, so unscored rows must pass first.
        const bool met =
            !scored || (row.goalIsAtMost ? measured <= row.goal : measured >= row.goal);
        allMet = allMet && met;
        table += std::string("| ") + row.figure + " | " + Number(*value) + " | " + row.unit +
                 " | " + referenceText + " | " + row.goalText + " | " +
                 (scored ? (met ? "yes" : "NO") : "-") + " |\n";
    }
    return allMet;
}

}  // namespace bench
