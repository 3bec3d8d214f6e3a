// The settings window on a real X desktop, reached as assistive technology
// reaches it: the tray menu by keys and the focus it reports, the window
// through the accessibility bus of a session of the test's own.

#include <gtest/gtest.h>

#include <dbus/dbus.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "Accessibility.hpp"
#include "AppTestSupport.hpp"
#include "CoreTypes/Model/Config.hpp"
#include "CoreTypesTests/TempFolder.hpp"
#include "Persistence/ConfigStore.hpp"

namespace norvane::testing {
namespace {

/// Whether `name` has an owner on the bus at `address`.
bool busNameHasOwner(const std::string& address, const char* name) {
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* connection = dbus_connection_open_private(address.c_str(), &error);
    bool owned = false;
    if (connection != nullptr) {
        if (dbus_bus_register(connection, &error) != FALSE) {
            owned = dbus_bus_name_has_owner(connection, name, &error) != FALSE;
        }
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
    dbus_error_free(&error);
    return owned;
}

/// The first line of `file`, once it has one.
std::optional<std::string> firstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    if (std::getline(in, line) && !in.eof()) {
        return line;
    }
    return std::nullopt;
}

/// Processes other than this one whose environment holds `entry`.
std::vector<pid_t> processesWith(const std::string& entry) {
    std::vector<pid_t> found;
    for (const auto& item : fs::directory_iterator("/proc")) {
        const std::string name = item.path().filename().string();
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) {
            continue;
        }
        const pid_t pid = std::stoi(name);
        if (pid == ::getpid()) {
            continue;
        }
        std::ifstream in(item.path() / "environ", std::ios::binary);
        std::string variables((std::istreambuf_iterator<char>(in)), {});
        if (variables.find(entry + '\0') != std::string::npos ||
            (variables.size() >= entry.size() &&
             variables.compare(variables.size() - entry.size(), entry.size(), entry) == 0)) {
            found.push_back(pid);
        }
    }
    return found;
}

/// Sets this process's variables for its lifetime, and puts back the old ones.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const std::map<std::string, std::string>& values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            saved_.emplace_back(name,
                                old != nullptr ? std::optional<std::string>(old) : std::nullopt);
            ::setenv(name.c_str(), value.c_str(), 1);
        }
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

/// The app's frames named `title`, shown or not: closed windows stay in the tree.
std::vector<Accessible> frames(const Accessible& app, const std::string& title) {
    std::vector<Accessible> found;
    for (const Accessible& child : app.children()) {
        if (child.role() == ATSPI_ROLE_FRAME && child.name() == title) {
            found.push_back(child);
        }
    }
    return found;
}

TEST(NorvaneAccessibleDesktop, TheTrayMenuOpensOneSettingsWindow) {
    const TempFolder home;
    Desktop desktop(home.path());
    ASSERT_TRUE(desktop.start());

    // A session of the test's own: its runtime folder, its session bus and
    // the accessibility bus launched on it.
    const fs::path runtime = home.path() / "runtime";
    fs::create_directories(runtime);
    ASSERT_EQ(::chmod(runtime.c_str(), 0700), 0);
    auto session = desktop.env();
    session["XDG_RUNTIME_DIR"] = runtime.string();
    std::optional<ChildProcess> sessionBus;
    sessionBus.emplace(std::vector<std::string>{"/usr/bin/dbus-daemon", "--session", "--nofork",
                                                "--print-address"},
                       session, (home.path() / "session-bus.txt").string());
    std::optional<std::string> address;
    ASSERT_TRUE(
        poll([&] { return (address = firstLine(home.path() / "session-bus.txt")).has_value(); },
             after(20s)));
    session["DBUS_SESSION_BUS_ADDRESS"] = *address;
    std::optional<ChildProcess> accessibilityBus;
    accessibilityBus.emplace(
        std::vector<std::string>{"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"},
        session, (home.path() / "at-spi-bus.log").string());
    ASSERT_TRUE(poll([&] { return busNameHasOwner(*address, "org.a11y.Bus"); }, after(20s)));

    CoreTypes::Config config = CoreTypes::Config::empty();
    config.settings.loginWindowService = CoreTypes::LoginWindowServiceConsent::declined;
    Persistence::ConfigStore(supportFolder(home.path())).save(config);
    auto environment = appEnvironment(home.path());
    environment.merge(std::map<std::string, std::string>(session));
    environment["QT_QPA_PLATFORM"] = "xcb";
    environment["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1";
    environment["NORVANE_REDUCE_MOTION"] = "1";
    std::optional<ChildProcess> app;
    app.emplace(std::vector<std::string>{appPath()}, environment,
                (home.path() / "app.log").string());

    {
        const ScopedEnvironment here(session);
        AccessibilityClient client;
        ASSERT_TRUE(client.isReady());
        const auto norvane = client.application("Norvane", app->pid(), after(20s));
        ASSERT_TRUE(norvane) << "the app is not on the accessibility bus";

        std::vector<std::string> focused;
        client.onFocus([&](const Accessible& object) { focused.push_back(object.name()); });
        const std::string icon = desktop.trayIcon(after(20s));
        ASSERT_FALSE(icon.empty());

        // Opens the tray menu, moves down it until "Settings…" has the focus,
        // chooses it, and waits for the menu to close.
        const auto chooseSettings = [&] {
            const std::string menu = desktop.openMenu(icon, after(20s));
            ASSERT_FALSE(menu.empty()) << "no menu opened";
            // The pointer leaves the menu, so only the keys move its highlight.
            ASSERT_TRUE(desktop.xdotool({"mousemove", "1000", "620"}));
            focused.clear();
            for (int step = 0; step < 12; ++step) {
                const std::size_t heard = focused.size();
                ASSERT_TRUE(desktop.xdotool({"key", "Down"}));
                ASSERT_TRUE(AccessibilityClient::waitUntil([&] { return focused.size() > heard; },
                                                           after(10s)))
                    << "no item took the focus";
                if (focused.back() == "Settings\u2026") {
                    ASSERT_TRUE(desktop.xdotool({"key", "Return"}));
                    ASSERT_TRUE(poll(
                        [&] {
                            const auto shown =
                                desktop.search({"--onlyvisible", "--classname", "Norvane"});
                            return std::find(shown.begin(), shown.end(), menu) == shown.end();
                        },
                        after(10s)))
                        << "the menu stayed open";
                    return;
                }
            }
            FAIL() << "the menu has no \"Settings\u2026\"";
        };

        chooseSettings();
        if (HasFatalFailure()) {
            return;
        }
        std::optional<Accessible> window = AccessibilityClient::waitFor(
            [&]() -> std::optional<Accessible> {
                for (const Accessible& frame : frames(*norvane, "Norvane Settings")) {
                    if (frame.isShowing()) {
                        return frame;
                    }
                }
                return std::nullopt;
            },
            after(20s));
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

        chooseSettings();
        if (HasFatalFailure()) {
            return;
        }
        // The app answers only after it has handled the choice.
        EXPECT_EQ(frames(*norvane, "Norvane Settings").size(), 1U);
        EXPECT_TRUE(window->isShowing());
    }

    // Everything this test started ends with it.
    app.reset();
    accessibilityBus.reset();
    sessionBus.reset();
    std::vector<pid_t> left;
    EXPECT_TRUE(
        poll([&] { return (left = processesWith("XDG_RUNTIME_DIR=" + runtime.string())).empty(); },
             after(10s)))
        << left.size() << " processes of the session are still running";
}

}  // namespace
}  // namespace norvane::testing
