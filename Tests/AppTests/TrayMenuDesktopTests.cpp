// The tray menu's keyboard shortcuts on a real X desktop: pressed with
// xdotool while the menu is open, as the menu shows them.

#include <gtest/gtest.h>

#include <string>

#include "CoreTypes/Model/Config.hpp"
#include "CoreTypesTests/TempFolder.hpp"
#include "DesktopSession.hpp"
#include "Persistence/ConfigStore.hpp"

namespace norvane::testing {
namespace {

TEST(TrayMenuOnTheDesktop, ItsShortcutsWorkWhileItIsOpen) {
    const TempFolder home(shortPath);
    Desktop desktop(home.path());
    ASSERT_TRUE(desktop.start()) << contents(home.path() / "xvfb.log")
                                 << contents(home.path() / "trayer.log");
    CoreTypes::Config config = CoreTypes::Config::empty();
    config.settings.loginWindowService = CoreTypes::LoginWindowServiceConsent::declined;
    Persistence::ConfigStore(supportFolder(home.path())).save(config);
    const auto environment = desktop.appEnvironment(home.path());
    const fs::path socket = supportFolder(home.path()) / "nvctl.sock";
    const fs::path log = home.path() / "app.log";

    // Opens the menu, presses `keys` and returns what went wrong, if anything.
    const auto press = [&](const std::string& keys) -> std::string {
        const std::string icon = desktop.trayIcon(after(60s));
        return icon.empty() ? "no tray item" : pressInTrayMenu(desktop, icon, keys, after(60s));
    };
    const auto windowShows = [&](const std::string& title) {
        return poll(
            [&] {
                return !desktop.search({"--onlyvisible", "--name", title}).empty();
            },
            after(60s));
    };

    {
        ChildProcess app({appPath()}, environment, log.string());
        ASSERT_TRUE(poll([&] { return ask(socket, R"({"status":{}})").has_value(); }, after(60s)));
        ASSERT_EQ(press("ctrl+q"), "");
        ASSERT_TRUE(app.waitForExit(after(30s))) << "Ctrl+Q left the app running";
        EXPECT_TRUE(WIFEXITED(app.status()) && WEXITSTATUS(app.status()) == 0)
            << app.status() << "\n"
            << contents(log);
        EXPECT_FALSE(fs::exists(socket));
    }
    // The tray item got its icon before it was shown.
    EXPECT_EQ(contents(log).find("No Icon set"), std::string::npos) << contents(log);

    ChildProcess app({appPath()}, environment, log.string());
    ASSERT_TRUE(poll([&] { return ask(socket, R"({"status":{}})").has_value(); }, after(60s)));
    ASSERT_EQ(press("ctrl+comma"), "");
    EXPECT_TRUE(windowShows("^Norvane Settings$")) << "Ctrl+, opened no settings window";
    // Last, as the editor's window may cover the tray.
    ASSERT_EQ(press("ctrl+d"), "");
    EXPECT_TRUE(windowShows("^Display Groups$")) << "Ctrl+D opened no group editor";
}

}  // namespace
}  // namespace norvane::testing
