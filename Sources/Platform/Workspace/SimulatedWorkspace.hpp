#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CoreTypes/Coding/Json.hpp"
#include "Platform/Workspace/Workspace.hpp"

namespace norvane::Platform {

/// An application bundle installed on the simulated machine.
struct InstalledApplication {
    std::string bundleIdentifier;
    std::filesystem::path bundlePath;

    bool operator==(const InstalledApplication&) const = default;
};

/// A deterministic workspace. Every change that the platform announces is
/// posted on the workspace's centre on the calling thread, after the change
/// is visible and outside the lock.
class SimulatedWorkspace final : public Workspace {
public:
    explicit SimulatedWorkspace(std::shared_ptr<NotificationCenter> center);

    /// Applies a machine description's "workspace" section:
    /// "applications" (installed bundles: {"bundleIdentifier", "bundlePath"}),
    /// "running" ({"processIdentifier", "bundleIdentifier", "bundlePath",
    /// "activationPolicy": "regular" | "accessory" | "background"}, in launch
    /// order), "frontmost" (a process identifier) and "windows"
    /// ({"ownerProcessIdentifier", "layer", "bounds": [x, y, width, height]},
    /// front to back). Posts nothing. Throws DecodingError.
    void applyDescription(const CoreTypes::Json& section);

    // MARK: Workspace

    [[nodiscard]] std::vector<RunningApplication> runningApplications() const override;
    [[nodiscard]] std::optional<RunningApplication> frontmostApplication() const override;
    [[nodiscard]] std::optional<std::vector<WindowInfo>> onScreenWindows() const override;
    [[nodiscard]] std::shared_ptr<NotificationCenter> notificationCenter() const override {
        return center_;
    }

    // MARK: Changing the session (announced)

    /// Adds a running application at the end; posts "launched".
    void launch(RunningApplication application);
    /// Removes the process; posts "terminated". False when it does not run.
    /// A frontmost application that ends leaves no frontmost application.
    bool terminate(std::int32_t processIdentifier);
    /// Makes the process frontmost; posts "activated". False when it does not run.
    bool activate(std::int32_t processIdentifier);
    /// The user moves to another space; posts "active space changed".
    void switchSpace();
    /// Another user's session comes to the front (false) or this one comes
    /// back (true); posts the matching session notification. False, posting
    /// nothing, when the session already was so. The session starts active.
    bool setSessionActive(bool active);

    // MARK: Changing the session quietly

    void setWindows(std::vector<WindowInfo> windows);
    /// The window server gives no list while off.
    void setWindowListAvailable(bool available);
    void setFrontmost(std::optional<std::int32_t> processIdentifier);

    // MARK: Inspection

    [[nodiscard]] std::vector<InstalledApplication> installedApplications() const;
    [[nodiscard]] bool isSessionActive() const;

private:
    std::shared_ptr<NotificationCenter> center_;
    mutable std::mutex mutex_;
    std::vector<InstalledApplication> installed_;
    std::vector<RunningApplication> running_;
    std::optional<std::int32_t> frontmost_;
    std::vector<WindowInfo> windows_;
    bool windowListAvailable_ = true;
    bool sessionActive_ = true;
};

}  // namespace norvane::Platform
