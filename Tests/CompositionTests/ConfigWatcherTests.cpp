/*
 * Tests when ConfigWatcher reports that the configuration folder has changed. A change goes from
 * the folder watch to the watcher, waits until 0.2 s have passed without another one, and then
 * reaches the callback through the main queue. Three of the tests use a fake watch with a manual
 * clock and queue, so time passes and posted work runs just when the test says so. The last one
 * joins the real inotify watch to a real ConfigStore in a temporary folder, and still moves the
 * clock by hand.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "Composition/Watchers/ConfigWatcher.hpp"
#include "CoreTypes/Logging/CaptureSink.hpp"
#include "CoreTypes/Support/Clock.hpp"
#include "CoreTypes/Support/MainQueue.hpp"
#include "CoreTypesTests/AwaitableMainQueue.hpp"
#include "CoreTypesTests/TempFolder.hpp"
#include "Persistence/ConfigStore.hpp"
#include "Platform/FileWatch/InotifyFileWatching.hpp"
#include "Platform/FileWatch/SimulatedFileWatching.hpp"

using namespace norvane::Composition;
using namespace norvane::CoreTypes;
using norvane::Platform::SimulatedFileWatching;

namespace {

const std::filesystem::path kSupport = "/home/user/Library/Application Support/Norvane";

/// A watcher over a fake folder watch, a manual clock and a manual main
/// queue; `event()` is one change in the folder as the watch reports it.
struct WatcherHarness {
    WatcherHarness() {
        // The callback holds the harness's address, so a harness has to stay where it was built
        // and must not be copied or moved.
        watcher.emplace(kSupport, [this] { ++calls; }, watching, mainQueue, clock);
    }
    void event() {
        // The count must be 1, so event() can be used just while the watcher is started. A failed
        // ASSERT here leaves event(), not the test that called it.
        ASSERT_EQ(watching->fire(kSupport), 1u);
        mainQueue->drain();
    }
    void advance(double seconds) {
        clock->advanceSeconds(seconds);
        mainQueue->drain();
    }

    std::shared_ptr<SimulatedFileWatching> watching = std::make_shared<SimulatedFileWatching>();
    std::shared_ptr<ManualMainQueue> mainQueue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    int calls = 0;
    // Optional so that a test can destroy the watcher early. It is declared last so that it goes
    // first, while `calls`, the clock and the queue still exist.
    std::optional<ConfigWatcher> watcher;
};

TEST(ConfigWatcher, OneCallOnceTheFolderIsQuiet) {
    // A save's burst of entries, then changes every 0.1 s for two seconds.
    for (const auto& [events, gap] : {std::pair{5, 0.0}, std::pair{21, 0.1}}) {
        WatcherHarness h;
        ASSERT_TRUE(h.watcher->start());
        for (int i = 0; i < events; ++i) {
            // The second row has 21 events and thus 20 gaps of 0.1 s, two seconds in all. Each gap
            // is shorter than the quiet period, so each event has to start the wait afresh.
            if (i > 0) {
                h.advance(gap);
            }
            h.event();
        }
        // 0.199 s and then 0.001 s close in on the 0.2 s limit from both sides.
        h.advance(0.199);
        EXPECT_EQ(h.calls, 0) << events << " events: not before 0.2 s of quiet";
        h.advance(0.001);
        EXPECT_EQ(h.calls, 1) << events << " events";
        h.advance(5);
        EXPECT_EQ(h.calls, 1);

        h.event();
        h.advance(0.2);
        EXPECT_EQ(h.calls, 2) << "a later change is reported again";
    }
}

TEST(ConfigWatcher, StopOrDestructionDropsAPendingCall) {
    enum class End { stop, destroy, stopAfterTheCallWasPosted };
    for (const End end : {End::stop, End::destroy, End::stopAfterTheCallWasPosted}) {
        WatcherHarness h;
        ASSERT_TRUE(h.watcher->start());
        h.event();
        switch (end) {
            case End::stop:
                h.watcher->stop();
                EXPECT_FALSE(h.watcher->isWatching());
                break;
            case End::destroy:
                h.watcher.reset();
                break;
            case End::stopAfterTheCallWasPosted:
                // The clock is moved directly because h.advance() would also drain the queue and
                // so run the call before stop() could drop it.
                h.clock->advanceSeconds(0.2);  // on the main queue, not run yet
                h.watcher->stop();
                break;
        }
        // One second is five quiet periods, and the drain runs whatever was posted, so a call that
        // outlived its watcher would be counted here.
        h.advance(1);
        EXPECT_EQ(h.calls, 0) << static_cast<int>(end);
        EXPECT_EQ(h.watching->liveWatchCount(), 0u);
    }
}

TEST(ConfigWatcher, StartsOnceAndRetriesWhileTheFolderIsMissing) {
    WatcherHarness h;
    h.watching->setMissing(kSupport, true);
    {
        ScopedLogCapture capture;
        EXPECT_FALSE(h.watcher->start());
        EXPECT_TRUE(capture->contains("app", LogLevel::debug, "config watcher: nothing to watch yet"));
    }
    EXPECT_FALSE(h.watcher->isWatching());

    h.watching->setMissing(kSupport, false);
    EXPECT_TRUE(h.watcher->start());
    EXPECT_TRUE(h.watcher->start());
    EXPECT_TRUE(h.watcher->isWatching());
    // The failed attempt counts as an opening too: one for the missing folder, one for the start
    // that worked, none for the repeat.
    EXPECT_EQ(h.watching->openCount(), 2u) << "the second start made no watch";
    EXPECT_EQ(h.watching->liveWatchCount(), 1u);
    h.event();
    h.advance(0.2);
    EXPECT_EQ(h.calls, 1);

    h.watcher->stop();
    EXPECT_TRUE(h.watcher->start()) << "a stopped watcher starts again";
    EXPECT_EQ(h.watching->liveWatchCount(), 1u);
}

TEST(ConfigWatcher, ASaveOfTheRealStoreReachesIt) {
    norvane::testing::TempFolder folder;
    auto mainQueue = std::make_shared<norvane::testing::AwaitableMainQueue>();
    auto clock = std::make_shared<ManualClock>();
    int calls = 0;
    ConfigWatcher watcher(folder.path(), [&calls] { ++calls; },
                          std::make_shared<norvane::Platform::InotifyDirectoryWatching>(),
                          mainQueue, clock);
    ASSERT_TRUE(watcher.start());

    norvane::Persistence::ConfigStore store(folder.path());
    store.save(Config{});

    // The save's events arrive from the reader thread in a burst; each pass
    // lets the quiet period run out after what has arrived so far.
    for (int pass = 0; pass < 50 && calls == 0; ++pass) {
        // A pass waits for the reader thread just while nothing has been posted at all. Later
        // passes ask for 0 posts, since another one may not come.
        ASSERT_TRUE(mainQueue->waitForPosts(mainQueue->posted() == 0 ? 1 : 0));
        // This drain takes in the posted events before the clock moves. The second drain runs the
        // call that is posted once the 0.2 s are over.
        mainQueue->drain();
        clock->advanceSeconds(0.2);
        mainQueue->drain();
    }
    EXPECT_EQ(calls, 1);
}

}  // namespace
