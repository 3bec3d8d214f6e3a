#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "CoreTypes/Protocols/UpdateProviding.hpp"
#include "CoreTypes/Support/Clock.hpp"
#include "CoreTypes/Support/MainQueue.hpp"
#include "Platform/Application/Application.hpp"
#include "Platform/UpdateFramework/UpdateFramework.hpp"
#include "Platform/UserNotifications/UserNotificationCenter.hpp"

namespace norvane::Updates {

/// The provider of a build without an update feed: it never checks, so no
/// update entry or control is shown.
struct NoUpdateProvider final : CoreTypes::UpdateProviding {
    [[nodiscard]] bool canCheckForUpdates() const override { return false; }
    void checkForUpdates() override {}
};

/// Updates through an application software-update framework, which owns
/// the feed, schedule, download, installation and its windows. While its
/// windows are up the menu-bar app becomes a regular app; an update found
/// by the framework's own schedule badges the Dock icon and posts a
/// notification. Main thread only, like the framework's callbacks.
class FrameworkUpdateProvider final : public CoreTypes::UpdateProviding,
                                      public Platform::UpdateUserDriverDelegate,
                                      public std::enable_shared_from_this<FrameworkUpdateProvider> {
public:
    static constexpr std::string_view notificationIdentifier = "norvane-update";

    struct Environment {
        std::shared_ptr<Platform::UpdateFramework> framework{};
        std::shared_ptr<Platform::Application> application{};
        std::shared_ptr<Platform::UserNotificationCenter> notifications{};
        std::shared_ptr<CoreTypes::MainQueue> mainQueue{};
        /// The delayed second bring-forward waits on it.
        std::shared_ptr<CoreTypes::Clock> clock{};
    };

    /// Starts the framework at once. Main thread.
    static std::shared_ptr<FrameworkUpdateProvider> make(Environment environment);

    [[nodiscard]] bool canCheckForUpdates() const override { return true; }
    /// From the main queue, while the provider exists: brings the update
    /// window forward and asks for a user-initiated check.
    void checkForUpdates() override;

    /// The framework's standard controller, made on first use; the
    /// composition root sets its automatic-check flag.
    Platform::UpdaterController& controller();

    /// A regular, active app now, and again 0.25 s later, when the framework
    /// has had time to open its window, which is then made key.
    void bringUpdateWindowForward();

    bool supportsGentleScheduledUpdateReminders() override { return true; }
    void willHandleShowingUpdate(bool handleShowingUpdate, const Platform::UpdateItem& item,
                                 const Platform::UpdateUserState& state) override;
    void willFinishUpdateSession() override;

private:
    explicit FrameworkUpdateProvider(Environment environment);

    Environment environment_;
    std::shared_ptr<Platform::UpdaterController> controller_;
};

}  // namespace norvane::Updates

namespace norvane::Updates {

/// The information-dictionary key under which a build names the update
/// framework's feed address.
inline constexpr std::string_view kUpdateFeedURLKey = "NorvaneUpdateFeedURL";

/// The provider the composition root builds, once: the framework's when the
/// app's version is known, the information dictionary names a feed under
/// `kUpdateFeedURLKey` as a string (any string), and an update framework
/// exists; otherwise the inert one, and the build shows no update UI.
/// Main thread.
std::shared_ptr<CoreTypes::UpdateProviding> makeUpdateProvider(
    const std::optional<std::string>& appVersion, const std::optional<std::string>& feedURL,
    FrameworkUpdateProvider::Environment environment);

}  // namespace norvane::Updates
