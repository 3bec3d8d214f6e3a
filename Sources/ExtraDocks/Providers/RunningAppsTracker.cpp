/*
 * Collects the bundle identifiers of running applications and, while started, broadcasts a fresh
 * set after workspace notifications. Each notification posts publish to the main queue, and
 * publish calls current, so the set reflects the moment the task runs rather than the moment of
 * the notification. registration_ doubles as the started flag.
 */
#include "ExtraDocks/Providers/RunningAppsTracker.hpp"

#include <utility>

#include "ExtraDocks/Providers/MainQueuePublication.hpp"

namespace norvane::ExtraDocks {

std::shared_ptr<RunningAppsTracker> RunningAppsTracker::make(
    std::shared_ptr<Platform::Workspace> workspace, std::shared_ptr<CoreTypes::MainQueue> mainQueue) {
    return std::shared_ptr<RunningAppsTracker>(
        new RunningAppsTracker(std::move(workspace), std::move(mainQueue)));
}

RunningAppsTracker::RunningAppsTracker(std::shared_ptr<Platform::Workspace> workspace,
                                       std::shared_ptr<CoreTypes::MainQueue> mainQueue)
    : workspace_(std::move(workspace)), mainQueue_(std::move(mainQueue)) {}

std::set<std::string> RunningAppsTracker::current() const {
    std::set<std::string> identifiers;
    for (const auto& app : workspace_->runningApplications()) {
        if (app.bundleIdentifier) {
            // Several instances of one application collapse into a single entry.
            identifiers.insert(*app.bundleIdentifier);
        }
    }
    return identifiers;
}

CoreTypes::Subscription<std::set<std::string>> RunningAppsTracker::updates() {
    return broadcaster_.subscribe();
}

void RunningAppsTracker::start() {
    if (registration_) {
        return;
    }
    Platform::ObserverRegistration registration(workspace_->notificationCenter());
    // Requires ownership by a shared_ptr; the handlers keep only a weak reference, so observing
    // does not extend the tracker's life.
    const auto self = shared_from_this();
    for (const auto name : {Platform::WorkspaceNotification::didLaunchApplication,
                            Platform::WorkspaceNotification::didTerminateApplication,
                            Platform::WorkspaceNotification::didActivateApplication}) {
        registration.add(std::string(name),
                         publishOnMainQueue(self, &RunningAppsTracker::publish, mainQueue_));
    }
    // Assigned last, so isStarted stays false if adding an observer throws.
    registration_ = std::move(registration);
}

void RunningAppsTracker::stop() {
    registration_.reset();
}

void RunningAppsTracker::publish() {
    broadcaster_.broadcast(current());
}

}  // namespace norvane::ExtraDocks
