// The built app as a person and a script meet it: offscreen with its
// command socket, and on a real X desktop with a system tray.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "AppTestSupport.hpp"
#include "CoreTypes/Model/Config.hpp"
#include "CoreTypesTests/TempFolder.hpp"
#include "Persistence/ConfigStore.hpp"

namespace norvane::testing {
namespace {

TEST(NorvaneApp, ServesItsSocketOffscreenAndEndsCleanlyOnSigterm) {
    const TempFolder home;
    auto environment = appEnvironment(home.path());
    environment["QT_QPA_PLATFORM"] = "offscreen";
    const fs::path socket = supportFolder(home.path()) / "nvctl.sock";
    ChildProcess app({appPath()}, environment, (home.path() / "app.log").string());

    std::optional<std::string> reply;
    ASSERT_TRUE(
        poll([&] { return (reply = ask(socket, R"({"status":{}})")).has_value(); }, after(20s)));
    EXPECT_NE(reply->find("stateDescription"), std::string::npos) << *reply;

    app.signal(SIGTERM);
    ASSERT_TRUE(app.waitForExit(after(10s)));
    ASSERT_TRUE(WIFEXITED(app.status()));
    EXPECT_EQ(WEXITSTATUS(app.status()), 0);
    EXPECT_FALSE(fs::exists(socket));
}

TEST(NorvaneApp, AQuitRightAfterASwitchStillRecordsTheActiveGroup) {
    for (int run = 0; run < 2; ++run) {
        const TempFolder home;
        CoreTypes::Config config = CoreTypes::Config::empty();
        for (const char* name : {"Work", "Virt"}) {
            CoreTypes::DisplayGroup group;
            group.id = CoreTypes::Uuid::random();
            group.name = name;
            group.includePhysicalDisplays = true;
            config.groups.push_back(group);
        }
        Persistence::ConfigStore(supportFolder(home.path())).save(config);
        auto environment = appEnvironment(home.path());
        environment["QT_QPA_PLATFORM"] = "offscreen";
        const fs::path socket = supportFolder(home.path()) / "nvctl.sock";
        ChildProcess app({appPath()}, environment, (home.path() / "app.log").string());
        ASSERT_TRUE(poll([&] { return ask(socket, R"({"status":{}})").has_value(); }, after(20s)));

        EXPECT_EQ(ask(socket, R"({"activate":{"group":"Virt"}})"),
                  "{\"ok\":{\"_0\":\"activated Virt\"}}\n");
        app.signal(SIGTERM);
        ASSERT_TRUE(app.waitForExit(after(10s)));
        EXPECT_EQ(WEXITSTATUS(app.status()), 0);
        const auto stored = Persistence::ConfigStore(supportFolder(home.path())).load().config;
        EXPECT_EQ(stored.activeGroupID, config.groups[1].id) << "run " << run;
    }
}

// MARK: A real desktop

TEST(NorvaneDesktop, TheTrayMenuListsTheGroupsAndSwitchesToTheChosenOne) {
    const TempFolder home;
    Desktop desktop(home.path());
    ASSERT_TRUE(desktop.start());

    // Two groups of the machine's own displays, "Work" active at launch.
    CoreTypes::Config config = CoreTypes::Config::empty();
    for (const char* name : {"Work", "Home"}) {
        CoreTypes::DisplayGroup group;
        group.id = CoreTypes::Uuid::random();
        group.name = name;
        group.includePhysicalDisplays = true;
        group.activateOnLaunch = std::string(name) == "Work";
        config.groups.push_back(group);
    }
    config.settings.loginWindowService = CoreTypes::LoginWindowServiceConsent::declined;
    config.settings.confirmBeforeSwitch = false;
    // The tray cannot draw the name beside the icon; its tooltip leads with it.
    config.settings.showMenuBarLabel = true;
    Persistence::ConfigStore(supportFolder(home.path())).save(config);

    auto environment = appEnvironment(home.path());
    environment.merge(desktop.env());
    environment["QT_QPA_PLATFORM"] = "xcb";
    environment["NORVANE_REDUCE_MOTION"] = "1";
    const fs::path socket = supportFolder(home.path()) / "nvctl.sock";
    ChildProcess app({appPath()}, environment, (home.path() / "app.log").string());
    ASSERT_TRUE(poll([&] { return ask(socket, R"({"status":{}})").has_value(); }, after(20s)));
    // The launch group's switch must be over first: a choice made while it
    // runs is refused as busy.
    std::optional<std::string> launched;
    ASSERT_TRUE(poll(
        [&] {
            launched = ask(socket, R"({"status":{}})");
            return launched && launched->find(R"("activeGroupName":"Work")") != std::string::npos &&
                   launched->find(R"("stateDescription":"active")") != std::string::npos;
        },
        after(20s)))
        << launched.value_or("no reply");

    const std::string icon = desktop.trayIcon(after(20s));
    ASSERT_FALSE(icon.empty());
    // The tray item's window is named as its tooltip, which is what assistive
    // technology reads.
    std::optional<std::string> tooltip;
    EXPECT_TRUE(
        poll([&] { return (tooltip = desktop.name(icon)) == "Work \u2014 Norvane, Work active"; },
             after(20s)))
        << tooltip.value_or("no name");

    ASSERT_FALSE(desktop.openMenu(icon, after(20s)).empty());
    EXPECT_TRUE(desktop.screenshot("desktop-tray-menu.png"));

    // The pointer leaves the menu, so nothing is highlighted; then down to
    // the second group, and choose it.
    ASSERT_TRUE(desktop.xdotool({"mousemove", "10", "600"}));
    // The open menu holds the keyboard.
    ASSERT_TRUE(desktop.xdotool({"key", "Down", "Down", "Return"}));
    std::optional<std::string> status;
    EXPECT_TRUE(poll(
        [&] {
            status = ask(socket, R"({"status":{}})");
            return status && status->find(R"("activeGroupName":"Home")") != std::string::npos;
        },
        after(20s)))
        << status.value_or("no reply");
    EXPECT_TRUE(
        poll([&] { return (tooltip = desktop.name(icon)) == "Home \u2014 Norvane, Home active"; },
             after(20s)))
        << tooltip.value_or("no name");
    const auto displays = ask(socket, R"({"displays":{}})");
    ASSERT_TRUE(displays);
    // The group takes the machine's own displays: the external monitor is live.
    EXPECT_NE(displays->find("physical:9C3E5A71-2B4D-4F68-8E19-6D0A3B5C7E21"), std::string::npos)
        << *displays;
}

}  // namespace
}  // namespace norvane::testing
