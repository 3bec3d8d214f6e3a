#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "CoreTypes/Logging/CaptureSink.hpp"
#include "CoreTypes/Support/Clock.hpp"
#include "CoreTypes/Support/SerialQueue.hpp"
#include "CoreTypesTests/TempFolder.hpp"
#include "ExtraDocks/Preferences/PlistDockConfigProvider.hpp"
#include "Platform/FileWatch/InotifyFileWatching.hpp"
#include "Platform/FileWatch/SimulatedFileWatching.hpp"
#include "TestSupport/ExtraDocksTestSupport.hpp"
#include "TestSupport/Paths.hpp"

namespace norvane::ExtraDocks {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using CoreTypes::ManualClock;
using CoreTypes::ManualSerialQueue;
using CoreTypes::Subscription;
using norvane::testing::ScopedEnv;
using norvane::testing::TempFolder;

/// Writes a preference file of tile size `size`; throws where it cannot, as
/// every later check would otherwise read a file the test never wrote.
void writeTileSize(const fs::path& file, int size) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << testing::xmlPlist("<key>tilesize</key><integer>" + std::to_string(size) + "</integer>");
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

DockConfig withTileSize(double size) {
    DockConfig config = DockConfig::empty();
    config.tileSize = size;
    return config;
}

/// A provider over the simulated watch, a manual file queue and a manual clock.
struct FakeWatchRig {
    TempFolder folder;
    fs::path file = folder.path() / "dock.plist";
    std::shared_ptr<Platform::SimulatedFileWatching> watching =
        std::make_shared<Platform::SimulatedFileWatching>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<ManualSerialQueue> queue = std::make_shared<ManualSerialQueue>("dock");
    std::shared_ptr<PlistDockConfigProvider> provider;

    FakeWatchRig() {
        writeTileSize(file, 20);
        provider = PlistDockConfigProvider::make(file, watching, clock, queue);
    }
    /// The file changes: the watch reports on its thread, the queue takes it up.
    void change(int tileSize) {
        writeTileSize(file, tileSize);
        watching->fire(file);
        queue->drain();
    }
    void advance(CoreTypes::Duration d) {
        clock->advance(d);
        queue->drain();
    }
    void start() {
        provider->start();
        queue->drain();
    }
};

TEST(PlistDockConfigProvider, StartReadsOnTheFileQueueAndOnlyOnce) {
    FakeWatchRig rig;
    EXPECT_EQ(rig.provider->current(), DockConfig::empty());
    EXPECT_FALSE(rig.provider->isWatching());
    EXPECT_EQ(rig.watching->openCount(), 0u) << "construction touches no file";

    auto early = rig.provider->updates();
    rig.provider->start();
    EXPECT_EQ(rig.watching->openCount(), 0u) << "the caller never waits for the file";
    EXPECT_EQ(rig.queue->pending(), 1u);
    rig.queue->drain();
    EXPECT_EQ(rig.provider->current(), withTileSize(20));
    EXPECT_TRUE(rig.provider->isWatching());
    EXPECT_EQ(early.tryReceive(), withTileSize(20));

    rig.start();
    EXPECT_EQ(rig.watching->openCount(), 1u);
    EXPECT_EQ(early.tryReceive(), std::nullopt);
    EXPECT_EQ(rig.queue->pending(), 0u);
}

TEST(PlistDockConfigProvider, LateSubscriberGetsEveryLaterPublication) {
    FakeWatchRig rig;
    rig.start();
    auto late = rig.provider->updates();
    EXPECT_EQ(late.tryReceive(), std::nullopt) << "no replay";

    rig.change(30);
    rig.advance(PlistDockConfigProvider::debounceInterval);
    EXPECT_EQ(late.tryReceive(), withTileSize(30));

    rig.watching->fire(rig.file);  // touched, not changed
    rig.queue->drain();
    rig.advance(PlistDockConfigProvider::debounceInterval);
    EXPECT_EQ(late.tryReceive(), withTileSize(30)) << "equal configurations are published too";
    EXPECT_EQ(rig.provider->current(), withTileSize(30));
}

TEST(PlistDockConfigProvider, QuietPeriodMergesBursts) {
    {
        FakeWatchRig rig;
        rig.start();
        auto updates = rig.provider->updates();
        rig.change(21);
        rig.advance(200ms);
        rig.change(22);
        rig.advance(200ms);
        rig.change(23);
        rig.advance(499ms);
        EXPECT_EQ(updates.tryReceive(), std::nullopt);
        rig.advance(1ms);
        EXPECT_EQ(updates.tryReceive(), withTileSize(23)) << "500 ms after the third write";
        rig.advance(5s);
        EXPECT_EQ(updates.tryReceive(), std::nullopt) << "one reload for the burst";
        EXPECT_EQ(rig.watching->openCount(), 2u) << "the reload re-armed the watch";
        EXPECT_EQ(rig.watching->liveWatchCount(), 1u);
    }
    {
        FakeWatchRig rig;
        rig.start();
        auto updates = rig.provider->updates();
        rig.change(21);
        rig.advance(600ms);
        rig.change(22);
        rig.advance(600ms);
        EXPECT_EQ(updates.tryReceive(), withTileSize(21));
        EXPECT_EQ(updates.tryReceive(), withTileSize(22));
        EXPECT_EQ(updates.tryReceive(), std::nullopt);
    }
}

TEST(PlistDockConfigProvider, StopCancelsTheWaitingReload) {
    FakeWatchRig rig;
    rig.start();
    auto updates = rig.provider->updates();
    rig.change(30);
    rig.advance(300ms);
    rig.provider->stop();
    EXPECT_FALSE(rig.provider->isWatching());
    EXPECT_EQ(rig.watching->liveWatchCount(), 0u);
    rig.advance(1s);
    EXPECT_EQ(updates.tryReceive(), std::nullopt);
    EXPECT_EQ(rig.provider->current(), withTileSize(20)) << "what was published stays";

    rig.provider->stop();  // harmless
    rig.start();           // reads again at once
    EXPECT_EQ(updates.tryReceive(), withTileSize(30));
}

TEST(PlistDockConfigProvider, ReloadThatLosesARaceWithStopInstallsNothing) {
    FakeWatchRig rig;
    rig.start();
    auto updates = rig.provider->updates();
    rig.change(30);
    // The main thread stops while the due reload opens its new watch.
    rig.watching->setOpenHook([&rig](const fs::path&) { rig.provider->stop(); });
    rig.advance(PlistDockConfigProvider::debounceInterval);

    EXPECT_EQ(rig.watching->openCount(), 2u) << "the reload did open";
    EXPECT_FALSE(rig.provider->isWatching());
    EXPECT_EQ(rig.watching->liveWatchCount(), 0u) << "the new watch was dropped";
    EXPECT_EQ(updates.tryReceive(), std::nullopt);
    EXPECT_EQ(rig.provider->current(), withTileSize(20));
}

TEST(PlistDockConfigProvider, MissingOrUnusableFileReadsAsEmpty) {
    FakeWatchRig rig;
    rig.watching->setMissing(rig.file, true);
    fs::remove(rig.file);
    rig.start();
    EXPECT_FALSE(rig.provider->isWatching());
    EXPECT_EQ(rig.provider->current(), DockConfig::empty());
    rig.provider->stop();

    // A folder in its place is refused, never read.
    fs::create_directory(rig.file);
    rig.watching->setMissing(rig.file, false);
    rig.start();
    EXPECT_TRUE(rig.provider->isWatching());
    EXPECT_EQ(rig.provider->current(), DockConfig::empty());
}

TEST(PlistDockConfigProvider, AFileThatWouldExplodeIsRefusedAndLogged) {
    // Forty arrays, each naming the next twice: 2^40 objects once copied out.
    FakeWatchRig rig;
    fs::copy_file(norvane::testing::fixturesDir() / "ExtraDocks" / "shared-references.plist",
                  rig.file, fs::copy_options::overwrite_existing);
    // The copy takes the fixture's mode, read-only in a read-only checkout.
    fs::permissions(rig.file, fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::add);
    ASSERT_LT(fs::file_size(rig.file), 400u);
    CoreTypes::ScopedLogCapture capture;
    auto updates = rig.provider->updates();
    rig.start();
    EXPECT_EQ(updates.tryReceive(), DockConfig::empty());
    EXPECT_EQ(capture->messages("ui"),
              (std::vector<std::string>{"Dock preference file refused: more than 100000 objects"}));

    rig.change(30);  // mended: read as usual again
    rig.advance(PlistDockConfigProvider::debounceInterval);
    EXPECT_EQ(rig.provider->current(), withTileSize(30));
    EXPECT_EQ(capture->messages("ui").size(), 1u);
}

TEST(PlistDockConfigProvider, ReleaseEndsEveryStream) {
    FakeWatchRig rig;
    rig.start();
    auto first = rig.provider->updates();
    auto second = rig.provider->updates();
    rig.change(30);  // leaves a reload waiting on the clock
    rig.provider.reset();
    EXPECT_TRUE(first.channel().isClosed());
    EXPECT_TRUE(second.channel().isClosed());
    EXPECT_EQ(rig.watching->liveWatchCount(), 0u);
    rig.advance(1s);  // the waiting reload finds nothing to reload
    EXPECT_EQ(first.tryReceive(), std::nullopt);
}

TEST(PlistDockConfigProvider, LastReferenceMayGoOnItsOwnQueue) {
    TempFolder folder;
    auto provider = PlistDockConfigProvider::make(
        folder.path() / "dock.plist", std::make_shared<Platform::SimulatedFileWatching>(),
        std::make_shared<ManualClock>());
    EXPECT_EQ(provider->fileQueue().label(), "net.norvane.app.extradocks.plist");
    auto updates = provider->updates();
    provider->start();
    EXPECT_EQ(updates.receiveFor(5s), DockConfig::empty());

    // The queued item is the last owner: the provider ends on its own worker,
    // which must not wait for itself.
    auto& queue = provider->fileQueue();
    queue.async([owned = std::move(provider)] {});
    EXPECT_EQ(updates.receiveFor(5s), std::nullopt);
    EXPECT_TRUE(updates.channel().isClosed());
}

// MARK: Over inotify

/// A provider in a temporary home folder over inotify and a real file queue;
/// the quiet periods run on a manual clock that the waits move along.
struct InotifyRig {
    TempFolder home;
    ScopedEnv homeVariable{"HOME", home.path().string()};
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<PlistDockConfigProvider> provider;
    fs::path file;

    InotifyRig() {
        file = PlistDockConfigProvider::defaultPlistURL();
        fs::create_directories(file.parent_path());
        writeTileSize(file, 20);
        provider = PlistDockConfigProvider::make(
            file, std::make_shared<Platform::InotifyFileWatching>(), clock);
    }

    /// Starts the provider and waits for its first reading.
    std::optional<DockConfig> start(Subscription<DockConfig>& updates) {
        provider->start();
        return updates.receiveFor(10s);
    }

    /// Moves the clock past each quiet period until a publication matches
    /// (bounded in real time).
    bool awaitPublication(Subscription<DockConfig>& updates, const DockConfig& expected) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            clock->advance(PlistDockConfigProvider::debounceInterval);
            while (auto config = updates.receiveFor(10ms)) {
                if (*config == expected) {
                    return true;
                }
            }
        }
        return false;
    }

    /// Lets what the watch reported run its course, and returns what that
    /// published. A file's events can reach the provider in more than one
    /// burst, each starting a quiet period and a reload of its own, so a
    /// publication awaited may have later ones behind it. Called once a
    /// reload has published, which dropped the watch that reported them:
    /// every event of that watch is then on the file queue. The queue takes
    /// them up, the quiet periods they began end, and their reloads run.
    std::vector<DockConfig> settle(Subscription<DockConfig>& updates) {
        provider->fileQueue().sync([] {});
        clock->advance(PlistDockConfigProvider::debounceInterval);
        provider->fileQueue().sync([] {});
        std::vector<DockConfig> published;
        while (auto config = updates.tryReceive()) {
            published.push_back(*config);
        }
        return published;
    }
};

TEST(PlistDockConfigProviderOverInotify, FollowsWritesAndReplacements) {
    InotifyRig rig;
    EXPECT_EQ(rig.file, rig.home.path() / "Library/Preferences/com.apple.dock.plist");
    auto updates = rig.provider->updates();
    EXPECT_EQ(rig.start(updates), withTileSize(20));

    // Each step's publication comes of that step's own events: a reload
    // still owed to the one before could read the next step's file too.
    writeTileSize(rig.file, 30);
    ASSERT_TRUE(rig.awaitPublication(updates, withTileSize(30)));
    for (const auto& config : rig.settle(updates)) {
        EXPECT_EQ(config, withTileSize(30));
    }

    // The native Dock writes a new file and renames it over the old one.
    const auto replacement = rig.file.parent_path() / "com.apple.dock.plist.tmp";
    writeTileSize(replacement, 40);
    fs::rename(replacement, rig.file);
    ASSERT_TRUE(rig.awaitPublication(updates, withTileSize(40)));
    for (const auto& config : rig.settle(updates)) {
        EXPECT_EQ(config, withTileSize(40));
    }
    EXPECT_TRUE(rig.provider->isWatching());

    writeTileSize(rig.file, 50);
    EXPECT_TRUE(rig.awaitPublication(updates, withTileSize(50))) << "the new file is watched";
}

TEST(PlistDockConfigProviderOverInotify, DeletionEndsTheWatchUntilRestarted) {
    InotifyRig rig;
    auto updates = rig.provider->updates();
    ASSERT_EQ(rig.start(updates), withTileSize(20));

    fs::remove(rig.file);
    ASSERT_TRUE(rig.awaitPublication(updates, DockConfig::empty()));
    // Later events of the deleted file may still be owed a reload; once they
    // have run their course nothing watches the path.
    for (const auto& config : rig.settle(updates)) {
        EXPECT_EQ(config, DockConfig::empty());
    }
    EXPECT_FALSE(rig.provider->isWatching());

    writeTileSize(rig.file, 60);
    EXPECT_EQ(rig.settle(updates), std::vector<DockConfig>{}) << "not noticed while unwatched";
    EXPECT_EQ(rig.provider->current(), DockConfig::empty());

    // The restart's own reading is the next publication.
    rig.provider->stop();
    EXPECT_EQ(rig.start(updates), withTileSize(60));
    EXPECT_TRUE(rig.provider->isWatching());
}

}  // namespace
}  // namespace norvane::ExtraDocks
