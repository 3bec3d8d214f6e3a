// The hold a writer keeps on its hidden file, where a sweep has it first and
// where the file system cannot lock at all (an NFS home without its lock
// service, some FUSE and CIFS mounts): saves, backups and private files go on
// unlocked, and a sweep removes only what no write can still be busy with.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "CoreTypes/Logging/CaptureSink.hpp"
#include "CoreTypes/Support/Clock.hpp"
#include "Persistence/ConfigBackupStore.hpp"
#include "Persistence/ConfigStore.hpp"
#include "Persistence/FileOperations.hpp"
#include "Persistence/WireConfig.hpp"
#include "PersistenceTestSupport.hpp"

using namespace norvane::CoreTypes;
using namespace norvane::Persistence;
using namespace norvane::Persistence::testing;
namespace fs = std::filesystem;

namespace {

/// A file system whose every lock fails with `code`.
std::shared_ptr<FileOperations> lockingFailsWith(int code) {
    return FileOperations::posix([code](int, int) {
        errno = code;
        return -1;
    });
}

/// Dates the file's last change `age` before now (negative: after now).
void ageFile(const fs::path& path, std::chrono::seconds age) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const timespec changed{.tv_sec = now.tv_sec - static_cast<time_t>(age.count()),
                           .tv_nsec = now.tv_nsec};
    const timespec times[2] = {changed, changed};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << std::strerror(errno);
}

/// Whether another open file of `path` could take its lock now.
bool lockIsFree(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

TEST(FileLocksMissing, SavesBackupsAndPrivateFilesGoOnUnlocked) {
    for (const int code : {ENOLCK, ENOSYS, EOPNOTSUPP}) {
        SCOPED_TRACE(std::strerror(code));
        const TempFolder temp;
        const auto files = lockingFailsWith(code);

        ConfigStore store(temp.path(), SchemaMigrator::standard(), files);
        store.save(taggedConfig(1));
        store.save(taggedConfig(2));
        EXPECT_EQ(store.load().config, taggedConfig(2));
        EXPECT_EQ(WireConfig::decodeFile(readText(temp.path() / "config.json.bak")),
                  taggedConfig(1));

        const ConfigBackupStore backups(
            temp.path() / "Backups", [] { return Date{1000}; }, files);
        const fs::path taken = backups.take(taggedConfig(3));
        EXPECT_EQ(backups.read(taken), taggedConfig(3));

        // The support bundle's files.
        const fs::path bundle = temp.path() / "bundle.zip";
        const auto handle = files->createPrivate(bundle);
        files->write(handle, "PK");
        files->flush(handle);
        files->close(handle);
        struct stat info {};
        ASSERT_EQ(::stat(bundle.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600U);

        // Nothing hidden is left behind.
        for (const auto& folder : {temp.path(), temp.path() / "Backups"}) {
            for (const auto& name : namesIn(folder)) {
                EXPECT_NE(name.front(), '.') << name;
            }
        }
    }
}

TEST(FileLocksMissing, ASweepRemovesOnlyLeftoversOlderThanAnyWriteInFlight) {
    const std::string uuid = "0F2B7C1E-3A4D-4E5F-8A9B-0C1D2E3F4A5B";
    const std::string uuid2 = "1C2D3E4F-5A6B-4C7D-8E9F-0A1B2C3D4E5F";
    const std::string uuid3 = "2D3E4F5A-6B7C-4D8E-9FA0-1B2C3D4E5F60";
    // The age past which no write can still be busy with a file.
    const auto hour = FileOperations::unlockedLeftoverAge;
    using std::chrono::minutes;
    using std::chrono::seconds;
    struct Leftover {
        std::string name;
        std::chrono::seconds age;
        bool removed;
    };
    struct Case {
        const char* store;
        fs::path folder;
        std::vector<Leftover> leftovers;
        std::function<void(const std::shared_ptr<FileOperations>&)> firstUse;
    };
    const TempFolder temp;
    const fs::path backupsFolder = temp.path() / "Backups";
    const std::string backupPrefix(ConfigBackupStore::temporaryPrefix);
    const std::vector<Case> cases = {
        {"configuration",
         temp.path(),
         {{".config.json.tmp-" + uuid, hour + seconds(1), true},
          {".config.json.bak.tmp-" + uuid, hour * 30, true},
          {".config.json.tmp-" + uuid2, hour - minutes(1), false},
          {".config.json.tmp-" + uuid3, seconds(0), false},
          // A server's clock ahead of ours.
          {".config.json.bak.tmp-" + uuid2, -minutes(10), false}},
         [&](const std::shared_ptr<FileOperations>& files) {
             (void)ConfigStore(temp.path(), SchemaMigrator::standard(), files).load();
         }},
        {"backups",
         backupsFolder,
         {{backupPrefix + uuid, hour * 2, true},
          {backupPrefix + uuid2, minutes(5), false},
          {backupPrefix + uuid3, seconds(0), false}},
         [&](const std::shared_ptr<FileOperations>& files) {
             ConfigBackupStore(
                 backupsFolder, [] { return Date{1000}; }, files)
                 .sweepLeftovers();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.store);
        for (const auto& leftover : c.leftovers) {
            writeText(c.folder / leftover.name, "{");
            ageFile(c.folder / leftover.name, leftover.age);
        }
        ScopedLogCapture capture;
        c.firstUse(lockingFailsWith(ENOLCK));
        std::vector<std::string> expectedLines;
        for (const auto& leftover : c.leftovers) {
            EXPECT_EQ(fs::exists(c.folder / leftover.name), !leftover.removed) << leftover.name;
            if (leftover.removed) {
                expectedLines.push_back("Removed the leftover " + leftover.name + ".");
            }
        }
        auto lines = capture->messages("persistence");
        std::sort(lines.begin(), lines.end());
        std::sort(expectedLines.begin(), expectedLines.end());
        EXPECT_EQ(lines, expectedLines);
    }
}

TEST(FileLocksMissing, OtherLockFailuresStillFail) {
    const TempFolder temp;
    const auto files = lockingFailsWith(EIO);
    const fs::path path = temp.path() / ".config.json.tmp-0F2B7C1E-3A4D-4E5F-8A9B-0C1D2E3F4A5B";
    try {
        (void)files->create(path);
        ADD_FAILURE() << "created without its lock";
    } catch (const FileError& e) {
        EXPECT_EQ(e.code(), EIO);
    }
    EXPECT_FALSE(fs::exists(path)) << "the failed creation leaves nothing";

    writeText(path, "{");
    ageFile(path, std::chrono::hours(5));
    EXPECT_THROW((void)files->removeUnlessHeld(path), FileError);
    EXPECT_TRUE(fs::exists(path));
}

TEST(FileLocksHeld, AWriterNeverWaitsForTheLockButForTheSweepThatHasItsFile) {
    const TempFolder temp;
    const fs::path path = temp.path() / ".config.json.tmp-0F2B7C1E-3A4D-4E5F-8A9B-0C1D2E3F4A5B";

    // A sweep, perhaps in another process, holds the new file and removes
    // its name some time later: the writer makes the file again and holds
    // that one. Each sleep of the writer moves this clock on.
    for (const auto removedAfter : {std::chrono::milliseconds(0), std::chrono::milliseconds(2),
                                    FileOperations::sweepWait - std::chrono::milliseconds(5)}) {
        SCOPED_TRACE(removedAfter.count());
        const auto clock = std::make_shared<ManualClock>(/*autoAdvance=*/true);
        std::atomic<int> tries = 0;
        const auto swept = FileOperations::posix(FileOperations::SystemCalls{
            .lock =
                [&](int fd, int operation) {
                    EXPECT_EQ(operation & LOCK_NB, LOCK_NB) << "a writer that would wait";
                    if (tries++ > 0) {
                        return ::flock(fd, operation);
                    }
                    if (removedAfter.count() == 0) {
                        ::unlink(path.c_str());
                    } else {
                        clock->scheduleAfter(removedAfter, [&] { ::unlink(path.c_str()); });
                    }
                    errno = EWOULDBLOCK;
                    return -1;
                },
            .clock = clock,
        });
        FileOperations::Handle handle = -1;
        ASSERT_NO_THROW(handle = swept->create(path));
        EXPECT_EQ(tries.load(), 2);
        struct stat held {};
        struct stat named {};
        ASSERT_EQ(::fstat(handle, &held), 0);
        ASSERT_EQ(::stat(path.c_str(), &named), 0);
        EXPECT_EQ(held.st_ino, named.st_ino);
        EXPECT_EQ(held.st_nlink, 1U);
        EXPECT_FALSE(lockIsFree(path));
        EXPECT_FALSE(FileOperations::posix()->removeUnlessHeld(path));
        swept->close(handle);
        EXPECT_TRUE(lockIsFree(path));
        fs::remove(path);
    }

    // Something that never lets go of the file fails the creation once the
    // wait is over, with the name left to whoever holds it.
    const auto clock = std::make_shared<ManualClock>(/*autoAdvance=*/true);
    const auto neverLetsGo = FileOperations::posix(FileOperations::SystemCalls{
        .lock =
            [](int, int) {
                errno = EWOULDBLOCK;
                return -1;
            },
        .clock = clock,
    });
    try {
        (void)neverLetsGo->create(path);
        ADD_FAILURE() << "created a file that another holds";
    } catch (const FileError& e) {
        EXPECT_EQ(e.code(), EEXIST);
    }
    EXPECT_GE(clock->elapsed(), FileOperations::sweepWait);
    EXPECT_TRUE(fs::exists(path));
}

// A sweep that cannot open a hidden file cannot see its writer's hold or, where
// the file system cannot lock, its age: only a symbolic link, which no writer
// makes, is removed unopened.
TEST(FileLocksHeld, ASweepLeavesWhatItCannotOpenExceptALink) {
    const std::string name = ".config.json.tmp-0F2B7C1E-3A4D-4E5F-8A9B-0C1D2E3F4A5B";
    const auto isHidden = [](std::string_view n) { return n.starts_with("."); };
    struct Locking {
        const char* what;
        FileOperations::SystemCalls calls;
    };
    const Locking lockings[] = {
        {"locks", {}},
        {"no locks, a write just begun",
         {.lock =
              [](int, int) {
                  errno = ENOLCK;
                  return -1;
              }}},
    };
    for (const auto& locking : lockings) {
        for (const int code : {EMFILE, ENFILE, ENOMEM, ESTALE, ETIMEDOUT, EACCES}) {
            SCOPED_TRACE(std::string(locking.what) + ", " + std::strerror(code));
            const TempFolder temp;
            const auto writer = FileOperations::posix(locking.calls);
            const auto handle = writer->create(temp.path() / name);

            auto calls = locking.calls;
            calls.open = [code](const char*, int) {
                errno = code;
                return -1;
            };
            ScopedLogCapture capture;
            removeLeftovers(*FileOperations::posix(calls), temp.path(), isHidden);
            EXPECT_TRUE(fs::exists(temp.path() / name));
            EXPECT_EQ(capture->messages("persistence"),
                      std::vector<std::string>{"Could not remove the leftover " + name + ": " +
                                               std::strerror(code)});
            writer->close(handle);
        }
    }

    const TempFolder temp;
    writeText(temp.path() / "kept", "the link's target");
    fs::create_symlink(temp.path() / "kept", temp.path() / name);
    removeLeftovers(*FileOperations::posix(), temp.path(), isHidden);
    EXPECT_EQ(namesIn(temp.path()), std::set<std::string>{"kept"});
}

}  // namespace
