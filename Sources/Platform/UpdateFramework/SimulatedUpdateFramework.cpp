/*
 * Stands in for a software-update framework: it makes controllers, keeps them for inspection, and
 * lets the caller trigger the delegate callbacks by hand.
 */
#include "Platform/UpdateFramework/SimulatedUpdateFramework.hpp"

#include <utility>

namespace norvane::Platform {

SimulatedUpdaterController::SimulatedUpdaterController(
    bool started, std::weak_ptr<UpdateUserDriverDelegate> delegate)
    : started_(started), delegate_(std::move(delegate)) {}

std::optional<bool> SimulatedUpdaterController::askGentleReminders() {
    // Locking the weak pointer keeps the delegate alive for the length of the call; an expired one
    // gives no answer, which differs from an answer of false.
    if (auto delegate = delegate_.lock()) {
        return delegate->supportsGentleScheduledUpdateReminders();
    }
    return std::nullopt;
}

void SimulatedUpdaterController::showUpdate(const UpdateItem& item, bool userInitiated) {
    if (auto delegate = delegate_.lock()) {
        delegate->willHandleShowingUpdate(true, item, UpdateUserState{userInitiated});
    }
}

void SimulatedUpdaterController::finishSession() {
    if (auto delegate = delegate_.lock()) {
        delegate->willFinishUpdateSession();
    }
}

std::shared_ptr<UpdaterController> SimulatedUpdateFramework::makeStandardUpdaterController(
    bool startingUpdater, std::weak_ptr<UpdateUserDriverDelegate> userDriverDelegate) {
    auto controller = std::make_shared<SimulatedUpdaterController>(startingUpdater,
                                                                   std::move(userDriverDelegate));
    // The list shares ownership, so a controller can still be inspected after the caller has
    // dropped its own reference.
    controllers_.push_back(controller);
    return controller;
}

}  // namespace norvane::Platform
