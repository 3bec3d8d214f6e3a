#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "CoreTypes/Date.hpp"
#include "CoreTypes/Protocols/ConfigStoring.hpp"
#include "CoreTypes/Support/Clock.hpp"
#include "CoreTypes/Support/MainQueue.hpp"
#include "CoreTypes/Support/Observable.hpp"
#include "Persistence/Cloud/CloudConfigStore.hpp"
#include "Persistence/ConfigBackupStore.hpp"
#include "Platform/Application/Application.hpp"
#include "Platform/Notifications/NotificationCenter.hpp"

namespace norvane::Composition {

/// Keeps the group library of the configuration file and of the cloud
/// key-value store in agreement. A pass loads the local configuration,
/// merges the cloud copy into it, saves the result (after a dated backup)
/// when it differs and lets the app reload, publishes it when the cloud copy
/// differs, and records when both sides last agreed or why the pass failed.
///
/// Main thread only. Passes run at `start()`, on every outside change of the
/// cloud store, whenever the app becomes active, and when asked. The three
/// observable values notify only on change.
///
/// A failed save is tried again after a wait that doubles with each failure
/// in a row, from `firstRetryDelay` up to `longestRetryDelay`; passes asked
/// for meanwhile are folded into that one. A save's own writes reload the app,
/// whose reload asks for a pass: without the wait, a full disk would have the
/// app retry its save as fast as it can fail.
class CloudSyncCoordinator : public std::enable_shared_from_this<CloudSyncCoordinator> {
public:
    /// Posted on the notification centre by the app when it becomes active.
    static constexpr std::string_view applicationDidBecomeActive =
        Platform::ApplicationNotification::didBecomeActive;
    static constexpr std::string_view notCheckedYet = "Not checked yet.";
    static constexpr std::chrono::seconds firstRetryDelay{1};
    static constexpr std::chrono::seconds longestRetryDelay{30};

    struct Collaborators {
        std::shared_ptr<CoreTypes::ConfigStoring> local;
        std::shared_ptr<Persistence::CloudConfigStore> cloud;
        Persistence::ConfigBackupStore backups;
        /// Asked at every pass whether sync is switched on.
        std::function<bool()> isEnabled;
        /// Called after a merged configuration was saved; may run a pass itself.
        std::function<void()> didMerge;
        std::shared_ptr<CoreTypes::MainQueue> mainQueue;
        /// Where the app posts `applicationDidBecomeActive`.
        std::shared_ptr<Platform::NotificationCenter> notifications;
        std::shared_ptr<const CoreTypes::WallClock> wallClock;
        /// Times the waits after a failed save; the system's monotonic clock
        /// when absent.
        std::shared_ptr<CoreTypes::Clock> clock = {};
    };

    /// Does no I/O. Own it through a shared_ptr: the triggers hold it weakly.
    explicit CloudSyncCoordinator(Collaborators collaborators);
    /// Removes the did-become-active observer and drops a pending retry.
    ~CloudSyncCoordinator();
    CloudSyncCoordinator(const CloudSyncCoordinator&) = delete;
    CloudSyncCoordinator& operator=(const CloudSyncCoordinator&) = delete;

    /// One pass now, then the two triggers. Call once.
    void start();
    /// One pass; its outcome shows in the three values and the log. While
    /// a failed save waits to be tried again, the pass at the end of that
    /// wait stands for this one.
    void syncNow();
    /// What the user's "Sync Now" asks for: a pass at once, also while a
    /// failed save waits to be tried again (a failure then waits longer).
    void syncNowAskedByUser();

    [[nodiscard]] const Persistence::CloudSyncAvailability& availability() const {
        return availability_.get();
    }
    /// When the latest successful pass ended.
    [[nodiscard]] const std::optional<CoreTypes::Date>& lastSyncedAt() const {
        return lastSyncedAt_.get();
    }
    /// The text form of the error that ended the latest failed pass; absent
    /// after a successful one.
    [[nodiscard]] const std::optional<std::string>& failure() const { return failure_.get(); }

    [[nodiscard]] CoreTypes::Connection observeAvailability(
        std::function<void(const Persistence::CloudSyncAvailability&)> observer);
    [[nodiscard]] CoreTypes::Connection observeLastSyncedAt(
        std::function<void(const std::optional<CoreTypes::Date>&)> observer);
    [[nodiscard]] CoreTypes::Connection observeFailure(
        std::function<void(const std::optional<std::string>&)> observer);

private:
    /// What runs `syncNow()` later on the main queue, if this still exists.
    std::function<void()> scheduledPass();
    /// After a failed save: waits longer than after the previous one, then
    /// runs a pass.
    void retryLater();

    Collaborators c_;
    CoreTypes::Property<Persistence::CloudSyncAvailability> availability_{
        Persistence::CloudSyncAvailability::unavailable(std::string(notCheckedYet))};
    CoreTypes::Property<std::optional<CoreTypes::Date>> lastSyncedAt_;
    CoreTypes::Property<std::optional<std::string>> failure_;
    std::optional<Platform::NotificationCenter::Token> activationObserver_;
    /// The wait after the latest failed save; zero once a save worked.
    CoreTypes::Duration retryDelay_{0};
    /// True from a failed save until the pass that tries it again.
    bool waitingToRetry_ = false;
    CoreTypes::ScheduledTask retry_;
};

}  // namespace norvane::Composition
