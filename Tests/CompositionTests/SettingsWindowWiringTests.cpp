// The settings window's model in the whole app: how the root builds and
// shows it, and what its restores and switches do to the running app.

#include <gtest/gtest.h>

#include <fstream>

#include "AppHarness.hpp"
#include "CompositionTestSupport.hpp"
#include "Persistence/Cloud/CloudConfigStore.hpp"
#include "Persistence/Cloud/UbiquitousStore.hpp"

namespace norvane::Composition {
namespace {

using namespace norvane::CoreTypes;
using namespace testing;
namespace fs = std::filesystem;

// GoogleTest makes a new fixture object for each test, so one test's services are not carried into
// the next.
struct SettingsWindowWiringTest : ::testing::Test, AppHarness {};

TEST_F(SettingsWindowWiringTest, TheRootShowsItsOneModelAndAttachesCloudSyncAtTheStart) {
    writeConfig(configOf({physicalGroup(1, "A")}));
    build();
    const auto model = services->settingsWindow();
    ASSERT_TRUE(model);
    // The model exists as soon as the root is built, but its cloud sync is attached only by start,
    // so null is the right answer here.
    EXPECT_EQ(model->sync(), nullptr);

    start();
    EXPECT_EQ(model->sync(), services->cloudSync());
    // The equality above would also hold for two nulls, so this rules that out.
    ASSERT_TRUE(model->sync());

    services->menuBar()->openSettings();
    services->menuBar()->openSettings();
    EXPECT_EQ(windows->shown, (std::vector<std::string>{"settings", "settings"}));
    ASSERT_EQ(windows->settingsContent.size(), 2U);
    for (const auto& content : windows->settingsContent) {
        // Each request to open carries a callback that makes the content. Running both must hand
        // the same model to the view factory, not a second one.
        ASSERT_TRUE(content);
        content();
    }
    EXPECT_EQ(settingsViews, (std::vector<std::shared_ptr<SettingsWindowModel>>{model, model}));
}

TEST_F(SettingsWindowWiringTest, AfterARestoreACaptureStillGoesIntoTheEnginesGroup) {
    // The backup was taken while B was active.
    const Config earlier =
        configOf({physicalGroup(1, "A", true), physicalGroup(2, "B")}, uuidNumber(2));
    writeConfig(earlier);
    Persistence::ConfigBackupStore(supportDirectory() / "Backups").take(earlier);
    build();
    start();
    // The file starts with group 2 active, so seeing group 1 proves that the engine has switched
    // and saved. Restoring any earlier would put back an ID the config still held and show
    // nothing.
    ASSERT_TRUE(runUntil([&] { return storedConfig().activeGroupID == uuidNumber(1); }));
    const auto model = services->settingsWindow();
    model->refreshBackups();
    settle();
    ASSERT_EQ(model->backupList().size(), 1U);

    model->restore(model->backupList().front());
    settle();

    // The backup names group 2, but the restore must leave the engine's own group as the active
    // one.
    EXPECT_EQ(storedConfig().activeGroupID, uuidNumber(1));
    // The request names no group, so the reply tells which one the engine takes as active.
    const std::string reply = ask(R"({"capture":{}})");
    EXPECT_NE(reply.find("captured into A"), std::string::npos) << reply;
}

TEST_F(SettingsWindowWiringTest, AfterAnUnreadableLaunchASwitchKeepsTheUsersOtherSettings) {
    { std::ofstream(supportDirectory() / "config.json") << R"({"schemaVersion":99})"; }
    build();
    start();
    ASSERT_TRUE(services->settings()->didFailToRead());

    // The user puts their own file back: opening at login, sharing off.
    fs::remove(supportDirectory() / "config.json");
    Config users = configOf({physicalGroup(1, "A")});
    users.settings.launchAtLogin = true;
    users.settings.syncGroupsToICloud = false;
    writeConfig(users);
    services->groupsDidChange();
    // No settle comes between the notice and this switch, so the switch is set before the test
    // waits for any queued work.
    services->settingsWindow()->binding(&AppSettings::showMenuBarLabel).set(true);
    settle();
    services->groupsDidChange();
    settle();

    // Only the label was switched. The other two values come from the user's file and would be
    // lost if the switch saved the settings held since the failed launch.
    const AppSettings stored = storedConfig().settings;
    EXPECT_TRUE(stored.launchAtLogin);
    EXPECT_FALSE(stored.syncGroupsToICloud);
    EXPECT_TRUE(stored.showMenuBarLabel);
    EXPECT_EQ(services->settings()->settings(), stored);
    EXPECT_EQ(Persistence::SystemUbiquitousStore().data(Persistence::CloudConfigStore::key),
              std::nullopt)
        << "a library the user keeps private was published";
}

}  // namespace
}  // namespace norvane::Composition
