/*
 * Compares each reported state with the last one and posts only on the change to active.
 */
#include "Composition/ApplicationStateRelay.hpp"

#include <utility>

#include "Platform/Application/Application.hpp"

namespace norvane::Composition {

ApplicationStateRelay::ApplicationStateRelay(
    std::shared_ptr<Platform::NotificationCenter> notifications)
    : notifications_(std::move(notifications)) {}

void ApplicationStateRelay::stateChanged(bool isActive) {
    const bool becameActive = isActive && !isActive_;
    // Stored before the post, so a nested report of active posts nothing more.
    isActive_ = isActive;
    if (becameActive && notifications_) {
        notifications_->post(Platform::ApplicationNotification::didBecomeActive);
    }
}

}  // namespace norvane::Composition
