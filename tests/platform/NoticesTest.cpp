/*
 * Checks that a notice goes to standard error at once with its time, and that between HoldNotices
 * and ReleaseNotices a limited number are kept back instead. The hold takes no handle, so a test
 * that holds must also release, or later tests in the process would see no output.
 */
#include "platform/Notices.h"

#include <gtest/gtest.h>

#include <string>

namespace {

int Count(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST(Notices, GoStraightToStandardErrorWithTheTime) {
    testing::internal::CaptureStderr();
    platform::Notice("archive: 3 points lost");
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(written.starts_with("talo: 20")) << written;
    EXPECT_TRUE(written.ends_with("Z archive: 3 points lost\n")) << written;
}

TEST(Notices, HeldWhileTheScreenHasTheTerminalThenWrittenInOrderWithTheDroppedCount) {
    testing::internal::CaptureStderr();
    platform::HoldNotices();
    for (std::size_t n = 0; n < platform::kHeldNotices + 5; ++n) {
        platform::Notice("line " + std::to_string(n));
    }
    const std::string whileHeld = testing::internal::GetCapturedStderr();
    EXPECT_EQ(whileHeld, "");

    testing::internal::CaptureStderr();
    platform::ReleaseNotices();
    const std::string released = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Count(released, "\n"), static_cast<int>(platform::kHeldNotices) + 1);
    EXPECT_NE(released.find("5 older notices were dropped"), std::string::npos);
    EXPECT_EQ(released.find(" line 4\n"), std::string::npos);
    EXPECT_LT(released.find(" line 5\n"), released.find(" line 6\n"));
    EXPECT_NE(released.find(" line 1004\n"), std::string::npos);
}

}  // namespace
