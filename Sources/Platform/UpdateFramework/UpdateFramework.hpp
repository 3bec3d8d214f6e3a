#pragma once

#include <memory>
#include <string>

namespace norvane::Platform {

/// A release the update framework is about to show.
struct UpdateItem {
    std::string displayVersionString;
};

/// How the framework came to show an update.
struct UpdateUserState {
    /// The user asked for the check (rather than the framework's schedule).
    bool userInitiated = false;
};

/// Answers the framework's user interface asks of the app, on the main thread.
class UpdateUserDriverDelegate {
public:
    virtual ~UpdateUserDriverDelegate() = default;
    virtual bool supportsGentleScheduledUpdateReminders() = 0;
    /// `handleShowingUpdate`: whether the framework shows the update itself.
    virtual void willHandleShowingUpdate(bool handleShowingUpdate, const UpdateItem& item,
                                         const UpdateUserState& state) = 0;
    virtual void willFinishUpdateSession() = 0;
};

/// The framework's standard updater controller with its own update windows.
/// Main thread only.
class UpdaterController {
public:
    virtual ~UpdaterController() = default;
    /// A check the user asked for.
    virtual void checkForUpdates() = 0;
    [[nodiscard]] virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool on) = 0;
};

/// An application software-update framework that owns its feed, schedule,
/// download, installation and windows.
class UpdateFramework {
public:
    virtual ~UpdateFramework() = default;
    /// The standard controller, with no updater delegate; its updater starts
    /// at once when `startingUpdater`. The framework holds the delegate weakly.
    virtual std::shared_ptr<UpdaterController> makeStandardUpdaterController(
        bool startingUpdater, std::weak_ptr<UpdateUserDriverDelegate> userDriverDelegate) = 0;
};

}  // namespace norvane::Platform
