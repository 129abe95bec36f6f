#pragma once
// Golden files: what the station writes, compared byte for byte with fixtures
// kept in tests/e2e/golden.
//
// To make or remake them after a deliberate change, run the tests with
// TALO_UPDATE_GOLDEN=1 (for example `TALO_UPDATE_GOLDEN=1 ctest --test-dir build
// -R Golden`): every compared fixture is rewritten from this run and the
// comparison passes. Check the new fixtures by hand (their header words and
// screen rows) before committing them.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#ifndef TALO_GOLDEN_DIR
#error "TALO_GOLDEN_DIR must name tests/e2e/golden; the e2e_tests target defines it"
#endif

namespace e2e {

// The fixture `name` (relative to the golden folder) as it is stored; "" when missing.
std::string ReadGolden(const std::string& name);

// What a fixture holds, for the report of a mismatch.
enum class GoldenKind {
    kText,       // lines: the report shows the first differing line of each
    kEventFile,  // an event file: the report names the first differing word
};

// Whether `actual` equals the fixture `name` byte for byte, for EXPECT_TRUE; a
// mismatch names the first differing byte, its line or word, and the sizes.
// With TALO_UPDATE_GOLDEN=1 the fixture is rewritten from `actual` instead.
::testing::AssertionResult MatchesGolden(const std::string& name, const std::string& actual,
                                         GoldenKind kind);

}  // namespace e2e
