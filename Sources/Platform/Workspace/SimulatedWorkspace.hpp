#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <map>
#include <optional>
#include <set>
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
/// is visible and outside the lock; the reduce-transparency switch is posted
/// on the default centre.
///
/// Every action (launch, activate, terminate, open, reveal) is recorded, in
/// order, as one line of `calls()`:
///   "openApplication <path> activates=<0|1> addsToRecentItems=<0|1>",
///   "activateApplication <pid> <allWindows|none>", "terminateApplication <pid>",
///   "openURL <url>", "activateFileViewerSelecting <url> ...".
/// A launch of an installed bundle adds a running regular application with
/// the next free process identifier, makes it frontmost and posts "launched"
/// then "activated"; a launch fails with a description when no application is
/// installed at the path, or when a failure is injected.
class SimulatedWorkspace final : public Workspace {
public:
    explicit SimulatedWorkspace(std::shared_ptr<NotificationCenter> center,
                                std::shared_ptr<NotificationCenter> defaultCenter = nullptr);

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
    void openApplication(const std::filesystem::path& bundlePath,
                         const OpenConfiguration& configuration,
                         LaunchCompletion completion) override;
    bool activateApplication(std::int32_t processIdentifier, ActivationOptions options) override;
    bool terminateApplication(std::int32_t processIdentifier) override;
    bool openURL(const std::string& url) override;
    void activateFileViewerSelecting(const std::vector<std::string>& urls) override;
    [[nodiscard]] std::optional<std::string> bundleIdentifier(
        const std::filesystem::path& bundlePath) const override;
    /// One set by `setFileIcon`, else "application-x-executable" for a ".app"
    /// bundle, "folder" for a name without extension, "text-x-generic" for
    /// the rest. Each call counts as a lookup.
    [[nodiscard]] std::string iconForFile(const std::filesystem::path& path) const override;
    [[nodiscard]] bool accessibilityDisplayShouldReduceTransparency() const override;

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
    void installApplication(InstalledApplication application);
    /// Every later launch fails with `description`; nothing restores success.
    void setLaunchFailure(std::optional<std::string> description);
    /// The process turns polite terminate requests down.
    void setRefusesTermination(std::int32_t processIdentifier, bool refuses);
    void setFileIcon(const std::filesystem::path& path, std::string iconName);
    /// Sets the switch and, when it changed, posts
    /// `accessibilityDisplayOptionsDidChange` on the default centre.
    void setReduceTransparency(bool reduce);

    // MARK: Inspection

    [[nodiscard]] std::vector<InstalledApplication> installedApplications() const;
    [[nodiscard]] std::vector<std::string> calls() const;
    void clearCalls();
    [[nodiscard]] std::size_t iconLookupCount() const;
    [[nodiscard]] bool isSessionActive() const;

private:
    void record(std::string call);

    std::shared_ptr<NotificationCenter> center_;
    std::shared_ptr<NotificationCenter> defaultCenter_;
    mutable std::mutex mutex_;
    std::vector<InstalledApplication> installed_;
    std::vector<RunningApplication> running_;
    std::optional<std::int32_t> frontmost_;
    std::vector<WindowInfo> windows_;
    bool windowListAvailable_ = true;
    std::vector<std::string> calls_;
    std::optional<std::string> launchFailure_;
    std::set<std::int32_t> refusingTermination_;
    std::map<std::filesystem::path, std::string> fileIcons_;
    mutable std::size_t iconLookups_ = 0;
    bool reduceTransparency_ = false;
    bool sessionActive_ = true;
};

}  // namespace norvane::Platform
