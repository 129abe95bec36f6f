/*
 * Checks how host errno values become DOS error numbers, and that an error built from one keeps
 * its number and text.
 */
#include "platform/DosError.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace platform {
namespace {

// Several host errors may share one number: both ENOSPC and EDQUOT give 61.
TEST(DosErrorNumberFromErrno, MapsHostFailuresToTheErrorNameTable) {
    const struct {
        int hostErrno;
        int number;
    } cases[] = {
        {ENOENT, 53}, {ENOTDIR, 76}, {ENOSPC, 61}, {EDQUOT, 61}, {EACCES, 75},
        {EPERM, 75},  {EROFS, 75},   {EISDIR, 75}, {EIO, 57},    {ENAMETOOLONG, 64},
        {EINVAL, 64}, {EMFILE, 67},  {ENFILE, 67}, {EBUSY, 55},  {ECONNRESET, 57},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DosErrorNumberFromErrno(c.hostErrno), c.number) << "errno " << c.hostErrno;
    }
}

TEST(DosErrorFromErrno, CarriesTheNumberAndSaysWhatFailed) {
    const DosError error = DosErrorFromErrno(ENOSPC, "Cannot write /data/x");
    EXPECT_EQ(error.Number(), 61);
    // Only the caller's text and the colon are compared, not the reason that follows.
    EXPECT_NE(std::string(error.what()).find("Cannot write /data/x: "), std::string::npos);
}

}  // namespace
}  // namespace platform
