/*
 * Covers a labelled serial queue with its own worker, a hand-drained queue, a follower that passes
 * a broadcast stream on to the main queue, and a reader of regular files with a size cap. The
 * queue and follower tests turn on order and lifetime: what has run when a destructor, sync() or
 * stop() returns. The file tests check that odd paths are refused by kind, without blocking or
 * reading past the cap.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CoreTypes/Support/MainQueueFollower.hpp"
#include "CoreTypes/Support/RegularFile.hpp"
#include "CoreTypes/Support/SerialQueue.hpp"
#include "AwaitableMainQueue.hpp"
#include "TempFolder.hpp"

using namespace norvane::CoreTypes;
using norvane::testing::AwaitableMainQueue;

TEST(SerialQueue, RunsItemsOneAtATimeInOrderAndDrainsOnDestruction) {
    // `seen` and `overlapped` are plain variables on purpose of the design tested: items run one
    // at a time, and the queue's destructor finishes them before the test reads either one.
    std::vector<int> seen;
    std::atomic<int> inside{0};
    bool overlapped = false;
    {
        SerialQueue queue("test.serial");
        EXPECT_EQ(queue.label(), "test.serial");
        for (int i = 0; i < 200; ++i) {
            queue.async([&, i] {
                if (inside.fetch_add(1) != 0) {
                    overlapped = true;
                }
                seen.push_back(i);
                inside.fetch_sub(1);
            });
        }
    }
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(seen.size(), 200u);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(seen[i], i);
    }
}

TEST(SerialQueue, SyncWaitsAndIsRefusedFromTheQueueItself) {
    SerialQueue queue("test.sync");
    int value = 0;
    queue.async([&] { value = 1; });
    // sync() has to wait for the item ahead of it: 0 becomes 1, then 10. Had it run first, the
    // value would end as 1.
    queue.sync([&] { value *= 10; });
    EXPECT_EQ(value, 10);
    EXPECT_FALSE(queue.isCurrent());

    std::string refusal;
    bool current = false;
    queue.sync([&] {
        current = queue.isCurrent();
        try {
            // Waiting here would never end, because the worker would wait for itself. The queue
            // throws instead, and the message carries its label.
            queue.sync([] {});
        } catch (const std::logic_error& e) {
            refusal = e.what();
        }
    });
    EXPECT_TRUE(current);
    EXPECT_NE(refusal.find("test.sync"), std::string::npos);
}

TEST(SerialQueue, AnItemMayDropTheLastReferenceToItsQueue) {
    auto queue = std::make_shared<SerialQueue>("test.self");
    std::promise<void> released;
    auto done = released.get_future();
    // The item takes over the only shared pointer, which leaves `queue` empty, so the call goes
    // through a raw pointer.
    SerialQueue* raw = queue.get();
    raw->async([q = std::move(queue), &released]() mutable {
        q.reset();  // destroys the queue on its own worker: must not join itself
        released.set_value();
    });
    EXPECT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(ManualSerialQueue, RunsOnlyWhenDrainedAndSyncRunsWhatCameFirst) {
    ManualSerialQueue queue;
    std::vector<int> seen;
    queue.async([&] {
        seen.push_back(1);
        queue.async([&] { seen.push_back(3); });
    });
    EXPECT_EQ(queue.pending(), 1u);
    EXPECT_TRUE(seen.empty());
    // sync() first runs what is pending, including what those items post: 1 runs and posts 3, 3
    // runs, then 4. Nothing is left for the drain() at the end.
    queue.sync([&] {
        EXPECT_TRUE(queue.isCurrent());
        seen.push_back(4);
    });
    EXPECT_EQ(seen, (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(queue.drain(), 0u);
}


TEST(MainQueueFollower, PostsEachElementInOrderAndNothingAfterStop) {
    Broadcaster<int> source;
    auto main = std::make_shared<AwaitableMainQueue>();
    std::vector<int> seen;
    MainQueueFollower<int> follower(source.subscribe(), main,
                                    [&](const int& v) { seen.push_back(v); });
    for (int i = 0; i < 5; ++i) {
        source.broadcast(i);
    }
    // Waits until the follower's thread has posted all five, so the stop below is tested against
    // work already sitting in the main queue.
    ASSERT_TRUE(main->waitForPosts(5));
    source.broadcast(5);
    follower.stop();
    EXPECT_FALSE(follower.isRunning());
    main->drain();
    EXPECT_TRUE(seen.empty());  // stopped before the main queue ran them

    // The sixth broadcast races with stop(), so the count may be 5 or 6 here; the next wait is
    // relative to it.
    const auto before = main->posted();
    MainQueueFollower<int> second(source.subscribe(), main,
                                  [&](const int& v) { seen.push_back(v); });
    source.broadcast(7);
    source.broadcast(8);
    ASSERT_TRUE(main->waitForPosts(before + 2));
    main->drain();
    EXPECT_EQ(seen, (std::vector<int>{7, 8}));
}

TEST(MainQueueFollower, EndsWhenTheStreamFinishes) {
    auto main = std::make_shared<ManualMainQueue>();
    auto source = std::make_unique<Broadcaster<int>>();
    MainQueueFollower<int> follower(source->subscribe(), main, [](const int&) {});
    source.reset();  // closes every subscription; the thread ends by itself
    // stop() must also return when the thread has already ended; the test passes by not hanging.
    follower.stop();
    SUCCEED();
}

namespace {

using norvane::testing::TempFolder;

// Returns the kind of error the read raised. If the read succeeds it records a failure and returns
// a kind that no caller here expects.
RegularFileError::Kind refusal(const std::filesystem::path& path, std::size_t cap,
                               RegularFileOptions options = {}) {
    try {
        (void)readRegularFile(path, cap, options);
    } catch (const RegularFileError& e) {
        return e.kind();
    }
    ADD_FAILURE() << path << " was read";
    return RegularFileError::Kind::unreadable;
}

}  // namespace

TEST(RegularFile, ReadsAFileUpToItsCap) {
    TempFolder folder;
    const auto file = folder.path() / "config.json";
    std::ofstream(file) << "0123456789";
    // The cap is inclusive: ten bytes pass with a cap of 10 and are refused with 9. The error text
    // names the file without its folder.
    EXPECT_EQ(readRegularFile(file, 10), "0123456789");
    // Into an earlier read's storage, longer or shorter: nothing of it stays.
    for (const std::string& earlier : {std::string(100, 'y'), std::string("ab")}) {
        EXPECT_EQ(readRegularFile(file, 10, {}, earlier), "0123456789") << earlier;
    }
    EXPECT_EQ(refusal(file, 9), RegularFileError::Kind::tooLarge);
    try {
        (void)readRegularFile(file, 9);
    } catch (const RegularFileError& e) {
        EXPECT_EQ(e.description(), "config.json is larger than 9 bytes");
    }
}

TEST(RegularFile, ReadsFilesWhoseSizeIsNotKnownAheadAndLeavesRoomPastTheEnd) {
    // The kernel's own files say they are empty and are not.
    const std::string status = readRegularFile("/proc/self/status", 1 << 20);
    EXPECT_NE(status.find("Pid:"), std::string::npos);
    const std::string again = readRegularFile("/proc/self/status", 1 << 20, {}, std::string(8192, 'y'));
    EXPECT_NE(again.find("Pid:"), std::string::npos);
    EXPECT_EQ(again.find(std::string(64, 'y')), std::string::npos);
    EXPECT_EQ(refusal("/proc/self/status", 8), RegularFileError::Kind::tooLarge);

    TempFolder folder;
    const auto file = folder.path() / "config.json";
    const std::string large(300 * 1024, 'x');
    std::ofstream(file) << large;
    // The cap equals the file's size, so the spare capacity checked below has to come on top of
    // the cap, not out of it.
    const std::string read = readRegularFile(file, large.size());
    EXPECT_EQ(read, large);
    // The configuration's parser relies on it to read in place.
    EXPECT_GE(read.capacity(), read.size() + kRegularFileSlack);
}

TEST(RegularFile, RefusesWhatIsNotARegularFileWithoutBlocking) {
    TempFolder folder;
    const auto fifo = folder.path() / "config.json";
    // Opening a FIFO for reading normally blocks until a writer comes, and there is none here, so
    // a plain open would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(refusal(fifo, 1024), RegularFileError::Kind::notRegular);
    try {
        (void)readRegularFile(fifo, 1024);
    } catch (const RegularFileError& e) {
        EXPECT_EQ(e.description(), "config.json is not a regular file");
    }

    const auto zero = folder.path() / "zero";
    // The link is followed and its target judged: /dev/zero never ends, so it must be refused by
    // type and not read up to the cap.
    std::filesystem::create_symlink("/dev/zero", zero);
    EXPECT_EQ(refusal(zero, 1024), RegularFileError::Kind::notRegular);
    EXPECT_EQ(refusal(folder.path(), 1024), RegularFileError::Kind::notRegular);
    EXPECT_EQ(refusal(folder.path() / "absent", 1024), RegularFileError::Kind::missing);

    const auto real = folder.path() / "real";
    std::ofstream(real) << "x";
    const auto link = folder.path() / "link";
    std::filesystem::create_symlink(real, link);
    EXPECT_EQ(readRegularFile(link, 10), "x");
    // The same link that was read a line earlier is refused once noFollow is set, even though its
    // target is a regular file.
    EXPECT_EQ(refusal(link, 10, {.noFollow = true}), RegularFileError::Kind::notRegular);
}
