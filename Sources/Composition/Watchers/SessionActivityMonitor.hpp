#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "CoreTypes/Support/MainQueue.hpp"
#include "Platform/Notifications/NotificationCenter.hpp"

namespace norvane::Composition {

/// Turns the workspace's notifications about the user's session into calls
/// of one handler, on the main thread, in order: false when the session
/// resigned active (another user's session came to the front), true when it
/// became active again. Reports changes only. Main thread only.
class SessionActivityMonitor {
public:
    using Handler = std::function<void(bool isActive)>;

    SessionActivityMonitor(std::shared_ptr<Platform::NotificationCenter> center,
                           std::string resignedName, std::string becameActiveName,
                           Handler handler, std::shared_ptr<CoreTypes::MainQueue> mainQueue);
    /// Removes the observers, as `stop()` does.
    ~SessionActivityMonitor();
    SessionActivityMonitor(const SessionActivityMonitor&) = delete;
    SessionActivityMonitor& operator=(const SessionActivityMonitor&) = delete;

    /// Begins observing; a second call replaces the observers.
    void start();
    /// Ends observing; notifications already on their way are dropped.
    void stop();

private:
    class Registration;

    std::shared_ptr<Platform::NotificationCenter> center_;
    std::string resignedName_;
    std::string becameActiveName_;
    Handler handler_;
    std::shared_ptr<CoreTypes::MainQueue> mainQueue_;
    /// Releasing it removes the observers of the current start.
    std::unique_ptr<Registration> registration_;
};

}  // namespace norvane::Composition
