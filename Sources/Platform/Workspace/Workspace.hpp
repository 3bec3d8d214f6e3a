#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CoreTypes/Geometry.hpp"
#include "Platform/Notifications/NotificationCenter.hpp"

namespace norvane::Platform {

/// How an application takes part in the desktop.
enum class ActivationPolicy {
    /// A normal application with windows and a Dock tile.
    regular,
    /// Windows of its own, but no Dock tile (menu-bar apps).
    accessory,
    /// Neither windows nor a Dock tile.
    background,
};

/// One running application process.
struct RunningApplication {
    std::int32_t processIdentifier = 0;
    std::optional<std::string> bundleIdentifier{};
    std::optional<std::filesystem::path> bundlePath{};
    ActivationPolicy activationPolicy = ActivationPolicy::regular;

    bool operator==(const RunningApplication&) const = default;
};

/// One on-screen window as the window server describes it. Each entry may be
/// missing from a description, as the window server's dictionaries may lack
/// any key.
struct WindowInfo {
    std::optional<std::int32_t> ownerProcessIdentifier{};
    /// 0 is the normal window layer; panels and menus sit higher.
    std::optional<std::int64_t> layer{};
    /// Window-server coordinates (top-left origin, y down), as display bounds.
    std::optional<CoreTypes::Rect> bounds{};

    bool operator==(const WindowInfo&) const = default;
};

/// Names posted on the workspace's notification centre.
namespace WorkspaceNotification {
inline constexpr std::string_view didLaunchApplication = "workspace.didLaunchApplication";
inline constexpr std::string_view didTerminateApplication = "workspace.didTerminateApplication";
inline constexpr std::string_view didActivateApplication = "workspace.didActivateApplication";
inline constexpr std::string_view activeSpaceDidChange = "workspace.activeSpaceDidChange";
/// Posted on the default centre (not the workspace's) when the accessibility
/// display options, such as reduce transparency, change.
inline constexpr std::string_view accessibilityDisplayOptionsDidChange =
    "workspace.accessibilityDisplayOptionsDidChange";
/// Another user's session came to the front (fast user switching).
inline constexpr std::string_view sessionDidResignActive = "workspace.sessionDidResignActive";
/// This user's session is in front again.
inline constexpr std::string_view sessionDidBecomeActive = "workspace.sessionDidBecomeActive";
}  // namespace WorkspaceNotification

/// How an application is opened.
struct OpenConfiguration {
    /// Bring it to the front once it runs.
    bool activates = true;
    /// List it among the recent items.
    bool addsToRecentItems = true;

    bool operator==(const OpenConfiguration&) const = default;
};

/// How a running application is brought forward.
enum class ActivationOptions {
    /// Its key window only.
    none,
    /// All of its windows.
    allWindows,
};

/// The user's desktop session: its running applications, the frontmost one,
/// the window list and the workspace's own notification centre. Thread-safe.
class Workspace {
public:
    virtual ~Workspace() = default;

    /// In launch order.
    [[nodiscard]] virtual std::vector<RunningApplication> runningApplications() const = 0;
    [[nodiscard]] virtual std::optional<RunningApplication> frontmostApplication() const = 0;
    /// The windows on screen, front to back, desktop elements left out;
    /// nothing when the window server gives no list.
    [[nodiscard]] virtual std::optional<std::vector<WindowInfo>> onScreenWindows() const = 0;
    /// Where the `WorkspaceNotification` names are posted (not the default centre).
    [[nodiscard]] virtual std::shared_ptr<NotificationCenter> notificationCenter() const = 0;

    // Launching and acting on applications and files.

    /// Called once with nothing on success or the error's description; it
    /// may be called on another thread.
    using LaunchCompletion = std::function<void(std::optional<std::string> error)>;
    /// Opens the application bundle at `bundlePath`.
    virtual void openApplication(const std::filesystem::path& bundlePath,
                                 const OpenConfiguration& configuration,
                                 LaunchCompletion completion) = 0;
    /// Brings a running process forward; false when it does not run.
    virtual bool activateApplication(std::int32_t processIdentifier, ActivationOptions options) = 0;
    /// Asks a running process to quit, politely; it may refuse. False when it
    /// does not run or refused.
    virtual bool terminateApplication(std::int32_t processIdentifier) = 0;
    /// Opens a URL with its default application; false when nothing opens it.
    virtual bool openURL(const std::string& url) = 0;
    /// Shows the file manager with the URLs selected.
    virtual void activateFileViewerSelecting(const std::vector<std::string>& urls) = 0;

    // Reading.

    /// The bundle identifier of the application bundle at `bundlePath`;
    /// nothing when there is no readable bundle or it has no identifier.
    [[nodiscard]] virtual std::optional<std::string> bundleIdentifier(
        const std::filesystem::path& bundlePath) const = 0;
    /// The file's icon: a freedesktop icon name.
    [[nodiscard]] virtual std::string iconForFile(const std::filesystem::path& path) const = 0;
    /// The user asked for solid backgrounds instead of translucent ones.
    [[nodiscard]] virtual bool accessibilityDisplayShouldReduceTransparency() const = 0;
};

}  // namespace norvane::Platform
