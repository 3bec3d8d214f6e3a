/*
 * Checks the notification center, the in-memory and file-backed key-value stores, and how a
 * machine description chooses between the stores. The sharing tests open two file stores on one
 * folder, each with its own notification center: a write through one is noticed by the other's
 * watcher, which posts a change from its own thread, and the test waits in ChangeCounter or
 * HeardValues before it reads. Stores drop a write they cannot take without telling the caller, so
 * the tests read values back to learn what was kept.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CoreTypes/Logging/CaptureSink.hpp"
#include "CoreTypes/Support/Clock.hpp"
#include "CoreTypesTests/OddFiles.hpp"
#include "CoreTypesTests/TempFolder.hpp"
#include "Platform/KeyValueStore/FileKeyValueStore.hpp"
#include "Platform/KeyValueStore/KeyValueStoreDescription.hpp"
#include "Platform/KeyValueStore/SimulatedKeyValueStore.hpp"
#include "Platform/Machine/SimulatedMachine.hpp"
#include "Platform/Notifications/NotificationCenter.hpp"

using namespace norvane::Platform;
using norvane::testing::ScopedEnv;
using norvane::testing::TempFolder;

namespace {

// Copies the characters without a terminating null, so sizes can be compared with limits directly:
// the text 1234 gives 4 bytes.
Bytes bytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

/// Counts external-change notifications and lets a test wait for the next
/// one that a watcher thread posts.
class ChangeCounter {
public:
    // The observer captures this object and its token is not kept, so it stays registered. The
    // counter must exist for as long as something can post to the center.
    explicit ChangeCounter(NotificationCenter& center) {
        center.addObserver(std::string(KeyValueStore::didChangeExternallyNotification), [this] {
            std::lock_guard lock(mutex_);
            ++count_;
            // Notified with the lock held: a waiter cannot return, and let the counter be
            // destroyed, until this call is done with the condition variable.
            changed_.notify_all();
        });
    }

    /// Waits until at least `n` notifications arrived; false if they do not
    /// come within a generous bound (a failure, not a timing assumption).
    bool waitFor(int n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return count_ >= n; });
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

TEST(NotificationCenter, PostsToObserversOfThatNameInRegistrationOrder) {
    NotificationCenter center;
    std::string calls;
    center.addObserver("a", [&] { calls += "1"; });
    const auto second = center.addObserver("a", [&] { calls += "2"; });
    center.addObserver("b", [&] { calls += "b"; });
    center.post("a");
    EXPECT_EQ(calls, "12");
    center.removeObserver(second);
    // Removing the same token twice must do nothing the second time. The next post adds only the
    // first observer's 1, which turns 12 into 121.
    center.removeObserver(second);
    center.post("a");
    EXPECT_EQ(calls, "121");
    EXPECT_EQ(center.observerCount("a"), 1U);
}

// The removal happens inside post, on the same thread. So post must cope with its list changing
// during the walk, and must not hold a plain mutex across the call, or it would deadlock.
TEST(NotificationCenter, AnObserverMayRemoveItselfWhileBeingCalled) {
    NotificationCenter center;
    int calls = 0;
    // Declared ahead and captured by reference, because the token exists only once addObserver has
    // returned, after the lambda was made.
    NotificationCenter::Token token = 0;
    token = center.addObserver("a", [&] {
        ++calls;
        center.removeObserver(token);
    });
    center.post("a");
    center.post("a");
    EXPECT_EQ(calls, 1);
}

TEST(SimulatedKeyValueStore, KeepsDataCountsCallsAndFollowsItsSwitch) {
    auto center = std::make_shared<NotificationCenter>();
    SimulatedKeyValueStore store(center);
    EXPECT_TRUE(store.synchronize());
    store.setData("sharedLibrary", bytes("one"));
    EXPECT_EQ(store.data("sharedLibrary"), bytes("one"));
    EXPECT_EQ(store.data("other"), std::nullopt);

    store.setAvailable(false);
    EXPECT_FALSE(store.synchronize());
    store.setData("sharedLibrary", bytes("two"));
    EXPECT_EQ(store.data("sharedLibrary"), bytes("two"));
    // Both writes count, the one made while switched off too, as does the synchronize that failed.
    // Being unavailable stops only the synchronizing; values are still kept and read.
    EXPECT_EQ(store.setCount(), 2U);
    EXPECT_EQ(store.synchronizeCount(), 2U);
}

TEST(SimulatedKeyValueStore, TextValuesAreNotData) {
    auto center = std::make_shared<NotificationCenter>();
    ChangeCounter changes(*center);
    SimulatedKeyValueStore store(center);
    store.simulateExternalChange("sharedLibrary", std::string("a text"));
    // Checked without waiting: the simulated change posts before it returns. It stands for a write
    // made elsewhere, so it does not add to setCount, which is still 0 at the end.
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(store.data("sharedLibrary"), std::nullopt);
    EXPECT_EQ(store.value("sharedLibrary"), SimulatedKeyValueStore::Value(std::string("a text")));
    // An empty optional takes the value away, and that is a change to be told as well.
    store.simulateExternalChange("sharedLibrary", std::nullopt);
    EXPECT_EQ(store.value("sharedLibrary"), std::nullopt);
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(store.setCount(), 0U);
}

TEST(SimulatedKeyValueStore, DropsWritesBeyondItsLimits) {
    const KeyValueStoreLimits limits{
        .maxKeyBytes = 8, .maxValueBytes = 10, .maxTotalBytes = 20, .maxKeys = 3};
    struct Case {
        const char* what;
        std::string key;
        std::size_t size;
        bool stored;
    };
    // The store already holds "a" and "b" with 5 bytes each: 12 bytes with
    // the keys, of the 20 allowed.
    const Case cases[] = {
        {"fills the store exactly", "c", 7, true},
        {"total exceeded", "c", 8, false},
        {"value too large", "c", 11, false},
        {"key too long", "123456789", 1, false},
        {"empty key", "", 1, false},
        {"replacing counts the new size only", "a", 10, true},
    };
    // Each case starts from a new store, so one write cannot affect the next. Keys count towards
    // the total: c with 7 bytes gives 12 + 1 + 7 = 20 and fits, with 8 it gives 21 and is dropped.
    // Giving a 10 bytes makes 12 - 5 + 10 = 17; counting old and new together would make 22 and
    // wrongly refuse it.
    for (const auto& c : cases) {
        SimulatedKeyValueStore store(nullptr, limits);
        store.setData("a", Bytes(5));
        store.setData("b", Bytes(5));
        store.setData(c.key, Bytes(c.size));
        // The size is compared as well, because a refused replacement leaves the old value in
        // place: a would still be present, with 5 bytes.
        EXPECT_EQ(store.data(c.key).has_value() && store.data(c.key)->size() == c.size, c.stored)
            << c.what;
        EXPECT_EQ(store.refusedSetCount(), c.stored ? 0U : 1U) << c.what;
        EXPECT_LE(store.totalBytes(), limits.maxTotalBytes) << c.what;
    }

    // One-byte keys and values keep the total at 8 of 20 even with the fourth, so only the number
    // of keys can refuse it.
    SimulatedKeyValueStore full(nullptr, limits);
    full.setData("a", Bytes(1));
    full.setData("b", Bytes(1));
    full.setData("c", Bytes(1));
    full.setData("d", Bytes(1));  // a fourth key
    EXPECT_EQ(full.keyCount(), 3U);
    full.setData("c", Bytes(2));  // an existing key still takes a new value
    EXPECT_EQ(full.data("c"), Bytes(2));
}

TEST(KeyValueStoreLimits, RejectsTotalsPastTheLimitWithoutWrapping) {
    const KeyValueStoreLimits limits{.maxTotalBytes = 100};
    // The key's own byte counts: 1 + 99 is exactly 100, while 1 + 100 on the next line is one too
    // many.
    EXPECT_TRUE(limits.accepts("k", 99, 0, 0));
    EXPECT_FALSE(limits.accepts("k", 100, 0, 0));
    EXPECT_FALSE(limits.accepts("k", 1, 100, 1));
    // The largest size_t plus one byte of key and one of value wraps round to 1, which a plain
    // comparison of the sum with 100 would accept.
    EXPECT_FALSE(limits.accepts("k", 1, static_cast<std::size_t>(-1), 1));
}

class FileKeyValueStoreTest : public ::testing::Test {
protected:
    // Two levels below the temporary folder, and neither is made here. The store has to create
    // both, and a test can remove the upper one too.
    std::filesystem::path storeFolder() const { return temp_.path() / "SyncedPreferences" / "kvs"; }

    TempFolder temp_;
};

TEST_F(FileKeyValueStoreTest, TwoInstancesOnOneFolderSeeEachOthersChanges) {
    auto centerA = std::make_shared<NotificationCenter>();
    auto centerB = std::make_shared<NotificationCenter>();
    ChangeCounter changesA(*centerA);
    ChangeCounter changesB(*centerB);
    FileKeyValueStore a(storeFolder(), centerA);
    FileKeyValueStore b(storeFolder(), centerB);
    // Brings both stores into use before the first write. Until then a store has touched nothing
    // on disk, so b could not be relied on to hear what a writes.
    EXPECT_TRUE(a.synchronize());
    EXPECT_TRUE(b.synchronize());

    a.setData("sharedLibrary", bytes("from A"));
    ASSERT_TRUE(changesB.waitFor(1));
    EXPECT_EQ(b.data("sharedLibrary"), bytes("from A"));

    b.setData("sharedLibrary", bytes("from B, longer"));
    ASSERT_TRUE(changesA.waitFor(1));
    EXPECT_EQ(a.data("sharedLibrary"), bytes("from B, longer"));

    // Each was told only of the other's write: A's own write came before B's
    // in the one event stream, so it would have been counted by now.
    EXPECT_EQ(changesA.count(), 1);
    EXPECT_EQ(changesB.count(), 1);
}

/// The values a store reads, each time it tells of an external change: a
/// test waits until the store was told after a value landed. The store must
/// outlive it only while the store can post (until it is destroyed).
class HeardValues {
public:
    HeardValues(NotificationCenter& center, const KeyValueStore& store)
        : state_(std::make_shared<State>()) {
        center.addObserver(std::string(KeyValueStore::didChangeExternallyNotification),
                           [state = state_, &store] {
                               // Read before the lock is taken, so this mutex is not held while
                               // calling into the store, which may need locks of its own.
                               const auto value = store.data("sharedLibrary");
                               std::lock_guard lock(state->mutex);
                               // A missing value, as when the folder is gone, is recorded as empty
                               // bytes.
                               state->heard.push_back(value.value_or(Bytes{}));
                               state->changed.notify_all();
                           });
    }

    /// False if `value` is not heard within a generous bound.
    bool waitFor(const Bytes& value) {
        std::unique_lock lock(state_->mutex);
        // Searches everything heard so far, not just the latest. A value that arrived before the
        // call is found, and repeated notifications or values in between do no harm.
        return state_->changed.wait_for(lock, std::chrono::seconds(20), [&] {
            return std::find(state_->heard.begin(), state_->heard.end(), value) !=
                   state_->heard.end();
        });
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<Bytes> heard;
    };
    // Shared with the observer, which is not removed: a notification that arrives after this
    // object is gone still finds its mutex and list alive.
    std::shared_ptr<State> state_;
};

// A shared folder can go and come back (removed and made again, a share
// unmounted and mounted again): both stores go on hearing each other, and
// what changed while they could not watch is told once they can.
TEST_F(FileKeyValueStoreTest, StoresHearEachOtherAgainOnceTheirFolderIsBack) {
    namespace fs = std::filesystem;
    // A short-lived store with no notification center does the writing, so the file gets the name
    // and form that another store expects. It is destroyed at the end of the statement.
    const auto writeThrough = [](const fs::path& folder, std::string_view value) {
        FileKeyValueStore(folder, nullptr).setData("sharedLibrary", bytes(value));
    };
    struct Case {
        const char* what;
        /// Takes the folder away and brings it back holding `value`.
        std::function<void(const fs::path& folder, FileKeyValueStore& a, std::string_view value)>
            goAndReturn;
    };
    const std::vector<Case> cases = {
        {"removed and made again",
         [](const fs::path& folder, FileKeyValueStore& a, std::string_view value) {
             fs::remove_all(folder);
             fs::create_directory(folder);
             a.setData("sharedLibrary", bytes(value));
         }},
        {"removed with the folder above it",
         [](const fs::path& folder, FileKeyValueStore& a, std::string_view value) {
             // The parent's inode goes as well, so a watch held on the parent dies with it and
             // cannot see the folder come back.
             fs::remove_all(folder.parent_path());
             fs::create_directories(folder);
             a.setData("sharedLibrary", bytes(value));
         }},
        {"moved away and made again",
         [](const fs::path& folder, FileKeyValueStore& a, std::string_view value) {
             // A renamed folder keeps its inode, so an existing watch would stay with the moved
             // folder while the path already names a new one.
             fs::rename(folder, folder.parent_path() / "old");
             fs::create_directory(folder);
             a.setData("sharedLibrary", bytes(value));
         }},
        // Its value is there before any watch can see it arrive.
        {"replaced by a folder already holding a new value",
         [&](const fs::path& folder, FileKeyValueStore&, std::string_view value) {
             // Staged under the same parent, so a single rename puts the folder and its value in
             // place together. No write happens in the folder afterwards that could wake a
             // watcher.
             const fs::path staged = folder.parent_path() / "staged";
             writeThrough(staged, value);
             fs::remove_all(folder);
             fs::rename(staged, folder);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the case before left behind, such as its last value or the folder moved to
        // old, which would otherwise be mixed into this one.
        fs::remove_all(storeFolder().parent_path());
        auto centerA = std::make_shared<NotificationCenter>();
        auto centerB = std::make_shared<NotificationCenter>();
        FileKeyValueStore a(storeFolder(), centerA);
        FileKeyValueStore b(storeFolder(), centerB);
        HeardValues heardA(*centerA, a);
        HeardValues heardB(*centerB, b);
        ASSERT_TRUE(a.synchronize());
        ASSERT_TRUE(b.synchronize());
        // Shows that b hears a while the folder is still in place, so a failure further down is
        // about the folder's return.
        a.setData("sharedLibrary", bytes("before"));
        ASSERT_TRUE(heardB.waitFor(bytes("before")));

        c.goAndReturn(storeFolder(), a, "meanwhile");
        EXPECT_TRUE(heardB.waitFor(bytes("meanwhile")));

        // Watched again, not only read again.
        a.setData("sharedLibrary", bytes("after, from A"));
        EXPECT_TRUE(heardB.waitFor(bytes("after, from A")));
        b.setData("sharedLibrary", bytes("after, from B"));
        EXPECT_TRUE(heardA.waitFor(bytes("after, from B")));
        EXPECT_TRUE(b.synchronize());
    }
}

TEST_F(FileKeyValueStoreTest, KeysCannotNameFilesOutsideTheFolder) {
    FileKeyValueStore store(storeFolder(), nullptr);
    for (const std::string key : {"../escape", "/etc/passwd", "a/b", "..", "."}) {
        store.setData(key, bytes(key));
        EXPECT_EQ(store.data(key), bytes(key)) << key;
    }
    std::size_t files = 0;
    // Walks the whole temporary folder, to find a file that landed beside the store. A key that
    // got out of the temporary folder altogether, or two keys sharing one file, would leave the
    // count below 5.
    for (const auto& item : std::filesystem::recursive_directory_iterator(temp_.path())) {
        if (item.is_regular_file()) {
            EXPECT_EQ(item.path().parent_path(), storeFolder()) << item.path();
            ++files;
        }
    }
    EXPECT_EQ(files, 5U);
}

TEST_F(FileKeyValueStoreTest, KeepsValuesPrivateAndWithinLimits) {
    FileKeyValueStore store(storeFolder(), nullptr, {.maxValueBytes = 4});
    store.setData("k", bytes("1234"));
    // Five bytes against a limit of four: the write is dropped and the earlier value stays, rather
    // than being cut or removed.
    store.setData("k", bytes("12345"));
    EXPECT_EQ(store.data("k"), bytes("1234"));
    struct stat info {};
    ASSERT_EQ(::stat(storeFolder().c_str(), &info), 0);
    // The mask leaves only the permission bits; 0700 means that the owner alone can list or enter
    // the folder.
    EXPECT_EQ(info.st_mode & 0777, 0700U);
}

TEST_F(FileKeyValueStoreTest, AValueThatIsNotAValueFileReadsAsNone) {
    constexpr std::size_t kLimit = 16;
    FileKeyValueStore store(storeFolder(), nullptr, {.maxValueBytes = kLimit});
    // Makes the folder, since the odd files below are put into it without going through the store.
    ASSERT_TRUE(store.synchronize());
    for (const auto& odd : norvane::testing::oddFiles(kLimit)) {
        // A new capture for each case, in place before the read, so the exact comparison below
        // sees the one message that this case must give.
        norvane::CoreTypes::ScopedLogCapture capture;
        // The name repeats the store's own file naming, where 6b is the character code of k in
        // hex. If that naming changes, this path has to follow, or the store would simply find no
        // file.
        const auto file = storeFolder() / "v-6b";  // the key "k"
        odd.make(file);
        EXPECT_EQ(store.data("k"), std::nullopt) << odd.name();
        const std::string reason = odd.kind == norvane::testing::OddFile::Kind::tooLarge
                                       ? "v-6b is larger than 16 bytes"
                                       : "v-6b is not a regular file";
        EXPECT_EQ(capture->messages("persistence"),
                  std::vector<std::string>{"Ignoring a key-value store value: " + reason})
            << odd.name();
        std::filesystem::remove(file);
    }
}

TEST_F(FileKeyValueStoreTest, AnUnusableFolderReadsAsAnUnavailableStore) {
    // A regular file where a parent folder is needed makes creating the store's folder fail for
    // every user, even root, which permission bits would not stop.
    std::ofstream(temp_.path() / "file") << "not a folder";
    FileKeyValueStore store(temp_.path() / "file" / "kvs", nullptr);
    EXPECT_FALSE(store.synchronize());
    store.setData("k", bytes("v"));
    EXPECT_EQ(store.data("k"), std::nullopt);

    FileKeyValueStore usable(storeFolder(), nullptr);
    usable.setAvailable(false);
    EXPECT_FALSE(usable.synchronize());
    usable.setAvailable(true);
    EXPECT_TRUE(usable.synchronize());
}

TEST_F(FileKeyValueStoreTest, TouchesNothingUntilFirstUsed) {
    FileKeyValueStore store(storeFolder(), nullptr);
    // A read of a store that has no folder yet answers none and must not create it; synchronize is
    // what does.
    EXPECT_EQ(store.data("k"), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(storeFolder()));
    EXPECT_TRUE(store.synchronize());
    EXPECT_TRUE(std::filesystem::is_directory(storeFolder()));
}

TEST_F(FileKeyValueStoreTest, TwoMachinesDescribedAlikeShareTheirStore) {
    // Written by the JSON library: a double quote or a backslash in the folder's name is escaped.
    const std::string description =
        norvane::CoreTypes::Json{
            {"keyValueStore", {{"kind", "file"}, {"folder", storeFolder().string()}}}}
            .dump();
    const auto clock = std::make_shared<norvane::CoreTypes::ManualClock>();
    // The machines have nothing in common but the clock and the folder named in the text. Each has
    // its own notification center, so the change can reach the second only through the files.
    const auto first = SimulatedMachine::fromDescription(description, clock);
    const auto second = SimulatedMachine::fromDescription(description, clock);
    ChangeCounter secondChanges(*second->services().notifications);
    ASSERT_TRUE(second->services().keyValueStore->synchronize());

    first->services().keyValueStore->setData("sharedLibrary", bytes("library"));
    ASSERT_TRUE(secondChanges.waitFor(1));
    EXPECT_EQ(second->services().keyValueStore->data("sharedLibrary"), bytes("library"));
}

TEST_F(FileKeyValueStoreTest, TheDefaultMachineKeepsItsStoreUnderTheHomeFolder) {
    // Set before the machine is made, because the default folder is derived from HOME. It also
    // keeps the test out of the user's real home.
    ScopedEnv home("HOME", temp_.path().string());
    const auto machine =
        SimulatedMachine::makeDefault(std::make_shared<norvane::CoreTypes::ManualClock>());
    const auto store = std::dynamic_pointer_cast<FileKeyValueStore>(machine->keyValueStore());
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->folder(), temp_.path() / "Library/SyncedPreferences/net.norvane.app");
    // The services must hold the same objects as the machine's own accessors; otherwise an
    // observer added through one would not hear a store reached through the other.
    EXPECT_EQ(machine->services().keyValueStore, machine->keyValueStore());
    EXPECT_EQ(machine->services().notifications, machine->notifications());
    EXPECT_FALSE(std::filesystem::exists(store->folder()));
}

TEST(KeyValueStoreDescription, ReadsTheKindFolderAndSwitch) {
    TempFolder temp;
    ScopedEnv home("HOME", temp.path().string());
    auto center = std::make_shared<NotificationCenter>();

    const auto memory = std::dynamic_pointer_cast<SimulatedKeyValueStore>(
        makeKeyValueStore({{"kind", "memory"}, {"available", false}}, center));
    ASSERT_NE(memory, nullptr);
    EXPECT_FALSE(memory->synchronize());

    const auto file = std::dynamic_pointer_cast<FileKeyValueStore>(
        makeKeyValueStore({{"kind", "file"}, {"folder", "~/cloud"}}, center));
    ASSERT_NE(file, nullptr);
    // A leading tilde stands for HOME, which was pointed at the temporary folder above.
    EXPECT_EQ(file->folder(), temp.path() / "cloud");
    EXPECT_TRUE(file->synchronize());

    // In turn: an unknown kind, no kind at all, a folder that is not text, and a description that
    // is not an object.
    for (const auto& bad :
         {norvane::CoreTypes::Json{{"kind", "cloud"}}, norvane::CoreTypes::Json::object(),
          norvane::CoreTypes::Json{{"kind", "file"}, {"folder", 3}},
          norvane::CoreTypes::Json::array()}) {
        EXPECT_THROW((void)makeKeyValueStore(bad, center), norvane::CoreTypes::DecodingError)
            << bad.dump();
    }
    // Inside a whole machine description the same mistake must come out as
    // MachineDescriptionError, the one exception that checkMachineDescription accepts as a
    // refusal.
    EXPECT_THROW((void)SimulatedMachine::fromDescription(
                     R"({"keyValueStore": {"kind": "x"}})",
                     std::make_shared<norvane::CoreTypes::ManualClock>()),
                 MachineDescriptionError);
}

}  // namespace
