// The settings window on a real X desktop, reached as assistive technology
// reaches it: the tray menu by keys and the focus it reports, the window
// through the accessibility bus of a session of the test's own.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CoreTypes/Model/Config.hpp"
#include "CoreTypesTests/TempFolder.hpp"
#include "DesktopSession.hpp"
#include "Persistence/ConfigStore.hpp"

namespace norvane::testing {
namespace {

TEST(NorvaneAccessibleDesktop, TheTrayMenuOpensOneSettingsWindow) {
    const TempFolder home;
    Desktop desktop(home.path());
    ASSERT_TRUE(desktop.start());

    // A session of the test's own: its runtime folder, its session bus and
    // the accessibility bus launched on it.
    DesktopSession session(desktop, home.path());
    ASSERT_TRUE(session.start());

    CoreTypes::Config config = CoreTypes::Config::empty();
    config.settings.loginWindowService = CoreTypes::LoginWindowServiceConsent::declined;
    Persistence::ConfigStore(supportFolder(home.path())).save(config);
    const auto environment = session.appEnvironment(home.path());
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
        EXPECT_TRUE(desktop.screenshot("desktop-settings.png"));

        ASSERT_EQ(chooseFromTrayMenu(desktop, icon, focused, "Settings\u2026"), "");
        // The app answers only after it has handled the choice.
        EXPECT_EQ(frames(*norvane, "Norvane Settings").size(), 1U);
        EXPECT_TRUE(window->isShowing());
    }

    // Everything this test started ends with it.
    app.reset();
    const auto left = session.end(after(10s));
    EXPECT_TRUE(left.empty()) << left.size() << " processes of the session are still running";
}

}  // namespace
}  // namespace norvane::testing
