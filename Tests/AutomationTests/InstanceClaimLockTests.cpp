// The claim on a support folder whose file system cannot lock (an NFS home
// without its lock service): locked in a local folder of the user's instead,
// or where that cannot lock either, the app still runs there, told so.

#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "Automation/Instance/AppInstance.hpp"
#include "CoreTypes/Errors/AutomationError.hpp"
#include "CoreTypesTests/TempFolder.hpp"

namespace norvane::Automation::testing {
namespace {

namespace fs = std::filesystem;
using CoreTypes::AutomationError;
using norvane::testing::ScopedEnv;
using norvane::testing::TempFolder;

/// The local folders' roots in `temp`, for this user.
AppInstance::LocalLockPlaces placesIn(const fs::path& temp) {
    // Makes only the roots. The user's own folder below each is left out, so that a test decides
    // what stands there.
    fs::create_directories(temp / "run");
    fs::create_directories(temp / "tmp");
    return {.runtimeRoot = temp / "run", .temporaryRoot = temp / "tmp", .user = ::getuid()};
}

/// flock, but failing with ENOLCK on `unlockable` as a file system without
/// locks does.
CoreTypes::FileLockCall failingOn(const fs::path& unlockable) {
    // A lock call receives only a descriptor, so the file is recognised by device and inode. The
    // path is looked up on each call, because the lock file need not exist yet when this function
    // is made. Any other file, such as the local lock file, goes to the real flock.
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
    const auto places = placesIn(temp.path());
    const auto lockFile = AppInstance::lockFile(temp.path() / "Norvane");
    // Fails for whatever file it is given, so neither the support folder nor the local folder can
    // be locked.
    const auto failingWith = [](int code) {
        return [code](int, int) {
            errno = code;
            return -1;
        };
    };

    // These codes mean that locks are not available, not that someone holds one. The claim is
    // given all the same, with no local file and with the same text as both reasons, since both
    // places failed alike.
    for (const int code : {ENOLCK, ENOSYS, EOPNOTSUPP}) {
        SCOPED_TRACE(std::strerror(code));
        const auto claim = InstanceClaim::tryClaim(lockFile, failingWith(code), places);
        ASSERT_TRUE(claim);
        EXPECT_FALSE(claim->isLocked());
        EXPECT_EQ(claim->unlockedReason(), std::strerror(code));
        EXPECT_EQ(claim->localLockFile(), fs::path());
        EXPECT_EQ(claim->localUnlockedReason(), std::strerror(code));
    }

    // EWOULDBLOCK means another holder has the lock, so there is no claim at all, not an unlocked
    // one.
    EXPECT_FALSE(InstanceClaim::tryClaim(lockFile, failingWith(EWOULDBLOCK), places)) << "held";
    try {
        (void)InstanceClaim::tryClaim(lockFile, failingWith(EIO));
        // An error such as EIO says nothing about whether locks work here, so it must throw and
        // not pass for an unlocked claim.
        ADD_FAILURE() << "claimed without its lock";
    } catch (const AutomationError& e) {
        EXPECT_EQ(e, AutomationError::socketUnavailable("cannot claim " + lockFile.string() + ": " +
                                                        std::strerror(EIO)));
    }

    // Interrupted, then taken: a locked claim like any other.
    int calls = 0;
    const auto claim = InstanceClaim::tryClaim(lockFile, [&](int fd, int operation) {
        // Only the first call is interrupted. The claim must call again, and the second call takes
        // a real lock.
        if (calls++ == 0) {
            errno = EINTR;
            return -1;
        }
        return ::flock(fd, operation);
    });
    ASSERT_TRUE(claim);
    EXPECT_TRUE(claim->isLockedOnFolder());
    EXPECT_EQ(claim->unlockedReason(), "");
    // flock belongs to the open file, not to the process, so opening the file again conflicts even
    // within this test.
    EXPECT_FALSE(InstanceClaim::tryClaim(lockFile)) << "the lock is really held";
}

TEST(InstanceClaimLocks, WhereTheFolderCannotLockTheClaimIsLockedInTheRuntimeFolder) {
    const TempFolder temp;
    const auto places = placesIn(temp.path());
    const fs::path runtimeFolder = places.runtimeRoot / std::to_string(places.user);
    fs::create_directory(runtimeFolder);
    // Owner-only access is a condition for using this folder; with wider permissions the claim
    // could go to the temporary folder instead.
    fs::permissions(runtimeFolder, fs::perms::owner_all);
    const auto folder = temp.path() / "Norvane";
    const auto lockFile = AppInstance::lockFile(folder);
    const auto lock = failingOn(lockFile);
    const auto claim = [&] { return InstanceClaim::tryClaim(lockFile, lock, places); };

    auto first = claim();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isLocked());
    EXPECT_FALSE(first->isLockedOnFolder());
    EXPECT_EQ(first->unlockedReason(), std::strerror(ENOLCK));
    EXPECT_EQ(first->localLockFile(), AppInstance::localLockFile(folder, places));
    EXPECT_EQ(first->localLockFile().parent_path(), runtimeFolder);
    // The folder's own file still fails with ENOLCK, so this refusal can come only from the lock
    // on the local file.
    EXPECT_FALSE(claim()) << "held on this machine";

    // Removing the folder takes nothing from the claim; removing its local
    // file does, as removing the folder does to a claim locked there.
    fs::remove_all(folder);
    // The claim is tied to the local file it locked, and that file lies outside the removed
    // folder.
    EXPECT_TRUE(first->isOn(lockFile));
    EXPECT_FALSE(claim()) << "the folder made again";
    fs::remove(first->localLockFile());
    // The old file is still open and locked, but its name no longer leads to it. The next claim
    // makes a new file under that name and locks it, so two claims exist side by side until they
    // are reset.
    EXPECT_FALSE(first->isOn(lockFile));
    auto second = claim();
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->isLocked());
    second.reset();
    first.reset();

    // A local file that cannot be this user's lock: the claim runs unlocked.
    const auto localFile = AppInstance::localLockFile(folder, places);
    fs::remove(localFile);
    // The link's target does not exist, so following the link while creating the lock file would
    // make it. ELOOP is what open reports for a link it was told not to follow, and the missing
    // target confirms it.
    fs::create_symlink(temp.path() / "elsewhere", localFile);
    auto unlocked = claim();
    ASSERT_TRUE(unlocked);
    EXPECT_FALSE(unlocked->isLocked());
    EXPECT_EQ(unlocked->localUnlockedReason(), std::strerror(ELOOP));
    EXPECT_FALSE(fs::exists(temp.path() / "elsewhere")) << "followed the link";
}

TEST(InstanceClaimLocks, TheLocalFileIsNamedAfterTheFolderAndNothingElse) {
    const TempFolder temp;
    const auto places = placesIn(temp.path());
    const fs::path folder = temp.path() / "Norvane";
    fs::create_directories(folder);
    fs::create_symlink(folder, temp.path() / "link");
    const auto file = AppInstance::localLockFile(folder, places);
    EXPECT_EQ(file.parent_path(), AppInstance::localLockFolder(places));
    EXPECT_TRUE(std::regex_match(file.filename().string(),
                                 std::regex(R"(net\.norvane\.app\.[0-9a-f]{32}\.lock)")))
        << file;
    // One folder, however it is spelled; another folder, another file.
    EXPECT_EQ(AppInstance::localLockFile(temp.path() / "link", places), file);
    // The "." and the empty last part, which adds a trailing slash, must not change the name
    // either.
    EXPECT_EQ(AppInstance::localLockFile(temp.path() / "." / "Norvane" / "", places), file);
    EXPECT_NE(AppInstance::localLockFile(temp.path() / "Other", places), file);
    // Nothing of the path reaches the name.
    const auto odd = AppInstance::localLockFile(temp.path() / "../../etc\n/x y", places);
    // The path climbs with ".." and holds a line break and a space, yet the file stays in the same
    // folder: only the 32 hex digits depend on the path.
    EXPECT_EQ(odd.parent_path(), file.parent_path());
    EXPECT_NE(odd, file);
}

TEST(InstanceClaimLocks, TheLocalFileIsInTheUsersOwnFolderWhateverTheEnvironment) {
    // Launches from the desktop, from cron and from ssh find one file.
    const TempFolder temp;
    const auto folder = temp.path() / "Norvane";
    // Taken with the environment the test was started in, then compared under changed variables.
    // Differing files would let two launches of the same user each hold a lock.
    const auto standard = AppInstance::localLockFile(folder);
    for (const char* runtime : {"", "/", "relative/run"}) {
        const ScopedEnv runtimeVariable("XDG_RUNTIME_DIR", std::string(runtime));
        const ScopedEnv temporaryVariable("TMPDIR", temp.path().string());
        EXPECT_EQ(AppInstance::localLockFile(folder), standard) << runtime;
    }
    const std::string uid = std::to_string(::getuid());
    // Which of the two it is depends on whether this machine has a usable runtime folder for the
    // user, so both are accepted.
    EXPECT_TRUE(standard.parent_path() == fs::path("/run/user") / uid ||
                standard.parent_path() == fs::path("/tmp") / ("net.norvane.app-" + uid))
        << standard;
}

/// What stands where a local folder may go.
enum class Entry { missing, privateFolder, openFolder, link, file };

void place(const fs::path& path, Entry entry, const fs::path& linkTarget) {
    switch (entry) {
        case Entry::missing:
            break;
        case Entry::privateFolder:
        case Entry::openFolder:
            fs::create_directory(path);
            // Set explicitly because the umask narrows what create_directory makes: with umask 022
            // a folder comes out as 0755, which other users cannot write to, and the open case
            // would not be tested.
            fs::permissions(path,
                            entry == Entry::openFolder ? fs::perms::all : fs::perms::owner_all);
            break;
        case Entry::link:
            fs::create_symlink(linkTarget, path);
            break;
        case Entry::file:
            std::ofstream(path) << "x";
            break;
    }
}

TEST(InstanceClaimLocks, TheLocalFolderIsTheUsersRuntimeFolderElseTheirOwnTemporaryOne) {
    struct Case {
        const char* name;
        Entry runtime;
        Entry temporary;
        /// Another user than the owner of what stands there.
        bool otherUser;
        /// Where the claim locks ("runtime", "temporary"), else the end of
        /// the reason it is unlocked.
        std::string outcome;
    };
    // An unusable runtime folder only moves the claim on to the temporary one. Nothing comes after
    // that, so an unusable temporary folder leaves the claim unlocked, with its own fault as the
    // reason.
    const std::vector<Case> cases = {
        {"runtime folder", Entry::privateFolder, Entry::missing, false, "runtime"},
        {"no runtime folder", Entry::missing, Entry::missing, false, "temporary"},
        {"runtime folder a link", Entry::link, Entry::missing, false, "temporary"},
        {"runtime folder a file", Entry::file, Entry::missing, false, "temporary"},
        {"runtime folder open to all", Entry::openFolder, Entry::missing, false, "temporary"},
        {"temporary folder there", Entry::missing, Entry::privateFolder, false, "temporary"},
        {"temporary folder a link", Entry::missing, Entry::link, false, " is a link"},
        {"temporary folder a file", Entry::missing, Entry::file, false, " is not a folder"},
        {"temporary folder open to all", Entry::missing, Entry::openFolder, false,
         " is writable by other users"},
        {"another user's folders", Entry::privateFolder, Entry::privateFolder, true,
         " is another user's"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempFolder temp;
        auto places = placesIn(temp.path());
        // Stands in for a foreign owner without needing a second account: a test run by user 1000
        // looks for folders named after 1001, while those on disk belong to 1000.
        places.user += c.otherUser ? 1 : 0;
        // A private folder of this user's, which a link must not lead to.
        const fs::path target = temp.path() / "target";
        // The target would pass the owner and permission checks if a link to it were followed, so
        // only a check of the link itself can turn it down.
        place(target, Entry::privateFolder, {});
        const fs::path runtime = places.runtimeRoot / std::to_string(places.user);
        const fs::path temporary =
            places.temporaryRoot / ("net.norvane.app-" + std::to_string(places.user));
        place(runtime, c.runtime, target);
        place(temporary, c.temporary, target);

        const auto folder = temp.path() / "Norvane";
        const auto lockFile = AppInstance::lockFile(folder);
        const auto claim = InstanceClaim::tryClaim(lockFile, failingOn(lockFile), places);
        ASSERT_TRUE(claim);
        if (c.outcome == "runtime" || c.outcome == "temporary") {
            const fs::path expected = c.outcome == "runtime" ? runtime : temporary;
            EXPECT_TRUE(claim->isLocked()) << claim->localUnlockedReason();
            EXPECT_EQ(claim->localLockFile().parent_path(), expected);
            EXPECT_EQ(claim->localLockFile(), AppInstance::localLockFile(folder, places));
            // Covers the folder the claim makes itself as well as one already there: both must be
            // open to the owner alone.
            EXPECT_EQ(fs::status(expected).permissions() & fs::perms::all, fs::perms::owner_all);
            EXPECT_FALSE(InstanceClaim::tryClaim(lockFile, failingOn(lockFile), places)) << "held";
        } else {
            EXPECT_FALSE(claim->isLocked());
            // The reason names the temporary folder, the last one tried, even where the runtime
            // folder was turned down as well.
            EXPECT_EQ(claim->localUnlockedReason(), temporary.string() + c.outcome);
        }
        // Checked in each case, since a lock file made through either link would land here.
        EXPECT_TRUE(fs::is_empty(target)) << "went through a link";
    }
}

}  // namespace
}  // namespace norvane::Automation::testing
