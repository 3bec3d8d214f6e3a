#pragma once

#include <memory>

#include "Platform/Notifications/NotificationCenter.hpp"

namespace norvane::Composition {

/// Does what the platform's application object does when the app comes to
/// the front: posts "ApplicationDidBecomeActiveNotification" on the process's
/// notification centre (cloud sync runs a pass on it). The toolkit reports
/// the application's state; this turns each step to active into one post.
/// Main thread only.
class ApplicationStateRelay {
public:
    explicit ApplicationStateRelay(std::shared_ptr<Platform::NotificationCenter> notifications);

    /// The application's state as reported, active or not. Posts once on a
    /// step from not active to active; a repeated report changes nothing.
    void stateChanged(bool isActive);

private:
    std::shared_ptr<Platform::NotificationCenter> notifications_;
    bool isActive_ = false;
};

}  // namespace norvane::Composition
