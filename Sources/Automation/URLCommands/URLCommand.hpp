#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "Automation/Commands/CLICommandHandling.hpp"
#include "CoreTypes/ErrorFamily.hpp"
#include "CoreTypes/Model/CLIMessages.hpp"

namespace norvane::Automation {

/// The cases of URLCommandError.
struct URLCommandErrorCases {
    /// The URL's scheme as written; absent when it has none.
    struct UnsupportedScheme {
        std::optional<std::string> scheme;
        bool operator==(const UnsupportedScheme&) const = default;
    };
    /// The command text as written.
    struct UnknownCommand {
        std::string command;
        bool operator==(const UnknownCommand&) const = default;
    };
    /// "user", "password", "port", "fragment" or "path".
    struct UnexpectedComponent {
        std::string name;
        bool operator==(const UnexpectedComponent&) const = default;
    };
    struct MissingParameter {
        std::string name;
        bool operator==(const MissingParameter&) const = default;
    };
    struct BlankParameter {
        std::string name;
        bool operator==(const BlankParameter&) const = default;
    };
    struct UnexpectedParameter {
        std::string name;
        bool operator==(const UnexpectedParameter&) const = default;
    };
    struct DuplicateParameter {
        std::string name;
        bool operator==(const DuplicateParameter&) const = default;
    };
    struct MalformedURL {
        bool operator==(const MalformedURL&) const = default;
    };
    struct MissingCommand {
        bool operator==(const MissingCommand&) const = default;
    };

    using Case = std::variant<UnsupportedScheme, UnknownCommand, UnexpectedComponent,
                              MissingParameter, BlankParameter, UnexpectedParameter,
                              DuplicateParameter, MalformedURL, MissingCommand>;
};

/// Why a URL is not one of our commands. `message()` is what the sender is
/// told; `description()` is the value's text form.
class URLCommandError final : public norvane::ErrorFamily<URLCommandError, URLCommandErrorCases> {
public:
    using ErrorFamily::ErrorFamily;

    static URLCommandError unsupportedScheme(std::optional<std::string> scheme) {
        return URLCommandError(UnsupportedScheme{std::move(scheme)});
    }
    static URLCommandError unknownCommand(std::string command) {
        return URLCommandError(UnknownCommand{std::move(command)});
    }
    static URLCommandError unexpectedComponent(std::string name) {
        return URLCommandError(UnexpectedComponent{std::move(name)});
    }
    static URLCommandError missingParameter(std::string name) {
        return URLCommandError(MissingParameter{std::move(name)});
    }
    static URLCommandError blankParameter(std::string name) {
        return URLCommandError(BlankParameter{std::move(name)});
    }
    static URLCommandError unexpectedParameter(std::string name) {
        return URLCommandError(UnexpectedParameter{std::move(name)});
    }
    static URLCommandError duplicateParameter(std::string name) {
        return URLCommandError(DuplicateParameter{std::move(name)});
    }
    static URLCommandError malformedURL() { return URLCommandError(MalformedURL{}); }
    static URLCommandError missingCommand() { return URLCommandError(MissingCommand{}); }

    /// The sentence sent back, e.g. `"group" given more than once`. Outside
    /// texts appear quoted with control characters escaped, so a message is
    /// always one printable line.
    [[nodiscard]] std::string message() const;

    [[nodiscard]] std::string description() const override;
};

/// Reads URLs of our scheme: "norvane://activate?group=<name>" and
/// "norvane://deactivate" (also "norvane:activate", "norvane:///activate").
/// Strict: anything the command does not use is an error, not ignored.
struct URLCommandParser {
    URLCommandParser() = delete;

    enum class Command { activate, deactivate };

    /// `activate` or `deactivate`. Throws URLCommandError. Pure.
    static CoreTypes::CLIRequest parse(std::string_view url);
};

/// Hands URL commands to the command handler, so that they behave and answer
/// as the same requests over the command socket do.
class URLCommandRouter {
public:
    explicit URLCommandRouter(std::shared_ptr<CLICommandHandling> handler)
        : handler_(std::move(handler)) {}

    /// The handler's reply, or an `error` reply with the parser's message
    /// (logged, without the URL) when the URL is not a command. Never throws;
    /// blocks while the handler works, so never call it on the main thread.
    [[nodiscard]] CoreTypes::CLIReply handle(std::string_view url) const;

    [[nodiscard]] const std::shared_ptr<CLICommandHandling>& handler() const { return handler_; }

private:
    std::shared_ptr<CLICommandHandling> handler_;
};

/// Takes the arguments of the app's URL scheme (any case, then ':') out of
/// a program's argument vector, wherever they stand, and returns them in
/// order; argv[0] and the rest keep their order and argc shrinks. Done before
/// a toolkit reads its own options, so that a URL is never taken as the
/// value of one ("-style norvane://...").
std::vector<std::string> takeURLArguments(int& argc, char** argv);

/// What Qt 6 chooses its platform by, read before any application object
/// exists. Qt names its platform as a list ("wayland;xcb"), each entry a
/// plugin key with its options ("xcb:nodpi"), and tries the entries in
/// turn until one loads.
struct ToolkitPlatformEnvironment {
    /// Whether the platform plugin with `key` (lower case, never "xcb") would
    /// load, `pluginPath` being the plugin folder in effect (empty for none),
    /// which Qt searches besides its own folders.
    using PluginLoads = std::function<bool(std::string_view key, const std::string& pluginPath)>;

    /// QT_QPA_PLATFORM; empty where it is unset or empty, which Qt takes
    /// alike.
    std::string platform;
    /// WAYLAND_DISPLAY is set (even empty) or XDG_SESSION_TYPE is exactly
    /// "wayland": where `platform` is empty, Qt then tries Wayland before X11.
    bool waylandSession = false;
    /// QT_QPA_PLATFORM_PLUGIN_PATH; a "-platformpluginpath" argument wins.
    std::string pluginPath;
    /// Required; asked only about the entries before an "xcb" one, and only
    /// where some argument could be one of Qt's options.
    PluginLoads pluginLoads;

    /// This process's. A plugin loads where `installed` says that one with
    /// its key is installed and, for a Wayland one (a key starting
    /// "wayland"), a compositor answers where the Wayland client library
    /// would connect: the descriptor WAYLAND_SOCKET names, else the socket
    /// WAYLAND_DISPLAY names ("wayland-0" where unset), in XDG_RUNTIME_DIR
    /// unless the name is absolute. The variables are read now; the
    /// compositor is asked when `pluginLoads` is, by a connect that does not
    /// wait: one that is there but accepts nothing yet (its queue full)
    /// answers, a refused or missing socket does not.
    static ToolkitPlatformEnvironment ofThisProcess(PluginLoads installed);
};

/// The arguments after argv[0] that Qt would not take as options of its
/// own, in order: what a launch hands to the running app besides its URLs
/// (whatever is not a URL is refused there). A launch hands over before any
/// application object exists, since one cannot be made without a display,
/// so Qt cannot be asked; this follows Qt 6's options and the order of the
/// passes in which it reads them: the application's, one or two leading
/// dashes, and the X11 platform's where Qt tries the X11 plugin, choosing
/// its platform from `environment` and the "-platform" and
/// "-platformpluginpath" arguments as Qt 6.4 does.
std::vector<std::string> argumentsBesideToolkitOptions(
    int argc, char** argv, const ToolkitPlatformEnvironment& environment);

}  // namespace norvane::Automation
