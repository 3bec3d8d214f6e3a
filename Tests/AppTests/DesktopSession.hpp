#pragma once

// A desktop session of the test's own on its X server: a runtime folder,
// a session bus and the accessibility bus launched on it, so that the app
// and the test meet on buses nobody else uses, and everything the session
// started can be found and ended with it.

#include <dbus/dbus.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Accessibility.hpp"
#include "AppTestSupport.hpp"
#include "CoreTypesTests/TempFolder.hpp"

namespace norvane::testing {

/// `value` as the value of a key in a D-Bus server address ("unix:dir=..."):
/// every byte but [-0-9A-Za-z_/.\*] as %XX. Unescaped, a ',' would end the
/// value and a ';' the address, and the daemon refuses any other byte.
inline std::string dbusAddressValue(std::string_view value) {
    static constexpr std::string_view kept = "-_/.\\*";
    static constexpr char hex[] = "0123456789abcdef";
    std::string escaped;
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
            (byte >= 'a' && byte <= 'z') || kept.find(c) != std::string_view::npos) {
            escaped += c;
        } else {
            escaped += '%';
            escaped += hex[byte >> 4];
            escaped += hex[byte & 0xF];
        }
    }
    return escaped;
}

/// Whether `name` has an owner on the bus at `address`.
inline bool busNameHasOwner(const std::string& address, const char* name) {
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
inline std::optional<std::string> firstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    if (std::getline(in, line) && !in.eof()) {
        return line;
    }
    return std::nullopt;
}

/// Processes other than this one whose environment holds `entry`.
inline std::vector<pid_t> processesWith(const std::string& entry) {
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

/// The session on `desktop`, started once the desktop runs; ended by
/// `end()` or with it. Its runtime folder, which holds the accessibility
/// bus's socket, lies in `scratchFolder`: make that one short and without
/// ':' (`TempFolder(shortPath, colonFree)`).
class DesktopSession {
public:
    DesktopSession(const Desktop& desktop, const fs::path& scratchFolder)
        : desktop_(desktop), scratch_(scratchFolder), runtime_(scratchFolder / "runtime") {}

    /// Makes the runtime folder and starts the session bus and the
    /// accessibility bus; false when either does not come up.
    [[nodiscard]] bool start() {
        fs::create_directories(runtime_);
        if (::chmod(runtime_.c_str(), 0700) != 0) {
            return false;
        }
        env_ = desktop_.env();
        env_["XDG_RUNTIME_DIR"] = runtime_.string();
        // Its socket in the runtime folder, not in /tmp where the session's
        // configuration puts it: nothing of the test's is left outside its
        // folder, even when the test is cut short.
        sessionBus_.emplace(
            std::vector<std::string>{"/usr/bin/dbus-daemon", "--session", "--nofork",
                                     "--print-address",
                                     "--address=unix:dir=" + dbusAddressValue(runtime_.string())},
            env_, (scratch_ / "session-bus.txt").string());
        std::optional<std::string> address;
        if (!poll([&] { return (address = firstLine(scratch_ / "session-bus.txt")).has_value(); },
                  after(20s))) {
            return false;
        }
        env_["DBUS_SESSION_BUS_ADDRESS"] = *address;
        accessibilityBus_.emplace(
            std::vector<std::string>{"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"},
            env_, (scratch_ / "at-spi-bus.log").string());
        return poll([&] { return busNameHasOwner(*address, "org.a11y.Bus"); }, after(20s));
    }

    /// DISPLAY, XDG_RUNTIME_DIR and DBUS_SESSION_BUS_ADDRESS of the session.
    [[nodiscard]] const std::map<std::string, std::string>& env() const { return env_; }

    /// The app's environment in the session: its own home, the session's
    /// display and buses, accessibility on and motion reduced.
    [[nodiscard]] std::map<std::string, std::string> appEnvironment(const fs::path& home) const {
        // The session's XDG_RUNTIME_DIR, by which end() finds what is left.
        auto environment = appEnvironmentOn(home, env_);
        environment["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1";
        return environment;
    }

    /// Ends both buses, and returns the processes of the session still
    /// running at `deadline`. End the app first.
    [[nodiscard]] std::vector<pid_t> end(Deadline deadline) {
        accessibilityBus_.reset();
        sessionBus_.reset();
        std::vector<pid_t> left;
        poll([&] { return (left = processesWith("XDG_RUNTIME_DIR=" + runtime_.string())).empty(); },
             deadline);
        return left;
    }

private:
    const Desktop& desktop_;
    fs::path scratch_;
    fs::path runtime_;
    std::map<std::string, std::string> env_;
    std::optional<ChildProcess> sessionBus_;
    std::optional<ChildProcess> accessibilityBus_;
};

/// Quits `app` by SIGTERM, as the end of a session does, and says how it
/// ended: empty when it quit with status 0. An app that crashed under the
/// client's reading after a test's last step shows here.
inline std::string quitApp(ChildProcess& app, Deadline deadline) {
    app.signal(SIGTERM);
    if (!app.waitForExit(deadline)) {
        return "still running";
    }
    if (WIFSIGNALED(app.status())) {
        return "ended by signal " + std::to_string(WTERMSIG(app.status()));
    }
    return WEXITSTATUS(app.status()) == 0
               ? ""
               : "exited with status " + std::to_string(WEXITSTATUS(app.status()));
}

/// Whether the menu window `menu` has closed by `deadline`.
inline bool menuCloses(const Desktop& desktop, const std::string& menu, Deadline deadline) {
    return poll(
        [&] {
            const auto shown = desktop.search({"--onlyvisible", "--classname", "Norvane"});
            return std::find(shown.begin(), shown.end(), menu) == shown.end();
        },
        deadline);
}

/// Clicks `icon` and returns the menu that opens, never a window of the app
/// that was already showing; empty when none opens by `deadline`.
inline std::string openMenuBesideWindows(const Desktop& desktop, const std::string& icon,
                                         Deadline deadline) {
    const auto before = desktop.search({"--onlyvisible", "--classname", "Norvane"});
    std::string menu;
    const auto found = [&] {
        for (const auto& id : desktop.search({"--onlyvisible", "--classname", "Norvane"})) {
            if (std::find(before.begin(), before.end(), id) == before.end() &&
                desktop.size(id).first > 100) {
                menu = id;
            }
        }
        return !menu.empty();
    };
    // A click can be lost while the app is busy, so one that opens nothing
    // within a few seconds is repeated.
    while (std::chrono::steady_clock::now() < deadline) {
        if (!desktop.xdotool({"mousemove", "--window", icon, "8", "8", "click", "1"})) {
            return menu;
        }
        if (poll(found, std::min(deadline, after(std::chrono::seconds(5))))) {
            return menu;
        }
    }
    return menu;
}

/// Opens the menu of the tray item `icon`, presses `keys` in it and waits for
/// the menu to close, as it does when an entry is chosen: empty when that
/// worked, else what went wrong. The menu must open by `deadline`.
inline std::string pressInTrayMenu(const Desktop& desktop, const std::string& icon,
                                   const std::string& keys, Deadline deadline) {
    const std::string menu = openMenuBesideWindows(desktop, icon, deadline);
    if (menu.empty()) {
        return "no menu opened";
    }
    if (!desktop.xdotool({"key", keys})) {
        return "no key went down";
    }
    return menuCloses(desktop, menu, after(std::chrono::seconds(30))) ? "" : "the menu stayed open";
}

/// In an open menu, which holds the keyboard, presses `key` (Up or Down)
/// until `item` has the focus (as `focused`, filled by the client's focus
/// listener, tells), without choosing it. Empty when that worked, else what
/// went wrong.
inline std::string highlightByKeys(const Desktop& desktop, std::vector<std::string>& focused,
                                   const std::string& item, const std::string& key) {
    focused.clear();
    for (int step = 0; step < 12; ++step) {
        const std::size_t heard = focused.size();
        if (!desktop.xdotool({"key", key})) {
            return "no key went down";
        }
        if (!AccessibilityClient::waitUntil([&] { return focused.size() > heard; }, after(10s))) {
            return "no item took the focus";
        }
        if (focused.back() == item) {
            return "";
        }
    }
    return "the menu has no \"" + item + "\"";
}

/// In an open menu, moves down by keys until `item` has the focus and
/// chooses it. Empty when that worked, else what went wrong.
inline std::string chooseByKeys(const Desktop& desktop, std::vector<std::string>& focused,
                                const std::string& item) {
    if (auto failure = highlightByKeys(desktop, focused, item, "Down"); !failure.empty()) {
        return failure;
    }
    return desktop.xdotool({"key", "Return"}) ? "" : "no key went down";
}

/// Opens the tray menu from `icon`, chooses `item` by keys and waits for
/// the menu to close. Empty when that worked, else what went wrong.
inline std::string chooseFromTrayMenu(const Desktop& desktop, const std::string& icon,
                                      std::vector<std::string>& focused, const std::string& item) {
    const std::string menu = desktop.openMenu(icon, after(20s));
    if (menu.empty()) {
        return "no menu opened";
    }
    // The pointer leaves the menu, so only the keys move its highlight.
    if (!desktop.xdotool({"mousemove", "1000", "620"})) {
        return "the pointer did not move";
    }
    if (auto failure = chooseByKeys(desktop, focused, item); !failure.empty()) {
        return failure;
    }
    const bool closed = poll(
        [&] {
            const auto shown = desktop.search({"--onlyvisible", "--classname", "Norvane"});
            return std::find(shown.begin(), shown.end(), menu) == shown.end();
        },
        after(10s));
    return closed ? "" : "the menu stayed open";
}

}  // namespace norvane::testing
