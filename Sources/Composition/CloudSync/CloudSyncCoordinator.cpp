#include "Composition/CloudSync/CloudSyncCoordinator.hpp"

#include <algorithm>

#include "CoreTypes/Errors/ErrorTextForm.hpp"
#include "CoreTypes/Errors/PersistenceError.hpp"
#include "CoreTypes/Logging/Log.hpp"
#include "Persistence/Cloud/ConfigMerge.hpp"

namespace norvane::Composition {

using CoreTypes::Config;
using CoreTypes::Log;
using CoreTypes::PersistenceError;
using Persistence::CloudSyncAvailability;

namespace {

/// `unavailable(reason: "…")` or `available`.
std::string textForm(const CloudSyncAvailability& availability) {
    if (const auto* reason = availability.reason()) {
        return CoreTypes::ErrorTextForm::labelled("unavailable",
                                                  {{"reason", CoreTypes::quotedTextForm(*reason)}});
    }
    return "available";
}

}  // namespace

CloudSyncCoordinator::CloudSyncCoordinator(Collaborators collaborators)
    : c_(std::move(collaborators)) {
    if (!c_.clock) {
        c_.clock = CoreTypes::SystemClock::shared();
    }
}

CloudSyncCoordinator::~CloudSyncCoordinator() {
    retry_.cancel();
    if (activationObserver_ && c_.notifications) {
        c_.notifications->removeObserver(*activationObserver_);
    }
}

void CloudSyncCoordinator::start() {
    syncNow();
    c_.cloud->observeChanges(scheduledPass());
    if (c_.notifications) {
        activationObserver_ =
            c_.notifications->addObserver(std::string(applicationDidBecomeActive), scheduledPass());
    }
}

std::function<void()> CloudSyncCoordinator::scheduledPass() {
    // Both triggers fire on the posting thread; the pass itself belongs on
    // the main thread, and neither keeps the coordinator alive.
    return [weak = weak_from_this(), queue = c_.mainQueue] {
        queue->post([weak] {
            if (const auto self = weak.lock()) {
                self->syncNow();
            }
        });
    };
}

void CloudSyncCoordinator::retryLater() {
    retryDelay_ = retryDelay_ == CoreTypes::Duration{0}
                      ? CoreTypes::Duration(firstRetryDelay)
                      : std::min<CoreTypes::Duration>(retryDelay_ * 2, longestRetryDelay);
    waitingToRetry_ = true;
    Log::app().info(
        "cloud sync: saving failed; next try in %{public}ld s",
        static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(retryDelay_).count()));
    retry_ = c_.clock->scheduleAfter(retryDelay_, [weak = weak_from_this(), queue = c_.mainQueue] {
        queue->post([weak] {
            if (const auto self = weak.lock()) {
                self->waitingToRetry_ = false;
                self->syncNow();
            }
        });
    });
}

void CloudSyncCoordinator::syncNowAskedByUser() {
    retry_.cancel();
    waitingToRetry_ = false;
    syncNow();
}

void CloudSyncCoordinator::syncNow() {
    // didMerge may drop the owner's last reference; finish the pass first.
    const auto keepAlive = weak_from_this().lock();

    if (waitingToRetry_) {
        // The pass at the end of the wait stands for this one. Each failed
        // save changes the support folder, whose watcher asks for a pass:
        // running it now would only fail again.
        return;
    }

    availability_.set(c_.cloud->availability());
    if (!c_.isEnabled || !c_.isEnabled()) {
        Log::app().info("cloud sync skipped: switched off in settings");
        return;
    }
    if (!availability().isAvailable()) {
        Log::app().info("cloud sync skipped: %{public}s", textForm(availability()).c_str());
        return;
    }
    bool updated = false;
    try {
        const auto remote = c_.cloud->fetch();
        const auto now = c_.wallClock->now();
        bool changed = false;
        // A merge that is not saved takes no backup.
        Persistence::PendingConfigBackup backup(c_.backups);
        // Merged into the file as it is at the moment of writing, so that no
        // other writer's change made since is lost.
        const Config merged = c_.local->update([&](Config& local) {
            // Run again on what another program wrote meanwhile.
            backup.withdraw();
            if (!remote) {
                return;
            }
            Config result = Persistence::ConfigMerge::merge(local, *remote, now);
            changed = result.groups != local.groups || result.deletedGroups != local.deletedGroups;
            if (!changed) {
                return;
            }
            try {
                // While saves fail, each change from the cloud comes back with
                // the same configuration to back up.
                backup.take(local, /*onlyIfChanged=*/true);
            } catch (const PersistenceError&) {
                // A missing backup does not stop the merge.
            }
            local = std::move(result);
        });
        backup.keep();
        updated = true;
        retryDelay_ = CoreTypes::Duration{0};
        if (changed) {
            // The app reloads, and its reload runs a nested pass.
            if (c_.didMerge) {
                c_.didMerge();
            }
        }
        const bool published = c_.cloud->publishIfChanged(merged);
        Log::app().info(
            "cloud sync: remote %{public}ld groups, merged %{public}ld groups and %{public}ld "
            "tombstones; local %{public}s, %{public}s",
            remote ? static_cast<long>(remote->groups.size()) : -1L,
            static_cast<long>(merged.groups.size()), static_cast<long>(merged.deletedGroups.size()),
            changed ? "updated" : "unchanged", published ? "published" : "already in sync");
        lastSyncedAt_.set(c_.wallClock->now());
        failure_.set(std::nullopt);
    } catch (const PersistenceError& error) {
        const std::string text = error.description();
        failure_.set(text);
        Log::app().error("cloud sync failed: %{public}s", text.c_str());
        if (!updated && error.is<CoreTypes::PersistenceErrorCases::WriteFailed>()) {
            retryLater();
        }
    }
}

CoreTypes::Connection CloudSyncCoordinator::observeAvailability(
    std::function<void(const CloudSyncAvailability&)> observer) {
    return availability_.observe(std::move(observer));
}

CoreTypes::Connection CloudSyncCoordinator::observeLastSyncedAt(
    std::function<void(const std::optional<CoreTypes::Date>&)> observer) {
    return lastSyncedAt_.observe(std::move(observer));
}

CoreTypes::Connection CloudSyncCoordinator::observeFailure(
    std::function<void(const std::optional<std::string>&)> observer) {
    return failure_.observe(std::move(observer));
}

}  // namespace norvane::Composition
