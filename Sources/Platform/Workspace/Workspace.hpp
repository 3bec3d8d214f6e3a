#pragma once

#include <cstdint>
#include <filesystem>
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
/// Another user's session came to the front (fast user switching).
inline constexpr std::string_view sessionDidResignActive = "workspace.sessionDidResignActive";
/// This user's session is in front again.
inline constexpr std::string_view sessionDidBecomeActive = "workspace.sessionDidBecomeActive";
}  // namespace WorkspaceNotification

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
};

}  // namespace norvane::Platform
