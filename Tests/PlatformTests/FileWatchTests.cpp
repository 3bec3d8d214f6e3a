/*
 * Exercises the inotify file and directory watches on real files in a temporary folder, and the
 * simulated file watch by firing paths by hand. A real watch calls an EventCounter's handler from
 * its reader thread, while the test changes a file and blocks in waitForMoreThan until the count
 * passes a known number. Most checks ask for more than a count, because one write can raise
 * several events. A watch lasts as long as its returned handle, so counters are declared before
 * the watches that call them and outlive them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "Platform/FileWatch/InotifyFileWatching.hpp"
#include "Platform/FileWatch/SimulatedFileWatching.hpp"
#include "TestSupport/FreshFolder.hpp"

using namespace norvane::Platform;
namespace fs = std::filesystem;

namespace {

class TempFolder {
public:
    TempFolder() : path_(norvane::testing::makeFreshFolder("norvane-watch-")) {}
    ~TempFolder() {
        // The error_code overload keeps a file system failure from throwing, which in a destructor
        // would end the program.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    [[nodiscard]] const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Rewrites an existing file in place, so it stays the same inode and a watch on it still applies.
// The temporary stream closes at the end of the statement, so the text is out when this returns.
void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

/// Counts events from the reader thread; waits are bounded in real time.
class EventCounter {
public:
    // The handler holds a bare pointer to this counter, so the counter must outlive the watch that
    // uses it.
    FileWatching::EventHandler handler() {
        return [this] {
            {
                std::lock_guard lock(mutex_);
                ++count_;
            }
            // The lock is released first, so a woken waiter can take the mutex at once.
            changed_.notify_all();
        };
    }
    // Returns at once if the count is already above n, so an event that came before the call is
    // not missed. Without one it gives false at the timeout instead of hanging.
    bool waitForMoreThan(int n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return count_ > n; });
    }
    int count() {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

TEST(InotifyFileWatch, ReportsWritesUntilDestroyed) {
    TempFolder folder;
    const auto file = folder.path() / "prefs.plist";
    writeFile(file, "one");
    InotifyFileWatching watching;
    EventCounter events;
    auto watch = watching.watchFile(file, events.handler());
    ASSERT_NE(watch, nullptr);

    writeFile(file, "two");
    EXPECT_TRUE(events.waitForMoreThan(0));

    watch.reset();
    // Read only after the reset: late events of the second write are then included and cannot
    // upset the comparison.
    const int before = events.count();
    writeFile(file, "three");
    // Destruction joined the reader: nothing can arrive any more.
    EXPECT_EQ(events.count(), before);
}

TEST(InotifyFileWatch, MissingFileCannotBeWatched) {
    TempFolder folder;
    InotifyFileWatching watching;
    EXPECT_EQ(watching.watchFile(folder.path() / "absent.plist", [] {}), nullptr);
}

TEST(InotifyFileWatch, FollowsTheFileNotTheName) {
    TempFolder folder;
    const auto file = folder.path() / "prefs.plist";
    writeFile(file, "old");
    InotifyFileWatching watching;
    EventCounter oldFile;
    auto watch = watching.watchFile(file, oldFile.handler());
    ASSERT_NE(watch, nullptr);

    // A rename over the path ends the old file: it reports, then goes quiet.
    const auto replacement = folder.path() / "prefs.plist.new";
    writeFile(replacement, "new");
    // Nothing has touched the old file since it was watched, so its first event can only come from
    // losing its name here.
    fs::rename(replacement, file);
    ASSERT_TRUE(oldFile.waitForMoreThan(0));

    // Re-arming by path follows the new file.
    EventCounter newFile;
    auto rearmed = watching.watchFile(file, newFile.handler());
    ASSERT_NE(rearmed, nullptr);
    writeFile(file, "newer");
    EXPECT_TRUE(newFile.waitForMoreThan(0));

    fs::remove(file);
    EXPECT_TRUE(newFile.waitForMoreThan(1)) << "deletion is reported";
}

// One inotify instance gives the same descriptor for repeated watches of one inode, so removing
// the first watch by descriptor alone would silence the second as well.
TEST(InotifyFileWatch, WatchesOfOneFileAreIndependent) {
    TempFolder folder;
    const auto file = folder.path() / "prefs.plist";
    writeFile(file, "one");
    InotifyFileWatching watching;
    EventCounter first;
    EventCounter second;
    auto a = watching.watchFile(file, first.handler());
    auto b = watching.watchFile(file, second.handler());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);

    a.reset();
    writeFile(file, "two");
    EXPECT_TRUE(second.waitForMoreThan(0)) << "removing one watch left the other armed";
}

TEST(InotifyDirectoryWatch, ReportsTheFoldersOwnEntriesOnly) {
    TempFolder folder;
    fs::create_directory(folder.path() / "sub");
    InotifyDirectoryWatching watching;
    EventCounter events;
    auto watch = watching.watchDirectory(folder.path(), events.handler());
    ASSERT_NE(watch, nullptr);

    // Each change is one step; the count must grow after each of them.
    const std::pair<const char*, std::function<void()>> steps[] = {
        {"created and written", [&] { writeFile(folder.path() / "a.json", "1"); }},
        {"renamed within", [&] { fs::rename(folder.path() / "a.json", folder.path() / "b.json"); }},
        {"deleted", [&] { fs::remove(folder.path() / "b.json"); }},
        {"moved in", [&] {
             // This write is outside the watched level; the rename that follows is what must be
             // reported.
             writeFile(folder.path() / "sub" / "c.json", "2");
             fs::rename(folder.path() / "sub" / "c.json", folder.path() / "c.json");
         }},
    };
    for (const auto& [what, step] : steps) {
        const int before = events.count();
        step();
        EXPECT_TRUE(events.waitForMoreThan(before)) << what;
    }

    // A file inside a subfolder is not the folder's business. The quiet is
    // shown by a later event that arrives alone, in a folder of its own: late
    // events of the steps above may still be on their way to the first watch.
    TempFolder other;
    fs::create_directory(other.path() / "sub");
    EventCounter quiet;
    auto quietWatch = watching.watchDirectory(other.path(), quiet.handler());
    ASSERT_NE(quietWatch, nullptr);
    writeFile(other.path() / "sub" / "deep.json", "3");
    // Made after the deep write, so an event for that write would be queued ahead and the count
    // would be 2. A new folder raises a single event, unlike a file that is created and written.
    fs::create_directory(other.path() / "marker");
    ASSERT_TRUE(quiet.waitForMoreThan(0));
    EXPECT_EQ(quiet.count(), 1);
}

TEST(InotifyDirectoryWatch, RefusesWhatIsNotAFolderAndReportsTheFolderGoing) {
    TempFolder folder;
    InotifyDirectoryWatching watching;
    EXPECT_EQ(watching.watchDirectory(folder.path() / "absent", [] {}), nullptr);
    writeFile(folder.path() / "file", "x");
    EXPECT_EQ(watching.watchDirectory(folder.path() / "file", [] {}), nullptr);

    fs::create_directory(folder.path() / "support");
    EventCounter events;
    auto watch = watching.watchDirectory(folder.path() / "support", events.handler());
    ASSERT_NE(watch, nullptr);
    fs::rename(folder.path() / "support", folder.path() / "moved");
    EXPECT_TRUE(events.waitForMoreThan(0)) << "the folder itself moved";
}

TEST(SimulatedFileWatch, FiresLiveWatchesOfThePath) {
    SimulatedFileWatching watching;
    int a = 0;
    int b = 0;
    auto watchA = watching.watchFile("/a", [&a] { ++a; });
    auto watchB = watching.watchFile("/b", [&b] { ++b; });
    // The handlers have run by the time fire returns, so plain integers do without locks or waits.
    // The result is the number of watches reached.
    EXPECT_EQ(watching.fire("/a"), 1u);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);

    watchA.reset();
    EXPECT_EQ(watching.fire("/a"), 0u);
    EXPECT_EQ(watching.liveWatchCount(), 1u);

    std::string hooked;
    watching.setOpenHook([&hooked](const fs::path& path) { hooked = path.string(); });
    watching.setMissing("/c", true);
    EXPECT_EQ(watching.watchFile("/c", [] {}), nullptr);
    EXPECT_EQ(hooked, "/c");
    // Two watches opened and one refused: a failed attempt counts too, and the hook is called for
    // it.
    EXPECT_EQ(watching.openCount(), 3u);
}

}  // namespace
