// The claim on a support folder whose file system cannot lock (an NFS home
// without its lock service): the app still runs there, told so.

#include <gtest/gtest.h>

#include <sys/file.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "Automation/Instance/AppInstance.hpp"
#include "CoreTypes/Errors/AutomationError.hpp"
#include "CoreTypesTests/TempFolder.hpp"

namespace norvane::Automation::testing {
namespace {

using CoreTypes::AutomationError;
using norvane::testing::TempFolder;

TEST(InstanceClaimLocks, AFileSystemWithoutLocksIsClaimedUnlockedAndOtherFailuresRefused) {
    const TempFolder temp;
    const auto lockFile = AppInstance::lockFile(temp.path() / "Norvane");
    const auto failingWith = [](int code) {
        return [code](int, int) {
            errno = code;
            return -1;
        };
    };

    for (const int code : {ENOLCK, ENOSYS, EOPNOTSUPP}) {
        SCOPED_TRACE(std::strerror(code));
        const auto claim = InstanceClaim::tryClaim(lockFile, failingWith(code));
        ASSERT_TRUE(claim);
        EXPECT_FALSE(claim->isLocked());
        EXPECT_EQ(claim->unlockedReason(), std::strerror(code));
    }

    EXPECT_FALSE(InstanceClaim::tryClaim(lockFile, failingWith(EWOULDBLOCK))) << "held";
    try {
        (void)InstanceClaim::tryClaim(lockFile, failingWith(EIO));
        ADD_FAILURE() << "claimed without its lock";
    } catch (const AutomationError& e) {
        EXPECT_EQ(e, AutomationError::socketUnavailable("cannot claim " + lockFile.string() + ": " +
                                                        std::strerror(EIO)));
    }

    // Interrupted, then taken: a locked claim like any other.
    int calls = 0;
    const auto claim = InstanceClaim::tryClaim(lockFile, [&](int fd, int operation) {
        if (calls++ == 0) {
            errno = EINTR;
            return -1;
        }
        return ::flock(fd, operation);
    });
    ASSERT_TRUE(claim);
    EXPECT_TRUE(claim->isLocked());
    EXPECT_EQ(claim->unlockedReason(), "");
    EXPECT_FALSE(InstanceClaim::tryClaim(lockFile)) << "the lock is really held";
}

}  // namespace
}  // namespace norvane::Automation::testing
