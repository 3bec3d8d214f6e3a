#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Workspace/Workspace.hpp"

namespace norvane::Platform {

namespace ApplicationNotification {
/// Posted on the process's default centre each time the application becomes
/// the active one.
inline constexpr std::string_view didBecomeActive = "ApplicationDidBecomeActiveNotification";
}  // namespace ApplicationNotification

/// One of the application's windows as the walk over them sees it.
struct ApplicationWindow {
    std::uint64_t id = 0;
    bool isVisible = false;
    bool canBecomeKey = false;
    bool operator==(const ApplicationWindow&) const = default;
};

/// The running application object. Main thread only.
class Application {
public:
    virtual ~Application() = default;

    virtual void setActivationPolicy(ActivationPolicy policy) = 0;
    /// Brings the app to the front, ignoring other applications.
    virtual void activateIgnoringOtherApps() = 0;
    /// The app's windows in the application's order.
    [[nodiscard]] virtual std::vector<ApplicationWindow> windows() const = 0;
    virtual void makeKeyAndOrderFront(std::uint64_t window) = 0;
    /// The Dock tile's badge label; empty clears it.
    virtual void setDockBadge(const std::string& label) = 0;
};

}  // namespace norvane::Platform
