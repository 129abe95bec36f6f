// The README's runnable examples, run as written: every fenced block tagged
// "sh runnable" runs in bash (-e, -o pipefail) from the top folder of a copy of
// the tree (the built programs under build/, the demo station, the manual
// pages), after the demo has recorded its first event, and must end with
// status 0. The station runs as the end-to-end tests run it: headless, on the
// virtual clock, its keys from a script that ends it; the repository itself is
// never touched.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ProgramRun.h"

namespace {

namespace fs = std::filesystem;

// One runnable block of the README: its first line's number and its text.
struct Example {
    int line = 0;
    std::string text;
};

constexpr const char* kRunnableFence = "```sh runnable";

std::vector<Example> RunnableExamples(const fs::path& readme) {
    std::ifstream in(readme);
    std::vector<Example> examples;
    Example* open = nullptr;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (open == nullptr) {
            if (line == kRunnableFence) {
                examples.push_back({number + 1, {}});
                open = &examples.back();
            }
        } else if (line.starts_with("```")) {
            open = nullptr;
        } else {
            open->text += line + "\n";
        }
    }
    return examples;
}

// The copy the examples run in: the top folder is the run's work folder.
void LayOutTheTree(const e2e::RunFolder& folder) {
    const fs::path top = folder.Work();
    for (const auto& [link, program] :
         {std::pair<const char*, const char*>{"build/talo/talo", TALO_PROGRAM},
          {"build/tools/talofile/talofile", TALOFILE_PROGRAM},
          {"build/arclen/arclen", ARCLEN_PROGRAM}}) {
        fs::create_directories((top / link).parent_path());
        fs::create_symlink(program, top / link);
    }
    const fs::path source = TALO_SOURCE_DIR;
    fs::create_directories(top / "examples/demo/QUAKES");
    fs::copy_file(source / "examples/demo/TALO.OPT", top / "examples/demo/TALO.OPT");
    fs::copy_file(source / "examples/demo/TALO.STA", top / "examples/demo/TALO.STA");
    fs::copy(source / "man", top / "man", fs::copy_options::recursive);
}

// A key script that ends a station the examples start: F10, then Y to its
// question and Y again when an event was being recorded.
constexpr const char* kEndsAStation = "wait 60\nkey F10\ntype Y\ntype Y\n";

e2e::RunResult RunInBash(const e2e::RunFolder& folder, const std::string& script,
                         const std::string& keyScript) {
    e2e::RunOptions run;
    run.arguments = {"-e", "-o", "pipefail", "-c", script};
    run.keyScript = keyScript;
    run.timeout = std::chrono::seconds(120);
    return e2e::RunProgram("/bin/bash", folder, run);
}

TEST(ReadmeExamples, EachRunnableExampleEndsWithStatusZero) {
    const std::vector<Example> examples = RunnableExamples(fs::path(TALO_SOURCE_DIR) / "README.md");
    ASSERT_FALSE(examples.empty()) << "no block of README.md is tagged " << kRunnableFence;

    e2e::RunFolder folder;
    LayOutTheTree(folder);
    // The demo as make run starts it (its rate, its quakes, its archive),
    // until its first event is saved, some four minutes in.
    const e2e::RunResult demo =
        RunInBash(folder,
                  "cd examples/demo && TALO_RATE=500 TALO_SIGNAL=quakes:4 TALO_ARCHIVE=archive "
                  "../../build/talo/talo",
                  "wait 300\nkey F10\ntype Y\ntype Y\n");
    ASSERT_EQ(demo.status, 0) << demo.Describe();
    ASSERT_FALSE(fs::is_empty(folder.Work() / "examples/demo/QUAKES")) << demo.Describe();

    for (const Example& example : examples) {
        const e2e::RunResult result = RunInBash(folder, example.text, kEndsAStation);
        EXPECT_EQ(result.status, 0) << "README.md line " << example.line << ":\n"
                                    << example.text << "--- standard output\n"
                                    << result.output << "--- standard error\n"
                                    << result.errors;
    }
}

}  // namespace
