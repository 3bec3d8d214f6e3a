// The claim on a support folder whose file system cannot lock (an NFS home
// without its lock service): locked in the user's runtime folder instead, or
// where that cannot lock either, the app still runs there, told so.

#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <regex>
#include <string>

#include "Automation/Instance/AppInstance.hpp"
#include "CoreTypes/Errors/AutomationError.hpp"
#include "CoreTypesTests/TempFolder.hpp"

namespace norvane::Automation::testing {
namespace {

namespace fs = std::filesystem;
using CoreTypes::AutomationError;
using norvane::testing::ScopedEnv;
using norvane::testing::TempFolder;

/// flock, but failing with ENOLCK on `unlockable` as a file system without
/// locks does.
CoreTypes::FileLockCall failingOn(const fs::path& unlockable) {
    return [unlockable](int fd, int operation) {
        struct stat held {};
        struct stat there {};
        if (::fstat(fd, &held) == 0 && ::stat(unlockable.c_str(), &there) == 0 &&
            held.st_dev == there.st_dev && held.st_ino == there.st_ino) {
            errno = ENOLCK;
            return -1;
        }
        return ::flock(fd, operation);
    };
}

TEST(InstanceClaimLocks, AFileSystemWithoutLocksIsClaimedUnlockedAndOtherFailuresRefused) {
    const TempFolder temp;
    const ScopedEnv runtime("XDG_RUNTIME_DIR", temp.path().string());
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
        EXPECT_EQ(claim->localLockFile(), fs::path());
        EXPECT_EQ(claim->localUnlockedReason(), std::strerror(code));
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

TEST(InstanceClaimLocks, WhereTheFolderCannotLockTheClaimIsLockedInTheRuntimeFolder) {
    const TempFolder temp;
    const TempFolder runtimeFolder;
    const ScopedEnv runtime("XDG_RUNTIME_DIR", runtimeFolder.path().string());
    const auto folder = temp.path() / "Norvane";
    const auto lockFile = AppInstance::lockFile(folder);
    const auto lock = failingOn(lockFile);

    auto first = InstanceClaim::tryClaim(lockFile, lock);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isLocked());
    EXPECT_EQ(first->unlockedReason(), std::strerror(ENOLCK));
    EXPECT_EQ(first->localLockFile(), AppInstance::localLockFile(folder));
    EXPECT_EQ(first->localLockFile().parent_path(), runtimeFolder.path());
    EXPECT_FALSE(InstanceClaim::tryClaim(lockFile, lock)) << "held on this machine";

    // Removing the folder takes nothing from the claim; removing its local
    // file does, as removing the folder does to a claim locked there.
    fs::remove_all(folder);
    EXPECT_TRUE(first->isOn(lockFile));
    EXPECT_FALSE(InstanceClaim::tryClaim(lockFile, lock)) << "the folder made again";
    fs::remove(first->localLockFile());
    EXPECT_FALSE(first->isOn(lockFile));
    auto second = InstanceClaim::tryClaim(lockFile, lock);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->isLocked());
    second.reset();
    first.reset();

    // A local file that cannot be this user's lock: the claim runs unlocked.
    const auto localFile = AppInstance::localLockFile(folder);
    fs::remove(localFile);
    fs::create_symlink(temp.path() / "elsewhere", localFile);
    auto unlocked = InstanceClaim::tryClaim(lockFile, lock);
    ASSERT_TRUE(unlocked);
    EXPECT_FALSE(unlocked->isLocked());
    EXPECT_EQ(unlocked->localUnlockedReason(), std::strerror(ELOOP));
    EXPECT_FALSE(fs::exists(temp.path() / "elsewhere")) << "followed the link";
}

TEST(InstanceClaimLocks, TheLocalFileIsNamedAfterTheFolderAndNothingElse) {
    const TempFolder temp;
    const TempFolder runtimeFolder;
    const fs::path folder = temp.path() / "Norvane";
    fs::create_directories(folder);
    fs::create_symlink(folder, temp.path() / "link");
    const std::string uid = std::to_string(::getuid());
    {
        const ScopedEnv runtime("XDG_RUNTIME_DIR", runtimeFolder.path().string());
        const auto file = AppInstance::localLockFile(folder);
        EXPECT_EQ(file.parent_path(), runtimeFolder.path());
        EXPECT_TRUE(std::regex_match(file.filename().string(),
                                     std::regex(R"(net\.norvane\.app\.[0-9a-f]{32}\.lock)")))
            << file;
        // One folder, however it is spelled; another folder, another file.
        EXPECT_EQ(AppInstance::localLockFile(temp.path() / "link"), file);
        EXPECT_EQ(AppInstance::localLockFile(temp.path() / "." / "Norvane" / ""), file);
        EXPECT_NE(AppInstance::localLockFile(temp.path() / "Other"), file);
        // Nothing of the path reaches the name.
        const auto odd = AppInstance::localLockFile(temp.path() / "../../etc\n/x y");
        EXPECT_EQ(odd.parent_path(), runtimeFolder.path());
        EXPECT_NE(odd, file);
    }
    // Without a runtime folder, the temporary folder, the user's id in the name.
    for (const char* unusable : {"", "relative/run"}) {
        const ScopedEnv runtime("XDG_RUNTIME_DIR", std::string(unusable));
        const ScopedEnv temporary("TMPDIR", runtimeFolder.path().string());
        const auto file = AppInstance::localLockFile(folder);
        EXPECT_EQ(file.parent_path(), runtimeFolder.path());
        EXPECT_TRUE(std::regex_match(
            file.filename().string(),
            std::regex(R"(net\.norvane\.app\.)" + uid + R"(\.[0-9a-f]{32}\.lock)")))
            << file;
    }
}

}  // namespace
}  // namespace norvane::Automation::testing
