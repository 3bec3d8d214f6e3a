/*
 * Exercises SettingsStore, which holds the settings part of a configuration in memory, copies it
 * into a shared snapshot and writes changes back through a configuration store. A commit made with
 * set or update is followed through the loads and saves it costs, the value and snapshot it
 * leaves, the change handed to the effects callback and the failure it records. The fixture's
 * store lives in memory, while the first-launch test uses real files. reload() comes before the
 * commits, since it brings in what the store holds.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Composition/Settings/SettingsStore.hpp"
#include "CompositionTestSupport.hpp"
#include "CoreTypes/Logging/CaptureSink.hpp"
#include "CoreTypesTests/TempFolder.hpp"
#include "Persistence/ConfigStore.hpp"

namespace norvane::Composition {
namespace {

using namespace norvane::CoreTypes;
using testing::MemoryStore;
using testing::namedGroup;

AppSettings someSettings() {
    AppSettings s;
    s.launchAtLogin = true;
    s.autoCaptureLayout = true;
    s.loginWindowService = LoginWindowServiceConsent::wanted;
    return s;
}

/// A store over a configuration in memory, recording the changes its effects
/// receive.
struct StoreHarness {
    StoreHarness() {
        store->stored.groups = {namedGroup(1, "Desk")};
        store->stored.activeGroupID = store->stored.groups[0].id;
        // The callback holds this, so a harness must stay where it was built: the tests use it as
        // a base class or a local and do not move it.
        settingsSeen = settings.observeSettings([this](const AppSettings&) { ++notifications; });
    }

    /// A failed commit leaves a failure behind; the counters start afresh.
    void leaveFailure() {
        store->saveError = PersistenceError::writeFailed("earlier");
        // Must be a real change to fail: with showMenuBarLabel already true the commit would stop
        // before the load and the save, and no failure would be left.
        settings.set(&AppSettings::showMenuBarLabel, true);
        store->saveError.reset();
        store->loads = store->saves = 0;
        changes.clear();
    }

    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    // Starts away from the defaults, so a snapshot found at the defaults shows that the store has
    // written to it.
    std::shared_ptr<SettingsSnapshot> snapshot = std::make_shared<SettingsSnapshot>(someSettings());
    std::vector<SettingsChange> changes;
    // The effects finish at once, inside the commit, so a test can look at its done flag as soon
    // as the call returns.
    SettingsStore settings{store, snapshot,
                           [this](const SettingsChange& change, const SettingsStore::Done& done) {
                               changes.push_back(change);
                               done();
                           }};
    int notifications = 0;
    Connection settingsSeen;
};

struct SettingsStoreTest : ::testing::Test, StoreHarness {};

TEST_F(SettingsStoreTest, ACommitSavesTakesTheValueAndRunsEffectsOnlyForARealChange) {
    struct Row {
        const char* name;
        bool startWithFailure;
        std::optional<PersistenceError> saveError;
        std::function<void(SettingsStore&, SettingsStore::Done)> commit;
        int loadsAndSaves[2];
        std::optional<AppSettings> changedTo;  // the effects' one change, if any
        std::optional<std::string> failure;
    };
    AppSettings three;
    three.launchAtLogin = true;
    three.showMenuBarLabel = true;
    three.sleepDisplaysHotkey.reset();
    AppSettings label;
    label.showMenuBarLabel = true;
    const Row rows[] = {
        {"same value",
         true,
         std::nullopt,
         [](SettingsStore& s, auto done) {
             // confirmBeforeSwitch is true by default, so nothing changes: no load, no save, no
             // effects. Done still has to run, and the earlier failure stays in place.
             s.set(&AppSettings::confirmBeforeSwitch, true, std::move(done));
         },
         {0, 0},
         std::nullopt,
         R"(writeFailed(reason: "earlier"))"},
        {"three fields",
         false,
         std::nullopt,
         [](SettingsStore& s, auto done) {
             s.update(
                 [](AppSettings& a) {
                     a.launchAtLogin = true;
                     a.showMenuBarLabel = true;
                     a.sleepDisplaysHotkey.reset();
                 },
                 std::move(done));
         },
         {1, 1},
         three,
         std::nullopt},
        {"save error",
         false,
         PersistenceError::writeFailed("disk full"),
         [](SettingsStore& s, auto done) {
             // The load comes before the save that fails, and a failed save is not counted, hence
             // {1, 0}. The settings stay at the defaults although the new value was asked for.
             s.set(&AppSettings::launchAtLogin, true, std::move(done));
         },
         {1, 0},
         std::nullopt,
         R"(writeFailed(reason: "disk full"))"},
        {"success after a failure",
         true,
         std::nullopt,
         [](SettingsStore& s, auto done) {
             // leaveFailure() already tried this very value. As that save failed, the setting is
             // still false, so the second try is a real change that costs one load and one save
             // and clears the failure.
             s.set(&AppSettings::showMenuBarLabel, true, std::move(done));
         },
         {1, 1},
         label,
         std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StoreHarness fixture;
        fixture.settings.reload();
        if (row.startWithFailure) {
            fixture.leaveFailure();
        }
        const Config before = fixture.store->stored;
        // The reload above counts as a load and may notify, so the counters restart just before
        // the commit.
        fixture.store->loads = fixture.store->saves = 0;
        fixture.notifications = 0;
        fixture.store->saveError = row.saveError;

        bool done = false;
        row.commit(fixture.settings, [&] { done = true; });

        EXPECT_TRUE(done);
        EXPECT_EQ(fixture.store->loads, row.loadsAndSaves[0]);
        EXPECT_EQ(fixture.store->saves, row.loadsAndSaves[1]);
        const AppSettings expected = row.changedTo.value_or(AppSettings::defaults());
        EXPECT_EQ(fixture.settings.settings(), expected);
        EXPECT_EQ(fixture.snapshot->current(), expected);
        EXPECT_EQ(fixture.notifications, row.changedTo ? 1 : 0);
        if (row.changedTo) {
            ASSERT_EQ(fixture.changes.size(), 1u);
            EXPECT_EQ(fixture.changes[0],
                      (SettingsChange{AppSettings::defaults(), *row.changedTo}));
            // Only the settings change in the file.
            Config written = before;
            written.settings = *row.changedTo;
            EXPECT_EQ(fixture.store->stored, written);
        } else {
            EXPECT_TRUE(fixture.changes.empty());
            EXPECT_EQ(fixture.store->stored, before);
        }
        EXPECT_EQ(fixture.settings.failure(),
                  row.failure ? std::optional(SettingsFailure(*row.failure)) : std::nullopt);
    }
}

TEST_F(SettingsStoreTest, AnUnreadableReloadFallsBackToTheDefaultsAndKeepsTheFlagAndTheFailure) {
    store->stored.settings = someSettings();
    store->isFirstLaunch = true;
    settings.reload();
    ASSERT_EQ(settings.settings(), someSettings());
    ASSERT_TRUE(settings.isFirstLaunch());
    leaveFailure();
    const auto failure = settings.failure();
    ASSERT_TRUE(failure);

    // Started after leaveFailure(), so that the exact comparison below covers just what the failed
    // reload logs.
    ScopedLogCapture capture;
    store->loadError = PersistenceError::unsupportedSchemaVersion(99);
    settings.reload();

    EXPECT_EQ(settings.settings(), AppSettings::defaults());
    EXPECT_EQ(snapshot->current(), AppSettings::defaults());
    // The flag is still the one from the earlier good read; a load that fails brings no new one.
    EXPECT_TRUE(settings.isFirstLaunch());
    EXPECT_EQ(settings.failure(), failure);
    EXPECT_TRUE(settings.didFailToRead());
    EXPECT_EQ(
        capture->lines(),
        (std::vector<CapturedLine>{
            {"app", LogLevel::error, "settings could not be read: unsupportedSchemaVersion(99)"}}));

    // A store made later starts the shared snapshot over.
    snapshot->set(someSettings());
    // No reload() is called on it: making the store is enough to put the defaults in the snapshot.
    const SettingsStore second(store, snapshot);
    EXPECT_EQ(snapshot->current(), AppSettings::defaults());
}

// After a failed read the defaults are in force, but they are not what the user saved. A commit
// therefore has to load the file again and apply its change to that. Changing the defaults and
// saving them would lose the user's launchAtLogin.
TEST_F(SettingsStoreTest, AfterAFailedReadACommitChangesTheUsersSettingsNotTheDefaults) {
    AppSettings users;
    users.launchAtLogin = true;
    users.syncGroupsToICloud = false;
    AppSettings withLabel = users;
    withLabel.showMenuBarLabel = true;
    struct Row {
        const char* name;
        bool fileReadable;
        std::function<void(SettingsStore&)> commit;
        int saves;
        std::optional<AppSettings> taken;  // the settings afterwards; none: still unread
    };
    // The third row sets launchAtLogin to true, which differs from the defaults in force but not
    // from the file: 0 saves, yet the user's settings are taken and the effects run. In the last
    // row the load fails again, so nothing is saved over the file.
    const Row rows[] = {
        {"set", true, [](SettingsStore& s) { s.set(&AppSettings::showMenuBarLabel, true); }, 1,
         withLabel},
        {"update", true,
         [](SettingsStore& s) { s.update([](AppSettings& a) { a.showMenuBarLabel = true; }); }, 1,
         withLabel},
        {"a value the file holds", true,
         [](SettingsStore& s) { s.set(&AppSettings::launchAtLogin, true); }, 0, users},
        {"still unreadable", false,
         [](SettingsStore& s) { s.set(&AppSettings::showMenuBarLabel, true); }, 0, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StoreHarness fixture;
        // Unreadable at launch; the user's own file is put back later.
        fixture.store->loadError = PersistenceError::unsupportedSchemaVersion(99);
        fixture.settings.reload();
        ASSERT_TRUE(fixture.settings.didFailToRead());
        fixture.store->stored.settings = users;
        if (row.fileReadable) {
            fixture.store->loadError.reset();
        }

        row.commit(fixture.settings);

        EXPECT_EQ(fixture.store->saves, row.saves);
        EXPECT_EQ(fixture.store->stored.settings, row.taken.value_or(users));
        EXPECT_EQ(fixture.settings.settings(), row.taken.value_or(AppSettings::defaults()));
        EXPECT_EQ(fixture.snapshot->current(), row.taken.value_or(AppSettings::defaults()));
        EXPECT_EQ(fixture.settings.didFailToRead(), !row.taken);
        if (row.taken) {
            // The effects go from what was in force to what now is.
            EXPECT_EQ(fixture.changes,
                      (std::vector<SettingsChange>{{AppSettings::defaults(), *row.taken}}));
            EXPECT_EQ(fixture.settings.failure(), std::nullopt);
        } else {
            EXPECT_TRUE(fixture.changes.empty());
            EXPECT_EQ(fixture.settings.failure(),
                      std::optional(SettingsFailure("unsupportedSchemaVersion(99)")));
        }
    }
}

TEST(SettingsStorePersist, OnAFirstLaunchWritesTheFileAndEndsTheFirstLaunchWithoutEffects) {
    norvane::testing::TempFolder folder;
    auto files = std::make_shared<Persistence::ConfigStore>(folder.path());
    auto snapshot = std::make_shared<SettingsSnapshot>();
    int effects = 0;
    SettingsStore settings(files, snapshot,
                           [&](const SettingsChange&, const SettingsStore::Done& done) {
                               ++effects;
                               done();
                           });
    std::vector<bool> flags;
    const auto seen =
        settings.observeIsFirstLaunch([&](const bool& flag) { flags.push_back(flag); });
    settings.reload();
    ASSERT_TRUE(settings.isFirstLaunch());
    ASSERT_FALSE(std::filesystem::exists(files->primaryURL()));

    // Writes although no value differs from the defaults, where a set() of the same value would
    // save nothing. The file is needed for the next load not to count as a first launch.
    settings.persistCurrentSettings();

    EXPECT_FALSE(settings.isFirstLaunch());
    EXPECT_EQ(flags, (std::vector<bool>{true, false}));
    EXPECT_EQ(effects, 0);
    const auto outcome = files->load();
    EXPECT_FALSE(outcome.isFirstLaunch);
    EXPECT_EQ(outcome.config.settings, AppSettings::defaults());
    EXPECT_EQ(settings.settings(), AppSettings::defaults());
}

TEST_F(SettingsStoreTest, AReaderOnAnotherThreadSeesOnlyWholeValuesWhileCommitsRun) {
    AppSettings a;
    AppSettings b = someSettings();
    b.showMenuBarLabel = true;
    // Too long for the small-string buffers of the common standard libraries, so copying b
    // involves heap memory that an unguarded read could catch halfway.
    b.skippedUpdateVersion = std::string(64, 'x');
    b.sleepDisplaysHotkey.reset();
    // Leaves the stored defaults in force, equal to a, so the reader's first values are one of the
    // two it accepts.
    settings.reload();

    const SettingsSnapshot::Read read = snapshot->read();
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!stop) {
            const AppSettings seen = read();
            if (seen != a && seen != b) {
                ++torn;
            }
        }
    });
    // Even turns write b and odd ones a, starting from a, so every one of the 2000 commits is a
    // real change and reaches the effects.
    for (int i = 0; i < 2000; ++i) {
        settings.update([&](AppSettings& s) { s = (i % 2 == 0) ? b : a; });
    }
    stop = true;
    reader.join();

    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(changes.size(), 2000u);
}

TEST_F(SettingsStoreTest, TheReaderKeepsTheValueAliveAfterTheSnapshotGoes) {
    auto own = std::make_shared<SettingsSnapshot>(someSettings());
    const auto read = own->read();
    // The test's last pointer to the snapshot goes here, so read() can work only if the reader
    // itself owns a share of what it reads.
    own.reset();
    EXPECT_EQ(read(), someSettings());
}

}  // namespace
}  // namespace norvane::Composition
