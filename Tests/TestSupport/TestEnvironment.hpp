#pragma once

// The environment tests run in, whoever runs them. A person's shell holds
// their desktop session (display, buses, desktop name), Qt's settings
// (platform, scaling, DPI, style, theme) and their locale; each of these
// changes what a Qt program draws, where it draws and how the C library
// writes numbers and system errors. A test program drops them before it
// starts, and a program a test starts never inherits them: a case that
// means one sets it.

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "TestSupport/FreshFolder.hpp"

extern char** environ;

namespace norvane::testing {

/// The locale every test runs in unless its case means another: the C
/// library's own, in UTF-8, which Qt takes without a warning.
inline constexpr const char* kTestLocale = "C.UTF-8";

namespace detail {

inline bool startsWith(std::string_view name, std::string_view prefix) {
    return name.substr(0, prefix.size()) == prefix;
}

}  // namespace detail

/// True for a variable of the person's session or settings that no test
/// takes from its caller: the desktop session and its buses (through them a
/// program would join the person's desktop), what chooses Qt's and GTK's
/// platform, theme, scaling and input, the accessibility bus, where the
/// system's data is (the session buses find their services there), and
/// the locale.
inline bool isCallersSetting(std::string_view name) {
    static constexpr std::string_view prefixes[] = {"QT_", "GTK", "GDK_", "KDE_",
                                                    "XKB_DEFAULT_", "XCURSOR_", "LC_"};
    static constexpr std::string_view names[] = {
        "DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "XAUTHORITY", "XDG_SESSION_TYPE",
        "XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION", "SESSION_MANAGER",
        "GNOME_DESKTOP_SESSION_ID", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "NO_AT_BRIDGE",
        "XMODIFIERS", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS", "LANG", "LANGUAGE", "LOCPATH"};
    for (const auto prefix : prefixes) {
        if (detail::startsWith(name, prefix)) {
            return true;
        }
    }
    for (const auto exact : names) {
        if (name == exact) {
            return true;
        }
    }
    return false;
}

/// Qt's debugging variables, which change what it reports but no result: a
/// person may keep them for the tests that run in-process.
inline bool isDebuggingVariable(std::string_view name) {
    return name == "QT_LOGGING_RULES" || name == "QT_DEBUG_PLUGINS";
}

/// True for a variable a started program never inherits: the caller's
/// settings, debugging ones included, and the person's own runtime, config,
/// data, cache and state folders, which a test that starts a program gives
/// it inside its own temporary folder where the program needs one.
inline bool isWithheldFromStartedPrograms(std::string_view name) {
    static constexpr std::string_view folders[] = {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME",
                                                   "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                                   "XDG_STATE_HOME"};
    for (const auto folder : folders) {
        if (name == folder) {
            return true;
        }
    }
    return isCallersSetting(name);
}

/// The environment a started program begins with: this process's, less
/// what it withholds, in the tests' locale.
inline std::map<std::string, std::string> startedProgramEnvironment() {
    std::map<std::string, std::string> kept;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry(*e);
        const auto equals = entry.find('=');
        if (equals != std::string_view::npos &&
            !isWithheldFromStartedPrograms(entry.substr(0, equals))) {
            kept.emplace(entry.substr(0, equals), entry.substr(equals + 1));
        }
    }
    kept["LANG"] = kTestLocale;
    return kept;
}

/// Puts this process in the tests' environment: every caller's setting but
/// Qt's debugging ones removed, and the tests' locale. The first thing a
/// test program's main does, before any library reads its environment.
inline void useTestEnvironment() {
    std::vector<std::string> removed;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry(*e);
        const auto name = entry.substr(0, entry.find('='));
        if (isCallersSetting(name) && !isDebuggingVariable(name)) {
            removed.emplace_back(name);
        }
    }
    for (const auto& name : removed) {
        ::unsetenv(name.c_str());
    }
    ::setenv("LANG", kTestLocale, 1);
}

/// A private folder `name` in `parent`, made as the system makes a runtime
/// folder (only its owner may enter it), for a program a test starts.
inline std::filesystem::path privateFolder(const std::filesystem::path& parent,
                                           const std::string& name) {
    const std::filesystem::path folder = parent / name;
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    return folder;
}

/// The tests' environment for a Qt program that runs in-process, from its
/// main while alive: `useTestEnvironment`, the offscreen platform, and a
/// home, configuration, data, cache, state, runtime and temporary folder of
/// its own in the caller's temporary folder (`makeFreshFolder`), removed at
/// its end. Qt and fontconfig would otherwise read the person's (Qt's
/// logging rules, fonts and their settings), Qt would make a runtime folder
/// in the temporary folder where the caller names none, and Qt's temporary
/// folders and files would fail in a TMPDIR that names no folder.
class InProcessQtEnvironment {
public:
    InProcessQtEnvironment() : folder_(makeFreshFolder("norvane-qt-")) {
        useTestEnvironment();
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        const std::filesystem::path home = folder_ / "home";
        const std::pair<const char*, std::filesystem::path> folders[] = {
            {"HOME", home},
            {"XDG_CONFIG_HOME", home / ".config"},
            {"XDG_DATA_HOME", home / ".local/share"},
            {"XDG_CACHE_HOME", home / ".cache"},
            {"XDG_STATE_HOME", home / ".local/state"},
            {"XDG_RUNTIME_DIR", privateFolder(folder_, "runtime")},
            {"TMPDIR", privateFolder(folder_, "tmp")}};
        for (const auto& [name, folder] : folders) {
            std::filesystem::create_directories(folder);
            ::setenv(name, folder.c_str(), 1);
        }
    }
    ~InProcessQtEnvironment() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    InProcessQtEnvironment(const InProcessQtEnvironment&) = delete;
    InProcessQtEnvironment& operator=(const InProcessQtEnvironment&) = delete;

private:
    std::filesystem::path folder_;
};

/// Sets (or with nullopt unsets) one environment variable and restores it.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) {
            old_ = old;
        }
        apply(value);
    }
    ~ScopedEnv() { apply(old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void apply(const std::optional<std::string>& value) const {
        if (value) {
            ::setenv(name_.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }

    std::string name_;
    std::optional<std::string> old_;
};

/// Sets this process's variables for its lifetime and puts back the old
/// ones; a name given no value is unset meanwhile.
class ScopedEnvironment {
public:
    using Values = std::map<std::string, std::optional<std::string>>;

    explicit ScopedEnvironment(const Values& values) {
        for (const auto& [name, value] : values) {
            set_.emplace_back(name, value);
        }
    }
    explicit ScopedEnvironment(const std::map<std::string, std::string>& values) {
        for (const auto& [name, value] : values) {
            set_.emplace_back(name, value);
        }
    }

private:
    std::deque<ScopedEnv> set_;
};

}  // namespace norvane::testing
