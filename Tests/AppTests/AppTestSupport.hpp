#pragma once

// What the app's tests share: where the built app and its socket are, the
// environment it runs in, and an X desktop of the test's own.

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "Automation/Instance/AppInstance.hpp"
#include "CoreTypes/Model/Config.hpp"
#include "CoreTypes/Uuid.hpp"
#include "TestSupport/ChildProcess.hpp"
#include "TestSupport/DisplayFd.hpp"
#include "TestSupport/SocketClient.hpp"

namespace norvane::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string appPath() {
    const char* path = std::getenv("NORVANE_APP");
    return path != nullptr ? path : "";
}

/// `program` as the command that env runs. env takes each word before the
/// command that holds a '=' for a variable to set, so a path that holds one
/// is refused with an exception.
inline std::string commandForEnv(const std::string& program) {
    if (program.find('=') != std::string::npos) {
        throw std::runtime_error("env cannot run " + program +
                                 ": it holds a '=', and env would set it as a variable");
    }
    return program;
}

/// The whole of a file, or nothing while it cannot be read.
inline std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline fs::path supportFolder(const fs::path& home) {
    return home / "Library/Application Support/Norvane";
}

/// The reply to `request`, or nothing while nobody listens.
inline std::optional<std::string> ask(const fs::path& socket, const std::string& request) {
    try {
        return Automation::testing::exchange(socket, request + "\n");
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

/// A group of the machine's own displays.
inline CoreTypes::DisplayGroup physicalGroup(const std::string& name) {
    CoreTypes::DisplayGroup group;
    group.id = CoreTypes::Uuid::random();
    group.name = name;
    group.includePhysicalDisplays = true;
    return group;
}

/// Groups of the machine's own displays named `names`, switched without
/// asking, and no offers at launch: what an offscreen app needs.
inline CoreTypes::Config physicalGroups(const std::vector<std::string>& names) {
    CoreTypes::Config config = CoreTypes::Config::empty();
    for (const auto& name : names) {
        config.groups.push_back(physicalGroup(name));
    }
    config.settings.loginWindowService = CoreTypes::LoginWindowServiceConsent::declined;
    config.settings.confirmBeforeSwitch = false;
    return config;
}

/// Empty once the app at `socket` reports `group` active with its switch
/// over; else its last status.
inline std::string awaitActive(const fs::path& socket, const std::string& group) {
    std::optional<std::string> status;
    const bool active = poll(
        [&] {
            status = ask(socket, R"({"status":{}})");
            return status &&
                   status->find(R"("activeGroupName":")" + group + '"') != std::string::npos &&
                   status->find(R"("stateDescription":"active")") != std::string::npos;
        },
        after(20s));
    return active ? "" : status.value_or("no reply");
}

#if defined(__SANITIZE_ADDRESS__)
/// How many times longer the sanitised app takes to start and answer.
inline constexpr int kSanitiserSlowdown = 4;
#else
inline constexpr int kSanitiserSlowdown = 1;
#endif

/// How long a program may take to start, or to end once its work is done:
/// a bound against a hang, never a measure. On a loaded machine a start
/// alone takes seconds, and has taken most of a minute.
inline constexpr auto kProcessPatience = std::chrono::seconds(60) * kSanitiserSlowdown;

/// How long a launch gives the running app to take its URLs, from the
/// moment it begins to hand them over.
inline constexpr auto kHandOffTimeout = std::chrono::seconds(5);

/// True once the app started as `app` answers its status at `socket`; false
/// when it ends first, or does not answer within `kProcessPatience`.
inline bool startsAnswering(ChildProcess& app, const fs::path& socket) {
    bool answers = false;
    poll(
        [&] {
            answers = ask(socket, R"({"status":{}})").has_value();
            return answers || app.hasExited();
        },
        after(kProcessPatience));
    return answers;
}

/// The sockets open in the process whose fd folder is `fds`, by inode.
inline std::vector<std::string> socketsIn(const fs::path& fds) {
    std::vector<std::string> sockets;
    std::error_code error;
    for (fs::directory_iterator it(fds, error), end; !error && it != end; it.increment(error)) {
        const auto target = fs::read_symlink(it->path(), error);
        if (!error && target.native().starts_with("socket:")) {
            sockets.push_back(target.native());
        }
        error.clear();
    }
    return sockets;
}

/// What a test sees of a launch handing its URLs over to the running app:
/// its connection to the app (the first socket it holds that this process
/// does not) opening and closing, each when first seen. The launch takes
/// its deadline just before it connects, and has the app's answer, or has
/// given up, when it closes; its start before that, and its end after, take
/// seconds on a loaded machine, which no bound on the hand-off counts.
struct HandOff {
    Deadline began;
    Deadline closed;
};

/// Watches `launch` hand over, calling `atBegin` and `atClose` as soon as
/// its connection is seen to open and to close. A launch seen only once it
/// had ended calls neither, and began and closed then. Nothing when the
/// hand-off did not begin within `kProcessPatience` of the call, or did not
/// close within the launch's own bound and `kProcessPatience` after that.
inline std::optional<HandOff> watchHandOff(ChildProcess& launch,
                                           const std::function<void()>& atBegin = {},
                                           const std::function<void()>& atClose = {}) {
    const auto inherited = socketsIn("/proc/self/fd");
    const fs::path fds = "/proc/" + std::to_string(launch.pid()) + "/fd";
    std::optional<std::string> connection;
    HandOff seen;
    Deadline deadline = after(kProcessPatience);
    for (;;) {
        const Deadline now = std::chrono::steady_clock::now();
        const bool ended = launch.hasExited();
        const auto sockets = socketsIn(fds);
        if (!connection) {
            if (ended) {
                seen.began = seen.closed = now;
                return seen;
            }
            for (const auto& socket : sockets) {
                if (std::find(inherited.begin(), inherited.end(), socket) == inherited.end()) {
                    connection = socket;
                    seen.began = now;
                    deadline = now + kHandOffTimeout + kProcessPatience;
                    if (atBegin) {
                        atBegin();
                    }
                    break;
                }
            }
        } else if (ended ||
                   std::find(sockets.begin(), sockets.end(), *connection) == sockets.end()) {
            seen.closed = now;
            if (atClose) {
                atClose();
            }
            return seen;
        }
        if (now >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

/// The app's environment: its own home, runtime and temporary folder (what
/// it stages, such as a support bundle, stays in the test's folder), the
/// default machine.
inline std::map<std::string, std::string> appEnvironment(const fs::path& home) {
    return {{"HOME", home.string()},
            {"NORVANE_SIMULATED_MACHINE", ""},
            {"NORVANE_LOG_STDERR", "1"},
            {"TMPDIR", privateFolder(home, "tmp").string()},
            {"XDG_CONFIG_HOME", (home / ".config").string()},
            {"XDG_RUNTIME_DIR", privateFolder(home, "runtime").string()}};
}

/// Where the tests' library keeps, for the app in `home`, the machine's
/// local folders (/run/user/<uid>, /tmp/net.norvane.app-<uid>).
inline fs::path localFoldersIn(const fs::path& home) {
    return home / "local";
}

/// Where the tests' library keeps, for the app in `home`, the file of the
/// machine's local folders that the app names `path`.
inline fs::path keptLocally(const fs::path& home, const fs::path& path) {
    return localFoldersIn(home) / path.relative_path();
}

/// The local lock file of the app in `home` where the tests' library is in
/// it, as the app names it (and its log says): chosen among the folders
/// the library gives it, not this machine's.
inline fs::path localLockFileOf(const fs::path& home) {
    const fs::path local = localFoldersIn(home);
    const fs::path kept = Automation::AppInstance::localLockFile(
        supportFolder(home), {.runtimeRoot = local / "run/user",
                              .temporaryRoot = local / "tmp",
                              .user = static_cast<unsigned>(::getuid())});
    return fs::path("/") / kept.lexically_relative(local);
}

/// Why the loader would not read `folder` as one entry of LD_LIBRARY_PATH,
/// or empty: it splits the list at each ':' and ';', with no escape, and
/// replaces $ORIGIN, $LIB and $PLATFORM (or ${ORIGIN}...) with folders of
/// its own.
inline std::string loaderPathProblem(std::string_view folder) {
    for (const char separator : {':', ';'}) {
        if (folder.find(separator) != std::string_view::npos) {
            return std::string("it holds a '") + separator + "', where the loader splits the list";
        }
    }
    const auto inName = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
    };
    for (const std::string_view token : {"ORIGIN", "LIB", "PLATFORM"}) {
        const std::string braced = "${" + std::string(token) + "}";
        const std::string bare = "$" + std::string(token);
        for (auto at = folder.find(bare); at != std::string_view::npos;
             at = folder.find(bare, at + 1)) {
            const std::size_t end = at + bare.size();
            if (end == folder.size() || !inName(folder[end])) {
                return "it holds " + bare + ", which the loader replaces";
            }
        }
        if (folder.find(braced) != std::string_view::npos) {
            return "it holds " + braced + ", which the loader replaces";
        }
    }
    return "";
}

/// Preloads the tests' library (named by NORVANE_NO_FILE_LOCKS) into the
/// app of `environment` (whose HOME is set), which then keeps the machine's
/// local folders in the home (`keptLocally`); false where no library is
/// named. Throws where LD_LIBRARY_PATH cannot name the library's folder.
inline bool preloadTestLibrary(std::map<std::string, std::string>& environment) {
    const char* library = std::getenv("NORVANE_NO_FILE_LOCKS");
    // The loader splits LD_PRELOAD at blanks, with no escape, and a checkout's
    // path may hold one. A bare file name is looked for as a needed library
    // is, along LD_LIBRARY_PATH, which is split only at colons and semicolons.
    // An empty entry there stands for the current folder: a name given
    // without a folder adds none.
    if (library != nullptr) {
        const fs::path path(library);
        if (const auto problem = loaderPathProblem(path.parent_path().native()); !problem.empty()) {
            throw std::runtime_error("LD_LIBRARY_PATH cannot name " + path.parent_path().string() +
                                     ", the folder of NORVANE_NO_FILE_LOCKS: " + problem);
        }
        const char* searched = std::getenv("LD_LIBRARY_PATH");
        std::string folders = path.parent_path().string();
        if (searched != nullptr && *searched != '\0') {
            folders += (folders.empty() ? "" : ":") + std::string(searched);
        }
        environment["LD_PRELOAD"] = path.filename().string();
        environment["LD_LIBRARY_PATH"] = folders;
    } else {
        environment["LD_PRELOAD"] = "";
    }
    // As on a machine without a runtime folder for the user: the app makes
    // its own in the temporary folder.
    const fs::path local = localFoldersIn(environment.at("HOME"));
    fs::create_directories(local / "run/user");
    fs::create_directories(local / "tmp");
    environment["NORVANE_LOCAL_FOLDERS"] = local.string();
#if defined(__SANITIZE_ADDRESS__)
    // The sanitiser's runtime wants to be loaded first; the preloaded calls
    // need nothing of it.
    const char* options = std::getenv("ASAN_OPTIONS");
    environment["ASAN_OPTIONS"] =
        std::string(options != nullptr ? options : "") + ":verify_asan_link_order=0";
#endif
    return library != nullptr;
}

/// The app's environment on a test desktop: its own home, the desktop's
/// variables (which win over the plain ones: the session's runtime folder),
/// the X platform and motion reduced.
inline std::map<std::string, std::string> appEnvironmentOn(
    const fs::path& home, const std::map<std::string, std::string>& desktop) {
    auto environment = appEnvironment(home);
    for (const auto& [name, value] : desktop) {
        environment[name] = value;
    }
    environment["QT_QPA_PLATFORM"] = "xcb";
    environment["NORVANE_REDUCE_MOTION"] = "1";
    return environment;
}

/// An X server of the test's own with a system tray, ended with it.
struct Desktop {
    /// `screen` is Xvfb's width x height x depth.
    explicit Desktop(const fs::path& scratchFolder, std::string screen = "1024x640x24")
        : scratch(scratchFolder), screenSize(std::move(screen)) {}

    /// Starts the server alone, with no tray; false when it does not come up.
    /// The server takes a free display number itself and writes it, on a
    /// line of its own, once it listens: a number looked up here could be
    /// taken by another server before this one starts, and the test would
    /// then drive that one.
    [[nodiscard]] bool startServer() {
        const fs::path log = scratch / "xvfb.log";
        // Without -noreset the server resets whenever its last client leaves.
        xvfb.emplace(std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0",
                                              screenSize, "-nolisten", "tcp", "-noreset"},
                     std::map<std::string, std::string>{}, log.string());
        display.clear();
        poll(
            [&] {
                display = displayWrittenTo(log);
                return !display.empty() || xvfb->hasExited();
            },
            after(20s));
        return !display.empty();
    }

    /// Starts the server and the tray; false when either does not come up.
    [[nodiscard]] bool start() {
        if (!startServer()) {
            return false;
        }
        tray.emplace(std::vector<std::string>{"/usr/bin/trayer", "--edge", "top", "--align",
                                              "right", "--widthtype", "request", "--height", "32",
                                              "--SetDockType", "true"},
                     env(), (scratch / "trayer.log").string());
        // On a loaded machine the tray, and the searches that look for it, can
        // stall for half a minute.
        return poll([&] { return !search({"--class", "trayer"}).empty(); }, after(60s));
    }

    /// Window ids `xdotool search` prints for `arguments`.
    std::vector<std::string> search(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), {"/usr/bin/xdotool", "search"});
        std::vector<std::string> ids;
        // xdotool exits 1 when it finds nothing.
        std::remove((scratch / "search.txt").c_str());
        ChildProcess child(arguments, env(), (scratch / "search.txt").string());
        if (!child.waitForExit(after(10s))) {
            return ids;
        }
        std::ifstream in(scratch / "search.txt");
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) {
                ids.push_back(line);
            }
        }
        return ids;
    }
    /// The width and height `xdotool getwindowgeometry` reports for `id`.
    std::pair<int, int> size(const std::string& id) const {
        const auto text = runForOutput({"/usr/bin/xdotool", "getwindowgeometry", id}, env(),
                                       (scratch / "geometry.txt").string());
        int width = 0;
        int height = 0;
        if (text) {
            const auto at = text->find("Geometry: ");
            if (at != std::string::npos) {
                std::sscanf(text->c_str() + at, "Geometry: %dx%d", &width, &height);
            }
        }
        return {width, height};
    }
    /// The window's name (`xdotool getwindowname`), or nothing.
    std::optional<std::string> name(const std::string& id) const {
        auto text = runForOutput({"/usr/bin/xdotool", "getwindowname", id}, env(),
                                 (scratch / "name.txt").string());
        if (text && !text->empty() && text->back() == '\n') {
            text->pop_back();
        }
        return text;
    }
    bool xdotool(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), "/usr/bin/xdotool");
        return runForOutput(arguments, env(), (scratch / "xdotool.txt").string()).has_value();
    }
    [[nodiscard]] std::map<std::string, std::string> env() const { return {{"DISPLAY", display}}; }
    /// The app's environment on this desktop: its own home, this display,
    /// motion reduced.
    [[nodiscard]] std::map<std::string, std::string> appEnvironment(const fs::path& home) const {
        return appEnvironmentOn(home, env());
    }

    /// The app's tray icon: its small window inside the tray; empty when
    /// none shows by `deadline`.
    [[nodiscard]] std::string trayIcon(Deadline deadline) const {
        std::string icon;
        poll(
            [&] {
                for (const auto& id : search({"--onlyvisible", "--classname", "Norvane"})) {
                    const auto [width, height] = size(id);
                    if (width > 0 && width <= 48 && height <= 48) {
                        icon = id;
                    }
                }
                return !icon.empty();
            },
            deadline);
        return icon;
    }
    /// Clicks `icon` and returns the menu that opens; empty when none opens
    /// by `deadline`.
    [[nodiscard]] std::string openMenu(const std::string& icon, Deadline deadline) const {
        std::string menu;
        const auto found = [&] {
            for (const auto& id : search({"--onlyvisible", "--classname", "Norvane"})) {
                if (id != icon && size(id).first > 100) {
                    menu = id;
                }
            }
            return !menu.empty();
        };
        // A click can be lost while the app is busy with an earlier window,
        // so one that opens nothing within a few seconds is repeated.
        while (std::chrono::steady_clock::now() < deadline) {
            if (!xdotool({"mousemove", "--window", icon, "8", "8", "click", "1"})) {
                return menu;
            }
            if (poll(found, std::min(deadline, after(std::chrono::seconds(5))))) {
                return menu;
            }
        }
        return menu;
    }
    /// Saves the whole screen, or only the X window `window`, as `name` in
    /// the screenshot folder.
    [[nodiscard]] bool screenshot(const std::string& name,
                                  const std::string& window = "root") const {
        const char* folder = std::getenv("NORVANE_SCREENSHOT_DIR");
        const fs::path shot = fs::path(folder != nullptr ? folder : scratch.string()) / name;
        fs::create_directories(shot.parent_path());
        // ImageMagick reads a file's name as a format of its own: "%d" in it
        // is the image's number, "%%" one '%'.
        std::string named;
        for (const char c : shot.native()) {
            named += c == '%' ? "%%" : std::string(1, c);
        }
        return runForOutput({"/usr/bin/import", "-window", window, named}, env(),
                            (scratch / "import.txt").string())
                   .has_value() &&
               fs::exists(shot);
    }

    fs::path scratch;
    std::string screenSize;
    std::string display;
    std::optional<ChildProcess> xvfb;
    std::optional<ChildProcess> tray;
};

}  // namespace norvane::testing
