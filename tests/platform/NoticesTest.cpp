/*
 * Checks how notices reach standard error: written at once with a time, or held back between
 * HoldNotices and ReleaseNotices and then written in order. Holding is state shared by the whole
 * process, so a test that holds must also release, or later notices would stay unwritten. The last
 * two tests call the deciding functions directly with chosen arguments, so they need no journal to
 * run.
 */
#include "platform/Notices.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each search resumes one character after the last match, so overlapping matches count too: "aa"
// is found twice in "aaa".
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
    // The time changes from run to run, so only the text around it is fixed: the first two digits
    // of the year and the closing Z.
    EXPECT_TRUE(written.starts_with("talo: 20")) << written;
    EXPECT_TRUE(written.ends_with("Z archive: 3 points lost\n")) << written;
}

TEST(Notices, HeldWhileTheScreenHasTheTerminalThenWrittenInOrderWithTheDroppedCount) {
    testing::internal::CaptureStderr();
    platform::HoldNotices();
    for (std::size_t n = 0; n < platform::kHeldNotices + 5; ++n) {
        platform::Notice("line " + std::to_string(n));
    }
    // This capture is closed before the release, so that anything written while holding shows up
    // separately from the released lines.
    const std::string whileHeld = testing::internal::GetCapturedStderr();
    EXPECT_EQ(whileHeld, "");

    testing::internal::CaptureStderr();
    platform::ReleaseNotices();
    const std::string released = testing::internal::GetCapturedStderr();
    // One line for each notice kept, and one more for the count of those dropped.
    EXPECT_EQ(Count(released, "\n"), static_cast<int>(platform::kHeldNotices) + 1);
    EXPECT_NE(released.find("5 older notices were dropped"), std::string::npos);
    EXPECT_EQ(released.find(" line 4\n"), std::string::npos);
    EXPECT_LT(released.find(" line 5\n"), released.find(" line 6\n"));
    // The newest notice is numbered kHeldNotices + 4, so this literal fits a limit of 1000 and
    // must change with it.
    EXPECT_NE(released.find(" line 1004\n"), std::string::npos);
}

// Under systemd, standard error is the journal when JOURNAL_STREAM names its
// device and inode; only then do lines carry sd-daemon's priority prefix.
TEST(Notices, TheJournalIsStandardErrorOnlyWhenJournalStreamNamesItsFile) {
    struct Case {
        // Null stands for the variable being unset, as distinct from set but empty; both mean no
        // journal.
        const char* journalStream;
        bool journal;
    };
    const Case cases[] = {
        {"2049:123456", true},
        {"2049:123457", false},
        {"2048:123456", false},
        {"2049:123456x", false},
        {"2049", false},
        {":123456", false},
        {"", false},
        {nullptr, false},
        {"2049:123456:1", false},
        {"2049:0123456", true},  // leading zeros read as the number
        {" 2049:123456", false},
        {"2049: 123456", false},
        {"+2049:123456", false},
        {"-18446744073709549567:123456", false},  // a sign that would wrap round to 2049
    };
    for (const Case& c : cases) {
        // Device 2049 and inode 123456 are fixed here, and both must match: the second and third
        // rows each change just one of them.
        EXPECT_EQ(platform::IsJournalStream(c.journalStream, 2049, 123456), c.journal)
            << (c.journalStream ? c.journalStream : "(unset)");
    }
}

TEST(Notices, InTheJournalEachLineStartsWithItsPriorityAndNoTime) {
    using platform::Priority;
    struct Case {
        Priority priority;
        const char* journal;
    };
    const Case cases[] = {
        {Priority::kError, "<3>archive: the disk is full\n"},
        {Priority::kWarning, "<4>archive: the disk is full\n"},
        {Priority::kNotice, "<5>archive: the disk is full\n"},
        {Priority::kInfo, "<6>archive: the disk is full\n"},
    };
    for (const Case& c : cases) {
        // The last two arguments ask for the journal's form and for the time. With both true the
        // journal's form wins: the prefix appears, and neither "talo:" nor a time.
        EXPECT_EQ(platform::StandardErrorLine("archive: the disk is full", c.priority, true, true),
                  c.journal);
        // Elsewhere the line reads as ever, whatever its priority.
        EXPECT_EQ(platform::StandardErrorLine("ended", c.priority, false, false), "talo: ended\n");
        const std::string stamped =
            platform::StandardErrorLine("archive: the disk is full", c.priority, false, true);
        EXPECT_TRUE(stamped.starts_with("talo: 20")) << stamped;
        EXPECT_TRUE(stamped.ends_with("Z archive: the disk is full\n")) << stamped;
    }
}

}  // namespace
