// The settings window on a real X desktop, reached as assistive technology
// reaches it: the tray menu by keys and the focus it reports, the window
// through the accessibility bus of a session of the test's own.

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "CoreTypes/Coding/Json.hpp"
#include "CoreTypes/Model/Config.hpp"
#include "CoreTypesTests/TempFolder.hpp"
#include "DesktopSession.hpp"
#include "Persistence/ConfigStore.hpp"
#include "Platform/Machine/SimulatedMachine.hpp"

namespace norvane::testing {
namespace {

TEST(NorvaneAccessibleDesktop, TheTrayMenuOpensOneSettingsWindow) {
    const TempFolder home(shortPath, colonFree);
    Desktop desktop(home.path());
    ASSERT_TRUE(desktop.start());

    // A session of the test's own: its runtime folder, its session bus and
    // the accessibility bus launched on it.
    DesktopSession session(desktop, home.path());
    ASSERT_TRUE(session.start());

    CoreTypes::Config config = CoreTypes::Config::empty();
    config.settings.loginWindowService = CoreTypes::LoginWindowServiceConsent::declined;
    Persistence::ConfigStore(supportFolder(home.path())).save(config);
    // The default machine, where another app holds cmd+shift+K.
    auto machine = CoreTypes::Json::parse(Platform::SimulatedMachine::defaultDescription());
    machine["input"]["systemWideHotKeys"] =
        CoreTypes::Json::parse(R"([{"keyCode":40,"modifiers":768}])");
    std::ofstream(home.path() / "machine.json") << machine.dump();
    auto environment = session.appEnvironment(home.path());
    environment[Platform::SimulatedMachine::kEnvironmentVariable] =
        (home.path() / "machine.json").string();
    std::optional<ChildProcess> app;
    app.emplace(std::vector<std::string>{appPath()}, environment,
                (home.path() / "app.log").string());

    {
        const ScopedEnvironment here(session.env());
        AccessibilityClient client;
        ASSERT_TRUE(client.isReady());
        const auto norvane = client.application("Norvane", app->pid(), after(20s));
        ASSERT_TRUE(norvane) << "the app is not on the accessibility bus";

        std::vector<std::string> focused;
        client.onFocus([&](const Accessible& object) { focused.push_back(object.name()); });
        const std::string icon = desktop.trayIcon(after(20s));
        ASSERT_FALSE(icon.empty());

        ASSERT_EQ(chooseFromTrayMenu(desktop, icon, focused, "Settings\u2026"), "");
        std::optional<Accessible> window = AccessibilityClient::waitFor(
            [&] { return showingFrame(*norvane, "Norvane Settings"); }, after(20s));
        ASSERT_TRUE(window) << "no window named \"Norvane Settings\"";
        const auto extents = window->extents();
        ASSERT_TRUE(extents);
        EXPECT_EQ(extents->width, 520);
        EXPECT_EQ(extents->height, 560);
        // The real window, on its first tab.
        const auto general = window->find(ATSPI_ROLE_PAGE_TAB, "General");
        const auto advanced = window->find(ATSPI_ROLE_PAGE_TAB, "Advanced");
        ASSERT_TRUE(general && advanced) << "no page tabs \"General\" and \"Advanced\"";
        EXPECT_TRUE(general->isSelected());
        EXPECT_FALSE(advanced->isSelected());
        EXPECT_TRUE(desktop.screenshot("desktop-settings.png"));
        const std::vector<std::string> windowIDs =
            desktop.search({"--onlyvisible", "--name", "^Norvane Settings$"});
        ASSERT_EQ(windowIDs.size(), 1U);
        const std::string windowID = windowIDs.front();

        // Clicks the middle of `object`.
        const auto clickOn = [&](const Accessible& object) {
            const auto where = object.extents();
            return where && desktop.xdotool({"mousemove", std::to_string(where->centre().first),
                                             std::to_string(where->centre().second), "click", "1"});
        };
        // The settings as the app last saved them.
        const auto stored = [&] {
            std::ifstream in(supportFolder(home.path()) / "config.json");
            const auto json = CoreTypes::Json::parse(in, nullptr, false);
            return json.is_discarded() ? CoreTypes::Json()
                                       : json.value("settings", CoreTypes::Json());
        };
        // A showing label in the window that reads `text`, once there is one.
        const auto label = [&](const std::string& text) {
            return AccessibilityClient::waitFor(
                [&] { return window->find(ATSPI_ROLE_LABEL, text); }, after(10s));
        };

        // A shortcut that another app holds is recorded, and the registrar's
        // refusal shows.
        const auto record = window->find(ATSPI_ROLE_PUSH_BUTTON, "Sleep all displays");
        ASSERT_TRUE(record) << "no push button \"Sleep all displays\"";
        ASSERT_TRUE(clickOn(*record));
        ASSERT_TRUE(desktop.xdotool({"windowfocus", "--sync", windowID}));
        ASSERT_TRUE(desktop.xdotool({"key", "ctrl+shift+k"}));
        const auto taken = CoreTypes::Json::parse(R"({"keyCode":40,"modifiers":768})");
        EXPECT_TRUE(
            poll([&] { return stored().value("sleepDisplaysHotkey", CoreTypes::Json()) == taken; },
                 after(10s)))
            << stored().dump();
        EXPECT_TRUE(label("Another app already uses the shortcut for Sleep all displays."));
        EXPECT_TRUE(desktop.screenshot("desktop-settings-general.png", windowID));

        // The login-window service, registered on consent.
        ASSERT_TRUE(clickOn(*advanced));
        EXPECT_TRUE(
            AccessibilityClient::waitUntil([&] { return advanced->isSelected(); }, after(10s)));
        EXPECT_FALSE(general->isSelected());
        const auto loginWindow = AccessibilityClient::waitFor(
            [&] { return window->find(ATSPI_ROLE_CHECK_BOX, "Displays at the login window"); },
            after(10s));
        ASSERT_TRUE(loginWindow) << "no check box \"Displays at the login window\"";
        EXPECT_FALSE(loginWindow->isChecked());
        ASSERT_TRUE(clickOn(*loginWindow));
        EXPECT_TRUE(
            AccessibilityClient::waitUntil([&] { return loginWindow->isChecked(); }, after(10s)));
        EXPECT_TRUE(
            poll([&] { return stored().value("loginWindowService", "") == "wanted"; }, after(10s)))
            << stored().dump();
        const fs::path socket = supportFolder(home.path()) / "nvctl.sock";
        std::optional<std::string> status;
        EXPECT_TRUE(poll(
            [&] {
                status = ask(socket, R"({"status":{}})");
                return status &&
                       status->find(
                           R"x("loginWindowService":"registered and allowed to run (macOS: enabled)")x") !=
                           std::string::npos;
            },
            after(10s)))
            << status.value_or("no reply");

        // A support bundle, into a folder typed into the panel: the wheel
        // turns over the tab until the button lies inside the window.
        const auto frame = window->extents();
        ASSERT_TRUE(frame);
        const std::string exportName = "Export Support Bundle\u2026";
        const auto inside = [&](const Accessible& object) {
            const auto at = object.extents();
            return at && at->height > 0 && at->y >= frame->y &&
                   at->y + at->height <= frame->y + frame->height;
        };
        std::optional<Accessible> exportButton;
        for (int turn = 0; turn < 40; ++turn) {
            exportButton = window->find(ATSPI_ROLE_PUSH_BUTTON, exportName, false);
            ASSERT_TRUE(exportButton) << "no push button \"" << exportName << "\"";
            if (inside(*exportButton)) {
                break;
            }
            ASSERT_TRUE(desktop.xdotool({"mousemove", std::to_string(frame->centre().first),
                                         std::to_string(frame->centre().second), "click", "5"}));
            AccessibilityClient::pump();
        }
        ASSERT_TRUE(inside(*exportButton)) << "the button never scrolled into the window";
        ASSERT_TRUE(clickOn(*exportButton));
        const auto panel = AccessibilityClient::waitFor(
            [&]() -> std::optional<Accessible> {
                for (const Accessible& child : norvane->children()) {
                    if (child.role() == ATSPI_ROLE_DIALOG && child.isShowing()) {
                        return child;
                    }
                }
                return std::nullopt;
            },
            after(20s));
        ASSERT_TRUE(panel) << "no folder panel";
        const auto field = AccessibilityClient::waitFor(
            [&] {
                return panel->find([](const Accessible& object) {
                    return object.role() == ATSPI_ROLE_TEXT && object.has(ATSPI_STATE_EDITABLE);
                });
            },
            after(10s));
        ASSERT_TRUE(field) << "no text field in the panel";
        const fs::path bundles = home.path() / "Bundles";
        fs::create_directories(bundles);
        ASSERT_TRUE(clickOn(*field));
        ASSERT_TRUE(desktop.xdotool({"key", "ctrl+a"}));
        // Typed as from the app's home: xdotool types no letter beyond ASCII,
        // and the panel takes a '"' for the start of a name in a list.
        ASSERT_TRUE(desktop.xdotool({"type", "~/Bundles"}));
        const auto accept = panel->find(ATSPI_ROLE_PUSH_BUTTON, exportName);
        ASSERT_TRUE(accept) << "the panel has no \"" << exportName << "\"";
        // Pressed as assistive technology presses it: a pointer click would
        // only close the completion list the typing opened.
        ASSERT_TRUE(accept->act("Press"));
        std::string bundle;
        EXPECT_TRUE(poll(
            [&] {
                for (const auto& entry : fs::directory_iterator(bundles)) {
                    const std::string name = entry.path().filename().string();
                    if (name.starts_with("Norvane-Diagnostics-") && name.ends_with(".zip")) {
                        bundle = name;
                        return true;
                    }
                }
                return false;
            },
            after(30s)))
            << "no support bundle in " << bundles;
        EXPECT_TRUE(label("Support bundle saved to " + bundle + "."));
        EXPECT_TRUE(desktop.screenshot("desktop-settings-advanced.png", windowID));

        ASSERT_EQ(chooseFromTrayMenu(desktop, icon, focused, "Settings\u2026"), "");
        // The app answers only after it has handled the choice.
        EXPECT_EQ(frames(*norvane, "Norvane Settings").size(), 1U);
        EXPECT_TRUE(window->isShowing());
    }

    // Everything this test started ends with it.
    EXPECT_EQ(quitApp(*app, after(20s)), "");
    app.reset();
    const auto left = session.end(after(10s));
    EXPECT_TRUE(left.empty()) << left.size() << " processes of the session are still running";
}

}  // namespace
}  // namespace norvane::testing
