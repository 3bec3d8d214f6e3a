/*
 * Checks the sync pass that merges the local configuration with the cloud copy, saves and reloads
 * where the local side changes, and publishes where the cloud copy differs. Most tests drive one
 * coordinator over in-memory stores; a manual main queue and manual clocks decide when queued
 * passes and retries run, and a list of events and the log show their order. Others use real
 * configuration files, to let another program write during a save or to let two machines exchange
 * changes through one store. There the machines must end in agreement, with later changes winning
 * and no endless publishing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <thread>

#include "Composition/AppConfigContext.hpp"
#include "Composition/ApplicationStateRelay.hpp"
#include "Composition/CloudSync/CloudSyncCoordinator.hpp"
#include "Composition/CloudSync/CloudSyncReporter.hpp"
#include "Composition/Watchers/ConfigWatcher.hpp"
#include "CoreTypes/Coding/JsonCoding.hpp"
#include "CoreTypes/Errors/PersistenceError.hpp"
#include "CoreTypes/Logging/CaptureSink.hpp"
#include "CoreTypesTests/AwaitableMainQueue.hpp"
#include "CoreTypesTests/TempFolder.hpp"
#include "FeatureGroupDetailTests/EditorTestSupport.hpp"
#include "Persistence/Cloud/ConfigMerge.hpp"
#include "Persistence/ConfigStore.hpp"
#include "Platform/FileWatch/SimulatedFileWatching.hpp"
#include "Platform/KeyValueStore/FileKeyValueStore.hpp"
#include "Platform/KeyValueStore/SimulatedKeyValueStore.hpp"
#include "Persistence/SchemaMigration.hpp"
#include "PersistenceTests/FaultyFileOperations.hpp"
#include "Platform/PlatformServices.hpp"
#include "TestSupport/CloudTestSupport.hpp"

namespace norvane::Composition {
namespace {

using namespace norvane::CoreTypes;
using Persistence::CloudConfigStore;
using Persistence::CloudSyncAvailability;
using Persistence::ConfigBackupStore;
using Platform::NotificationCenter;
using norvane::testing::TempFolder;
using testing::kCloudChanged;
using testing::MemoryUbiquitousStore;
namespace fs = std::filesystem;

/// 2024-05-01 12:34:56 UTC.
const Date kNow = Date::fromUnixSeconds(1714566896);

/// The local configuration store in memory; records what happens in order.
class MemoryConfigStore final : public ConfigStoring {
public:
    // Keeps a reference to the caller's list, so the list must outlive the store. CloudSyncSetup
    // declares `events` ahead of `local` for this reason.
    explicit MemoryConfigStore(std::vector<std::string>& events) : events_(events) {}
    ConfigLoadOutcome load() override {
        if (loadError) {
            throw *loadError;
        }
        return {stored, std::nullopt, false};
    }
    // The order matters to the tests: the try is recorded and the hook runs before the error is
    // thrown, and `stored` changes last. A failed save so counts as a try but leaves the
    // configuration as it was.
    void save(const Config& config) override {
        events_.push_back("save");
        if (afterSaving) {
            afterSaving();
        }
        if (saveError) {
            throw *saveError;
        }
        stored = config;
    }

    Config stored;
    std::optional<PersistenceError> loadError;
    std::optional<PersistenceError> saveError;
    /// Runs at every save, whether it fails or not.
    std::function<void()> afterSaving;

private:
    std::vector<std::string>& events_;
};

// `n` becomes the last byte of the ID, so two calls with the same `n` give the same group to a
// merge, whatever their names and dates.
DisplayGroup syncGroup(std::uint8_t n, const char* name, double modifiedAt) {
    DisplayGroup g;
    g.id.bytes[15] = n;
    g.name = name;
    g.modifiedAt = Date{modifiedAt};
    return g;
}

/// A coordinator over in-memory stores, sync switched on, two local groups.
struct CloudSyncSetup {
    TempFolder temp;
    std::vector<std::string> events;
    std::shared_ptr<MemoryConfigStore> local = std::make_shared<MemoryConfigStore>(events);
    std::shared_ptr<MemoryUbiquitousStore> store = std::make_shared<MemoryUbiquitousStore>();
    std::shared_ptr<NotificationCenter> center = std::make_shared<NotificationCenter>();
    std::shared_ptr<CloudConfigStore> cloud = std::make_shared<CloudConfigStore>(store, center);
    std::shared_ptr<ManualMainQueue> mainQueue = std::make_shared<ManualMainQueue>();
    // Dates agreements and backups. It moves apart from `ticks`, so waiting out a retry does not
    // change the time a pass records.
    std::shared_ptr<ManualWallClock> clock = std::make_shared<ManualWallClock>(kNow);
    /// Times the waits after failed saves.
    std::shared_ptr<ManualClock> ticks = std::make_shared<ManualClock>();
    fs::path backupFolder = temp.path() / "Backups";
    bool enabled = true;
    std::shared_ptr<CloudSyncCoordinator> coordinator;
    ScopedLogCapture capture;

    CloudSyncSetup() {
        local->stored.groups = {syncGroup(1, "Desk", 1000), syncGroup(2, "Sofa", 2000)};
        coordinator = make();
    }

    // The callbacks hold `this`, so the setup must stay where it is and outlive the coordinator.
    // They read `enabled` at the time of the call, but `backupFolder` is handed over here: a test
    // that changes the folder has to call this again.
    std::shared_ptr<CloudSyncCoordinator> make() {
        return std::make_shared<CloudSyncCoordinator>(CloudSyncCoordinator::Collaborators{
            .local = local,
            .cloud = cloud,
            .backups = ConfigBackupStore(backupFolder, [this] { return clock->now(); }),
            .isEnabled = [this] { return enabled; },
            .didMerge = [this] { events.push_back("didMerge"); },
            .mainQueue = mainQueue,
            .notifications = center,
            .wallClock = clock,
            .clock = ticks,
        });
    }
    /// One pass: the one ending the wait after a failed save, if there is
    /// such a wait, else one asked for now.
    void passAfterAnyWait() {
        ticks->advance(CloudSyncCoordinator::longestRetryDelay);
        // Advancing the clock past the longest delay lets a waiting retry post its pass, and the
        // count from `drain` tells whether there was one. Calling `syncNow` regardless would run
        // two passes after a failed save, and tests that count saves would be off.
        if (mainQueue->drain() == 0) {
            coordinator->syncNow();
        }
    }
    std::vector<std::string> appLines() { return capture->messages("app"); }
    /// The names of the backups `backups` lists, newest first.
    static std::vector<std::string> backupNames(const ConfigBackupStore& backups) {
        std::vector<std::string> names;
        for (const auto& backup : backups.list()) {
            names.push_back(backup.url.filename().string());
        }
        return names;
    }
    // Counts everything in the folder, not only what the backup store lists. The existence check
    // comes first because iterating over a missing folder throws; a folder not made yet counts as
    // 0.
    std::size_t backups() const {
        std::error_code ec;
        return fs::exists(backupFolder, ec)
                   ? static_cast<std::size_t>(std::distance(fs::directory_iterator(backupFolder),
                                                            fs::directory_iterator()))
                   : 0U;
    }
};

// Adds nothing to the setup, which stays a plain struct so that a table test can build a new one
// for each row.
struct CloudSyncTest : ::testing::Test, CloudSyncSetup {};

TEST_F(CloudSyncTest, BeforeStartNothingIsCheckedAndTheReporterSaysSo) {
    EXPECT_EQ(coordinator->availability(), CloudSyncAvailability::unavailable("Not checked yet."));
    EXPECT_EQ(coordinator->lastSyncedAt(), std::nullopt);
    EXPECT_EQ(coordinator->failure(), std::nullopt);
    EXPECT_EQ(store->sets, 0);
    EXPECT_TRUE(events.empty());

    CloudSyncReporter reporter(TimeLocale::enUS(), 0);
    // Without a coordinator there is nothing to describe; with one that has not run yet, the text
    // gives the reason it starts out with.
    EXPECT_EQ(reporter.describe(), std::nullopt);
    reporter.setCoordinator(coordinator);
    EXPECT_EQ(reporter.describe(), "unavailable \u2014 Not checked yet.");
}

TEST_F(CloudSyncTest, EachPassLogsOneSummaryLine) {
    struct Case {
        const char* name;
        std::function<void(CloudSyncSetup&)> arrange;
        std::string line;
        std::vector<std::string> events;
        std::size_t backups;
        int publications;
    };
    // An empty cloud store is logged as -1 groups, which keeps it apart from a stored library with
    // 0 groups. `events` and `backups` stay empty wherever the local side is unchanged, even if
    // the pass publishes.
    const Case cases[] = {
        {"an empty cloud store gets the local library", [](CloudSyncSetup&) {},
         "cloud sync: remote -1 groups, merged 2 groups and 0 tombstones; local unchanged, "
         "published",
         {}, 0, 1},
        {"identical libraries",
         [](CloudSyncSetup& t) { t.store->put(t.local->stored); },
         "cloud sync: remote 2 groups, merged 2 groups and 0 tombstones; local unchanged, "
         "already in sync",
         {}, 0, 0},
        {"a tombstone from elsewhere",
         [](CloudSyncSetup& t) {
             Config remote = t.local->stored;
             remote.groups.pop_back();
             // The deletion is dated a minute before now, later than the group's own date, so the
             // group goes from the local side. The merge then equals the cloud copy and nothing is
             // published.
             remote.deletedGroups[syncGroup(2, "", 0).id] = kNow.adding(-60);
             t.store->put(remote);
         },
         "cloud sync: remote 1 groups, merged 1 groups and 1 tombstones; local updated, "
         "already in sync",
         {"save", "didMerge"}, 1, 0},
        {"a group only the local side has",
         [](CloudSyncSetup& t) {
             Config remote = t.local->stored;
             // A group that is merely missing, with no tombstone, does not count as deleted. The
             // local copy survives and is published back.
             remote.groups.pop_back();
             t.store->put(remote);
         },
         "cloud sync: remote 1 groups, merged 2 groups and 0 tombstones; local unchanged, "
         "published",
         {}, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CloudSyncSetup t;
        c.arrange(t);
        t.coordinator->syncNow();
        EXPECT_EQ(t.appLines(), std::vector<std::string>{c.line});
        EXPECT_EQ(t.events, c.events);
        EXPECT_EQ(t.backups(), c.backups);
        // `sets` counts what the coordinator publishes; `put`, which the rows use to fill the
        // store, does not add to it.
        EXPECT_EQ(t.store->sets, c.publications);
        EXPECT_EQ(t.coordinator->availability(), CloudSyncAvailability::available());
        EXPECT_EQ(t.coordinator->lastSyncedAt(), kNow);
        EXPECT_EQ(t.coordinator->failure(), std::nullopt);
    }
}

TEST_F(CloudSyncTest, ANewerRemoteGroupIsBackedUpSavedAndReloadedWithANestedPass) {
    Config remote = local->stored;
    remote.groups[0].name = "Desk (edited elsewhere)";
    // 5000 is later than the local group's 1000, so the remote name wins; the third group is new
    // to the local side.
    remote.groups[0].modifiedAt = Date{5000};
    remote.groups.push_back(syncGroup(3, "Travel", 4000));
    store->put(remote);
    const Config before = local->stored;
    // The app's reload ends with a pass of its own.
    coordinator = std::make_shared<CloudSyncCoordinator>(CloudSyncCoordinator::Collaborators{
        .local = local,
        .cloud = cloud,
        .backups = ConfigBackupStore(backupFolder, [this] { return clock->now(); }),
        .isEnabled = [] { return true; },
        .didMerge = [this] {
            events.push_back("didMerge");
            // Reads the `coordinator` member when it is called, by which time the new coordinator
            // has been assigned. The nested pass finds the merge already saved, which is what ends
            // the recursion.
            coordinator->syncNow();
        },
        .mainQueue = mainQueue,
        .notifications = center,
        .wallClock = clock,
    });
    coordinator->syncNow();

    // One save and one reload for two passes: the nested one had nothing left to merge.
    EXPECT_EQ(events, (std::vector<std::string>{"save", "didMerge"}));
    ASSERT_EQ(backups(), 1U);
    const auto taken = ConfigBackupStore(backupFolder).list();
    EXPECT_EQ(ConfigBackupStore(backupFolder).read(taken.at(0).url).groups, before.groups)
        << "the backup holds the configuration from before the merge";
    EXPECT_EQ(local->stored.groups.size(), 3U);
    EXPECT_EQ(local->stored.groups[0].name, "Desk (edited elsewhere)");
    // The nested pass logs first, because it runs inside the reload and the outer pass writes its
    // line only after that returns. Hence "local unchanged" stands before "local updated".
    EXPECT_EQ(appLines(),
              (std::vector<std::string>{
                  "cloud sync: remote 3 groups, merged 3 groups and 0 tombstones; local unchanged, "
                  "already in sync",
                  "cloud sync: remote 3 groups, merged 3 groups and 0 tombstones; local updated, "
                  "already in sync"}));
}

TEST_F(CloudSyncTest, AFailedBackupDoesNotStopTheMerge) {
    Config remote = local->stored;
    remote.groups.push_back(syncGroup(3, "Travel", 4000));
    store->put(remote);
    // The temporary stream closes at the end of the statement, so the plain file is in place
    // before a folder is wanted beneath it.
    std::ofstream(temp.path() / "plain") << "x";
    backupFolder = temp.path() / "plain" / "Backups";  // cannot be created
    // The coordinator made by the constructor still has the old folder.
    coordinator = make();
    coordinator->syncNow();
    EXPECT_EQ(events, (std::vector<std::string>{"save", "didMerge"}));
    EXPECT_EQ(coordinator->failure(), std::nullopt);
    EXPECT_EQ(coordinator->lastSyncedAt(), kNow);
}

TEST_F(CloudSyncTest, AFailedSaveIsRecordedUntilAPassSucceeds) {
    // A first pass that works gives the failure something to leave alone: a time of agreement and
    // a count of publications.
    coordinator->syncNow();
    ASSERT_EQ(coordinator->lastSyncedAt(), kNow);
    Config remote = local->stored;
    remote.groups.push_back(syncGroup(3, "Travel", 4000));
    store->put(remote);
    const int publications = store->sets;
    local->saveError = PersistenceError::writeFailed("disk full");
    // With the clock a minute on, a failed pass that wrongly recorded an agreement would show kNow
    // + 60 instead of kNow.
    clock->advance(60);
    coordinator->syncNow();

    EXPECT_EQ(coordinator->failure(), "writeFailed(reason: \"disk full\")");
    EXPECT_EQ(coordinator->lastSyncedAt(), kNow);
    EXPECT_EQ(store->sets, publications) << "nothing published";
    EXPECT_EQ(events, std::vector<std::string>{"save"}) << "no reload";
    EXPECT_TRUE(capture->contains("app", LogLevel::error,
                                  "cloud sync failed: writeFailed(reason: \"disk full\")"));

    local->saveError.reset();
    passAfterAnyWait();
    EXPECT_EQ(coordinator->failure(), std::nullopt);
    // The success is dated by the wall clock, which stands at kNow + 60. The wait for the retry
    // moved only the other clock.
    EXPECT_EQ(coordinator->lastSyncedAt(), kNow.adding(60));
}

// Each change from the cloud while saves fail brings back the configuration
// the last one backed up; backing it up again would push the older backups
// out with copies of it.
TEST_F(CloudSyncTest, WhileSavesFailTheOlderBackupsAreKept) {
    const ConfigBackupStore kept(backupFolder, [this] { return clock->now(); });
    const auto listed = [&] { return backupNames(kept); };
    // 19 older backups with different names, plus one of the current configuration, make the 20
    // that the folder keeps. The clock moves on between them so that each has a time of its own.
    for (int i = 1; i < 20; ++i) {
        Config older = local->stored;
        older.groups[0].name = "Desk " + std::to_string(i);
        (void)kept.take(older);
        clock->advance(60);
    }
    (void)kept.take(local->stored);  // the newest holds the configuration as it is
    const auto before = listed();
    ASSERT_EQ(before.size(), 20U);

    local->saveError = PersistenceError::writeFailed("disk full");
    Config remote = local->stored;
    // 22 failing passes are more than the 20 backups kept, so one backup for each pass would have
    // replaced the whole list.
    for (int change = 1; change <= 22; ++change) {
        clock->advance(60);
        remote.groups[1].name = "Sofa " + std::to_string(change);
        // Dating each change at the present makes it newer than the local copy, so every pass has
        // something to save.
        remote.groups[1].modifiedAt = clock->now();
        store->put(remote);
        passAfterAnyWait();
        ASSERT_EQ(coordinator->failure(), "writeFailed(reason: \"disk full\")");
        // One save for each change shows that the helper ran exactly one pass each time.
        ASSERT_EQ(std::count(events.begin(), events.end(), "save"), change);
    }
    EXPECT_EQ(listed(), before) << "older backups were pushed out";

    // Changed here since, the configuration is backed up by the next merge
    // that is saved.
    local->saveError.reset();
    local->stored.groups[0].name = "Desk renamed here";
    // The local rename is newer than the remote copy of this group, so the merge keeps it and
    // takes only the other group from the cloud.
    local->stored.groups[0].modifiedAt = clock->now();
    const Config changed = local->stored;
    clock->advance(60);
    passAfterAnyWait();
    const auto after = listed();
    ASSERT_EQ(after.size(), 20U);
    EXPECT_EQ(kept.read(backupFolder / after.front()), changed);
    // The new backup stands in front, the others move back by one and the oldest is gone.
    EXPECT_EQ(std::vector(after.begin() + 1, after.end()),
              std::vector(before.begin(), before.end() - 1));
}

// A merge that is not saved takes no backup, and so pushes none of the older
// ones out; once it is saved, the configuration it replaced is backed up.
TEST_F(CloudSyncTest, AMergeThatIsNotSavedTakesNoBackup) {
    const ConfigBackupStore kept(backupFolder, [this] { return clock->now(); });
    const auto listed = [&] { return backupNames(kept); };
    // All 20 backups hold older names and none the current configuration. A backup taken by the
    // failing pass would therefore be a new one, and would push out the oldest.
    for (int i = 1; i <= 20; ++i) {
        Config older = local->stored;
        older.groups[0].name = "Desk " + std::to_string(i);
        (void)kept.take(older);
        clock->advance(60);
    }
    const auto before = listed();
    // Kept from before the merge, to compare with the backup that the successful save takes in the
    // end.
    const Config replaced = local->stored;

    local->saveError = PersistenceError::writeFailed("disk full");
    Config remote = local->stored;
    remote.groups[1].name = "Sofa from the cloud";
    remote.groups[1].modifiedAt = clock->now();
    store->put(remote);
    passAfterAnyWait();
    ASSERT_EQ(coordinator->failure(), "writeFailed(reason: \"disk full\")");
    EXPECT_EQ(listed(), before) << "a backup taken, or an older one pruned";

    local->saveError.reset();
    clock->advance(60);
    passAfterAnyWait();
    ASSERT_EQ(coordinator->failure(), std::nullopt);
    const auto after = listed();
    ASSERT_EQ(after.size(), 20U);
    EXPECT_EQ(kept.read(backupFolder / after.front()), replaced);
    EXPECT_EQ(std::vector(after.begin() + 1, after.end()),
              std::vector(before.begin(), before.end() - 1));
}

// Another program rewrites config.json while a merge is being saved: the
// merge runs again on what it wrote. The dated backups then hold what the
// saved merge replaced, once, or nothing where the rerun has nothing left to
// merge; never the first run's backup of a file that was not replaced.
TEST(CloudSyncOverTheFile, AMergeRunAgainBacksUpOnlyWhatItsSaveReplaced) {
    using Persistence::testing::FileOp;
    struct Case {
        const char* what;
        /// What the other program writes, from the file as it was.
        std::function<Config(const Config& before, const Config& remote)> rewrite;
        bool backedUp;
    };
    const std::vector<Case> cases = {
        {"it wrote the merge itself",
         [](const Config& before, const Config& remote) {
             // The file then already holds the result, so the rerun has nothing to save and must
             // leave no backup.
             return Persistence::ConfigMerge::merge(before,
                                                    Persistence::ConfigMerge::Shared(remote), kNow);
         },
         false},
        {"it renamed a group",
         [](const Config& before, const Config&) {
             Config renamed = before;
             renamed.groups[0].name = "Desk (renamed elsewhere)";
             // A minute before now is still later than the remote copy's date, so the rename
             // survives the second merge and the new group joins it. The rerun then does replace a
             // file: the renamed one.
             renamed.groups[0].modifiedAt = kNow.adding(-60);
             return renamed;
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TempFolder temp;
        auto files = std::make_shared<Persistence::testing::FaultyFileOperations>();
        auto local = std::make_shared<Persistence::ConfigStore>(
            temp.path(), Persistence::SchemaMigrator::standard(), files);
        Config before;
        before.groups = {syncGroup(1, "Desk", 1000), syncGroup(2, "Sofa", 2000)};
        // Saved before the hook below is set, so that the hook meets the merge's save and not this
        // one.
        local->save(before);
        Config remote = before;
        remote.groups.push_back(syncGroup(3, "Travel", 4000));
        auto cloudValues = std::make_shared<MemoryUbiquitousStore>();
        cloudValues->put(remote);
        const auto center = std::make_shared<NotificationCenter>();
        const auto clock = std::make_shared<ManualWallClock>(kNow);
        const ConfigBackupStore backups(temp.path() / "Backups", [clock] { return clock->now(); });
        const auto coordinator =
            std::make_shared<CloudSyncCoordinator>(CloudSyncCoordinator::Collaborators{
                .local = local,
                .cloud = std::make_shared<CloudConfigStore>(cloudValues, center),
                .backups = backups,
                .isEnabled = [] { return true; },
                .didMerge = {},
                .mainQueue = std::make_shared<ManualMainQueue>(),
                .notifications = center,
                .wallClock = clock,
            });
        // Another program saves while the merge's new file is being written.
        const Config rewritten = c.rewrite(before, remote);
        bool rewrote = false;
        files->before(FileOp::create, ".config.json.tmp-*", [&] {
            // Writes through a store of its own with the ordinary file operations, so the hook on
            // `files` does not run for this save.
            Persistence::ConfigStore(temp.path()).save(rewritten);
            rewrote = true;
        });

        coordinator->syncNow();
        // Without this check the test could pass with no interruption at all, had the name pattern
        // matched nothing.
        ASSERT_TRUE(rewrote);
        ASSERT_EQ(coordinator->failure(), std::nullopt);
        EXPECT_EQ(local->load().config.groups,
                  Persistence::ConfigMerge::merge(rewritten,
                                                  Persistence::ConfigMerge::Shared(remote), kNow)
                      .groups)
            << "merged into what the other program wrote";
        const auto listed = backups.list();
        std::error_code ec;
        // Compares the raw number of entries with the listed backups, so that a leftover from the
        // abandoned first run is noticed. With the error code, a folder that was never made counts
        // as empty instead of throwing.
        EXPECT_EQ(std::distance(fs::directory_iterator(backups.directory(), ec),
                                fs::directory_iterator()),
                  static_cast<std::ptrdiff_t>(listed.size()))
            << "something beside the backups";
        if (c.backedUp) {
            ASSERT_EQ(listed.size(), 1U);
            // The backup must be what the other program wrote, since that is the file the saved
            // merge replaced, and not `before`, which the first run had read.
            EXPECT_EQ(backups.read(listed[0].url), rewritten);
        } else {
            EXPECT_EQ(CloudSyncSetup::backupNames(backups), std::vector<std::string>{})
                << "a backup of a file that was not replaced";
        }
    }
}

// A failed save changes the support folder all the same (its temporary file
// comes and goes), so the folder's watcher asks for another pass, which fails
// again. On a full disk the tries slow down instead of looping, and the
// change from the cloud still lands, with nothing else asking, once there is
// room.
TEST_F(CloudSyncTest, OnAFullDiskSavesAreTriedLessAndLessOftenUntilOneWorks) {
    using std::chrono::milliseconds;
    auto watching = std::make_shared<Platform::SimulatedFileWatching>();
    // The watcher shares the queue and the clock with the coordinator, so its requests come in the
    // same controlled time as the retries.
    ConfigWatcher watcher(
        temp.path(), [this] { coordinator->syncNow(); }, watching, mainQueue, ticks);
    ASSERT_TRUE(watcher.start());
    std::vector<long> tries;  // when each save began, in ms of the test
    local->afterSaving = [&] {
        tries.push_back(
            static_cast<long>(std::chrono::duration_cast<milliseconds>(ticks->elapsed()).count()));
        // Stands in for the temporary file of a failed save: the folder reports a change, and the
        // watcher asks for yet another pass.
        watching->fire(temp.path());
    };
    const auto gaps = [&] {
        std::vector<long> result;
        for (std::size_t i = 1; i < tries.size(); ++i) {
            result.push_back(tries[i] - tries[i - 1]);
        }
        return result;
    };
    // Every other trigger asks for a pass all the while, too.
    const auto runFor = [&](std::chrono::seconds span) {
        // The end is worked out once, before the loop. Each round moves time on by 100 ms, posts a
        // cloud change and drains, so retries that fall due and other requests meet in the same
        // round.
        for (const auto end = ticks->elapsed() + span; ticks->elapsed() < end;) {
            ticks->advance(milliseconds(100));
            center->post(kCloudChanged);
            mainQueue->drain();
        }
    };
    const std::string full = "writeFailed(reason: \"No space left on device\")";
    local->saveError = PersistenceError::writeFailed("No space left on device");
    Config remote = local->stored;
    remote.groups.push_back(syncGroup(3, "Travel", 4000));
    store->put(remote);

    coordinator->start();
    runFor(std::chrono::seconds(40));
    // The waits double from 1 s: tries at 0, 1, 3, 7, 15 and 31 s. The next wait would be 32 s but
    // is held to 30, so the try after that falls at 61 s, beyond the 40 s run here.
    EXPECT_EQ(tries, (std::vector<long>{0, 1000, 3000, 7000, 15000, 31000}));
    std::vector<std::string> expected;
    for (const int wait : {1, 2, 4, 8, 16, 30}) {
        expected.push_back("cloud sync failed: " + full);
        expected.push_back("cloud sync: saving failed; next try in " + std::to_string(wait) + " s");
    }
    EXPECT_EQ(appLines(), expected) << "a line for each try, none for a pass folded into one";
    EXPECT_EQ(coordinator->failure(), full);
    EXPECT_EQ(store->sets, 0) << "nothing published";

    // The user's Sync Now tries at once, and its failure waits longer still.
    ticks->advance(milliseconds(500));
    coordinator->syncNowAskedByUser();
    mainQueue->drain();
    EXPECT_EQ(tries.back(), 40500);
    // This ends at 69.5 s. The retry planned for 61 s falls within it and must not run, because
    // the user's try began a new wait of 30 s, up to 70.5 s.
    runFor(std::chrono::seconds(29));
    EXPECT_EQ(tries.back(), 40500) << "the wait after it is the longest";
    runFor(std::chrono::seconds(1));
    EXPECT_EQ(tries.back(), 70500);

    local->saveError.reset();
    runFor(std::chrono::seconds(31));
    // The failure at 70.5 s set a 30 s wait, and clearing the error does not shorten it.
    EXPECT_EQ(tries.back(), 100500);
    ASSERT_EQ(local->stored.groups.size(), 3U) << "the change did not land";
    EXPECT_EQ(local->stored.groups[2].name, "Travel");
    EXPECT_EQ(coordinator->failure(), std::nullopt);

    // A save that worked ends the slow-down: the next failure waits the
    // shortest time again.
    local->saveError = PersistenceError::writeFailed("No space left on device");
    // Without another new group the merge would change nothing, and there would be no save to
    // fail.
    remote.groups.push_back(syncGroup(4, "Gamer", 5000));
    store->put(remote);
    tries.clear();
    runFor(std::chrono::seconds(5));
    // The cloud change starts the first try, and the retries follow after 1 s and 2 s. The next
    // would come 4 s later, outside the 5 s run.
    EXPECT_EQ(gaps(), (std::vector<long>{1000, 2000}));
}

TEST_F(CloudSyncTest, SkippedPassesChangeOnlyTheAvailability) {
    local->loadError = PersistenceError::unreadable("bad");
    coordinator->syncNow();
    // A failed load is recorded like a failed save, which gives the skipped passes below something
    // they must not clear.
    ASSERT_EQ(coordinator->failure(), "unreadable(reason: \"bad\")");
    clock->advance(60);

    enabled = false;
    coordinator->syncNow();
    enabled = true;
    store->available = CloudSyncAvailability::unavailable("No account.");
    coordinator->syncNow();

    EXPECT_EQ(coordinator->failure(), "unreadable(reason: \"bad\")");
    EXPECT_EQ(coordinator->lastSyncedAt(), std::nullopt);
    EXPECT_EQ(coordinator->availability(), CloudSyncAvailability::unavailable("No account."));
    const auto lines = appLines();
    // The first line is the failed load's; each skipped pass adds one line with its reason.
    ASSERT_EQ(lines.size(), 3U);
    EXPECT_EQ(lines[1], "cloud sync skipped: switched off in settings");
    EXPECT_EQ(lines[2], "cloud sync skipped: unavailable(reason: \"No account.\")");
    EXPECT_TRUE(capture->contains("app", LogLevel::info, lines[2]));
}

TEST_F(CloudSyncTest, ObserversHearOnlyRealChanges) {
    int availabilityChanges = 0;
    int syncChanges = 0;
    int failureChanges = 0;
    const auto a = coordinator->observeAvailability([&](const auto&) { ++availabilityChanges; });
    const auto s = coordinator->observeLastSyncedAt([&](const auto&) { ++syncChanges; });
    const auto f = coordinator->observeFailure([&](const auto&) { ++failureChanges; });

    coordinator->syncNow();
    coordinator->syncNow();  // same time, same outcome
    // One call each also shows that subscribing does not report the current value, which would
    // make it two.
    EXPECT_EQ(availabilityChanges, 1);
    EXPECT_EQ(syncChanges, 1);
    EXPECT_EQ(failureChanges, 0);
    clock->advance(1);
    coordinator->syncNow();
    EXPECT_EQ(syncChanges, 2);
    local->loadError = PersistenceError::unreadable("bad");
    coordinator->syncNow();
    coordinator->syncNow();
    // Two failures with the same text count as one change. The failed loads do not touch the
    // availability either, since the store itself was reachable.
    EXPECT_EQ(failureChanges, 1);
    EXPECT_EQ(availabilityChanges, 1);
}

TEST_F(CloudSyncTest, TriggersRunPassesOnTheMainQueueWithoutKeepingTheCoordinator) {
    coordinator->start();
    ASSERT_EQ(appLines().size(), 1U) << "start runs one pass at once";
    EXPECT_EQ(center->observerCount(CloudSyncCoordinator::applicationDidBecomeActive), 1U);

    // Notifications arrive here on a thread that is not the main one. They may only queue a pass,
    // as the unchanged line count after the join shows.
    std::thread([&] {
        center->post(kCloudChanged);
        center->post(CloudSyncCoordinator::applicationDidBecomeActive);
    }).join();
    EXPECT_EQ(appLines().size(), 1U) << "nothing runs off the main queue";
    EXPECT_EQ(mainQueue->drain(), 2U);
    EXPECT_EQ(appLines().size(), 3U);

    std::weak_ptr<CloudSyncCoordinator> weak = coordinator;
    // Leaves one pass in the queue, then drops the only owner. If the queued call held the
    // coordinator, `weak` would not expire.
    center->post(kCloudChanged);
    coordinator.reset();
    EXPECT_TRUE(weak.expired()) << "a pending pass does not keep it";
    EXPECT_EQ(center->observerCount(CloudSyncCoordinator::applicationDidBecomeActive), 0U);
    mainQueue->drain();
    // Posted after the coordinator is gone: no observer is left, so nothing is queued and no line
    // is added.
    center->post(kCloudChanged);
    mainQueue->drain();
    EXPECT_EQ(appLines().size(), 3U);
}

TEST_F(CloudSyncTest, TheReporterNamesTheOutcome) {
    CloudSyncReporter reporter(TimeLocale::enUS(), 0);
    reporter.setCoordinator(coordinator);
    coordinator->syncNow();
    // The time is that of kNow in UTC. The space before PM is a narrow no-break space, so an
    // ordinary one would not match.
    EXPECT_EQ(reporter.describe(), "available, last agreed 12:34:56\u202FPM");

    auto fresh = make();
    reporter.setCoordinator(fresh);
    enabled = false;
    // A pass that is switched off still checks the store, so the text turns from "Not checked
    // yet." to "available". It names no time, since this coordinator has never agreed with the
    // cloud.
    fresh->syncNow();
    EXPECT_EQ(reporter.describe(), "available");

    store->available = CloudSyncAvailability::unavailable("No account.");
    fresh->syncNow();
    EXPECT_EQ(reporter.describe(), "unavailable \u2014 No account.");

    // The reporter does not keep the coordinator alive, so dropping the last owner leaves it
    // nothing to describe.
    fresh.reset();
    EXPECT_EQ(reporter.describe(), std::nullopt) << "the coordinator is gone";
}

TEST_F(CloudSyncTest, TheStatusLineIsReadWithoutWaitingForTheMainThread) {
    auto reporter = std::make_shared<CloudSyncReporter>(TimeLocale::enUS(), 0);
    AppConfigContext context(local, "1.0", CloudSyncReporter::statusDescription(reporter));
    EXPECT_EQ(context.cloudSyncDescription(), std::nullopt) << "no coordinator yet";

    reporter->setCoordinator(coordinator);
    coordinator->syncNow();
    // The main thread is busy elsewhere (quitting, say) and runs nothing.
    auto fromWorker =
        std::async(std::launch::async, [&] { return context.cloudSyncDescription(); });
    const bool answered =
        fromWorker.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // Drained before the assertion on purpose. Had the worker been waiting for the main queue,
    // this would release it; otherwise leaving the test would block in the future's destructor.
    EXPECT_EQ(mainQueue->drain(), 0U) << "the line was asked of the main thread";
    ASSERT_TRUE(answered);
    EXPECT_EQ(fromWorker.get(), "available, last agreed 12:34:56\u202FPM");

    // The line follows the coordinator as it changes on the main thread.
    store->available = CloudSyncAvailability::unavailable("No account.");
    coordinator->syncNow();
    // Asked on a worker again, after the change was made on this thread, so the line must be the
    // current one and not a copy from the first request.
    EXPECT_EQ(std::async(std::launch::async, [&] { return context.cloudSyncDescription(); }).get(),
              "unavailable \u2014 No account.");
}

TEST_F(CloudSyncTest, EachTimeTheAppBecomesActiveOnePassRuns) {
    coordinator->start();
    mainQueue->drain();
    const std::size_t before = appLines().size();  // a pass logs one line
    ApplicationStateRelay relay(center);

    struct Report {
        bool isActive;
        std::size_t passes;
    };
    // `passes` is a running total, not a count for each report. A repeated report changes nothing,
    // and becoming inactive runs no pass; only the return to active after that adds the second.
    const Report reports[] = {{true, 1}, {true, 1}, {false, 1}, {false, 1}, {true, 2}};
    for (const Report& report : reports) {
        relay.stateChanged(report.isActive);
        mainQueue->drain();
        EXPECT_EQ(appLines().size() - before, report.passes) << report.isActive;
    }
}

// MARK: Two machines of one user

// Each its own configuration file and sync coordinator, one cloud key-value
// store between them (the platform's simulated store, as two apps pointed at
// one store share it).

DisplayGroup libraryGroup(std::uint8_t n, const char* name, Date modifiedAt) {
    // Unlike syncGroup, this gives a group with a main display and a layout that places it, for
    // tests that go through real files, the command socket and the editor.
    DisplayGroup g;
    g.id.bytes[6] = 0x40;
    g.id.bytes[15] = n;
    g.name = name;
    g.symbol = "display";
    g.mainDisplayRef = DisplayRef::physical("BUILTIN");
    g.layout = {{g.mainDisplayRef, Point{0, 0}}};
    g.modifiedAt = modifiedAt;
    return g;
}

/// One machine: its configuration file and its sync coordinator, whose
/// merged saves reload the app, whose reload runs a pass of its own.
struct SyncedMachine {
    norvane::testing::TempFolder folder;
    std::shared_ptr<Persistence::ConfigStore> files =
        std::make_shared<Persistence::ConfigStore>(folder.path());
    std::shared_ptr<CloudSyncCoordinator> sync;

    // With the default queue nothing drains it, so passes run only where a test calls `syncNow`
    // and in the nested pass of a merge. The last test hands in a shared queue instead.
    SyncedMachine(const std::shared_ptr<Platform::NotificationCenter>& center,
                  const std::shared_ptr<ManualWallClock>& clock,
                  std::shared_ptr<Persistence::UbiquitousStore> cloud =
                      std::make_shared<Persistence::SystemUbiquitousStore>(),
                  std::shared_ptr<MainQueue> mainQueue = std::make_shared<ManualMainQueue>()) {
        sync = std::make_shared<CloudSyncCoordinator>(CloudSyncCoordinator::Collaborators{
            .local = files,
            .cloud = std::make_shared<CloudConfigStore>(std::move(cloud), center),
            .backups = Persistence::ConfigBackupStore(folder.path() / "Backups",
                                                      [clock] { return clock->now(); }),
            .isEnabled = [] { return true; },
            .didMerge = [this] { sync->syncNow(); },
            .mainQueue = std::move(mainQueue),
            .notifications = center,
            .wallClock = clock,
        });
    }
    // Loads from the file each time, so the tests see what was really saved.
    [[nodiscard]] std::vector<DisplayGroup> groups() const { return files->load().config.groups; }
};

struct TwoMachines {
    std::shared_ptr<Platform::NotificationCenter> center =
        std::make_shared<Platform::NotificationCenter>();
    std::shared_ptr<Platform::SimulatedKeyValueStore> cloud =
        std::make_shared<Platform::SimulatedKeyValueStore>(center);
    // Declared ahead of the machines and so in place for as long as they exist: their default
    // cloud stores are the system ones, which end up at this simulated store.
    Platform::ScopedPlatform platform{{.notifications = center, .keyValueStore = cloud}};
    std::shared_ptr<ManualWallClock> clock = std::make_shared<ManualWallClock>(kNow);
    SyncedMachine a{center, clock};
    SyncedMachine b{center, clock};

    // Only writes the two files. No pass runs and the cloud stays empty until the first
    // `passEach`.
    void start(std::vector<DisplayGroup> onA, std::vector<DisplayGroup> onB) {
        Config config;
        config.groups = std::move(onA);
        a.files->save(config);
        config.groups = std::move(onB);
        b.files->save(config);
    }
    // The order matters: what A publishes reaches B in the same round, but what B publishes
    // reaches A only in the next one.
    void passEach() {
        a.sync->syncNow();
        b.sync->syncNow();
    }
};

std::vector<std::string> names(const std::vector<DisplayGroup>& groups) {
    std::vector<std::string> result;
    for (const auto& g : groups) {
        result.push_back(g.name);
    }
    return result;
}

// Sorting by ID lets two libraries be compared without their order, which each machine keeps for
// itself.
std::vector<DisplayGroup> byID(std::vector<DisplayGroup> groups) {
    std::sort(groups.begin(), groups.end(),
              [](const DisplayGroup& x, const DisplayGroup& y) { return x.id < y.id; });
    return groups;
}

// Each machine keeps its own order through a merge, so an order of its own
// is no reason to publish: two that differ only in order must come to rest.
TEST(CloudSyncBetweenMachines, TheSameGroupsInAnotherOrderComeToRest) {
    const auto desk = libraryGroup(1, "Desk", kNow.adding(-3600));
    const auto sofa = libraryGroup(2, "Sofa", kNow.adding(-3600));
    const auto travel = libraryGroup(3, "Travel", kNow.adding(-3600));
    const struct {
        const char* name;
        std::vector<DisplayGroup> onA, onB;
        std::size_t merged;
    } cases[] = {
        {"one library in two orders", {desk, sofa, travel}, {travel, desk, sofa}, 3},
        {"each added a group at about the same time",
         {desk, sofa, libraryGroup(4, "Gamer", kNow)},
         {desk, sofa, libraryGroup(5, "Studio", kNow)},
         4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TwoMachines t;
        t.start(c.onA, c.onB);
        t.passEach();
        // In the second case A has published its group and B has added its own, but A has not seen
        // that yet. A takes it in during the next round, and must do so without publishing.
        const auto published = t.cloud->setCount();

        for (int round = 0; round < 3; ++round) {
            t.passEach();
        }
        EXPECT_EQ(t.cloud->setCount(), published) << "published again";
        EXPECT_EQ(byID(t.a.groups()), byID(t.b.groups())) << "the two agree";
        // Two shared groups and one from each machine make 4 in the second case, so agreement was
        // not reached by dropping either addition.
        EXPECT_EQ(t.a.groups().size(), c.merged);
    }
}

/// The `n`th capture into `g` from the command socket, at `now`: one more
/// display placed further along.
void captureInto(std::shared_ptr<ConfigStoring> store, const DisplayGroup& g, Date now, int n) {
    AppConfigContext context(std::move(store), std::nullopt, {}, {},
                             std::make_shared<ManualWallClock>(now));
    auto captured = g;
    // The second display moves with `n`, 1000 and then 2000, so the two captures differ in content
    // as well as in date.
    captured.layout[DisplayRef::physical("DELL")] = Point{1000.0 * n, 0};
    context.save(captured);
}

/// A writer of the app that records its `n`th change of a group at `now`;
/// each later change sorts after the earlier one where copies of one date
/// are told apart, so an earlier copy of the same second would win.
using GroupWriter =
    std::function<void(std::shared_ptr<ConfigStoring>, const DisplayGroup&, Date now, int n)>;

// A change made in the same second as the published copy it replaces is the
// later change, on the machine that published that copy and on another.
TEST(CloudSyncBetweenMachines, AChangeInTheSecondOfThePublishedCopyWins) {
    const auto desk = libraryGroup(1, "Desk", kNow.adding(-3600));
    const GroupWriter capture = captureInto;
    const GroupWriter editor = [](std::shared_ptr<ConfigStoring> store, const DisplayGroup& g,
                                  Date now, int n) {
        FeatureGroupDetail::testing::Editor edit(std::move(store));
        // The editor has a clock of its own, which must be set to the machines' time or the save
        // would be dated differently from the rest of the test.
        edit.clock->set(now);
        edit.model->load();
        edit.model->selectGroup(g.id);
        edit.model->renameDraft("Desk " + std::to_string(n));
        edit.model->saveDraft();
        // A failed assertion leaves only this function, not the test that called it; the
        // comparisons there go on.
        ASSERT_FALSE(edit.model->alert());
    };
    const struct {
        const char* name;
        GroupWriter write;
    } writers[] = {{"a capture from the command socket", capture},
                   {"a save in the group editor", editor}};

    for (const auto& w : writers) {
        for (const bool onTheOther : {false, true}) {
            SCOPED_TRACE(std::string(w.name) + (onTheOther ? ", other machine" : ", same machine"));
            TwoMachines t;
            t.start({desk}, {desk});
            t.passEach();

            t.clock->set(kNow.adding(0.2));
            w.write(t.a.files, desk, t.clock->now(), 1);
            t.a.sync->syncNow();
            const DisplayGroup first = t.a.groups().at(0);
            // Written at kNow + 0.2 s, the change is stored with the whole second, kNow.
            ASSERT_EQ(first.modifiedAt, kNow);
            t.b.sync->syncNow();
            ASSERT_EQ(t.b.groups().at(0), first) << "the other machine holds the first change";

            t.clock->set(kNow.adding(0.7));
            SyncedMachine& changer = onTheOther ? t.b : t.a;
            SyncedMachine& follower = onTheOther ? t.a : t.b;
            // Starts from the copy both machines hold, so the only question is whether the later
            // change beats the one it came from.
            w.write(changer.files, first, t.clock->now(), 2);
            const DisplayGroup second = changer.groups().at(0);
            // At kNow + 0.7 s the whole second is again kNow, which would tie with the copy being
            // replaced. The date goes to kNow + 1 s instead, ahead of the clock, and the merge
            // sees a later change.
            EXPECT_EQ(second.modifiedAt, kNow.adding(1));
            changer.sync->syncNow();
            follower.sync->syncNow();

            // Checks the changer first: with a tie, its own pass could have brought the published
            // copy back over the new one.
            EXPECT_EQ(changer.groups().at(0), second) << "the change was undone";
            EXPECT_EQ(follower.groups().at(0), second) << "the change did not arrive";
        }
    }
}

// Two captures in one second date a group a second ahead of the clock. Its
// deletion in that same second, on the machine that published that copy or
// on the other one holding it, still outdates the copy.
TEST(CloudSyncBetweenMachines, ADeletionInTheSecondOfTheCopyItDeletesHolds) {
    const auto desk = libraryGroup(1, "Desk", kNow.adding(-3600));
    const auto sofa = libraryGroup(2, "Sofa", kNow.adding(-3600));
    for (const bool onTheOther : {false, true}) {
        SCOPED_TRACE(onTheOther ? "deleted on the other machine" : "deleted on the same machine");
        TwoMachines t;
        t.start({desk, sofa}, {desk, sofa});
        t.passEach();

        t.clock->set(kNow.adding(0.2));
        captureInto(t.a.files, desk, t.clock->now(), 1);
        t.clock->set(kNow.adding(0.5));
        captureInto(t.a.files, t.a.groups().at(0), t.clock->now(), 2);
        // The captures at 0.2 s and 0.5 s fall in one second, so the first is dated kNow and the
        // second kNow + 1 s.
        ASSERT_EQ(t.a.groups().at(0).modifiedAt, kNow.adding(1));
        t.passEach();
        ASSERT_EQ(t.b.groups().at(0), t.a.groups().at(0)) << "the other machine holds the copy";

        t.clock->set(kNow.adding(0.7));
        SyncedMachine& deleter = onTheOther ? t.b : t.a;
        FeatureGroupDetail::testing::Editor edit(deleter.files);
        // The deletion happens at kNow + 0.7 s, before the date of the copy it deletes. A
        // tombstone with the plain time would be older than the group, and the next merge would
        // bring the group back.
        edit.clock->set(t.clock->now());
        edit.model->load();
        edit.model->deleteGroup(desk.id);
        ASSERT_FALSE(edit.model->alert());
        t.passEach();
        // If B deleted the group, A's pass in the first round ran before B published, so A hears
        // of it only now. If A deleted it, this round shows that B does not bring it back.
        t.passEach();

        EXPECT_EQ(names(t.a.groups()), std::vector<std::string>{"Sofa"}) << "back on this machine";
        EXPECT_EQ(names(t.b.groups()), std::vector<std::string>{"Sofa"}) << "back on the other one";
    }
}

/// A machine's cloud store: its own store over the folder the machines share.
class SharedFolderCloud final : public Persistence::UbiquitousStore {
public:
    SharedFolderCloud(const fs::path& folder, std::shared_ptr<NotificationCenter> center)
        : store_(folder, std::move(center)) {}
    // Asks the store itself each time, so a folder that goes or returns is noticed by the next
    // pass.
    CloudSyncAvailability availability() override {
        return store_.synchronize() ? CloudSyncAvailability::available()
                                    : CloudSyncAvailability::unavailable("gone");
    }
    [[nodiscard]] std::string didChangeNotificationName() const override {
        return std::string(Platform::KeyValueStore::didChangeExternallyNotification);
    }
    [[nodiscard]] std::optional<Platform::Bytes> data(std::string_view key) const override {
        return store_.data(key);
    }
    void set(Platform::Bytes data, std::string_view key) override {
        store_.setData(key, std::move(data));
    }
    void synchronize() override { (void)store_.synchronize(); }

private:
    // One for each machine, though the folder is shared: a machine learns of the other's changes
    // through its own store and notification center.
    Platform::FileKeyValueStore store_;
};

// The shared store's folder can go and come back. A change made while it was
// gone could not be published then; the store's return runs the passes that
// publish it, with nothing else changed to ask for one.
TEST(CloudSyncBetweenMachines, AChangeMadeWhileTheStoreWasGoneArrivesOnceItIsBack) {
    const auto desk = libraryGroup(1, "Desk", kNow.adding(-3600));
    const auto travel = libraryGroup(2, "Travel", kNow);
    const struct {
        const char* name;
        /// Fills the place of the folder while it is gone, and clears it.
        std::function<void(const fs::path&)> fill, clear;
    } cases[] = {
        {"removed and made again", [](const fs::path&) {}, [](const fs::path&) {}},
        {"a file in its place meanwhile",
         [](const fs::path& folder) { std::ofstream(folder) << "not a folder"; },
         [](const fs::path& folder) { fs::remove(folder); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempFolder shared;
        const fs::path folder = shared.path() / "kvs";
        const auto clock = std::make_shared<ManualWallClock>(kNow);
        // The main thread of both: the test's.
        const auto mainQueue = std::make_shared<norvane::testing::AwaitableMainQueue>();
        const auto runUntil = [&](const std::function<bool()>& done) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            for (;;) {
                // Read before draining. A post that arrives during the drain or the check then
                // already satisfies the wait below; read later, it could be missed and the loop
                // would sleep with work in the queue.
                const std::size_t seen = mainQueue->posted();
                mainQueue->drain();
                // Checked before the deadline, so a result from the last drain still counts.
                if (done()) {
                    return true;
                }
                if (std::chrono::steady_clock::now() >= until) {
                    return false;
                }
                (void)mainQueue->waitForPosts(seen + 1);
            }
        };
        const auto centerA = std::make_shared<NotificationCenter>();
        const auto centerB = std::make_shared<NotificationCenter>();
        SyncedMachine a{centerA, clock, std::make_shared<SharedFolderCloud>(folder, centerA),
                        mainQueue};
        SyncedMachine b{centerB, clock, std::make_shared<SharedFolderCloud>(folder, centerB),
                        mainQueue};
        Config config;
        config.groups = {desk};
        a.files->save(config);
        b.files->save(config);
        a.sync->start();
        b.sync->start();

        // Each store tells of the removal of the value it held; those passes
        // find the store gone.
        const std::size_t posted = mainQueue->posted();
        fs::remove_all(folder);
        c.fill(folder);
        ASSERT_TRUE(mainQueue->waitForPosts(posted + 2));
        // Runs those passes while the store is still gone. Left in the queue, they could run after
        // its return and publish the change, hiding whether the return itself asks for a pass.
        mainQueue->drain();
        (void)a.files->update([&](Config& local) { local.groups.push_back(travel); });
        a.sync->syncNow();
        // Makes sure that this pass was skipped, so the new group exists only in A's file.
        ASSERT_FALSE(a.sync->availability().isAvailable());

        // The file in the folder's place must go first, or the folder could not be made.
        c.clear(folder);
        fs::create_directory(folder);
        // Nothing calls `syncNow` from here on. A's store has to notice the folder and queue the
        // pass that publishes, and B's then has to notice the new value.
        EXPECT_TRUE(runUntil([&] { return b.groups().size() == 2; }))
            << "the change made meanwhile did not arrive";
        EXPECT_EQ(byID(b.groups()), byID(a.groups()));
    }
}

}  // namespace
}  // namespace norvane::Composition
